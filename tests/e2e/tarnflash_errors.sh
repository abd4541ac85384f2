#!/usr/bin/env bash
# tarnflash's options and every stage failure it can meet on a board: the
# message printed and the exit status (the stage's status code).
set -euo pipefail
source "$(dirname "$0")/skip.bash"

[ "${SANITIZED:-OFF}" != "ON" ] || skip "no 32-bit build with sanitizers"
FX="$BUILD_DIR/fixtures"
if [ ! -f "$FX/bios.bin" ] || [ -z "${QEMU_I386:-}" ] || [ ! -x "$TARNFLASH" ]; then
    skip "tarnflash, qemu-i386-static or the fixtures are missing"
fi

WORK=$(mktemp -d -p "$BUILD_DIR" tarnflash_errors.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
B="$WORK/board"
"$MKBOARD" --sample "$B" >/dev/null
cp "$B/flash.bin" "$WORK/flash.orig"
head -c 1048575 "$FX/bios.bin" >"$WORK/short.bin"
: >"$WORK/empty.dll"
fails=0

# case STATUS "LAST LINE" ARGS...: the last line of standard output must be
# LAST LINE (empty: not checked) and the exit status STATUS.
case_() {
    local want_rc=$1 want_last=$2; shift 2
    local rc=0
    "$QEMU_I386" "$TARNFLASH" --board="$B" "$@" >"$WORK/out.txt" 2>/dev/null || rc=$?
    local last; last=$(tail -n 1 "$WORK/out.txt")
    if [ "$rc" != "$want_rc" ]; then
        echo "FAIL: tarnflash $*: status $rc, expected $want_rc (last line \"$last\")"; fails=$((fails + 1))
    elif [ -n "$want_last" ] && [ "$last" != "$want_last" ]; then
        echo "FAIL: tarnflash $*: last line \"$last\", expected \"$want_last\""; fails=$((fails + 1))
    fi
}

USAGE_LAST="-v : show tarnflash's version"
case_ 0 "$USAGE_LAST"
case_ 0 "$USAGE_LAST" -h
case_ 0 "[VORA Linux BIOS Updater] : version 1.01" -i "$FX/bios.bin" -v
case_ 1 "$USAGE_LAST" -x
case_ 1 "$USAGE_LAST" -I "$FX/bios.bin"
case_ 1 "$USAGE_LAST" -fs 3
case_ 1 "$USAGE_LAST" -i "$FX/bios.bin" -fs

case_ 1 "The dll file is not including in BIOS." -i "$FX/bios_nosig.bin"
case_ 3 "Open BIOS image file Error." -o "$WORK/x.bin"
case_ 3 "Open BIOS image file Error." -i "$WORK/missing.bin"
case_ 3 "Open BIOS image file Error." -i
case_ 29 "The file format is not correct." -i "$WORK/short.bin"
case_ 30 "The BIOS rom on this board is too small (less than 1MB)." -fs 1 -i "$FX/bios.bin"

case_ 10 "Arguments error." -l
case_ 11 "Can't open dll file." -l "$WORK/missing.dll"
case_ 13 "The size of this dll file is zero." -l "$WORK/empty.dll"
mkdir -p "$WORK/dir.dll"
case_ 14 "Can't map this dll file to physical memory." -l "$WORK/dir.dll"
case_ 15 "The dos signature in this dll file is not correct." -l "$FX/neg_dos_sig.dll"
case_ 16 "The machine type that this dll file indicated dos not match this computer." -l "$FX/neg_machine.dll"
case_ 17 "The windows NT signature in this dll file is not correct." -l "$FX/neg_nt_sig.dll"
case_ 18 "The dll file is not real dll file format." -l "$FX/neg_not_dll.dll"
case_ 19 "Unknown the magic number in NT optional header." -l "$FX/neg_magic.dll"
case_ 20 "The number of directories is not correct." -l "$FX/neg_num_dirs.dll"
case_ 21 "Export table error. The number of names and functions don't match each other." -l "$FX/neg_exp_count.dll"
case_ 22 "Not support export table indirection." -l "$FX/neg_forwarded.dll"
case_ 23 "The relocation type is not support." -l "$FX/neg_reloc_type12.dll"
case_ 25 "Section too large." -l "$FX/neg_section_16m.dll"
case_ 26 "Need relocation. But this dll file is stripped." -l "$FX/neg_stripped.dll"
case_ 29 "The file format is not correct." -l "$FX/neg_lfanew.dll"
case_ 1 "err 1" -l "$FX/neg_vsize0.dll"
grep -qxF "func analyze, line 257, p_sec->Misc.VirtualSize == 0," "$WORK/out.txt" || { echo "FAIL: virtual size 0 line"; fails=$((fails + 1)); }
case_ 1 "err" -l "$FX/neg_ordinal.dll"
grep -qxF "func analyze, line 337, IMAGE_SNAP_BY_ORDINAL(import_lst->u1.Ordinal)," "$WORK/out.txt" || { echo "FAIL: ordinal import line"; fails=$((fails + 1)); }
case_ 0 "Chipset name: Emulated ICH" -l "$FX/ok_magic107.dll"

# Stage failures after the library is loaded.
case_ 29 "The file format is not correct." -l "$FX/bioslib.dll" -i "$WORK/short.bin"
case_ 7 "Update BIOS failure." -l "$FX/bioslib.dll" -i "$FX/bios_nosig.bin"
grep -qxF "BIOS image does not belong to this board." "$WORK/out.txt" || { echo "FAIL: library's check message"; fails=$((fails + 1)); }
# Without its entry point the library never asked the part for its size.
case_ 7 "Update BIOS failure." -l "$FX/noentry.dll" -i "$FX/bios.bin"
case_ 5 "Can't map  BIOS image file to memory." -l "$FX/noentry.dll" -o "$WORK/x.bin"
case_ 31 "Can't open a file for writing." -l "$FX/bioslib.dll" -o "$WORK/no/such/dir.bin"
# Only a regular file (or a new name) is written; a device is refused. The
# device is this test's own (the machine's nodes are never named): a node
# with its numbers where one can be made, else a FIFO.
mknod "$WORK/full" c 1 7 2>/dev/null || mkfifo "$WORK/full"
case_ 31 "Can't open a file for writing." -l "$FX/bioslib.dll" -o "$WORK/full"
grep -qxF "Can't write $WORK/full: is not a regular file; not replaced." "$WORK/out.txt" || { echo "FAIL: no reason for the device"; fails=$((fails + 1)); }

cmp -s "$WORK/flash.orig" "$B/flash.bin" || { echo "FAIL: a failing run changed flash.bin"; fails=$((fails + 1)); }

if [ "$fails" -ne 0 ]; then echo "$fails failure(s)"; exit 1; fi
echo "tarnflash errors: all checks passed"
