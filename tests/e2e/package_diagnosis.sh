#!/usr/bin/env bash
# Without a memory device both programs keep their specified message and
# status and add one line on standard error saying why. Runs only where
# /dev/mem does not exist (as on the build machines).
set -euo pipefail

if [ -e /dev/mem ]; then echo "skipped: this machine has /dev/mem"; exit 0; fi
WORK=$(mktemp -d -p "$BUILD_DIR" package_diagnosis.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
reason="Reason: the memory device /dev/mem does not exist; this kernel offers no access to physical memory."

rc=0
"$QUILLON" /SM </dev/null >"$WORK/out.txt" 2>"$WORK/err.txt" || rc=$?
[ "$rc" = 32 ] || fail "quillon: status $rc, expected 32"
printf ' error opening /dev/mem!\n20 - Error: Unable to initialize memory manager.\n' >"$WORK/expected.txt"
cmp -s "$WORK/out.txt" "$WORK/expected.txt" || { fail "quillon: standard output changed"; cat "$WORK/out.txt"; }
[ "$(cat "$WORK/err.txt")" = "$reason" ] || { fail "quillon: standard error is not the reason line"; cat "$WORK/err.txt"; }

if [ "${SANITIZED:-OFF}" != "ON" ] && [ -n "${QEMU_I386:-}" ] && [ -x "${TARNFLASH:-}" ]; then
    rc=0
    "$QEMU_I386" "$TARNFLASH" -l "$WORK/none.dll" >"$WORK/out.txt" 2>"$WORK/err.txt" || rc=$?
    [ "$rc" = 2 ] || fail "tarnflash: status $rc, expected 2"
    [ "$(cat "$WORK/out.txt")" = "Initiallize failure." ] || { fail "tarnflash: standard output changed"; cat "$WORK/out.txt"; }
    [ "$(cat "$WORK/err.txt")" = "$reason" ] || { fail "tarnflash: standard error is not the reason line"; cat "$WORK/err.txt"; }
else
    echo "skipped tarnflash: no 32-bit build or qemu-i386-static"
fi

[ "$fails" = 0 ] && echo "package_diagnosis: ok"
exit $((fails > 0))
