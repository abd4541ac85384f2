#!/usr/bin/env bash
# The .deb: built with cpack from this build tree, unpacked into a scratch
# root; its quillon answers on a board from the PATH, its manual pages and
# tarnflash are in it, and it depends on nothing.
set -euo pipefail
source "$(dirname "$0")/skip.bash"

[ "${SANITIZED:-OFF}" != "ON" ] || skip "the sanitizer build is not packaged"
for tool in cpack dpkg-deb; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

WORK=$(mktemp -d -p "$BUILD_DIR" package_deb.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# A build tree configured before the packaging section existed has no CPack
# configuration yet: configure it again.
[ -f "$BUILD_DIR/CPackConfig.cmake" ] || cmake "$BUILD_DIR" >/dev/null
cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$WORK/out" >"$WORK/cpack.log" 2>&1 ||
    { cat "$WORK/cpack.log"; echo "FAIL: cpack failed"; exit 1; }
debs=("$WORK"/out/*.deb)
[ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one .deb, got: ${debs[*]}"; exit 1; }
deb=${debs[0]}

[ "$(dpkg-deb --field "$deb" Architecture)" = amd64 ] || fail "architecture is not amd64"
[ -z "$(dpkg-deb --field "$deb" Depends)" ] || fail "the package depends on: $(dpkg-deb --field "$deb" Depends)"
dpkg-deb --field "$deb" Description | grep -q "i386" || fail "description does not say tarnflash needs i386 support"

dpkg-deb -x "$deb" "$WORK/root"
for f in usr/sbin/quillon usr/sbin/tarnflash usr/bin/mkboard; do
    [ -x "$WORK/root/$f" ] || fail "$f missing or not executable"
done
for f in usr/share/man/man8/quillon.8 usr/share/man/man8/tarnflash.8 usr/share/man/man1/mkboard.1; do
    [ -s "$WORK/root/$f" ] || fail "$f missing"
done
for f in quillon tarnflash; do
    cmp -s "$WORK/root/usr/share/bash-completion/completions/$f" "$SOURCE_DIR/contrib/bash-completion/$f" ||
        fail "the bash completion of $f is not packaged"
done
cmp -s "$WORK/root/usr/share/ansible/plugins/modules/quillon.py" "$SOURCE_DIR/contrib/ansible/quillon.py" ||
    fail "the Ansible module is not packaged where Ansible looks for modules"
[ -s "$WORK/root/usr/share/doc/quillon-tools/quillon-output.schema.json" ] || fail "the JSON schema is not packaged"
cmp -s "$WORK/root/usr/sbin/quillon" "$QUILLON" || fail "packaged quillon differs from the built one"
file_type=$(od -An -tx1 -j4 -N1 "$WORK/root/usr/sbin/tarnflash" | tr -d ' ')
[ "$file_type" = 01 ] || fail "packaged tarnflash is not a 32-bit ELF file (class byte $file_type)"

# The packaged quillon from the PATH, on a sample board.
"$MKBOARD" --sample "$WORK/board" >/dev/null
rc=0
PATH="$WORK/root/usr/sbin:$PATH" quillon --board="$WORK/board" /SM </dev/null >"$WORK/sm.txt" 2>"$WORK/sm.err" || rc=$?
[ "$rc" = 0 ] || fail "quillon /SM ended with status $rc"
tr -d '\r' <"$WORK/sm.txt" | grep -qxF '(/SM)System manufacture      R    Done   "Quillon Systems"' ||
    { fail "quillon /SM did not report the sample's manufacturer"; sed 's/^/    /' "$WORK/sm.txt"; }

# Its man page renders from the unpacked tree.
if command -v man >/dev/null; then
    MANPATH="$WORK/root/usr/share/man" MANWIDTH=80 man quillon 2>/dev/null | grep "EXIT STATUS" >/dev/null ||
        fail "man quillon does not render from the package"
fi

# The packaged tarnflash runs (through qemu-i386-static where needed).
if [ -n "${QEMU_I386:-}" ]; then
    v=$("$QEMU_I386" "$WORK/root/usr/sbin/tarnflash" -v) || fail "tarnflash -v failed"
    [ "$v" = "[VORA Linux BIOS Updater] : version 1.01" ] || fail "tarnflash -v printed: $v"
fi

[ "$fails" = 0 ] && echo "package_deb: ok"
exit $((fails > 0))
