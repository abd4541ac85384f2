#!/usr/bin/env bash
# tarnflash never leaves the board's flash part half written: whatever goes
# wrong during a flash (an import nobody offers, a service that refuses, a
# part that fails at a middle block, SIGINT or SIGHUP at any point), flash.bin
# afterwards holds the whole old image or the whole new one, and the status
# and message say which. Also: the image must fit the part, the -b copy, and
# output files that keep the old file on any failure.
set -euo pipefail

SKIP=77
if [ "${SANITIZED:-OFF}" = "ON" ]; then echo "skipped: no 32-bit build with sanitizers"; exit $SKIP; fi
FX="$BUILD_DIR/fixtures"
if [ ! -f "$FX/bioslib_refused_service.dll" ] || [ -z "${QEMU_I386:-}" ] || [ ! -x "$TARNFLASH" ]; then
    echo "skipped: tarnflash, qemu-i386-static or the fixtures are missing"; exit $SKIP
fi
command -v python3 >/dev/null || { echo "skipped: python3 (the signal launcher) is missing"; exit $SKIP; }
LAUNCH="$SOURCE_DIR/tests/e2e/signal_at.py"

WORK=$(mktemp -d -p "$BUILD_DIR" tarnflash_safety.XXXXXX)
MOUNTS=()
cleanup() {
    for m in "${MOUNTS[@]}"; do umount "$m" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK"
fails=0
skipped=""
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
NEW="$FX/bios.bin"

# board NAME [SET...]: a fresh sample board; its flash.bin is kept as NAME.old
board() {
    local b="$WORK/$1"; shift
    local sets=()
    for s in "$@"; do sets+=(--set "$s"); done
    rm -rf "$b"
    "$MKBOARD" --sample "$b" "${sets[@]}" >/dev/null
    cp "$b/flash.bin" "$b.old"
    B=$b
}
tf() {  # tf ARGS...: on board $B; output in out.txt/err.txt, status in $rc
    rc=0
    "$QEMU_I386" "$TARNFLASH" --board="$B" "$@" >out.txt 2>err.txt || rc=$?
}
tf_signal() {  # tf_signal SIGNAL PATTERN ARGS...
    local sig=$1 pattern=$2; shift 2
    rc=0
    python3 "$LAUNCH" "$sig" "$pattern" 1 -- "$QEMU_I386" "$TARNFLASH" --board="$B" "$@" >out.txt 2>err.txt || rc=$?
}
has() { grep -qF -- "$1" out.txt || fail "$2: no line \"$1\""; }
status() { [ "$rc" = "$1" ] || { fail "$2: status $rc, expected $1"; tail -4 out.txt | sed 's/^/    /'; }; }
holds() {  # holds old|new WHAT: the board's part is one whole image
    local want=$B.old
    [ "$1" = new ] && want=$NEW
    cmp -s "$B/flash.bin" "$want" || fail "$2: flash.bin is not the whole $1 image"
}
no_crash() { grep -q "uncaught target signal" err.txt && fail "$1: tarnflash crashed"; return 0; }

# --- the library fails in the middle of the flash: the old image comes back
board refused fault="E1h handle=8 status=4"
tf -l "$FX/bioslib_refused_service.dll" -i "$NEW"
status 36 "refusing service during the write"
has "not support VirtualAlloc" "refusing service"
has "The update did not complete: the library's update stopped in VirtualAlloc." "refusing service"
has "The previous BIOS was written back and verified; the flash part holds it whole." "refusing service"
holds old "refusing service"
no_crash "refusing service"

board unknown fault="E1h handle=8 status=4"
tf -l "$FX/bioslib_unknown_import.dll" -i "$NEW"
status 33 "unknown import"
has "Library refused ($FX/bioslib_unknown_import.dll): it imports SwitchToThread from kernel32.dll, which tarnflash does not offer" "unknown import"
grep -q "^Saving the flash part" out.txt && fail "unknown import: the library ran"
holds old "unknown import"

board faulty fault="E1h handle=8 status=5"
tf -i "$NEW"
status 36 "device fault at block 8"
has "Erase failed at 0x00080000, status 0x00000005" "device fault"
has "Update BIOS failure. The previous BIOS was written back and verified." "device fault"
holds old "device fault"

board busy fault="E1h handle=8 status=4"
tf -i "$NEW"
status 0 "busy once at block 8"
has "The flash part was read back and holds the new BIOS." "busy once"
holds new "busy once"

# Writing back fails too: the loud message names the file that keeps the old image.
board lost
tf -l "$FX/bioslib_fail_block8.dll" -i "$NEW"
status 37 "write-back failing"
has "!!! The flash part holds neither the previous nor the new BIOS. !!!" "write-back failing"
saved=$(sed -n 's/^!!! The previous BIOS is saved in \(.*\)\. Do not restart.*/\1/p' out.txt)
if [ -z "$saved" ] || ! cmp -s "$saved" "$B.old"; then fail "write-back failing: no saved copy equal to the old image ($saved)"; fi
[ -n "$saved" ] && [ "$(stat -c %a "$saved")" != 600 ] && fail "saved copy mode $(stat -c %a "$saved")"

# --- signals: held from the start to the end of the verify
# Before the first erase a signal stops the run at once: the library's
# process is ended while it loads, nothing is flashed, and the run says so.
board sig_save
tf_signal SIGINT "Board ID : ZB-7720" -i "$NEW" -b sig.before
status 130 "SIGINT before the first erase"
has "Stopped by SIGINT." "SIGINT before the first erase"
grep -q "SIGINT received; stopping once the flash part holds a whole BIOS." err.txt || fail "SIGINT: not announced"
grep -qxF "Nothing was flashed; the flash part was not changed." out.txt || fail "SIGINT before the first erase: no \"Nothing was flashed\""
grep -q "^stage Flash Erase" out.txt && fail "SIGINT before the first erase: the library erased"
[ -e sig.before ] && fail "SIGINT before the first erase: a -b copy was written"
holds old "SIGINT before the first erase"

for point in "SIGINT|stage Flash Erase, block_addr 00000000" "SIGINT|stage Flash Write, block_addr 00070000" \
             "SIGHUP|stage Flash Write, block_addr 00030000" "SIGHUP|stage Flash Erase, block_addr 00090000"; do
    sig=${point%%|*}; at=${point#*|}
    board "sig_$sig"
    tf_signal "$sig" "$at" -i "$NEW" -o readback.bin
    want=130; [ "$sig" = SIGHUP ] && want=129
    status $want "$sig at \"$at\""
    has "The flash part was read back and holds the new BIOS." "$sig at \"$at\""
    has "Stopped by $sig." "$sig at \"$at\""
    [ -e readback.bin ] && fail "$sig at \"$at\": the -o stage ran after the signal"
    holds new "$sig at \"$at\""
done

# Near the end the signal may land after the flash; the part is whole either way.
board sig_late
tf_signal SIGINT "stage Flash Read, block_addr 000f0000" -i "$NEW"
status 130 "SIGINT at the last block"
holds new "SIGINT at the last block"

# A signal and a failing block: the old image is written back, then the stop.
board sig_fault fault="E1h handle=8 status=5"
tf_signal SIGINT "stage Flash Write, block_addr 00040000" -i "$NEW"
status 130 "SIGINT and a failing block"
has "The previous BIOS was written back and verified; the flash part holds it whole." "SIGINT and a failing block"
has "Stopped by SIGINT." "SIGINT and a failing block"
holds old "SIGINT and a failing block"

# --- the image must fill the part exactly
board big flash_size=200000h
tf -i "$NEW"
status 34 "1 MiB image on a 2 MiB part"
has "The image holds 1048576 bytes; the flash part holds 2097152. Nothing was changed." "small image"
holds old "small image"
board small
cp "$NEW" two.bin && truncate -s 2M two.bin
tf -i two.bin
status 34 "2 MiB image on a 1 MiB part"
has "The image holds 2097152 bytes; the flash part holds 1048576. Nothing was changed." "large image"
holds old "large image"
tf -i "$FX/bios_capsule.bin" -b before.bin
status 0 "capsule image of the part's size"
holds new "capsule image"
cmp -s before.bin "$B.old" || fail "-b: the copy differs from the part before the flash"
[ "$(stat -c %a before.bin)" = 600 ] || fail "-b copy mode $(stat -c %a before.bin)"

# --- output files: refused when they name an input; the old file survives a failure
board files
tf -i "$NEW" -o "$NEW"
status 38 "-o naming the image"
tf -l "$FX/bioslib.dll" -o "$FX/../fixtures/bioslib.dll"
status 38 "-o naming the library"
cmp -s "$FX/bioslib.dll" "$FX/seeds/pe_loader_fuzz/bioslib.dll" || fail "-o naming the library: library changed"
holds old "outputs naming inputs"
head -c 70000 /dev/urandom >backup.bin
cp backup.bin backup.ref
tf -l "$FX/noentry.dll" -o backup.bin
status 5 "read failing over an existing backup"
cmp -s backup.bin backup.ref || fail "a failed read changed the existing backup"
[ "$(ls -A | grep -c '^\.backup')" = 0 ] || fail "a temporary file was left beside the backup"

run_as_root_fs() {  # the checks that need a small or read-only file system
    mkdir -p small ro
    mount -t tmpfs -o size=700k tmpfs small || return 1
    MOUNTS+=("$WORK/small")
    cp backup.ref small/backup.bin
    tf -l "$FX/bioslib.dll" -o small/backup.bin
    status 32 "-o on a full file system"
    has "write file error" "full file system"
    cmp -s small/backup.bin backup.ref || fail "full file system: the old backup changed"
    [ "$(ls -A small | wc -l)" = 1 ] || fail "full file system: a temporary file was left ($(ls -A small))"

    mount -t tmpfs -o size=4m tmpfs ro || return 1
    MOUNTS+=("$WORK/ro")
    cp "$NEW" ro/new.bin
    cp "$FX/bioslib.dll" ro/lib.dll
    mount -o remount,ro "$WORK/ro" || return 1
    tf -l ro/lib.dll -i ro/new.bin
    status 0 "image and library on read-only media"
    holds new "read-only media"
}
if [ "$(id -u)" = 0 ]; then
    run_as_root_fs || skipped="no tmpfs could be mounted"
else
    skipped="not root: no tmpfs for the full and read-only file system checks"
fi

if [ "$fails" -ne 0 ]; then echo "$fails failure(s)"; exit 1; fi
if [ -n "$skipped" ]; then echo "skipped in part: $skipped"; exit $SKIP; fi
echo "tarnflash safety: all checks passed"
