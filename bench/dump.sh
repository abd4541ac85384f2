#!/usr/bin/env bash
# Whole-table commands against dmidecode, whole process, on boards made from
# the same tables: `quillon --board=B /DUMPALL`, `/ALL` (both to standard
# output) and `/DMS` (Config.dms), each on its own board made from the
# table, against `dmidecode --from-dump B/smbios.bin`, all four interleaved.
# Tables: the real ones in $SHARED_DIR/smbios-dumps, a synthetic 2.x table at
# its 64 KiB limit, and a 1 MiB 3.x table of type 39 structures
# (bench/make_table.py).
# Ratios are quillon's time over dmidecode's, medians over the rounds.
# Environment: BUILD_DIR; QUILLON, MKBOARD (other builds); ROUNDS (default
# 15); BUDGET seconds per table (default 30) after which a table stops once
# MIN_ROUNDS (default 3) are done; BIG_MIN_ROUNDS for the 1 MiB table.
set -euo pipefail
source "$(dirname "$0")/lib.bash"
ROUNDS=${ROUNDS:-15}
BUDGET=${BUDGET:-30}
MIN_ROUNDS=${MIN_ROUNDS:-3}

quillon_tools
need_commands dmidecode python3
DMIDECODE=$(command -v dmidecode)

tables=()
if [[ -n "${SHARED_DIR:-}" && -d "$SHARED_DIR/smbios-dumps" ]]; then
  tables+=("$SHARED_DIR"/smbios-dumps/*.bin)
fi
python3 "$BENCH_SRC/make_table.py" memory64k "$WORK/Synthetic-64KiB.bin"
python3 "$BENCH_SRC/make_table.py" psu "$WORK/PowerSupplies-1MiB.bin" fill
tables+=("$WORK/Synthetic-64KiB.bin" "$WORK/PowerSupplies-1MiB.bin")

echo "== whole-table commands against dmidecode --from-dump (ratio: quillon time / dmidecode time)"
printf '%-24s %8s %6s %10s | %10s %6s | %10s %6s | %10s %6s\n' table bytes rounds dmidecode \
  /DUMPALL ratio /ALL ratio /DMS ratio
for bin in "${tables[@]}"; do
  name=$(basename "$bin" .bin)
  board=$WORK/board-$name
  run=$WORK/run-$name
  mkdir -p "$run"
  # One board per command: a run leaves its traces in physical memory for the
  # next power-on to clear, and that cost belongs to the command that left
  # them, not to whichever command runs next on a shared board.
  for cmd in dumpall all dms; do "$MKBOARD" --dump "$bin" "$board-$cmd" >/dev/null; done
  "$DMIDECODE" --from-dump "$board-dumpall/smbios.bin" >/dev/null 2>&1 || { echo "$name: dmidecode refuses the table"; continue; }
  # The 1 MiB table's runs are long enough to need no warm-up.
  min=$MIN_ROUNDS warm=1
  [[ $name == PowerSupplies-1MiB ]] && min=${BIG_MIN_ROUNDS:-$MIN_ROUNDS} warm=0
  interleave -r "$ROUNDS" -w "$warm" -m "$min" -t "$BUDGET" -C "$run" \
    "$QUILLON" --board="$board-dumpall" /DUMPALL ::: \
    "$QUILLON" --board="$board-all" /ALL ::: \
    "$QUILLON" --board="$board-dms" /DMS ::: \
    "$DMIDECODE" --from-dump "$board-dumpall/smbios.bin" || { echo "$name: a command failed"; continue; }
  printf '%-24s %8d %6d %10.2f | %10.2f %5.2fx | %10.2f %5.2fx | %10.2f %5.2fx\n' "$name" "$(stat -c %s "$bin")" \
    "$(rounds)" "$(field 4 2)" "$(field 1 2)" "$(field 1 3)" "$(field 2 2)" "$(field 2 3)" "$(field 3 2)" "$(field 3 3)"
done
echo "(times: medians in ms; goals: /DUMPALL <= 1.0x on every table; /ALL and /DMS <= 1.0x on the 1 MiB table)"
