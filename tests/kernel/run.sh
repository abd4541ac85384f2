#!/usr/bin/env bash
# The real-kernel tier: boots Debian's kernel under QEMU (SeaBIOS) from a
# busybox initramfs holding the static quillon, the driver quillon built
# against Debian's headers, and two small static test programs; the guest
# runs them as root on real /dev/mem and ports (guest_init.sh) and reports
# PASS/FAIL lines on its console. Shorter boots check that the SMBIOS table
# is found without "_SM_" in the legacy segment: SeaBIOS offering only
# "_SM3_", and OVMF (UEFI, no legacy segment: the EFI system table).
#
#   tests/kernel/run.sh BUILD_DIR      (BUILD_DIR holds the static quillon)
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: tests/kernel/run.sh BUILD_DIR" >&2; exit 2; }
BUILD_DIR=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE_DIR=$(cd "$HERE/../.." && pwd)
WORK=$BUILD_DIR/kernel-tier
PACKAGES=(qemu-system-x86 busybox-static cpio linux-headers-amd64)
OVMF_CODE=/usr/share/OVMF/OVMF_CODE.fd
OVMF_VARS=/usr/share/OVMF/OVMF_VARS.fd
MANUFACTURER="Quillon Kernel Tier"

skip() { echo "kernel tier: skipped ($*)"; exit 0; }
die() { echo "kernel tier: FAIL: $*"; exit 1; }

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

