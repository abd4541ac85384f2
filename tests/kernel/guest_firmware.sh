# Sourced by the test guest's /init (guest_init.sh): the checks of what the
# test firmware keeps and refuses, each compared with something other than
# quillon: dmidecode through /dev/mem, the kernel's /sys/class/dmi/id, the
# firmware's SMI log, the flash part read through /dev/mem.

# The flash part (1 MiB below 4 GiB) and its DMI data block.
PART=0xfff00000
PART_SIZE=0x100000
AREA=0xfffbf000
AREA_OFFSET=$((0xbf000))

# The live table as dmidecode reads it through /dev/mem, and its digest
# (the entry point is rewritten to the file's layout, so a table built
# anew at another address digests the same).
table_bin() { rm -f "$1" && dmidecode --no-sysfs --dump-bin "$1" >/dev/null 2>&1; }
table_digest() {
    table_bin digest.bin && sha256sum digest.bin | cut -d ' ' -f 1
}

# The handle of the first structure of type N, four hex digits.
handle_of() { dmi -t "$1" | sed -n 's/^Handle 0x\([0-9A-F]*\),.*/\1/p' | head -n 1; }

# One value of the SMI log's header lines: area state, area records, ap
# entries.
area_state() { fwprobe smilog | sed -n 's/^area [0-9a-f]* state \([0-9]*\).*/\1/p'; }
area_records() { fwprobe smilog | sed -n 's/^area .* records \([0-9]*\)/\1/p'; }
ap_entries() { fwprobe smilog | sed -n 's/^cpus ap \([0-9]*\).*/\1/p'; }

# The value that quillon's /ALL report (file) shows for OPTION, the Nth such
# line (default 1).
all_value() {
    tr -d '\r' <"$1" | grep "^(/$2)" | sed -n "${3:-1}p" | sed 's/^.*Done   "\(.*\)"$/\1/'
}
# The value of KEY in the Nth [SECTION] of a configuration file (CR LF).
dms_value() {
    tr -d '\r' <"$1" | sed -n "/^\[$2\]\$/,/^\$/p" | sed -n "s/^$3 = //p" | sed -n "${4:-1}p"
}

# Each row: what the table shows (dmidecode handle, field), compared with
# quillon's /ALL line and the configuration file's key.
FIELD_ROWS='0x0100|Serial Number|SS|System|SerialNum
0x0100|Version|SV|System|Version
0x0210|Serial Number|BS|BaseBoard|SerialNum
0x0300|Serial Number|CS|Chassis|SerialNum
0x0400|Serial Number|PSN|Processor|SerialNum
0x1600|Manufacturer|PBM|PortableBattery|Manufacturer
0x2700|Manufacturer|PM|PowerSupply|Manufacturer
t11|String 2|OS#2|OemString|String#2'

# Every row's dmidecode value equals what SOURCE (all or dms) gives for it;
# prints the rows that differ.
rows_match() {
    source=$1 file=$2 bad=
    echo "$FIELD_ROWS" | {
        while IFS='|' read -r handle field opt section key; do
            want=$(dmi_field "$handle" "$field")
            n=1
            case $opt in *'#'*) n=${opt#*#} opt=${opt%#*} ;; esac
            case $key in *'#'*) key=${key%#*} ;; esac
            if [ "$source" = all ]; then got=$(all_value "$file" "$opt" "$n"); else got=$(dms_value "$file" "$section" "$key" "$n"); fi
            [ -n "$want" ] && [ "$got" = "$want" ] || bad="$bad /$opt: \"$got\" vs dmidecode \"$want\";"
        done
        echo "$bad"
    }
}

# quillon's /DUMPALL against dmidecode: the same structures (handle and
# length, in order), and every quoted string of the dump is a string of the
# table.
dump_matches_dmidecode() {
    dmi | sed -n 's/^Handle 0x\([0-9A-F]*\), DMI type [0-9]*, \([0-9]*\) bytes$/\1 \2/p' >handles.dmi
    tr -d '\r' <"$1" | sed -n -e 's/^ *Data  : \([0-9A-F]*\)h$/\1/p' -e 's/^ *Name  : Struc\. \(Length\|Handle\).*/&/p' |
        sed -n '/Struc\. Length/{n;p}; /Struc\. Handle/{n;p}' >pairs.q
    : >handles.q
    while read -r len && read -r handle; do
        echo "$handle $(printf %d "0x$len")" >>handles.q
    done <pairs.q
    dmi -u | grep -v -E '^	(	([0-9A-F]{2} )*[0-9A-F]{2})?$' | sed -n 's/^		//p' | sort -u >strings.dmi
    tr -d '\r' <"$1" | sed -n 's/^ *Data  : "\(.*\)"$/\1/p' | sort -u >strings.q
    [ -s handles.dmi ] && cmp -s handles.dmi handles.q && [ -s strings.q ] &&
        [ -z "$(grep -v -x -F -f strings.dmi strings.q)" ]
}

