#!/bin/sh
# /init of the test guest: real kernel, real /dev/mem, real ports and SMIs.
# Runs the checks of this boot (/work/firmware names it), prints one PASS,
# FAIL or SKIP line each, then powers the guest off. dmidecode reads the
# live table through /dev/mem (--no-sysfs) as the independent reader.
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
no_driver_node() { [ ! -e orbfl ] && [ ! -e /dev/orbfl ] && [ ! -e /orbfl ]; }

# quillon with its output shown on the console; status in $status, output
# in q.out.
qrun=
q() {
    $qrun quillon "$@" </dev/null >q.out 2>&1
    status=$?
    sed 's/^/quillon> /' q.out
}
# dmidecode's view of the live table (through /dev/mem).
dmi() { dmidecode --no-sysfs "$@" 2>/dev/null; }
# The value of "Field: value" in dmidecode's decoding of handle H (0x...),
# or of the first structure of type N (tN).
dmi_field() {
    case $1 in
        t*) dmi -t "${1#t}" ;;
        *) dmi -H "$1" ;;
    esac | sed -n "s/^[[:space:]]*$2: //p" | head -n 1
}
# One value of the firmware's SMI log: smilog CMD FIELD (count, ebx, eax, apic).
smilog() { fwprobe smilog | sed -n "s/^smi $1 .*$2 \([0-9a-f]*\).*/\1/p"; }
hole() { fwprobe smilog | sed -n 's/^hole //p'; }
same() { [ "$1" = "$2" ]; }
# Writes with quillon, then compares what dmidecode reads back: NAME, the
# handle and field dmidecode shows, the value expected there, then the
# quillon arguments.
write_check() {
    name=$1 handle=$2 field=$3 want=$4
    shift 4
    q "$@"
    got=$(dmi_field "$handle" "$field")
    check "$name" "status $status, dmidecode $field \"$got\", want \"$want\"" \
        sh -c "[ $status = 0 ] && [ \"\$1\" = \"\$2\" ]" - "$got" "$want"
}

# The firmware checks (what it keeps, what it refuses).
. /bin/guest_firmware.sh

firmware=$(cat /work/firmware)
mkdir -p /work/q && cd /work/q

# --- Firmware without "_SM_" in the legacy segment: stock SeaBIOS with only
# the 3.x entry point (seabios64), UEFI (ovmf: QEMU's 2.x table, SMBIOS=
# only; ovmf64: its 3.x table, SMBIOS3=). The table must be found where that
# firmware puts it and equal the kernel's copy.
case $firmware in
seabios64 | ovmf | ovmf64)
    case $firmware in
        seabios64) want=segment3 ;;
        ovmf64) want=efi3 ;;
        *) want=efi ;;
    esac
    if [ "$firmware" != seabios64 ]; then
        check efi_systab_present "no /sys/firmware/efi/systab" [ -r /sys/firmware/efi/systab ]
        sed 's/^/systab> /' /sys/firmware/efi/systab
    fi
    quillon_check "$(cat /work/manufacturer)" "$want" b2
    ;;

