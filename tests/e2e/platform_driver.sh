#!/usr/bin/env bash
# The driver path on a board whose firmware offers no memory hole: quillon
# builds (or takes the ready-built) driver, loads it into the emulated kernel,
# takes its SMI buffer from it, and leaves nothing behind but a ready-built
# module.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
WORK=$(mktemp -d "$BUILD_DIR/platform_driver.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
B=$WORK/board
"$MKBOARD" --sample "$B" --set memory_hole=0 >/dev/null || fail "mkboard failed"
export B

run_sm() {  # run_sm DIR: quillon /SM in DIR; output in DIR/out, status echoed
  local rc=0
  (cd "$1" && "$QUILLON" "--board=$B" /SM >out 2>err) || rc=$?
  echo "$rc"
}
expect_clean() {  # expect_clean DIR WHAT: only the given files remain, driver unloaded
  local dir=$1 what=$2
  shift 2
  local left
  left=$(cd "$dir" && ls -A | grep -v -x -e out -e err "${@/#/-e}" || true)
  [ -z "$left" ] || fail "$what: left behind: $left"
  grep -q orbfldrv "$B/root/proc/devices" && fail "$what: driver still listed in /proc/devices"
  return 0
}

# 1. Module built against the board's kernel tree at run time.
mkdir "$WORK/build"
rc=$(run_sm "$WORK/build")
[ "$rc" = 0 ] || fail "build path: status $rc: $(cat "$WORK/build/out" "$WORK/build/err")"
grep -q '(/SM)System manufacture .* Done .*"Quillon Systems"' "$WORK/build/out" || fail "build path: no field line: $(tail -2 "$WORK/build/out")"
expect_clean "$WORK/build" "build path"

# 2. A ready-built module is used unchanged and kept.
mkdir "$WORK/ready"
printf 'ready-built orbfldrv module\n' >"$WORK/ready/orbfldrv_mod.o"
sum=$(md5sum <"$WORK/ready/orbfldrv_mod.o")
rc=$(run_sm "$WORK/ready")
[ "$rc" = 0 ] || fail "ready module: status $rc: $(cat "$WORK/ready/out")"
grep -q '"Quillon Systems"' "$WORK/ready/out" || fail "ready module: no field value"
[ "$(md5sum <"$WORK/ready/orbfldrv_mod.o")" = "$sum" ] || fail "ready module: orbfldrv_mod.o changed"
expect_clean "$WORK/ready" "ready module" orbfldrv_mod.o

# 3. A module the kernel refuses: the load fails, the buffer cannot be had.
mkdir "$WORK/bad"
printf 'not a kernel module\n' >"$WORK/bad/orbfldrv_mod.o"
rc=$(run_sm "$WORK/bad")
[ "$rc" = 36 ] || fail "refused module: status $rc, want 36"
grep -q '^ERROR : Unable to load driver\.$' "$WORK/bad/out" || fail "refused module: no load error line"
tail -1 "$WORK/bad/out" | grep -q '^24 - Error: Problem allocating BIOS buffer\.$' || fail "refused module: last line $(tail -1 "$WORK/bad/out")"
expect_clean "$WORK/bad" "refused module" orbfldrv_mod.o

# 4. No kernel tree and no module: no driver, error 36 after the build's message.
rm -rf "$B"/root/lib/modules/*/build "$B"/root/lib/modules/*/source
mkdir "$WORK/notree"
rc=$(run_sm "$WORK/notree")
[ "$rc" = 36 ] || fail "no kernel tree: status $rc, want 36"
grep -q 'Error: Cannot locate kernel source\.' "$WORK/notree/out" || fail "no kernel tree: no build message"
expect_clean "$WORK/notree" "no kernel tree"
echo "platform_driver: ok"
