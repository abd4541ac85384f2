#!/bin/sh
# /init of the test guest: real kernel, real /dev/mem, real ports. Runs the
# checks, prints one PASS or FAIL line each, then powers the guest off.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
echo

pass() { echo "PASS $1"; }
fail() { echo "FAIL $1: $2"; }
check() {
    name=$1; detail=$2; shift 2
    if "$@"; then pass "$name"; else fail "$name" "$detail"; fi
}
driver_listed() { grep -q orbfldrv /proc/devices; }

# --- Firmware without "_SM_" in the legacy segment: SeaBIOS with only the
# 3.x entry point (seabios64), UEFI (ovmf: QEMU's 2.x table, SMBIOS= only;
# ovmf64: its 3.x table, SMBIOS3=). The table must be found where that
# firmware puts it and equal the kernel's copy.
firmware=$(cat /work/firmware)
if [ "$firmware" != seabios ]; then
    case $firmware in
        seabios64) want=segment3 ;;
        ovmf64) want=efi3 ;;
        *) want=efi ;;
    esac
    if [ "$firmware" != seabios64 ]; then
        check efi_systab_present "no /sys/firmware/efi/systab" [ -r /sys/firmware/efi/systab ]
        sed 's/^/systab> /' /sys/firmware/efi/systab
    fi
    quillon_check "$(cat /work/manufacturer)" "$want"
    echo TIER-DONE
    poweroff -f
fi

# --- quillon on the machine: legacy firmware, driver path for the SMI buffer.
# The module is loaded here for the first time, so the kernel's taint notice
# for it can only come from quillon's own insmod.
mkdir -p /work/q && cp /work/orbfldrv_mod.o /work/q/ && cd /work/q
quillon /SM </dev/null >sm.out 2>&1
status=$?
sed 's/^/quillon> /' sm.out
last=$(tail -n 1 sm.out)
check quillon_sm_status_215 "status $status" [ "$status" = 215 ]
check quillon_sm_not_supported "last line: $last" [ "$last" = "d7 - Error: System doesn't support." ]
check quillon_loaded_driver "no module notice in the kernel log" sh -c 'dmesg | grep -q orbfldrv_mod'
check quillon_unloaded_driver "/proc/devices still lists orbfldrv" sh -c '! grep -q orbfldrv /proc/devices'
check quillon_removed_node "a node is left" sh -c '[ ! -e orbfl ] && [ ! -e /dev/orbfl ]'
check quillon_kept_ready_module "module files: $(ls)" sh -c '[ -f orbfldrv_mod.o ] && [ ! -e orbfldrv_mod ]'
quillon_check "$(cat /work/manufacturer)" segment
cd /work

# --- the driver's request semantics.
before=$(drvtest dmafree)
insmod ./orbfldrv_mod.o
check driver_insmod "insmod failed" driver_listed
major=$(grep orbfldrv /proc/devices | cut -d ' ' -f 1)
mknod -m 600 /dev/orbfl c "${major:-0}" 0
drvtest semantics /dev/orbfl
held=$(drvtest hold /dev/orbfl 20)
during=$(drvtest dmafree)
rmmod orbfldrv_mod
after=$(drvtest dmafree)
check driver_rmmod "still listed" sh -c '! grep -q orbfldrv /proc/devices'
check driver_hold_allocations "$held of 20 made, DMA free $before -> $during" \
    [ "$held" = 20 -a "$during" -le $((before - 20 * 64)) ]
check rmmod_frees_everything "DMA free pages $before before, $during held, $after after" \
    [ "$after" -ge $((before - 8)) ]

echo TIER-DONE
poweroff -f
