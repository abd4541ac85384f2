#!/usr/bin/env bash
# /CHECK's answer against the replay's outcome, case by case: for every key
# the replay would refuse, change or leave, /CHECK must have said so (same
# counts, same lines, same reasons, matching statuses), and a refused key
# leaves the board as it was (seen by dmidecode, not by quillon). Each case
# runs on two fresh boards patched alike: one checked, one replayed. Then a
# /DMS save of every real table checks clean and replays without a change.
set -euo pipefail
source "$(dirname "$0")/commands_lib.bash"

# A board: the sample with the patches given as "HANDLE:OFFSET:VALUE" words.
make_board() {
    local dir=$1
    shift
    rm -rf "$dir"
    "$MKBOARD" --sample "$dir" >/dev/null || { echo "FAIL: mkboard --sample"; exit 1; }
    local p
    for p in "$@"; do patch_store "$dir" "${p%%:*}" "$(cut -d: -f2 <<<"$p")" "${p##*:}" || fail "patch $p"; done
}

# dmidecode's view of a board's store, without the lines that name the file.
dmi_view() { "$DMIDECODE" --from-dump "$1/smbios.bin" 2>/dev/null | grep -vE '^# dmidecode|^Reading SMBIOS/DMI data from file'; }

# agree NAME PATCHES TEXT EXPECT [DMI_HANDLE DMI_LINE]: EXPECT is what /CHECK
# must answer: clean, differs, refused or malformed. With DMI_LINE, dmidecode
# must show that line in the replayed board's structure afterwards.
agree() {
    local name=$1 patches=$2 text=$3 expect=$4 dmi_handle=${5:-} dmi_line=${6:-}
    label=$name
    # shellcheck disable=SC2086
    make_board "$work/checked" $patches
    # shellcheck disable=SC2086
    make_board "$work/replayed" $patches
    printf '%b' "$text" >"$work/case.dms"
    dmi_view "$work/checked" >"$work/before.dmi"

    set +e
    (cd "$work" && "$QUILLON" --board="$work/checked" /CHECK case.dms </dev/null 2>"$work/check.err" |
        tr -d '\r' >"$work/check.out")
    local check_rc=${PIPESTATUS[0]}
    (cd "$work" && "$QUILLON" --board="$work/replayed" case.dms </dev/null 2>"$work/replay.err" |
        tr -d '\r' >"$work/replay.out")
    local replay_rc=${PIPESTATUS[0]}
    set -e
    dmi_view "$work/checked" | cmp -s - "$work/before.dmi" || fail "/CHECK changed the board"

    local want_check want_replay
    case $expect in
        clean) want_check=0 want_replay=0 ;;
        differs) want_check=15 want_replay=0 ;;
        refused) want_check=218 want_replay=214 ;;
        malformed) want_check=255 want_replay=255 ;;
    esac
    [ "$check_rc" = "$want_check" ] || fail "/CHECK status $check_rc, expected $want_check ($(tail -n 2 "$work/check.out"))"
    [ "$replay_rc" = "$want_replay" ] || fail "replay status $replay_rc, expected $want_replay ($(tail -n 2 "$work/replay.out"))"

    if [ "$expect" = malformed ]; then
        # Both refuse the file with the same line on standard error.
        cmp -s <(grep -v '^Emulated board' "$work/check.err") <(grep -v '^Emulated board' "$work/replay.err") ||
            fail "different refusals: $(cat "$work/check.err") / $(cat "$work/replay.err")"
        grep -q 'line not accepted here' "$work/replay.err" || fail "no refusal line: $(cat "$work/replay.err")"
        dmi_view "$work/replayed" | cmp -s - "$work/before.dmi" || fail "a refused file changed the board"
        return
    fi

    # Counts: "D key(s) differ, U unchanged[, R refused]" and "Replay: D changed, U unchanged, R failed".
    local summary counts
    summary=$(grep -E '^[0-9]+ key\(s\) differ, ' "$work/check.out" || true)
    counts=$(sed -E 's/^([0-9]+) key\(s\) differ, ([0-9]+) unchanged(, ([0-9]+) refused)?:.*/\1 \2 \4/' <<<"$summary")
    read -r differ unchanged refused <<<"$counts"
    refused=${refused:-0}
    grep -qxF "Replay: $differ changed, $unchanged unchanged, $refused failed" "$work/replay.out" ||
        fail "/CHECK said '$summary'; the replay: $(grep '^Replay:' "$work/replay.out")"
    case $expect in
        clean) [ "$differ" = 0 ] && [ "$refused" = 0 ] || fail "not clean: $summary" ;;
        differs) [ "$differ" != 0 ] && [ "$refused" = 0 ] || fail "no differences: $summary" ;;
        refused) [ "$refused" != 0 ] || fail "no refusal: $summary" ;;
    esac

    # The refused keys: same lines, same reasons.
    sed -nE 's/^line ([0-9]+): .*: refused: (.*)$/line \1: \2; nothing was written/p' "$work/check.out" \
        >"$work/check.refusals"
    grep -E '^line [0-9]+: ' "$work/replay.err" >"$work/replay.refusals" || true
    cmp -s "$work/check.refusals" "$work/replay.refusals" ||
        fail "refusals differ: check [$(cat "$work/check.refusals")] replay [$(cat "$work/replay.refusals")]"
    [ "$(wc -l <"$work/check.refusals")" = "$refused" ] || fail "$refused refused, $(wc -l <"$work/check.refusals") listed"

    if [ "$differ" = 0 ]; then
        dmi_view "$work/replayed" | cmp -s - "$work/before.dmi" || fail "the board changed without a difference"
    fi
    if [ -n "$dmi_line" ]; then
        local got
        got=$("$DMIDECODE" --from-dump "$work/replayed/smbios.bin" --handle "$dmi_handle" 2>/dev/null | sed 's/^\t*//')
        grep -qxF -- "$dmi_line" <<<"$got" || fail "dmidecode handle $dmi_handle lacks '$dmi_line'"
    fi
}

