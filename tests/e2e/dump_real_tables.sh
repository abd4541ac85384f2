#!/usr/bin/env bash
# /DUMPALL on boards made from real SMBIOS tables, checked against dmidecode's
# reading of the same table: structure count, handles and types in order,
# every string value, the enumerations both tools name alike, and the sizes,
# speeds, voltages and capacities (dump_compare.awk).
set -euo pipefail
source "$(dirname "$0")/skip.bash"

[[ -n "${SHARED_DIR:-}" && -d "${SHARED_DIR}/smbios-dumps" ]] || skip "no shared SMBIOS dumps"

work=$(mktemp -d "${BUILD_DIR}/dump_real_tables.XXXXXX")
trap 'rm -rf "$work"' EXIT

compare="$(cd "$(dirname "$0")" && pwd)/dump_compare.awk"

failures=0
compared=0
for bin in "$SHARED_DIR"/smbios-dumps/*.bin; do
    name=$(basename "$bin" .bin)
    expected="${bin%.bin}.dmidecode.txt"
    [[ -f "$expected" ]] || continue
    compared=$((compared + 1))
    board="$work/$name"
    if ! "$MKBOARD" --dump "$bin" "$board" > "$work/$name.mkboard.log" 2>&1; then
        echo "FAIL $name: mkboard could not make the board"; cat "$work/$name.mkboard.log"
        failures=$((failures + 1)); continue
    fi
    # Relative output name: a word beginning with "/" would be taken as an option.
    if ! (cd "$work" && "$QUILLON" --board="$board" /DUMPALL "$name.txt" < /dev/null > "$name.stdout" 2> "$name.stderr"); then
        echo "FAIL $name: quillon /DUMPALL failed"; cat "$work/$name.stdout" "$work/$name.stderr"
        failures=$((failures + 1)); continue
    fi
    if ! grep -q "^Creating \"$name.txt\" file......" "$work/$name.stdout" || ! grep -q '^Done$' "$work/$name.stdout"; then
        echo "FAIL $name: missing the creating or done line"; cat "$work/$name.stdout"
        failures=$((failures + 1))
    fi
    if result=$(awk -f "$compare" "$work/$name.txt" "$expected"); then
        echo "ok   $name: $(tail -1 <<< "$result")"
    else
        echo "FAIL $name: dump disagrees with dmidecode"; echo "$result" | head -40
        failures=$((failures + 1))
    fi
done

if [[ $failures -ne 0 ]]; then
    echo "$failures table(s) failed"
    exit 1
fi
[[ $compared -gt 0 ]] || skip "no dump with its dmidecode text under \$SHARED_DIR/smbios-dumps"
