#!/usr/bin/env bash
# -lh5- decoding speed, whole process, on the same archives: our decoder
# ("uaf x") against lhasa's extraction. Also quillon's start-up cost of
# reading its own file, with and without the appended area.
# Environment: BUILD_DIR (the build holding uaf, quillon and mkboard).
set -euo pipefail
: "${BUILD_DIR:?BUILD_DIR must name the build directory}"
src=$(cd "$(dirname "$0")/.." && pwd)
uaf=${UAF:-$BUILD_DIR/uaf}
for need in lhasa jlha hyperfine; do
  command -v "$need" >/dev/null || { echo "bench lzh: skipped ($need not installed)"; exit 0; }
done
[ -x "$uaf" ] || { echo "bench lzh: skipped (no $uaf)"; exit 0; }

fx=$BUILD_DIR/lzh-bench
if [ ! -f "$fx/done" ]; then
  bash "$src/fixtures/lzh/make_fixtures.sh" "$fx" bench >/dev/null
  touch "$fx/done"
fi
tmp=$(mktemp -d "$BUILD_DIR/lzh-bench-run.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

mean_of() { awk -F, -v n="$2" '$1 == n { print $2 }' "$1"; }

echo "== -lh5- decoding, whole process (hyperfine, 3 warm-ups, 15 runs)"
printf "%-10s %10s %12s %12s %7s\n" stream "bytes" "ours MB/s" "lhasa MB/s" ratio
for name in mixed10m text; do
  arc=$fx/$name.lzh
  size=$(stat -c %s "$fx/$name.ref")
  mkdir -p "$tmp/l"
  "$uaf" x "$arc" "$tmp/ours.out"
  cmp -s "$tmp/ours.out" "$fx/$name.ref" || { echo "bench lzh: $name: our output differs from lhasa's"; exit 1; }
  hyperfine -N -w 3 -r 15 --export-csv "$tmp/$name.csv" \
    -n ours "$uaf x $arc $tmp/ours.out" \
    -n lhasa "lhasa xq2fw=$tmp/l $arc" >/dev/null 2>"$tmp/hyperfine.err"
  ours=$(mean_of "$tmp/$name.csv" ours)
  peer=$(mean_of "$tmp/$name.csv" lhasa)
  awk -v n="$name" -v s="$size" -v o="$ours" -v p="$peer" \
    'BEGIN { printf "%-10s %10d %12.1f %12.1f %6.2fx\n", n, s, s / o / 1e6, s / p / 1e6, p / o }'
done

quillon=${QUILLON:-$BUILD_DIR/quillon}
mkboard=${MKBOARD:-$BUILD_DIR/mkboard}
if [ -x "$quillon" ] && [ -x "$mkboard" ]; then
  echo "== quillon start-up on the sample board (usage box), own file read whole"
  "$mkboard" --sample "$tmp/board" >/dev/null
  cp "$quillon" "$tmp/plain"
  area=$("$uaf" list "$tmp/plain" | awk '/^area at/ { print $3 }' | tr -d ,)
  [ -n "$area" ] && truncate -s $((area)) "$tmp/plain"
  cp "$tmp/plain" "$tmp/with_area"
  "$uaf" stamp "$tmp/with_area"
  hyperfine -N -w 3 -r 30 --export-csv "$tmp/start.csv" \
    -n without "$tmp/plain --board=$tmp/board" \
    -n with "$tmp/with_area --board=$tmp/board" >/dev/null 2>&1
  awk -v a="$(mean_of "$tmp/start.csv" without)" -v b="$(mean_of "$tmp/start.csv" with)" -v s="$(stat -c %s "$tmp/plain")" \
    'BEGIN { printf "file %d bytes: without area %.2f ms, with area %.2f ms (difference %+.2f ms)\n", s, a * 1e3, b * 1e3, (b - a) * 1e3 }'
fi