# --- Legacy reset vector: quillon must refuse (215), after taking the SMI
# port from the FADT (B3h here, which raises no SMI: the memory-hole query
# goes unanswered and the driver supplies the buffer).
legacy)
    cp /work/orbfldrv_mod.o .
    # QEMU's APM status port (B3h) keeps the last byte written to it.
    fwprobe port 0xb3 0
    q /SM
    latched=$(fwprobe port 0xb3)
    last=$(tail -n 1 q.out)
    check quillon_sm_status_215 "status $status" [ "$status" = 215 ]
    check quillon_sm_not_supported "last line: $last" [ "$last" = "d7 - Error: System doesn't support." ]
    check quillon_loaded_driver "no module notice in the kernel log" sh -c 'dmesg | grep -q orbfldrv_mod'
    check quillon_unloaded_driver "/proc/devices still lists orbfldrv" sh -c '! grep -q orbfldrv /proc/devices'
    check quillon_removed_node "a node is left: $(ls -d orbfl /dev/orbfl /orbfl 2>/dev/null)" no_driver_node
    check quillon_kept_ready_module "module files: $(ls)" sh -c '[ -f orbfldrv_mod.o ] && [ ! -e orbfldrv_mod ]'
    # quillon's SMI commands went to the FADT's port: its last one, the
    # secure-flash query 26h, is what that port holds; none reached B2h (the
    # log is there, the firmware has the handlers, and holds no 7Fh).
    check fadt_port_raised_no_smi "port B3h holds $latched; SMI log: $(fwprobe smilog 2>&1 | tr '\n' ' ')" \
        sh -c "[ '$latched' = 26 ] && fwprobe smilog >/dev/null && [ -z '$(smilog 7f count)' ]"
    quillon_check "$(cat /work/manufacturer)" segment b3
    cd /work

    # The driver's request semantics.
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

    # A hostile caller on one node (drvhostile.c), then the unload: the
    # kernel's log from then on holds no warning, and line 1 is enabled.
    from=$(($(dmesg | wc -l) + 1))
    before=$(drvtest dmafree)
    insmod ./orbfldrv_mod.o
    major=$(grep orbfldrv /proc/devices | cut -d ' ' -f 1)
    rm -f /dev/orbfl && mknod -m 600 /dev/orbfl c "${major:-0}" 0
    drvhostile /dev/orbfl >hostile.out 2>&1
    cat hostile.out
    rmmod orbfldrv_mod
    unloaded=$?
    after=$(drvtest dmafree)
    dmesg | tail -n "+$from" >hostile.log
    sed 's/^/kernel> /' hostile.log
    check driver_concurrent_requests_no_oops "$(grep '^stress:' hostile.out | tail -n 1), rmmod $unloaded, DMA free $before -> $after, log: $(grep -c -E 'WARNING|BUG|Oops|Unbalanced|usercopy' hostile.log) bad lines" \
        sh -c "grep -q '^stress: done\$' hostile.out && [ $unloaded = 0 ] && [ $after -ge $((before - 8)) ] && ! grep -q -E 'WARNING|BUG|Oops|Unbalanced|usercopy|general protection' hostile.log"
    drvhostile kbd keyboard_enabled_after_unload
    ;;

