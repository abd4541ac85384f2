#!/usr/bin/env bash
# The configuration file round trip on the sample board and on boards made
# from real machines' SMBIOS tables: replaying an unchanged /DMS sends
# nothing (status 0, the store's bytes, inode and dmidecode's view as they
# were, even with every Set Structure refused by the firmware); then edit
# values of every kind, replay, /DMS again gives exactly the edited file,
# and dmidecode sees the edits in the store.
set -euo pipefail
source "$(dirname "$0")/commands_lib.bash"

CR=$'\r'

# edit FILE SECTION OCCURRENCE KEY KIND VALUE: replaces the value of KEY in the
# OCCURRENCE-th block of SECTION ("last" for the last one). KIND S (string:
# fitted to the old length in fixed-length mode, skipped when the old value
# is empty) or N (taken as given). Prints the value written, nothing when the
# key is not there.
edit() {
    local file=$1 section=$2 occurrence=$3 key=$4 kind=$5 value=$6
    local total
    total=$(grep -cxF -- "$section$CR" "$file" || true)
    [ "$occurrence" = last ] && occurrence=$total
    [ "$total" -ge 1 ] && [ "$occurrence" -ge 1 ] || return 0
    awk -v sec="$section" -v occ="$occurrence" -v key="$key" -v kind="$kind" -v val="$value" \
        -v fixed="$fixed" -v out="$work/edited.value" '
        BEGIN { RS = "\r\n"; ORS = "\r\n"; n = 0; done = 0 }
        /^\[/ { here = ($0 == sec) ? ++n == occ : 0; print; next }
        here && !done && index($0, key " = ") == 1 {
            old = substr($0, length(key) + 4)
            new = val
            if (kind == "S") {
                if (old == "") { print; next }
                if (fixed) { while (length(new) < length(old)) new = new "_"; new = substr(new, 1, length(old)) }
            }
            print key " = " new
            printf "%s", new > out
            done = 1
            next
        }
        { print }' "$file" >"$file.tmp"
    mv "$file.tmp" "$file"
    if [ -f "$work/edited.value" ]; then
        cat "$work/edited.value"
        rm -f "$work/edited.value"
    fi
}

# dmi_field TYPE FIELD: the value dmidecode shows for the field of the first structure.
dmi_field() {
    "$DMIDECODE" --from-dump "$B/smbios.bin" -t "$1" | sed -n "s/^\t$2: //p" | sed -n 1p
}

# handle_of SECTION OCCURRENCE: the Handle line of that block in the edited file.
handle_of() {
    awk -v sec="$1" -v occ="$2" 'BEGIN { RS = "\r\n"; n = 0 }
        /^\[/ { here = ($0 == sec) ? ++n == occ : 0; next }
        here && /^Handle = / { print "0x" toupper(substr($0, 10)); exit }' "$work/edited.dms"
}

# store_state: what says whether the store was written: its hash, its inode
# (every commit renames a new file over it) and dmidecode's decoding.
store_state() {
    sha256sum <"$B/smbios.bin"
    stat -c %i "$B/smbios.bin"
    "$DMIDECODE" --from-dump "$B/smbios.bin" 2>/dev/null | grep -v '^# dmidecode'
}

unchanged_replay() {
    label="$1 unchanged replay"
    (cd "$work" && "$QUILLON" --board="$B" /DMS unchanged.dms </dev/null >/dev/null 2>&1) ||
        { fail "/DMS unchanged.dms"; return; }
    # A key that reached the firmware would now fail.
    printf 'fault = 52h status=8D\n' >>"$B/board.ini"
    store_state >"$work/state.before"
    set +e
    (cd "$work" && "$QUILLON" --board="$B" unchanged.dms </dev/null 2>"$work/replay.err" | tr -d '\r' >"$work/replay.out")
    local status=${PIPESTATUS[0]}
    set -e
    sed -i '/^fault = 52h status=8D$/d' "$B/board.ini"
    [ "$status" = 0 ] || fail "status $status: $(grep -m3 Failed "$work/replay.out") $(head -2 "$work/replay.err")"
    grep -qE '^Replay: 0 changed, [1-9][0-9]* unchanged, 0 failed$' "$work/replay.out" ||
        fail "summary: $(tail -n 1 "$work/replay.out")"
    if grep -qE '\.\.\.(Done|Failed)$' "$work/replay.out"; then fail "a key was sent: $(grep -m1 -E 'Done$|Failed$' "$work/replay.out")"; fi
    store_state | cmp -s - "$work/state.before" || fail "the store changed"
}

roundtrip() {
    label=$1
    (cd "$work" && "$QUILLON" --board="$B" /DMS first.dms </dev/null >/dev/null 2>&1) ||
        { fail "/DMS first.dms"; return; }
    # Byte 0Eh of the type 0 structure, bit 0 clear: the firmware keeps strings at fixed length.
    local bios_bytes bytes
    bios_bytes=$("$DMIDECODE" --from-dump "$B/smbios.bin" -u -t 0 | sed -n '/Header and Data:/{n;p}' | sed -n 1p)
    read -r -a bytes <<<"$bios_bytes"
    fixed=$(( (16#${bytes[14]} & 1) == 0 ))

    cp "$work/first.dms" "$work/edited.dms"
    local f="$work/edited.dms" last_bb last_ch
    local sm uuid ctype oem psu bbp chs oems cfg
    sm=$(edit "$f" "[System]" 1 Manufacturer S "Edited Maker Inc")
    uuid=$(edit "$f" "[System]" 1 UUID N 00112233445566778899AABBCCDDEEFF)
    current_type=$(awk 'BEGIN{RS="\r\n"} /^\[Chassis\]$/{c=1;next} /^\[/{c=0} c && /^ChassisType = /{print substr($0,15); exit}' "$f")
    new_type=0A
    [ "$current_type" = 0A ] && new_type=11
    # The plain sections and the first with-handle block describe the same
    # structure: a field is edited in both, or the later line would win.
    ctype=$(edit "$f" "[Chassis]" 1 ChassisType N "$new_type")
    edit "$f" "[ChassisWithHandle]" 1 ChassisType N "$new_type" >/dev/null
    oem=$(edit "$f" "[Chassis]" 1 ChassisOEM N CAFEF00D)
    edit "$f" "[ChassisWithHandle]" 1 ChassisOEM N CAFEF00D >/dev/null
    psu=$(edit "$f" "[PowerSupply]" last MaxPowerCap N 0320)
    edit "$f" "[PortableBattery]" 1 DesignVolt N 2ee0 >/dev/null
    edit "$f" "[PortableBattery]" 1 DeviceChem N 05 >/dev/null
    edit "$f" "[PortableBattery]" 1 OEMSpecific N 0BADCAFE >/dev/null
    bbp=$(edit "$f" "[BaseBoardWithHandle]" last Product S "Board By Handle")
    if [ -n "$bbp" ] && [ "$(grep -cxF "[BaseBoardWithHandle]$CR" "$f")" = 1 ]; then
        edit "$f" "[BaseBoard]" 1 Product N "$bbp" >/dev/null
    fi
    chs=$(edit "$f" "[ChassisWithHandle]" last SerialNum S "Chassis-Serial-By-Handle")
    if [ -n "$chs" ] && [ "$(grep -cxF "[ChassisWithHandle]$CR" "$f")" = 1 ]; then
        edit "$f" "[Chassis]" 1 SerialNum N "$chs" >/dev/null
    fi
    oems=$(edit "$f" "[OemString]" 1 String S "Edited OEM string")
    cfg=$(edit "$f" "[Configuration]" 1 String S "Edited option")
    cmp -s "$work/first.dms" "$f" && fail "nothing was edited"

    # Keys left as they were (strings that name nothing among them) are not sent.
    cp "$f" "$work/expected.dms"

    set +e
    (cd "$work" && "$QUILLON" --board="$B" edited.dms </dev/null 2>/dev/null | tr -d '\r' >"$work/replay.out")
    local status=${PIPESTATUS[0]}
    set -e
    [ "$status" = 0 ] || fail "replay ended with $status: $(grep -m3 -B1 'Failed$' "$work/replay.out")"
    local done_keys
    done_keys=$(grep -c '\.\.\.Done$' "$work/replay.out" || true)
    grep -qxE "Replay: $done_keys changed, [0-9]+ unchanged, 0 failed" "$work/replay.out" ||
        fail "summary '$(tail -n 1 "$work/replay.out")' for $done_keys keys written"

    (cd "$work" && "$QUILLON" --board="$B" /DMS second.dms </dev/null >/dev/null 2>&1) || fail "/DMS second.dms"
    if ! cmp -s "$work/expected.dms" "$work/second.dms"; then
        fail "second /DMS differs from the edited file: $(diff "$work/expected.dms" "$work/second.dms" | head -6 | tr '\r\n' '  ')"
    fi

    # The store as an independent reader sees it.
    [ -z "$sm" ] || [ "$(dmi_field 1 Manufacturer)" = "$sm" ] || fail "dmidecode manufacturer '$(dmi_field 1 Manufacturer)', expected '$sm'"
    [ -z "$uuid" ] || dmi_field 1 UUID | grep -i -- '-8899-AABBCCDDEEFF$' >/dev/null || fail "dmidecode UUID $(dmi_field 1 UUID)"
    if [ -n "$ctype" ]; then
        local want_type=Notebook
        [ "$ctype" = 11 ] && want_type="Main Server Chassis"
        [ "$(dmi_field 3 Type)" = "$want_type" ] || fail "dmidecode chassis type '$(dmi_field 3 Type)', expected $want_type"
    fi
    [ -z "$oem" ] || [ "$(dmi_field 3 'OEM Information')" = 0xCAFEF00D ] || fail "dmidecode chassis OEM $(dmi_field 3 'OEM Information')"
    if [ -n "$psu" ]; then
        dmi_has "$(handle_of "[PowerSupply]" "$(grep -cxF "[PowerSupply]$CR" "$f")")" "Max Power Capacity: 800 W"
    fi
    if [ -n "$bbp" ]; then
        dmi_has "$(handle_of "[BaseBoardWithHandle]" "$(grep -cxF "[BaseBoardWithHandle]$CR" "$f")")" "Product Name: $bbp"
    fi
    if [ -n "$chs" ]; then
        dmi_has "$(handle_of "[ChassisWithHandle]" "$(grep -cxF "[ChassisWithHandle]$CR" "$f")")" "Serial Number: $chs"
    fi
    [ -z "$oems" ] || [ "$(dmi_field 11 'String 1')" = "$oems" ] || fail "dmidecode OEM string 1 '$(dmi_field 11 'String 1')'"
    [ -z "$cfg" ] || [ "$(dmi_field 12 'Option 1')" = "$cfg" ] || fail "dmidecode option 1 '$(dmi_field 12 'Option 1')'"
    echo "$label: fixed-length=$fixed edited: ${sm:+string }${uuid:+uuid }${ctype:+byte }${oem:+dword }${psu:+word }${bbp:+baseboard-by-handle }${chs:+chassis-by-handle }${oems:+oem }${cfg:+configuration}"
}

new_board
unchanged_replay sample
roundtrip sample

shopt -s nullglob
dumps=("${SHARED_DIR:-/nonexistent}"/smbios-dumps/*.bin)
[ "${#dumps[@]}" -gt 0 ] || skip_part "no SMBIOS dumps under \$SHARED_DIR/smbios-dumps"
for dump in "${dumps[@]}"; do
    rm -rf "$B"
    if ! "$MKBOARD" --dump "$dump" "$B" >/dev/null; then
        label=${dump##*/}
        fail "mkboard --dump"
        continue
    fi
    unchanged_replay "${dump##*/}"
    roundtrip "${dump##*/}"
done

finish