# Every refusal of the write path, alone and among changes.
agree "no structure carries the handle" "" \
    '[PortableBattery]\nHandle = 0099\nLocation = nowhere\n' refused
agree "handle carried by two structures" "0003:handle:0001" \
    '[System]\nProduct = P2\n' refused
agree "string number beyond the strings" "" \
    '[OemString]\nString = a\nString = b\nString = c\nString = d\n' refused 0x000B "String 1: a"
agree "count byte claims more strings than the set holds" "000B:04:05" \
    '[OemString]\nString = a\nString = b\nString = c\nString = d\nString = e\n' refused 0x000B "String 3: c"
grep -qxF "line 5: string 4 does not exist: the type 11 structure holds 3 (its count byte says 5); nothing was written" \
    "$work/replay.err" || fail "the count byte is not named: $(cat "$work/replay.err")"
agree "field beyond the structure" "0103:13:02" \
    '[ChassisWithHandle]\nHandle = 0103\nChassisSKU = SKU-X\n' refused
agree "fixed-length strings: a field that names no string" "0000:0E:00 0001:06:00" \
    '[System]\nVersion = 2.0\n' refused
agree "refusals among changes" "" \
    '[System]\nManufacturer = New Maker\n[PowerSupply]\nHandle = 0999\nLocation = x\n[BIOS]\nVersion = QB.1.02.03\n' \
    refused 0x0001 "Manufacturer: New Maker"
# Changes and keys left alone.
agree "a change" "" '[System]\nManufacturer = Quillon Systems\nProduct = EC-200\n' differs 0x0001 "Product Name: EC-200"
agree "a field written twice" "" '[System]\nProduct = Other\nProduct = Sample Board QB-100\n' differs \
    0x0001 "Product Name: Sample Board QB-100"
agree "numbers in any spacing, leading zeros" "" \
    '[Chassis]\nChassisType=0004\n[PowerSupply]\nHandle  =  00127\nMaxPowerCap = 0002ee\n' differs 0x0003 "Type: Low Profile Desktop"
agree "two fields that name one string" "0001:05:01" \
    '[System]\nManufacturer = A\nProduct = Quillon Systems\nVersion = 2\n' refused 0x0001 "Product Name: Quillon Systems"
agree "nothing differs" "" '[System]\nManufacturer = Quillon Systems\n[Chassis]\nChassisType = 17\n' clean
agree "fixed-length strings: an empty value over no string" "0000:0E:00 0001:06:00" '[System]\nVersion = \n' clean
# Values and lines no replay takes: both refuse the whole file.
agree "number too large" "" '[Chassis]\nChassisType = 103\n' malformed
agree "key that begins like another" "" '[System]\nSerialNumber = ABC\n' malformed
agree "short UUID" "" '[System]\nUUID = 0011\n' malformed
agree "a NUL byte that would hide a header" "" '[System]\nProduct = X\n\0[Chassis]\nManufacturer = Y\n' malformed
agree "a CR that would join two lines" "" '[System]\nManufacturer = A\rProduct = B\n' malformed

# A save of every real table checks clean and replays without a change.
label="real tables"
tables=("${SHARED_DIR:-/nonexistent}"/smbios-dumps/*.bin)
if [ ! -f "${tables[0]}" ]; then
    skip_part "no real tables in ${SHARED_DIR:-SHARED_DIR}/smbios-dumps"
else
    for bin in "${tables[@]}"; do
        label=$(basename "$bin")
        B="$work/real"
        rm -rf "$B"
        "$MKBOARD" --dump "$bin" "$B" >/dev/null || { fail "mkboard --dump"; continue; }
        qin /DMS saved.dms
        expect_status 0
        keep_store
        qin /CHECK saved.dms
        expect_status 0
        unchanged=$(sed -nE 's/^0 key\(s\) differ, ([0-9]+) unchanged: a replay would write nothing$/\1/p' "$work/out")
        [ -n "$unchanged" ] || fail "not clean: $(tail -n 2 "$work/out")"
        qin saved.dms
        expect_status 0
        has_line "Replay: 0 changed, $unchanged unchanged, 0 failed"
        store_unchanged
    done
fi

# A real table whose system version and family are one string: a new version
# is refused by /CHECK and the replay alike, and the family stays as it was.
label="real table with a shared string"
w510="${SHARED_DIR:-/nonexistent}/smbios-dumps/Lenovo-ThinkPad-W510.bin"
if [ ! -f "$w510" ]; then
    skip_part "no Lenovo-ThinkPad-W510.bin in ${SHARED_DIR:-SHARED_DIR}/smbios-dumps"
else
    B="$work/w510"
    rm -rf "$B"
    "$MKBOARD" --dump "$w510" "$B" >/dev/null || fail "mkboard --dump"
    family=$("$DMIDECODE" --from-dump "$B/smbios.bin" -s system-family 2>/dev/null)
    printf '[System]\nVersion = Edited\n' >"$work/shared.dms"
    keep_store
    qin /CHECK shared.dms
    expect_status 218
    grep -q '^line 2: \[System\] Version: refused: string 3 is also the field at offset 1Ah (family)' "$work/out" ||
        fail "/CHECK: $(grep '^line' "$work/out")"
    qin shared.dms
    expect_status 214
    store_unchanged
    [ "$("$DMIDECODE" --from-dump "$B/smbios.bin" -s system-family 2>/dev/null)" = "$family" ] || fail "family changed"
fi

finish