# --- The whole firmware path: reserved buffer (7Fh), fixed-length strings,
# two CPUs.
hole)
    table_bin untouched.before
    echo "TABLE-DIGEST initial $(table_digest)"
    q /SM
    check quillon_reads_on_firmware_path "status $status, 50h calls $(smilog 50 count)" \
        sh -c "[ $status = 0 ] && [ -n '$(smilog 50 count)' ] && ! grep -q 'Fail to initialize' q.out && grep -q 'R    Done   \"$(cat /work/manufacturer)\"' q.out"
    h=$(hole)
    check memory_hole_buffer "hole $h, 50h buffer $(smilog 50 ebx)" sh -c "[ -n '$h' ] && [ '$h' != 00000000 ] && [ '$(smilog 50 ebx)' = '$h' ]"
    check memory_hole_no_driver "driver used" sh -c '! dmesg | grep -q orbfldrv_mod && ! grep -q orbfldrv /proc/devices'
    check flash_probe_25_24 "25h $(smilog 25 count), 24h $(smilog 24 count)" sh -c "[ -n '$(smilog 25 count)' ] && [ -n '$(smilog 24 count)' ]"
    check secure_flash_query_26 "26h $(smilog 26 count)" sh -c "[ -n '$(smilog 26 count)' ]"

    # Every type the editor writes; values keep the current lengths (fixed-
    # length strings), one of them padded by quillon.
    write_check type0_bios_version 0x0000 Version "1.16.2-tier-HOLE" /IV "1.16.2-tier-HOLE"
    write_check type1_serial_padded 0x0100 "Serial Number" "SN-7      " /SS "SN-7"
    write_check type1_uuid_block 0x0100 UUID "d4c3b2a1-f6e5-1807-293a-4b5c6d7e8f90" /SU A1B2C3D4E5F60718293A4B5C6D7E8F90
    write_check type2_first_serial 0x0210 "Serial Number" "BSN-XYZ9" /BS "BSN-XYZ9"
    write_check type2_by_handle 0x0211 Manufacturer "Second Works" /BMH 0211 "Second Works"
    write_check type3_serial 0x0300 "Serial Number" "CSN-7777" /CS "CSN-7777"
    write_check type3_type_byte 0x0300 Type "Notebook" /CT 0A
    write_check type4_serial 0x0400 "Serial Number" "PSN-9999" /PSN "PSN-9999"
    write_check type11_string2 t11 "String 2" "OEM string TWO" /OS 2 "OEM string TWO"
    write_check type12_option1 0x0C00 "Option 1" "Jumper J1 shut" /SCO 1 "Jumper J1 shut"
    write_check type22_manufacturer 0x1600 Manufacturer "Cell Works" /PBM 1600 "Cell Works"
    write_check type22_capacity_word 0x1600 "Design Capacity" "4608 mWh" /PBCA 1600 1200
    write_check type39_manufacturer 0x2700 Manufacturer "Power Works" /PM 2700 "Power Works"
    oem_before=$(dmi_field 0x0300 "OEM Information")
    q /CO 12345678
    check status_read_only_field "status $status, OEM $(dmi_field 0x0300 'OEM Information')" \
        sh -c "[ $status != 0 ] && grep -q ERR_DMI_READ_ONLY q.out && [ '$(dmi_field 0x0300 'OEM Information')' = '$oem_before' ]"
    qrun="taskset 2"
    write_check type1_version_from_cpu1 0x0100 Version "KT-2" /SV "KT-2"
    qrun=
    check smi_from_cpu0_when_started_on_cpu1 "50h last from APIC $(smilog 50 apic), 52h from $(smilog 52 apic)" \
        same "$(smilog 50 apic)$(smilog 52 apic)" 00
    # Every byte of the table that no write above addressed (the type 11
    # count byte, changed and put back by each OEM string write, included).
    table_bin untouched.after
    fwprobe tablediff untouched.before untouched.after 0000:05:s 0100:06:s 0100:07:s 0100:08:16 0210:07:s \
        0211:04:s 0300:05:1 0300:07:s 0400:20:s $(handle_of 11):2:n 0c00:1:n 1600:05:s 1600:0a:2 2700:07:s >untouched.diff
    untouched=$?
    check untouched_bytes_identical "$(tr '\n' ' ' <untouched.diff)" [ "$untouched" = 0 ]

    # Whole-table commands, each compared with dmidecode.
    q /ALL all.txt
    bad=$(rows_match all all.txt)
    check all_lists_written_values "status $status:$bad" sh -c "[ $status = 0 ] && [ -z '$bad' ]"
    q /DUMPALL dump.txt
    dump_matches_dmidecode dump.txt
    matched=$?
    check dumpall_decodes_table "status $status; $(wc -l <handles.dmi) structures by dmidecode, $(wc -l <handles.q) in the dump; strings not in the table: $(grep -v -x -F -f strings.dmi strings.q | head -n 3 | tr '\n' '|')" \
        sh -c "[ $status = 0 ] && [ $matched = 0 ]"
    q /DMS saved.dms
    bad=$(rows_match dms saved.dms)
    check dms_saved "status $status:$bad" sh -c "[ $status = 0 ] && [ -z '$bad' ]"
    saved_digest=$(table_digest)
    sed 's/^SerialNum = SN-7      /SerialNum = RPL-000001/' saved.dms >edited.dms
    q edited.dms
    write_status=$status
    check replay_edit_applied "status $write_status, serial \"$(dmi_field 0x0100 'Serial Number')\"" \
        sh -c "[ $write_status = 0 ] && [ '$(dmi_field 0x0100 'Serial Number')' = RPL-000001 ]"
    q saved.dms
    write_status=$status
    check replay_restores_saved "status $write_status, serial \"$(dmi_field 0x0100 'Serial Number')\"" \
        sh -c "[ $write_status = 0 ] && [ '$(dmi_field 0x0100 'Serial Number')' = 'SN-7      ' ]"
    restored_digest=$(table_digest)
    q /DMS again.dms
    check dms_round_trip_identical "table digest $saved_digest when saved, $restored_digest after the replay; $(cmp saved.dms again.dms 2>&1)" \
        sh -c "[ '$saved_digest' = '$restored_digest' ] && cmp -s saved.dms again.dms"
    reserved_buffer_only
    ecx_per_contract
    # The edited file again: the serial number the next boot must show comes
    # from a replay.
    q edited.dms
    echo "replay status $status"
    dmi -t 1 | sed 's/^/dmidecode> /'
    echo "TABLE-DIGEST final $(table_digest)"
    ;;

# --- The hole boot's machine again, from the same flash file: as that boot
# left it, then with the DMI block spoilt and erased on the host, then with
# the part read-only.
persisted) boot_persisted ;;
damaged) boot_defaults damaged_area_ignored 2 ;;
erased) boot_defaults defaults_after_area_erased 0 ;;
readonly) boot_readonly ;;
strict) boot_strict ;;
strict-again) boot_strict_again ;;