ensure_packages() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do installed "$p" || missing+=("$p"); done
  ((${#missing[@]})) || return 0
  [ "$(id -u)" = 0 ] || return 1
  apt-get update -qq >/dev/null 2>&1 || return 1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1
}

# Release of the headers that linux-headers-amd64 pulls in, e.g. 6.1.0-58-amd64.
kernel_release() {
  dpkg-query -W -f='${Depends}' linux-headers-amd64 | grep -o 'linux-headers-[^ ,]*' | head -n 1 |
    sed 's/^linux-headers-//'
}

# vmlinuz of the same release, unpacked from the image package (no install).
fetch_kernel() {
  local kver=$1 image=$WORK/vmlinuz-$kver
  if [ ! -s "$image" ]; then
    local deb=$WORK/deb
    rm -rf "$deb" && mkdir -p "$deb"
    (cd "$deb" && apt-get download "linux-image-$kver" >/dev/null 2>&1) || return 1
    dpkg-deb --fsys-tarfile "$deb"/linux-image-*.deb | tar -xO "./boot/vmlinuz-$kver" >"$image.part" || return 1
    mv "$image.part" "$image"
    rm -rf "$deb"
  fi
  echo "$image"
}

build_guest_programs() {
  local root=$1
  gcc -static -O2 -Wall -Wextra -I"$SOURCE_DIR" -o "$root/bin/drvtest" "$HERE/drvtest.c"
  local libs=()
  for l in q_framework q_platform q_smbios q_commands q_dump hw64 emu64; do libs+=("$BUILD_DIR/lib$l.a"); done
  g++ -std=c++20 -static -O2 -Wall -Wextra -I"$SOURCE_DIR" -o "$root/bin/quillon_check" \
    "$HERE/quillon_check.cpp" -Wl,--start-group "${libs[@]}" -Wl,--end-group
}

main() {
  ensure_packages || skip "cannot install ${PACKAGES[*]}"
  command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 missing"
  local kver
  kver=$(kernel_release)
  [ -n "$kver" ] && [ -d "/lib/modules/$kver/build" ] || skip "no kernel headers for linux-headers-amd64"
  mkdir -p "$WORK"
  local vmlinuz
  vmlinuz=$(fetch_kernel "$kver") || skip "cannot fetch linux-image-$kver"

  local quillon=$BUILD_DIR/quillon
  [ -x "$quillon" ] || die "no quillon in $BUILD_DIR"

  # The guest's root file system.
  local root=$WORK/root
  rm -rf "$root" && mkdir -p "$root"/{bin,dev,proc,sys,tmp,work}
  cp /bin/busybox "$root/bin/busybox"
  for tool in sh mount cp cat tail grep cut ls dmesg insmod rmmod mknod poweroff uname rm mv mkdir sync sleep; do
    ln -s busybox "$root/bin/$tool"
  done
  cp "$quillon" "$root/bin/quillon"
  install -m 755 "$HERE/guest_init.sh" "$root/init"
  echo "$MANUFACTURER" >"$root/work/manufacturer"

  # quillon builds the driver against the guest kernel's headers.
  local drv=$WORK/driver
  rm -rf "$drv" && mkdir -p "$drv"
  (cd "$drv" && "$quillon" /makedrv "KERNEL=/lib/modules/$kver/build") >"$WORK/makedrv.log" 2>&1 ||
    { cat "$WORK/makedrv.log"; die "quillon /makedrv failed"; }
  [ -s "$drv/orbfldrv_mod.o" ] || { cat "$WORK/makedrv.log"; die "/makedrv left no orbfldrv_mod.o"; }
  cp "$drv/orbfldrv_mod.o" "$root/work/"
  build_guest_programs "$root"

  rm -f "$WORK"/results-*.txt
  pack_initramfs "$root" seabios
  # q35: its FADT is the full 244-byte form, so quillon takes the SMI port
  # from it (the 116-byte FADT of -machine pc is refused as too short).
  boot_guest seabios "$vmlinuz"
  pack_initramfs "$root" seabios64
  boot_guest seabios64 "$vmlinuz" -machine smbios-entry-point-type=64
  # OVMF is optional: without it only the SeaBIOS boot runs.
  installed ovmf || { [ "$(id -u)" = 0 ] && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ovmf >/dev/null 2>&1; } || true
  if [ -s "$OVMF_CODE" ] && [ -s "$OVMF_VARS" ]; then
    # Once with QEMU's 2.x table (the EFI system table names SMBIOS= only),
    # once with its 3.x table (SMBIOS3=).
    local variant entry
    for variant in ovmf ovmf64; do
      entry=32
      [ "$variant" = ovmf64 ] && entry=64
      pack_initramfs "$root" "$variant"
      cp "$OVMF_VARS" "$WORK/ovmf_vars.fd"
      boot_guest "$variant" "$vmlinuz" -machine "smbios-entry-point-type=$entry" \
        -drive "if=pflash,format=raw,unit=0,readonly=on,file=$OVMF_CODE" \
        -drive "if=pflash,format=raw,unit=1,file=$WORK/ovmf_vars.fd"
    done
  else
    echo "kernel tier: OVMF run skipped (no $OVMF_CODE)"
  fi

  local passed failed
  cat "$WORK"/results-*.txt >"$WORK/results.txt"
  passed=$(grep -c '^PASS ' "$WORK/results.txt" || true)
  failed=$(grep -c '^FAIL ' "$WORK/results.txt" || true)
  echo "kernel tier: $passed passed, $failed failed"
  [ "$failed" = 0 ] && [ "$passed" -gt 0 ]
}

# The guest's initramfs, told which firmware it runs on.
pack_initramfs() {
  local root=$1 firmware=$2
  echo "$firmware" >"$root/work/firmware"
  (cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$WORK/initramfs-$firmware.cpio.gz"
}

# Boots the guest once; its PASS/FAIL lines go to results-FIRMWARE.txt.
boot_guest() {
  local firmware=$1 vmlinuz=$2
  shift 2
  local log=$WORK/console-$firmware.log
  timeout -k 5 240 qemu-system-x86_64 -machine q35 -accel tcg -m 512M -nographic -no-reboot -nic none \
    -smbios "type=1,manufacturer=$MANUFACTURER,product=Kernel Tier Guest" "$@" \
    -kernel "$vmlinuz" -initrd "$WORK/initramfs-$firmware.cpio.gz" \
    -append "console=ttyS0 panic=-1 loglevel=4" </dev/null >"$log.raw" 2>&1 || true
  # Console escapes and carriage returns out, so lines compare plainly.
  sed -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g' -e 's/\r$//' "$log.raw" >"$log"

  # A result may share its line with an unfinished kernel message.
  local results=$WORK/results-$firmware.txt
  grep -o -E '(PASS|FAIL) [a-z0-9_]+.*$' "$log" | sed "s/^\(PASS\|FAIL\) /&$firmware: /" >"$results" || true
  grep '^FAIL ' "$results" || true
  grep -q '^TIER-DONE$' "$log" || { tail -n 30 "$log"; die "the $firmware guest did not finish (console log: $log)"; }
}

main
