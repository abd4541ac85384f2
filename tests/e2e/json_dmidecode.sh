#!/usr/bin/env bash
# /JSON /DUMPALL on every real table against dmidecode's reading of the same
# table: every line dmidecode prints under a structure is found in the JSON
# with the same meaning and value (json_dmidecode.py holds the table of
# dmidecode's labels and the keys that carry them). The coverage per type is
# printed: lines matched / lines printed, and each unmatched label with why.
set -euo pipefail
source "$(dirname "$0")/skip.bash"

tables=("${SHARED_DIR:-/nonexistent}"/smbios-dumps/*.bin)
[ -f "${tables[0]}" ] || skip "no real tables in ${SHARED_DIR:-SHARED_DIR}/smbios-dumps"
command -v dmidecode >/dev/null || skip "dmidecode is not installed"

work=$(mktemp -d "$BUILD_DIR/json_dmidecode.XXXXXX")
trap 'rm -rf "$work"' EXIT
compare="$(cd "$(dirname "$0")" && pwd)/json_dmidecode.py"
failures=0
for bin in "${tables[@]}"; do
    name=$(basename "$bin" .bin)
    "$MKBOARD" --dump "$bin" "$work/$name" >/dev/null || { echo "FAIL $name: mkboard"; failures=$((failures + 1)); continue; }
    if ! "$QUILLON" --board="$work/$name" /JSON /DUMPALL </dev/null >"$work/$name.json" 2>"$work/$name.err"; then
        echo "FAIL $name: /JSON /DUMPALL failed: $(cat "$work/$name.err")"
        failures=$((failures + 1))
        continue
    fi
    dmidecode --from-dump "$bin" >"$work/$name.dmi" 2>/dev/null
    if ! python3 "$compare" "$work/$name.dmi" "$work/$name.json" "$work/$name.cov" >"$work/$name.out"; then
        echo "FAIL $name: $(wc -l <"$work/$name.out") lines differ from dmidecode's:"
        head -20 "$work/$name.out"
        failures=$((failures + 1))
    fi
    echo "coverage of $name (type lines-matched/lines-printed):"
    sed 's/^/  /' "$work/$name.cov"
done
# A made-up table with the types and newer fields that the real tables lack.
python3 "$(dirname "$compare")/json_synthetic_table.py" "$work/synthetic.bin"
tables+=("$work/synthetic.bin")
for bin in "$work/synthetic.bin"; do
    name=synthetic
    "$MKBOARD" --dump "$bin" "$work/$name" >/dev/null || { echo "FAIL $name: mkboard"; failures=$((failures + 1)); continue; }
    "$QUILLON" --board="$work/$name" /JSON /DUMPALL </dev/null >"$work/$name.json" 2>"$work/$name.err" ||
        { echo "FAIL $name: /JSON /DUMPALL failed"; failures=$((failures + 1)); continue; }
    dmidecode --from-dump "$bin" >"$work/$name.dmi" 2>/dev/null
    if ! python3 "$compare" "$work/$name.dmi" "$work/$name.json" "$work/$name.cov" >"$work/$name.out"; then
        echo "FAIL $name: $(wc -l <"$work/$name.out") lines differ from dmidecode's:"
        head -20 "$work/$name.out"
        failures=$((failures + 1))
    fi
    echo "coverage of $name (type lines-matched/lines-printed):"
    sed 's/^/  /' "$work/$name.cov"
done
[ "$failures" -eq 0 ] && echo "json_dmidecode: all checks passed on ${#tables[@]} tables"
end_with "$failures"