# The SMI log shows ECX as the register contract has it for every call
# quillon made: EBX for 50h-52h, 0 for 24h-26h, none refused; and the
# firmware refuses a 50h whose ECX is not EBX (its refusal count grows).
ecx_per_contract() {
    log=$(fwprobe smilog)
    echo "$log" | sed 's/^/smilog> /'
    bad=
    for c in 50 51 52 24 25 26; do
        line=$(echo "$log" | grep "^smi $c ")
        ebx=$(echo "$line" | sed -n 's/.* ebx \([0-9a-f]*\).*/\1/p')
        ecx=$(echo "$line" | sed -n 's/.* ecx \([0-9a-f]*\).*/\1/p')
        refused=$(echo "$line" | sed -n 's/.* refused \([0-9]*\).*/\1/p')
        case $c in 5?) want=$ebx ;; *) want=00000000 ;; esac
        [ -n "$line" ] && [ "$ecx" = "$want" ] && [ "$refused" = 0 ] || bad="$bad $c: ecx $ecx want $want refused $refused;"
    done
    before=$(echo "$log" | sed -n 's/^smi 50 .* refused \([0-9]*\)/\1/p')
    out=$(fwprobe call50 "0x$(hole)" 0)
    after=$(fwprobe smilog | sed -n 's/^smi 50 .* refused \([0-9]*\)/\1/p')
    check ecx_per_contract "$bad wrong ECX: $out, refused $before -> $after" \
        sh -c "[ -z '$bad' ] && [ '$out' = 'eax 00000084 structures 0' ] && [ '$after' = $((before + 1)) ]"
}

# With a memory hole the firmware takes no other buffer: a 50h block in
# another page is refused with 84h, the same block in the hole is answered;
# every DMI call quillon made used the hole.
reserved_buffer_only() {
    h=$(hole)
    elsewhere=$(fwprobe call50 0x8000)
    inside=$(fwprobe call50 "0x$h")
    used="$(smilog 50 ebx) $(smilog 51 ebx) $(smilog 52 ebx)"
    check reserved_buffer_only "hole $h: other page $elsewhere, hole $inside, quillon's 50h/51h/52h $used" \
        sh -c "[ '$elsewhere' = 'eax 00000084 structures 0' ] && [ '${inside%% structures*}' = 'eax 00000000' ] \
            && [ '${inside##* }' -gt 0 ] && [ '$used' = '$h $h $h' ]"
}

# The flash part read through /dev/mem into FILE.
read_part() { fwprobe dump $PART $PART_SIZE "$1"; }

# FILE A equals FILE B everywhere but the DMI block.
same_but_area() {
    dd if="$1" bs=4096 count=$((AREA_OFFSET / 4096)) 2>/dev/null >a.low
    dd if="$2" bs=4096 count=$((AREA_OFFSET / 4096)) 2>/dev/null >b.low
    dd if="$1" bs=4096 skip=$((AREA_OFFSET / 4096 + 1)) 2>/dev/null >a.high
    dd if="$2" bs=4096 skip=$((AREA_OFFSET / 4096 + 1)) 2>/dev/null >b.high
    cmp -s a.low b.low && cmp -s a.high b.high && [ -s a.high ]
}

# --- After the hole boot, the same machine again from the same flash file.
# Its last table is what the firmware builds now (its digest came from that
# boot's console); dmidecode and the kernel's /sys/class/dmi/id show the
# edits of types 1, 2, 3 and 11, the serial number as the /DMS replay left it.
boot_persisted() {
    want=$(cat /work/table-final 2>/dev/null)
    got=$(table_digest)
    fwprobe smilog | grep -E '^(area|cpus)' | sed 's/^/smilog> /'
    dmi -t 1,2,3,11 | sed 's/^/dmidecode> /'
    id=/sys/class/dmi/id
    v="$(dmi_field 0x0100 'Serial Number')|$(dmi_field 0x0100 Version)|$(dmi_field 0x0210 'Serial Number')"
    v="$v|$(dmi_field 0x0300 'Serial Number')|$(dmi_field 0x0300 Type)|$(dmi_field t11 'String 2')"
    s="$(cat $id/product_serial)|$(cat $id/product_version)|$(cat $id/board_serial)|$(cat $id/chassis_serial)|$(cat $id/chassis_type)"
    check dmi_edit_persists_after_reboot "dmidecode $v; sysfs $s; area state $(area_state)" \
        sh -c "[ '$v' = 'RPL-000001|KT-2|BSN-XYZ9|CSN-7777|Notebook|OEM string TWO' ] \
            && [ '$s' = 'RPL-000001|KT-2|BSN-XYZ9|CSN-7777|10' ] && [ '$(area_state)' = 1 ]"
    check table_after_reboot_equals_last_table "digest $got, the last boot ended with $want" \
        sh -c "[ -n '$want' ] && [ '$got' = '$want' ]"
}

