#!/usr/bin/env bash
# A board whose firmware reserves no SMI buffer sends quillon down the driver
# path: it builds the module against the board's kernel tree, loads it into
# the emulated kernel, and gets its buffer from the emulated driver. Afterwards
# nothing of the driver is left behind.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
WORK=$(mktemp -d "$BUILD_DIR/board_driver_path.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
B=$WORK/b
"$MKBOARD" --sample "$B" --set memory_hole=0 || fail "mkboard failed"
mkdir "$WORK/cwd"
cd "$WORK/cwd"

set +e
"$QUILLON" --board="$B" /SM </dev/null >"$WORK/out" 2>"$WORK/err"
rc=$?
set -e
[ "$rc" = 0 ] || fail "quillon /SM on the driver path: status $rc: $(cat "$WORK/out" "$WORK/err")"
grep -q '"Quillon Systems"' "$WORK/out" || fail "the system manufacturer was not read: $(cat "$WORK/out")"
grep -q orbfldrv "$B/root/proc/devices" && fail "the driver is still loaded after the run"
[ -z "$(ls -A "$WORK/cwd")" ] || fail "the run left files behind: $(ls -A "$WORK/cwd")"
[ -z "$(ls -A "$B/root/dev")" ] || fail "the run left a node in /dev: $(ls -A "$B/root/dev")"

# Without a compiler on the board the driver cannot be built.
"$MKBOARD" --sample "$WORK/nogcc" --set memory_hole=0 --set gcc=absent || fail "mkboard gcc=absent failed"
set +e
"$QUILLON" --board="$WORK/nogcc" /SM </dev/null >"$WORK/out" 2>/dev/null
rc=$?
set -e
[ "$rc" != 0 ] || fail "the driver path succeeded without gcc"
grep -q 'gcc complier did not exist' "$WORK/out" || fail "no compiler message: $(cat "$WORK/out")"
echo "board_driver_path: ok"
