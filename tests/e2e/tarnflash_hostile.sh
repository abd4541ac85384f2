#!/usr/bin/env bash
# Damaged and hostile BIOS libraries (the good test library patched at build
# time, and cut short as a half-copied file would be): each is refused before
# any of it runs, with a line naming the library and the place and a status
# below 128, never a signal or a hang, and the board's flash part unchanged.
set -euo pipefail

SKIP=77
if [ "${SANITIZED:-OFF}" = "ON" ]; then echo "skipped: no 32-bit build with sanitizers"; exit $SKIP; fi
FX="$BUILD_DIR/fixtures"
if [ ! -f "$FX/hostile_tls.dll" ] || [ -z "${QEMU_I386:-}" ] || [ ! -x "$TARNFLASH" ]; then
    echo "skipped: tarnflash, qemu-i386-static or the fixtures are missing"; exit $SKIP
fi

WORK=$(mktemp -d -p "$BUILD_DIR" tarnflash_hostile.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
B="$WORK/board"
"$MKBOARD" --sample "$B" >/dev/null
cp "$B/flash.bin" "$WORK/flash.orig"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# FIXTURE STATUS "WORDS OF THE REFUSAL LINE"
cases=(
    "hostile_raw_past_end.dll|29|section 2 (.rdata): raw data at file offset 00100000, 00000200 bytes, lies past the end"
    "hostile_overlap.dll|29|section 1 (.data) at RVA 00001000 overlaps section 0 (.text)"
    "hostile_entry_bss.dll|29|entry point at RVA 00005010 lies in the zero-filled part of section 3 (.bss)"
    "hostile_entry_past_raw.dll|29|entry point at RVA 00002800 lies in the zero-filled part of section 0 (.text)"
    "hostile_export_in_bss.dll|29|export ZOLT_update_bios_firmware at RVA 00005004 lies outside the code the file holds"
    "hostile_export_beyond.dll|29|export name table at RVA"
    "hostile_export_ordinal.dll|21|has ordinal index 32767"
    "hostile_import_no_nul.dll|29|has no terminating NUL inside its section"
    "hostile_import_unknown.dll|33|it imports Sleeq from hwaccess.dll, which tarnflash does not offer"
    "hostile_import_table_open.dll|29|is not whole inside a section's data (the table does not end)"
    "hostile_import_loop.dll|29|empty name"
    "hostile_reloc_short.dll|29|relocation block at RVA 00008000 claims 00000006 bytes"
    "hostile_reloc_odd.dll|29|relocation block at RVA 00008000 claims 0000000B bytes"
    "hostile_reloc_long.dll|29|relocation block at RVA 00008000 claims 00001000 bytes"
    "hostile_reloc_type5.dll|23|has type 5"
    "hostile_tls.dll|29|TLS directory at RVA"
)
for cut in 1024 2048 3072 4096 5120 6144 7168 8192 8300 8703; do
    cases+=("hostile_cut_$cut.dll|29|lies past the end of the library")
done

run() {  # run WHAT STATUS WORDS ARGS...
    local what=$1 want=$2 words=$3; shift 3
    local rc=0
    timeout -k 5 60 "$QEMU_I386" "$TARNFLASH" --board="$B" "$@" >"$WORK/out.txt" 2>"$WORK/err.txt" || rc=$?
    if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then fail "$what: hung"; return; fi
    if [ "$rc" -ge 128 ] || grep -q "uncaught target signal" "$WORK/err.txt"; then fail "$what: ended by a signal"; return; fi
    [ "$rc" = "$want" ] || fail "$what: status $rc, expected $want ($(tail -n 1 "$WORK/out.txt"))"
    grep -q "^Library refused (.*): .*$words" "$WORK/out.txt" || fail "$what: no refusal line with \"$words\""
    grep -q "^DLL init\|^stage \|^Saving the flash" "$WORK/out.txt" && fail "$what: the library ran"
    return 0
}

for c in "${cases[@]}"; do
    IFS='|' read -r dll want words <<<"$c"
    run "$dll" "$want" "$words" -L -l "$FX/$dll" -i "$FX/bios.bin"
done
# A library that the search window cuts (it begins 1000h bytes before the end).
run "library straddling the -fs window" 29 "lies past the end of the library (00001000 bytes)" -i "$FX/bios_straddle.bin"
grep -qxF "The library reaches past the end of the 2 MiB search window; give the flash size with -fs." "$WORK/out.txt" \
    || fail "straddling library: no hint about the window"

cmp -s "$WORK/flash.orig" "$B/flash.bin" || fail "a refused library changed flash.bin"
if [ "$fails" -ne 0 ]; then echo "$fails failure(s)"; exit 1; fi
echo "tarnflash hostile libraries: all ${#cases[@]} + 1 refused cleanly"
