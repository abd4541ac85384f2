#!/usr/bin/env bash
# /JSON /DUMPALL against dmidecode on tables of random field bytes
# (json_random_table.py: every version-step length of each type, string
# numbers past the set, handles of real structures), a few fixed seeds: the
# JSON must say what dmidecode says for any bytes, not only for real tables.
set -euo pipefail
source "$(dirname "$0")/skip.bash"
command -v dmidecode >/dev/null || skip "dmidecode is not installed"

here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d "$BUILD_DIR/json_random.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
# The seeds' tables claim versions 2.0, 2.3, 2.6, 3.0, 3.3 and 3.5 (some
# decodings follow the version); "sweep" gives every byte of every type each
# value once.
for seed in 1 16 15 19 14 29 11 sweep; do
    name=seed$seed
    python3 "$here/json_random_table.py" "$seed" "$work/$name.bin"
    "$MKBOARD" --dump "$work/$name.bin" "$work/$name" >/dev/null || { echo "FAIL $name: mkboard"; failures=$((failures + 1)); continue; }
    if ! "$QUILLON" --board="$work/$name" /JSON /DUMPALL </dev/null >"$work/$name.json" 2>"$work/$name.err"; then
        echo "FAIL $name: /JSON /DUMPALL failed: $(tail -1 "$work/$name.err")"
        failures=$((failures + 1))
        continue
    fi
    dmidecode --from-dump "$work/$name.bin" >"$work/$name.dmi" 2>/dev/null
    if ! python3 "$here/json_dmidecode.py" "$work/$name.dmi" "$work/$name.json" "$work/$name.cov" >"$work/$name.out" 2>&1; then
        echo "FAIL $name: $(wc -l <"$work/$name.out") lines differ from dmidecode's:"
        head -20 "$work/$name.out"
        failures=$((failures + 1))
    fi
    # Lines matched per type: the comparison must have had something to compare.
    matched=$(awk '{split($2, a, "/"); m += a[1]} END {print m + 0}' "$work/$name.cov")
    if [ "$matched" -lt 1000 ]; then
        echo "FAIL $name: only $matched lines compared"
        failures=$((failures + 1))
    fi
    echo "$name: $matched lines matched"
done
end_with "$failures"