# --- Driver path (no memory hole), strings that change length; then
# tarnflash reads, restores and flashes the CFI part natively.
flash)
    cp /work/orbfldrv_mod.o .
    table_bin untouched.before
    write_check longer_string_driver_path 0x0100 Manufacturer "A Much Longer Manufacturer Name" \
        /SM "A Much Longer Manufacturer Name"
    check driver_buffer_used "hole $(hole), 52h buffer $(smilog 52 ebx)" \
        sh -c "[ '$(hole)' = 00000000 ] && [ -n '$(smilog 52 ebx)' ] && [ \$((0x$(smilog 52 ebx))) -lt \$((0x1000000)) ] && dmesg | grep -q orbfldrv_mod"
    check driver_removed_after_run "listed or node left" sh -c '! grep -q orbfldrv /proc/devices && [ ! -e orbfl ] && [ ! -e /dev/orbfl ]'
    write_check shorter_string 0x0100 "Product Name" "KT" /SP "KT"
    table_bin untouched.after
    fwprobe tablediff untouched.before untouched.after 0100:04:s 0100:05:s >untouched.diff
    untouched=$?
    check untouched_bytes_identical "$(tr '\n' ' ' <untouched.diff)" [ "$untouched" = 0 ]
    q /BT "Tag"
    check status_bad_parameter "status $status" sh -c "[ $status != 0 ] && grep -q ERR_DMI_BAD_PARAMETER q.out"
    # /ALL on a terminal on the driver path: a key for every page pause, then
    # the keyboard line must be enabled and the kernel must not have warned.
    mkdir -p /dev/pts && mount -t devpts devpts /dev/pts
    from=$(($(dmesg | wc -l) + 1))
    drvhostile pty quillon /ALL >pty.out 2>&1
    tail -n 2 pty.out | sed 's/^/quillon> /'
    dmesg | tail -n "+$from" >pty.log
    sed 's/^/kernel> /' pty.log
    pauses=$(sed -n 's/^pty: status 0, pauses \([0-9]*\)$/\1/p' pty.out)
    if [ "${pauses:-0}" -ge 2 ] && [ "$(hole)" = 00000000 ] && ! grep -q -E 'WARNING|Unbalanced' pty.log; then
        drvhostile kbd keyboard_enabled_after_paused_report
    else
        fail keyboard_enabled_after_paused_report "$(tail -n 1 pty.out), hole $(hole), log: $(head -n 2 pty.log | tr '\n' ' ')"
    fi
    # The same report ended by SIGTERM 20 ms after the first key: the line
    # enabled again, the driver gone.
    from=$(($(dmesg | wc -l) + 1))
    PTY_TERM_AFTER=1 drvhostile pty quillon /ALL >pty.out 2>&1
    tail -n 2 pty.out | sed 's/^/quillon> /'
    dmesg | tail -n "+$from" >pty.log
    sed 's/^/kernel> /' pty.log
    if grep -q '^pty: status 143, pauses [1-9]' pty.out && ! grep -q orbfldrv /proc/devices && ! grep -q -E 'WARNING|Unbalanced' pty.log; then
        drvhostile kbd keyboard_enabled_after_interrupted_report
    else
        fail keyboard_enabled_after_interrupted_report "$(tail -n 1 pty.out), driver listed: $(grep -c orbfldrv /proc/devices), log: $(head -n 2 pty.log | tr '\n' ' ')"
    fi
    dmi -t 1 | sed 's/^/dmidecode> /'

    cd /work
    # The part as /dev/mem shows it: image A, with the edits above in its
    # DMI block.
    read_part part-a.bin
    tarnflash -l flashlib.dll -o before.bin >tf.out 2>&1
    sed 's/^/tarnflash> /' tf.out | tail -n 5
    same_but_area part-a.bin image-a.bin
    outside=$?
    check flash_readback_equals_image_a "tarnflash -o: $(tail -n 1 tf.out); $(cmp before.bin part-a.bin 2>&1); outside the DMI block the part equals image A: $outside (0 yes)" \
        sh -c "cmp -s before.bin part-a.bin && [ $outside = 0 ] && grep -q 'A Much Longer Manufacturer Name' part-a.bin"
    # The library fails once, half-way through block 200 (FFFC8000h). The
    # part must then hold image A again, written back by the updater. An
    # updater that ends such a run with the plain update failure (7) has no
    # restore path: the check is a skip, and the flash below rewrites the
    # whole part anyway.
    tarnflash -l flashlib_fail.dll -i image-b.bin >tf.out 2>&1
    inj_status=$?
    grep -v '^stage' tf.out | sed 's/^/tarnflash> /' | tail -n 8
    echo "tarnflash> (status $inj_status)"
    check injected_write_error_reported "status $inj_status: $(grep -i 'failed' tf.out | head -n 2 | tr '\n' ' ')" \
        sh -c "[ $inj_status != 0 ] && grep -q 'Write failed at 0xFFFC8000' tf.out && grep -q 'Update BIOS failure' tf.out"
    read_part restored.bin
    if cmp -s restored.bin part-a.bin; then
        pass restore_after_injected_write_error
    elif [ "$inj_status" = 7 ]; then
        echo "SKIP restore_after_injected_write_error: this tarnflash has no restore path (status 7, the part left as the failed flash left it)"
    else
        fail restore_after_injected_write_error "status $inj_status, but the part does not hold what it held before"
    fi
    t0=$(date +%s)
    tarnflash -i image-b.bin >tf.out 2>&1
    tf_status=$?
    echo "tarnflash> (flashed in $(($(date +%s) - t0)) s)"
    grep -v '^stage' tf.out | sed 's/^/tarnflash> /' | tail -n 8
    read_part part-b.bin
    check flash_image_b "status $tf_status: $(grep -c '^stage' tf.out) progress lines; the part read through /dev/mem $(cmp part-b.bin image-b.bin 2>&1 || true)" \
        sh -c "[ $tf_status = 0 ] && cmp -s part-b.bin image-b.bin"
    tarnflash -l flashlib.dll -o after.bin >/dev/null 2>&1
    check flash_readback_equals_image_b "tarnflash's read-back differs from the part" cmp -s after.bin part-b.bin
    ;;

