#!/usr/bin/env bash
# Without a memory device both programs keep their specified message and
# status and add one line on standard error saying why. Where the machine
# has /dev/mem, they run in a mount namespace that hides it.
set -euo pipefail
source "$(dirname "$0")/skip.bash"

dev_mem_hidable || skip "this machine has /dev/mem and no mount namespace can hide it"
WORK=$(mktemp -d -p "$BUILD_DIR" package_diagnosis.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
reason="Reason: the memory device /dev/mem does not exist; this kernel offers no access to physical memory."

rc=0
without_dev_mem "$QUILLON" /SM </dev/null >"$WORK/out.txt" 2>"$WORK/err.txt" || rc=$?
[ "$rc" = 32 ] || fail "quillon: status $rc, expected 32"
printf ' error opening /dev/mem!\n20 - Error: Unable to initialize memory manager.\n' >"$WORK/expected.txt"
cmp -s "$WORK/out.txt" "$WORK/expected.txt" || { fail "quillon: standard output changed"; cat "$WORK/out.txt"; }
[ "$(cat "$WORK/err.txt")" = "$reason" ] || { fail "quillon: standard error is not the reason line"; cat "$WORK/err.txt"; }

if [ "${SANITIZED:-OFF}" != "ON" ] && [ -n "${QEMU_I386:-}" ] && [ -x "${TARNFLASH:-}" ]; then
    rc=0
    without_dev_mem "$QEMU_I386" "$TARNFLASH" -l "$WORK/none.dll" >"$WORK/out.txt" 2>"$WORK/err.txt" || rc=$?
    [ "$rc" = 2 ] || fail "tarnflash: status $rc, expected 2"
    [ "$(cat "$WORK/out.txt")" = "Initiallize failure." ] || { fail "tarnflash: standard output changed"; cat "$WORK/out.txt"; }
    [ "$(cat "$WORK/err.txt")" = "$reason" ] || { fail "tarnflash: standard error is not the reason line"; cat "$WORK/err.txt"; }
elif [ "${SANITIZED:-OFF}" = "ON" ]; then
    echo "tarnflash: in the release tier (no 32-bit build with sanitizers)"
else
    skip_part "tarnflash: no 32-bit build or qemu-i386-static"
fi

[ "$fails" = 0 ] && echo "package_diagnosis: ok"
end_with "$fails"
