#!/usr/bin/env bash
# -lh5- decoding speed, whole process, on the same archives: our decoder
# ("uaf x ARCHIVE OUT") against lhasa's extraction, interleaved. Prints each
# side's throughput and the median over the rounds of lhasa's time divided by
# ours (above 1: we are faster). Goal: at least 2.0 on both streams.
# Environment: BUILD_DIR (the build holding uaf); ROUNDS (default 21).
set -euo pipefail
source "$(dirname "$0")/lib.bash"
src=$(cd "$BENCH_SRC/.." && pwd)
uaf=${UAF:-$BUILD_DIR/uaf}
ROUNDS=${ROUNDS:-21}
need_commands lhasa jlha
[ -x "$uaf" ] || skip "no $uaf"

fx=$BUILD_DIR/lzh-bench
if [ ! -f "$fx/done" ]; then
  bash "$src/fixtures/lzh/make_fixtures.sh" "$fx" bench >/dev/null
  touch "$fx/done"
fi

echo "== -lh5- decoding, whole process, $ROUNDS interleaved rounds (ratio: lhasa time / our time)"
printf "%-10s %10s %12s %12s %7s %15s\n" stream bytes "ours MB/s" "lhasa MB/s" ratio "quartiles"
for name in mixed10m text mixed1m period single tiny; do
  arc=$fx/$name.lzh
  size=$(stat -c %s "$fx/$name.ref")
  mkdir -p "$WORK/l"
  "$uaf" x "$arc" "$WORK/ours.out"
  cmp -s "$WORK/ours.out" "$fx/$name.ref" || { echo "bench lzh: $name: our output differs from lhasa's"; exit 1; }
  interleave -r "$ROUNDS" -w 3 \
    "$uaf" x "$arc" "$WORK/ours.out" ::: \
    lhasa "xq2fw=$WORK/l" "$arc"
  # Ratios of our time to lhasa's: the reciprocal is the throughput ratio.
  awk -v n="$name" -v s="$size" -v o="$(field 1 2)" -v p="$(field 2 2)" \
    -v r="$(field 1 3)" -v lo="$(field 1 5)" -v hi="$(field 1 4)" \
    'BEGIN { printf "%-10s %10d %12.1f %12.1f %6.2fx %7.2f-%.2f\n", n, s, s / o / 1e3, s / p / 1e3, 1 / r, 1 / lo, 1 / hi }'
done
