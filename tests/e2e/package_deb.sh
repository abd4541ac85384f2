#!/usr/bin/env bash
# The Debian packages that ./run package built from debian/ (build/deb, or
# PACKAGE_DIR): unpacked into a scratch root, each holds what it should, as
# Debian lays it out (stripped programs with their debug symbols split into
# -dbgsym packages, compressed manual pages, completions, the collection),
# and the packaged programs work: quillon and mkboard on a board, tarnflash
# through qemu-i386-static where needed.
set -euo pipefail
source "$(dirname "$0")/skip.bash"

[ "${SANITIZED:-OFF}" != "ON" ] || skip "the sanitizer build is not packaged"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"
DEBS=${PACKAGE_DIR:-$SOURCE_DIR/build/deb}
version=$(cd "$SOURCE_DIR" && dpkg-parsechangelog -S Version)
for p in quillon_${version}_amd64 tarnflash_${version}_amd64 quillon-ansible_${version}_all \
    quillon-dbgsym_${version}_amd64 tarnflash-dbgsym_${version}_amd64; do
    [ -f "$DEBS/$p.deb" ] || skip "no $p.deb in $DEBS (./run package builds the packages)"
done

WORK=$(mktemp -d -p "$BUILD_DIR" package_deb.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
root=$WORK/root
for deb in "$DEBS"/*_"$version"_*.deb; do dpkg-deb -x "$deb" "$root"; done

# Relationships: the static programs depend on nothing; the collection
# points at Ansible and the programs at the collection.
for p in quillon tarnflash; do
    [ -z "$(dpkg-deb --field "$DEBS/${p}_${version}_amd64.deb" Depends)" ] ||
        fail "$p depends on: $(dpkg-deb --field "$DEBS/${p}_${version}_amd64.deb" Depends)"
done
dpkg-deb --field "$DEBS/quillon_${version}_amd64.deb" Suggests | grep -q quillon-ansible || fail "quillon does not suggest the collection"
dpkg-deb --field "$DEBS/quillon-ansible_${version}_all.deb" Recommends | grep -q ansible-core ||
    fail "the collection does not recommend ansible-core"
dpkg-deb --field "$DEBS/tarnflash_${version}_amd64.deb" Description | grep -q "i386" ||
    fail "tarnflash's description does not say it is an i386 program"

# ELF class (1: 32-bit, 2: 64-bit) and whether a file has a symbol table.
elf_class() { od -An -tx1 -j4 -N1 "$1" | tr -d ' '; }
build_id() { readelf -n "$1" 2>/dev/null | sed -n 's/.*Build ID: //p'; }
for f in usr/sbin/quillon:02 usr/bin/mkboard:02 usr/sbin/tarnflash:01; do
    path=$root/${f%:*}
    [ -x "$path" ] || { fail "${f%:*} missing or not executable"; continue; }
    [ "$(elf_class "$path")" = "${f#*:}" ] || fail "${f%:*}: ELF class $(elf_class "$path")"
    readelf -S "$path" | found '\.symtab' && fail "${f%:*} is not stripped"
    id=$(build_id "$path")
    [ -n "$id" ] && [ -s "$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] ||
        fail "${f%:*}: no split debug symbols for build-id '$id'"
done
# strip removes what follows the last section: the package build stamps
# quillon's auxiliary-file area again.
"$BUILD_DIR/uaf" list "$root/usr/sbin/quillon" | found '^@UII ' || fail "the packaged quillon has no auxiliary-file area"

dpkg-deb -c "$DEBS/tarnflash_${version}_amd64.deb" | found -E '^drwx------ root/root .* \./var/lib/tarnflash/$' ||
    fail "tarnflash does not own its state folder /var/lib/tarnflash as root's alone (0700)"
for page in man8/quillon.8 man8/tarnflash.8 man1/mkboard.1; do
    [ -s "$root/usr/share/man/$page.gz" ] && [ ! -e "$root/usr/share/man/$page" ] || fail "$page is not packaged compressed"
done
for f in quillon tarnflash; do
    cmp -s "$root/usr/share/bash-completion/completions/$f" "$SOURCE_DIR/contrib/bash-completion/$f" ||
        fail "the bash completion of $f is not packaged"
done
cmp -s "$root/usr/share/doc/quillon/quillon-output.schema.json" "$SOURCE_DIR/docs/quillon-output.schema.json" ||
    fail "the JSON schema is not packaged (uncompressed) in /usr/share/doc/quillon"
# The collection, file for file, where Ansible looks for collections.
collection=usr/share/ansible/collections/ansible_collections/quillon/firmware
(cd "$SOURCE_DIR/contrib/ansible/ansible_collections/quillon/firmware" && find galaxy.yml README.md meta plugins -type f) |
    while read -r f; do
        cmp -s "$root/$collection/$f" "$SOURCE_DIR/contrib/ansible/ansible_collections/quillon/firmware/$f" ||
            echo "$f"
    done >"$WORK/collection.diff"
[ ! -s "$WORK/collection.diff" ] || fail "the packaged collection differs from contrib/ansible: $(tr '\n' ' ' <"$WORK/collection.diff")"

# The packaged mkboard and quillon from the PATH, on a sample board; the
# usage box equals the built one's (the packages are not stale).
rc=0
PATH="$root/usr/bin:$PATH" mkboard --sample "$WORK/board" >/dev/null 2>&1 || fail "the packaged mkboard failed"
PATH="$root/usr/sbin:$PATH" quillon --board="$WORK/board" /SM </dev/null >"$WORK/sm.txt" 2>"$WORK/sm.err" || rc=$?
[ "$rc" = 0 ] || fail "quillon /SM ended with status $rc"
tr -d '\r' <"$WORK/sm.txt" | grep -qxF '(/SM)System manufacture      R    Done   "Quillon Systems"' ||
    { fail "quillon /SM did not report the sample's manufacturer"; sed 's/^/    /' "$WORK/sm.txt"; }
"$root/usr/sbin/quillon" --board="$WORK/board" </dev/null >"$WORK/usage.pkg" 2>/dev/null || true
"$QUILLON" --board="$WORK/board" </dev/null >"$WORK/usage.built" 2>/dev/null || true
cmp -s "$WORK/usage.pkg" "$WORK/usage.built" || fail "the packaged quillon's usage box differs from the built one's (stale packages?)"

if command -v man >/dev/null; then
    MANPATH="$root/usr/share/man" MANWIDTH=80 man quillon 2>/dev/null | found "EXIT STATUS" ||
        fail "man quillon does not render from the package"
fi

if [ -n "${QEMU_I386:-}" ]; then
    v=$("$QEMU_I386" "$root/usr/sbin/tarnflash" -v) || fail "tarnflash -v failed"
    [ "$v" = "[VORA Linux BIOS Updater] : version 1.01" ] || fail "tarnflash -v printed: $v"
else
    skip_part "the packaged tarnflash: no qemu-i386-static"
fi

[ "$fails" = 0 ] && echo "package_deb: ok"
end_with "$fails"
