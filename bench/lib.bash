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
  # Static: a child's peak resident size counts the runner's own pages until
  # its exec, so the runner keeps them few (about 1 MiB).
  g++ -std=c++20 -O2 -static -Wall -Wextra -o "$INTERLEAVE" "$BENCH_SRC/interleave.cpp" ||
    { echo "bench: cannot build the interleaving runner" >&2; exit 1; }
fi

WORK=$(mktemp -d "$BUILD_DIR/bench/$(basename "$0" .sh).XXXXXX")
trap 'rm -rf "$WORK"' EXIT

BENCH_NAME=$(basename "$0" .sh)

# skip WHY: this benchmark cannot run here (status 77: ./run bench goes on
# with the others).
skip() {
  echo "bench $BENCH_NAME: skipped ($*)"
  exit 77
}

# need_commands COMMAND...: skips unless each one is on the PATH.
need_commands() {
  local c
  for c in "$@"; do command -v "$c" >/dev/null || skip "$c is not installed"; done
}

# quillon_tools: QUILLON and MKBOARD (the build's unless given), both built.
quillon_tools() {
  QUILLON=$(realpath "${QUILLON:-$BUILD_DIR/quillon}")
  MKBOARD=$(realpath "${MKBOARD:-$BUILD_DIR/mkboard}")
  local tool
  for tool in "$QUILLON" "$MKBOARD"; do
    [[ -x "$tool" ]] || { echo "bench $BENCH_NAME: missing $tool (build first)"; exit 1; }
  done
}

# interleave [runner options] A-WORDS ::: B-WORDS ...: runs the runner; its
# lines (name, median ms, median ratio to the last command, quartiles of that
# ratio, median peak resident KiB; then "rounds N") are kept for `field` and
# `rounds`.
interleave() {
  "$INTERLEAVE" "$@" >"$WORK/reply"
}
# field LINE COLUMN of the last reply (line 1: the first command; columns:
# 2 median ms, 3 median ratio, 4 and 5 its quartiles, 6 median peak KiB).
field() { awk -v l="$1" -v c="$2" 'NR == l { print $c }' "$WORK/reply"; }
rounds() { awk '$1 == "rounds" { print $2 }' "$WORK/reply"; }
