#!/usr/bin/env bash
# Configuration replay on a board, whole process: a table of 143 power
# supplies (bench/make_table.py), whose /DMS file gives 1,001 string keys
# (seven per supply). Two files set every key to other values of the same
# length (X, Y); each round replays X (every key changes), Y (every key
# changes), Y again (no key changes) and a file with no key (the fixed cost of
# a run), interleaved. Per key: (median time - median time of the empty
# replay) / keys. Firmware writes: Set Structure commits counted on one
# replay of each kind (the board exchanges smbios.bin.spare with smbios.bin
# per write; needs strace).
# Goals: at most 1 ms per changed key; no firmware call for an unchanged key.
# Environment: BUILD_DIR; QUILLON, MKBOARD; ROUNDS (default 5).
set -euo pipefail
source "$(dirname "$0")/lib.bash"
ROUNDS=${ROUNDS:-5}
quillon_tools
need_commands python3

python3 "$BENCH_SRC/make_table.py" psu "$WORK/psu.bin" 143 full
board=$WORK/board
run=$WORK/run
mkdir -p "$run"
"$MKBOARD" --dump "$WORK/psu.bin" "$board" >/dev/null
(cd "$run" && "$QUILLON" --board="$board" /DMS </dev/null >/dev/null 2>&1) || { echo "bench replay: /DMS failed"; exit 1; }

# The power-supply sections of Config.dms with their string keys only, each
# value's first character replaced by LETTER (same length: fixed-length
# string firmware takes it too).
string_keys() {  # LETTER
  tr -d '\r' <"$run/Config.dms" | awk -v letter="$1" '
    /^\[/ { on = ($0 == "[PowerSupply]"); if (on) { if (n) printf "\r\n"; printf "%s\r\n", $0 }; next }
    on && /^Handle = / { printf "%s\r\n", $0; next }
    on && /^(Location|DeviceName|Manufacturer|SerialNum|PowerAssetTag|ModelPartNum|RevisionLevel) = / {
      printf "%s = %s%s\r\n", $1, letter, substr($3, 2); n++ }'
}
string_keys X >"$run/x.dms"
string_keys Y >"$run/y.dms"
keys=$(grep -c ' = ' "$run/x.dms")
keys=$((keys - $(grep -c '^Handle = ' "$run/x.dms")))
printf '[PowerSupply]\r\nHandle = 0002\r\n' >"$run/none.dms"

# Set Structure commits during one replay of FILE.
commits() {  # FILE
  if ! command -v strace >/dev/null; then
    echo "?"
    return
  fi
  (cd "$run" && strace -f -qq -e trace=rename,renameat,renameat2 -o "$WORK/trace" \
    "$QUILLON" --board="$board" "$1" </dev/null >/dev/null 2>&1) || true
  grep -c 'smbios\.bin\.spare' "$WORK/trace" || true
}
changed_writes=$(commits x.dms)
unchanged_writes=$(commits x.dms)
commits y.dms >/dev/null  # the board holds Y before the first round

interleave -r "$ROUNDS" -w 0 -m 1 -C "$run" \
  "$QUILLON" --board="$board" x.dms ::: \
  "$QUILLON" --board="$board" y.dms ::: \
  "$QUILLON" --board="$board" y.dms ::: \
  "$QUILLON" --board="$board" none.dms

base=$(field 4 2)
echo "== replay of $keys keys on a board, $(rounds) interleaved rounds (medians)"
printf '%-34s %10s %12s %16s\n' replay ms "ms per key" "firmware writes"
awk -v k="$keys" -v b="$base" -v x="$(field 1 2)" -v y="$(field 2 2)" -v u="$(field 3 2)" \
  -v cw="$changed_writes" -v uw="$unchanged_writes" 'BEGIN {
    printf "%-34s %10.1f %12.3f %16s\n", "every key changed (X)", x, (x - b) / k, cw
    printf "%-34s %10.1f %12.3f %16s\n", "every key changed (Y)", y, (y - b) / k, ""
    printf "%-34s %10.1f %12.3f %16s\n", "no key changed (Y again)", u, (u - b) / k, uw
    printf "%-34s %10.1f %12s %16s\n", "no key in the file (fixed cost)", b, "", ""
  }'
