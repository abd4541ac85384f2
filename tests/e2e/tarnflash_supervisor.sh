#!/usr/bin/env bash
# What tarnflash says about the flash part rests on its own read of the part,
# never on the library: libraries that lie about the read-back, write past
# their buffers, overwrite the loader record and the stack, spin without a
# service call, leave by an exit system call, fault, or refuse the write-back
# each end with a status below 128 and a last line true of flash.bin, and the
# -b copy is the part as it was. An interrupted update is reported by the
# next run, which refuses to flash until the kept copy is written back (-r).
# The board named by the image is compared with the one in the part.
set -euo pipefail
source "$(dirname "$0")/skip.bash"

[ "${SANITIZED:-OFF}" != "ON" ] || skip "no 32-bit build with sanitizers"
FX="$BUILD_DIR/fixtures"
if [ ! -f "$FX/hostile_loop.dll" ] || [ -z "${QEMU_I386:-}" ] || [ ! -x "$TARNFLASH" ]; then
    skip "tarnflash, qemu-i386-static or the fixtures are missing"
fi
command -v python3 >/dev/null || skip "python3 (the block map) is missing"

WORK=$(mktemp -d -p "$BUILD_DIR" tarnflash_supervisor.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
NEW="$FX/bios.bin"

board() {  # board NAME: a fresh sample board in $B, its part kept as $B.old
    B="$WORK/$1"
    rm -rf "$B"
    "$MKBOARD" --sample "$B" >/dev/null
    cp "$B/flash.bin" "$B.old"
}
tf() {  # tf ARGS...: on board $B; out.txt, err.txt, $rc
    rc=0
    timeout -k 5 120 "$QEMU_I386" "$TARNFLASH" --board="$B" "$@" >out.txt 2>err.txt || rc=$?
}
# One letter per 64 KiB block of flash.bin: N new, O old, F erased, ? other.
blocks() {
    python3 - "$B/flash.bin" "$NEW" "$B.old" <<'EOF'
import sys
part, new, old = (open(p, "rb").read() for p in sys.argv[1:4])
out = ""
for i in range(0, len(part), 0x10000):
    b = part[i:i + 0x10000]
    out += "N" if b == new[i:i + 0x10000] else "O" if b == old[i:i + 0x10000] else "F" if b == b"\xff" * len(b) else "?"
print(out)
EOF
}
expect() {  # expect WHAT STATUS BLOCKS LAST_LINE
    local what=$1 want=$2 map=$3 last=$4
    [ "$rc" = "$want" ] || fail "$what: status $rc, expected $want ($(tail -n 1 out.txt))"
    [ "$(blocks)" = "$map" ] || fail "$what: flash.bin blocks $(blocks), expected $map"
    [ "$(tail -n 1 out.txt)" = "$last" ] || fail "$what: last line \"$(tail -n 1 out.txt)\", expected \"$last\""
    # The library's process may crash ("uncaught target signal" from qemu on
    # stderr); tarnflash itself never ends by a signal it did not receive.
    [ "$rc" -lt 128 ] || fail "$what: tarnflash ended by signal $((rc - 128))"
    return 0
}
has() { grep -qxF -- "$1" out.txt || fail "$2: no line \"$1\""; }

OLD=OOOOOOOOOOOOOOOO
NEWMAP=NNNNNNNNNNNNNNNN
RESTORED="Update BIOS failure. The previous BIOS was written back and verified."
CRASHED="The dll file called a function that is not supported, or crashed."

# --- hostile libraries: FIXTURE|STATUS|BLOCKS|BACKUP (old or none)|A LINE THE RUN MUST SHOW|LAST LINE
cases=(
    "hostile_lie_readback|36|$OLD|old|The update did not complete: the library reported success, but the flash part does not hold the new BIOS.|$RESTORED"
    "hostile_overrun|36|$OLD|old|The previous BIOS was written back and verified; the flash part holds it whole.|$RESTORED"
    "hostile_loop|36|$OLD|old|The update did not complete: the library's process made no service call and no progress report for 3 seconds and was ended.|$RESTORED"
    "hostile_raw_exit|36|$OLD|old|The update did not complete: the library's process ended with status 0.|$RESTORED"
    "hostile_crash_first|39|$OLD|old|The flash part was read back and still holds the previous BIOS whole; nothing was changed.|$CRASHED"
    "hostile_clobber|39|$OLD|none|The library's process was ended by signal 11 (Segmentation fault); nothing was flashed.|$CRASHED"
    "hostile_refuse_restore|37|NNNNNFOOOOOOOOOO|old|!!! The flash part holds neither the previous nor the new BIOS. !!!|Update BIOS failure. The previous BIOS could not be written back!"
    "hostile_lie_restore|37|NNNNNFOOOOOOOOOO|old|Writing back the previous BIOS failed: the part differs from it at offset 00000000.|Update BIOS failure. The previous BIOS could not be written back!"
    "bioslib_shrink|0|$NEWMAP|old|The flash part was read back and holds the new BIOS.|##############################################"
)
for c in "${cases[@]}"; do
    IFS='|' read -r dll want map backup line last <<<"$c"
    board "$dll"
    tf -w 3 -l "$FX/$dll.dll" -i "$NEW" -b "$WORK/$dll.before"
    expect "$dll" "$want" "$map" "$last"
    has "$line" "$dll"
    if [ "$backup" = old ]; then
        cmp -s "$WORK/$dll.before" "$B.old" || fail "$dll: the -b copy is not the part as it was"
    elif [ -e "$WORK/$dll.before" ]; then
        fail "$dll: a -b copy was written although nothing was flashed"
    fi
done

# A library that erases in its start-up, with an image its check refuses:
# nothing was flashed, but the part changed; the copy is written back.
board erase_at_load
tf -l "$FX/hostile_erase_at_load.dll" -i "$FX/bios_nosig.bin"
expect "erasing at load" 36 "$OLD" "$RESTORED"
has "The flash part, read through its window, changed although nothing was flashed." "erasing at load"
has "BIOS image does not belong to this board." "erasing at load"

# --- the interrupted update: reported, flashing refused, the copy written back
B="$WORK/hostile_refuse_restore"
saved="$WORK/hostile_refuse_restore.before"
tf -i "$NEW"
expect "a run after the interruption" 40 NNNNNFOOOOOOOOOO \
    "An earlier update of the flash part was interrupted; write the previous BIOS back first."
has "Read through its window, the flash part now holds neither the previous nor the new BIOS (SHA-256 $(sha256sum "$B/flash.bin" | cut -d' ' -f1))." "report"
has "To write it back: tarnflash -r $saved" "report"
grep -q "^stage " out.txt && fail "a run after the interruption flashed"

head -c 1048576 /dev/urandom >other.bin
tf -r other.bin -l "$FX/bioslib.dll"
expect "-r with a file tarnflash did not keep" 42 NNNNNFOOOOOOOOOO "The file is not a copy of the flash part that tarnflash kept."

tf -r "$saved" -l "$FX/bioslib.dll"
expect "-r with the kept copy" 0 "$OLD" "The previous BIOS was written back and verified; the flash part holds it whole."
[ -e "$B/root/var/lib/tarnflash/journal" ] && fail "-r: the record of the interrupted update is still there"
tf -i "$NEW"
expect "a flash after the write-back" 0 "$NEWMAP" "##############################################"

# -I flashes over a recorded interruption.
board forced
tf -l "$FX/hostile_refuse_restore.dll" -i "$NEW"
[ "$rc" = 37 ] || fail "-I: the interruption was not made (status $rc)"
tf -I -i "$NEW"
expect "-I over an interruption" 0 "$NEWMAP" "##############################################"
has "Flashing anyway (-I); this update's record replaces it." "-I"

# --- the board of the image against the board of the firmware in the part
board boards
tf -i "$NEW"
[ "$rc" = 0 ] || fail "flashing the first image: status $rc"
tf -i "$FX/bios_board2.bin"
[ "$rc" = 41 ] || fail "image for another board: status $rc, expected 41"
has 'The image is for board "ZB-9999"; the firmware in the flash part is for board "ZB-7720". Nothing was flashed.' "other board"
cmp -s "$B/flash.bin" "$NEW" || fail "image for another board: flash.bin changed"
tf -M -i "$FX/bios_board2.bin"
[ "$rc" = 0 ] || fail "-M: status $rc"
cmp -s "$B/flash.bin" "$FX/bios_board2.bin" || fail "-M: flash.bin is not the other board's image"

# --- a -b that cannot be written stops the run before any erase
board nob
tf -i "$NEW" -b "$WORK/no/such/folder/before.bin"
expect "-b in a missing folder" 31 "$OLD" "Can't open a file for writing."
grep -q "^stage Flash Erase" out.txt && fail "-b in a missing folder: the library erased"
[ -e "$B/root/var/lib/tarnflash/journal" ] && fail "-b in a missing folder: a record was left"

if [ "$fails" -ne 0 ]; then echo "$fails failure(s)"; exit 1; fi
echo "tarnflash supervisor: all checks passed"