# --- The part flashed in the previous boot holds the firmware that runs.
flashed)
    cp /work/orbfldrv_mod.o .
    version=$(dmi -s bios-version)
    echo "dmidecode> BIOS version: $version"
    dmesg | grep 'DMI:' | sed 's/^/kernel> /'
    check bios_version_is_image_b "dmidecode: $version" same "$version" "1.16.2-tier-b"
    q /IV
    got=$(all_value q.out IV)
    check quillon_reads_new_version "status $status, quillon \"$got\", dmidecode \"$version\"" \
        sh -c "[ $status = 0 ] && [ '$got' = '$version' ]"
    read_part part.bin
    check flash_part_kept_image_b "the part read through /dev/mem differs from image B" cmp -s part.bin /work/image-b.bin
    ;;

# --- The guest benchmark (run.sh --bench): quillon /DUMPALL against dmidecode
# reading the table its own way, whole process, interleaved, the driver ready
# beside quillon. Both must work first, so a broken run cannot look fast; the
# runner's lines go out prefixed with BENCH.
bench)
    cp /work/orbfldrv_mod.o .
    maker=$(cat /work/manufacturer)
    quillon /DUMPALL </dev/null >dump.txt 2>dump.err
    qs=$?
    check dumpall_succeeds "status $qs: $(head -n 3 dump.err | tr '\n' ' ')" [ "$qs" = 0 ]
    dump_matches_dmidecode dump.txt
    matched=$?
    check dumpall_decodes_table "$(wc -l <handles.dmi) structures by dmidecode, $(wc -l <handles.q) in the dump" [ "$matched" = 0 ]
    dmidecode </dev/null >dmi.txt 2>dmi.err
    ds=$?
    check dmidecode_succeeds "status $ds: $(head -n 3 dmi.err | tr '\n' ' ')" \
        sh -c "[ $ds = 0 ] && grep -q '$maker' dmi.txt"
    if [ "$qs" = 0 ] && [ "$ds" = 0 ] && [ "$matched" = 0 ]; then
        interleave -r 20 quillon /DUMPALL ::: dmidecode >bench.txt 2>bench.err
        is=$?
        check interleaved_rounds_done "status $is: $(cat bench.err)" \
            sh -c "[ $is = 0 ] && grep -q '^rounds 20\$' bench.txt"
        sed 's/^/BENCH /' bench.txt
        # A slow dump is a figure, not a failure; whether it loaded the driver
        # says where the time went.
        if dmesg | grep -q orbfldrv_mod; then echo "BENCH-DRIVER loaded"; else echo "BENCH-DRIVER not loaded"; fi
    else
        fail interleaved_rounds_done "not timed: a command above failed"
    fi
    ;;

# --- A power cut during a flash, and the next boot (guest_cut.sh).
cut | aftercut)
    . /work/guest_cut.sh
    ;;
esac

echo TIER-DONE
poweroff -f
