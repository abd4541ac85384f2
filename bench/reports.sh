#!/usr/bin/env bash
# Streamed reports on the 1 MiB table (bench/make_table.py): peak resident
# size and time of `quillon /DUMPALL`, `/ALL`, `/JSON /DUMPALL` and
# `/JSON /ALL` (each to standard output, on its own board made from the
# table) against `dmidecode --from-dump` on the same table, and against the
# floor of each: writing the same number of bytes at memory speed
# (`head -c N /dev/zero`), all interleaved in one run.
# Ratios are medians over the rounds of the per-round ratios.
# Goals: peak resident size at most twice dmidecode's plus the table; time at
# most 3x the floor of the same bytes.
# Environment: BUILD_DIR; QUILLON, MKBOARD (other builds); ROUNDS (default 9).
set -euo pipefail
source "$(dirname "$0")/lib.bash"
ROUNDS=${ROUNDS:-9}

quillon_tools
need_commands dmidecode python3 head
DMIDECODE=$(command -v dmidecode)

bin=$WORK/PowerSupplies-1MiB.bin
python3 "$BENCH_SRC/make_table.py" psu "$bin" fill
"$DMIDECODE" --from-dump "$bin" >/dev/null 2>&1 || skip "dmidecode refuses the table"

names=(/DUMPALL /ALL "/JSON /DUMPALL" "/JSON /ALL")
commands=() floors=() bytes=()
for i in "${!names[@]}"; do
  board=$WORK/board-$i
  "$MKBOARD" --dump "$bin" "$board" >/dev/null
  read -r -a words <<<"${names[$i]}"
  "$QUILLON" --board="$board" "${words[@]}" >"$WORK/out" 2>/dev/null || { echo "bench: ${names[$i]} failed"; exit 1; }
  bytes+=("$(stat -c %s "$WORK/out")")
  rm -f "$WORK/out"
  commands+=("$QUILLON" --board="$board" "${words[@]}" :::)
  floors+=(head -c "${bytes[$i]}" /dev/zero :::)
done

interleave -r "$ROUNDS" -w 1 -o "$WORK/runs" "${commands[@]}" "${floors[@]}" "$DMIDECODE" --from-dump "$bin"

python3 - "$WORK/runs" "$(stat -c %s "$bin")" "${names[@]}" -- "${bytes[@]}" <<'PY'
import statistics
import sys

runs_file, table_bytes = sys.argv[1], int(sys.argv[2])
rest = sys.argv[3:]
cut = rest.index("--")
names, sizes = rest[:cut], [int(b) for b in rest[cut + 1:]]
n = len(names)
dmi = 2 * n  # command index of dmidecode: the quillon commands, their floors, then dmidecode
rounds = {}
for line in open(runs_file):
    r, i, seconds, peak = line.split()
    rounds.setdefault(int(r), {})[int(i)] = (float(seconds), int(peak))
rows = [rounds[r] for r in sorted(rounds)]

def median(values):
    return statistics.median(values)

dmi_ms = median(row[dmi][0] for row in rows) * 1e3
dmi_peak = median(row[dmi][1] for row in rows)
peak_goal = 2 * dmi_peak + table_bytes / 1024
print(f"== streamed reports on the 1 MiB table, {len(rows)} rounds interleaved")
print(f"dmidecode --from-dump: {dmi_ms:.1f} ms, peak {dmi_peak:.0f} KiB; "
      f"table {table_bytes} bytes; memory goal {peak_goal:.0f} KiB (2 x dmidecode + table)")
print(f"{'command':<16} {'bytes':>10} {'ms':>8} {'floor ms':>9} {'x floor':>8} {'x dmidecode':>11} "
      f"{'peak KiB':>9} {'x goal':>7}  goals")
for i, name in enumerate(names):
    ms = median(row[i][0] for row in rows) * 1e3
    floor_ms = median(row[n + i][0] for row in rows) * 1e3
    x_floor = median(row[i][0] / row[n + i][0] for row in rows)
    x_dmi = median(row[i][0] / row[dmi][0] for row in rows)
    peak = median(row[i][1] for row in rows)
    verdict = ("time ok" if x_floor <= 3 else "time MISSED") + ", " + \
              ("memory ok" if peak <= peak_goal else "memory MISSED")
    print(f"{name:<16} {sizes[i]:>10} {ms:>8.1f} {floor_ms:>9.1f} {x_floor:>7.2f}x {x_dmi:>10.2f}x "
          f"{peak:>9.0f} {peak / peak_goal:>6.2f}x  {verdict}")
print("(x floor: time over writing the same bytes at memory speed, goal <= 3.00x; "
      "x goal: peak over the memory goal, goal <= 1.00x)")
PY