# --- The same machine with its DMI block erased (erased) or spoilt
# (damaged) on the host: the table is the one the firmware built before any
# edit, byte for byte.
boot_defaults() {
    name=$1 state=$2
    want=$(cat /work/table-initial 2>/dev/null)
    got=$(table_digest)
    s="$(dmi_field 0x0100 'Serial Number')|$(cat /sys/class/dmi/id/product_serial)|$(dmi_field 0x0210 'Serial Number')"
    check "$name" "digest $got, before any edit $want; serial dmidecode|sysfs|board $s; area state $(area_state)" \
        sh -c "[ -n '$want' ] && [ '$got' = '$want' ] && [ '$s' = 'KT-SN-0001|KT-SN-0001|BSN-0001' ] \
            && [ '$(area_state)' = $state ]"
}

# --- Firmware that serves SMIs on the boot CPU alone, from its registers,
# with SMIs delivered to every CPU. quillon started on CPU 3 reads and
# writes (it binds itself to CPU 0); an SMI raised on CPU 3 goes unanswered.
boot_strict() {
    h=$(hole)
    qrun="taskset -c 3"
    q /SM
    read_status=$status
    maker=$(dmi_field 0x0100 Manufacturer)
    read_ok=$(grep -c "R    Done   \"$maker\"" q.out)
    q /SS "STRICT-SN-0042"
    write_status=$status
    qrun=
    serial=$(dmi_field 0x0100 'Serial Number')
    check smi_from_cpu0_on_bsp_only_firmware \
        "read status $read_status ($read_ok lines), write status $write_status, dmidecode serial \"$serial\", 50h/52h from APIC $(smilog 50 apic)/$(smilog 52 apic)" \
        sh -c "[ $read_status = 0 ] && [ $read_ok = 1 ] && [ $write_status = 0 ] && [ '$serial' = STRICT-SN-0042 ] \
            && [ '$(smilog 50 apic)$(smilog 52 apic)' = 00 ]"
    on3=$(taskset -c 3 fwprobe call50 "0x$h")
    on0=$(taskset -c 0 fwprobe call50 "0x$h")
    check smi_from_other_cpu_unanswered "CPU 3: $on3; CPU 0: $on0; other CPUs entered SMM $(ap_entries) times" \
        sh -c "[ '$on3' = 'eax 00000050 structures 0' ] && [ '${on0%% structures*}' = 'eax 00000000' ] \
            && [ '$(ap_entries)' -gt 0 ]"
    before=$(dmi -s bios-version)
    q /IV "1.16.2-tier-EDIT"
    after=$(dmi -s bios-version)
    check regenerated_field_read_only "status $status, BIOS version \"$before\" -> \"$after\"" \
        sh -c "[ $status != 0 ] && grep -q ERR_DMI_READ_ONLY q.out && [ '$after' = '$before' ] && [ '$before' = 1.16.2-tier-strict ]"
    echo "TABLE-DIGEST final $(table_digest)"
}

# --- The strict boot's machine again: the serial number it wrote, longer
# than the built-in one, is in the table the firmware built (which moved the
# strings after it), byte for byte the table that boot ended with.
boot_strict_again() {
    want=$(cat /work/table-final 2>/dev/null)
    got=$(table_digest)
    s="$(dmi_field 0x0100 'Serial Number')|$(cat /sys/class/dmi/id/product_serial)|$(dmi_field 0x0100 'SKU Number')"
    check longer_string_persists_after_reboot "dmidecode|sysfs serial, SKU: $s; digest $got, the last boot ended with $want" \
        sh -c "[ '$s' = 'STRICT-SN-0042|STRICT-SN-0042|KT-SKU-1' ] && [ -n '$want' ] && [ '$got' = '$want' ]"
}

# --- The same machine with a read-only part: the firmware cannot keep the
# edit, so the Set Structure fails (88h) and the table stays as it was.
boot_readonly() {
    before=$(table_digest)
    q /SS "RO-SN-0002"
    after=$(table_digest)
    check write_fails_when_flash_refuses \
        "status $status, 52h answered $(smilog 52 eax), serial \"$(dmi_field 0x0100 'Serial Number')\", table $( [ "$before" = "$after" ] && echo unchanged || echo changed)" \
        sh -c "[ $status = 214 ] && [ '$(smilog 52 eax)' = 00000088 ] && [ '$before' = '$after' ] \
            && [ '$(dmi_field 0x0100 'Serial Number')' = KT-SN-0001 ]"
}
