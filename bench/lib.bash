# Shared by the bench scripts (sourced): the build directory, a scratch
# directory ($WORK, removed at exit), and the interleaving runner
# (bench/interleave.cpp, built on first use). Every comparison runs the
# commands in turn (A B A B ...) and reports the median of the per-round
# ratios, so load that changes during a run skews neither side.
: "${BUILD_DIR:?BUILD_DIR must name a build directory}"
BUILD_DIR=$(realpath "$BUILD_DIR")
BENCH_SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
INTERLEAVE=$BUILD_DIR/bench/interleave

if [[ ! -x "$INTERLEAVE" || "$BENCH_SRC/interleave.cpp" -nt "$INTERLEAVE" ]]; then
  mkdir -p "$BUILD_DIR/bench"
  g++ -std=c++20 -O2 -Wall -Wextra -o "$INTERLEAVE" "$BENCH_SRC/interleave.cpp" ||
    { echo "bench: cannot build the interleaving runner" >&2; exit 1; }
fi

WORK=$(mktemp -d "$BUILD_DIR/bench/$(basename "$0" .sh).XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# interleave [runner options] A-WORDS ::: B-WORDS ...: runs the runner; its
# lines (name, median ms, median ratio to the last command, quartiles of that
# ratio; then "rounds N") are kept for `field` and `rounds`.
interleave() {
  "$INTERLEAVE" "$@" >"$WORK/reply"
}
# field LINE COLUMN of the last reply (line 1: the first command; columns:
# 2 median ms, 3 median ratio, 4 and 5 its quartiles).
field() { awk -v l="$1" -v c="$2" 'NR == l { print $c }' "$WORK/reply"; }
rounds() { awk '$1 == "rounds" { print $2 }' "$WORK/reply"; }
