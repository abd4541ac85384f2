#!/usr/bin/env bash
# What tarnflash says about the flash part rests on its own read of the part,
# never on the library: libraries that lie about the read-back, write past
# their buffers, overwrite the loader record and the stack, spin without a
# service call, leave by an exit system call, fault, or refuse the write-back
# each end with a status below 128 and a last line true of flash.bin, and the
# -b copy is the part as it was. An interrupted update is reported by the
# next run, which refuses to flash until the kept copy is written back (-r).
# The board named by the image is compared with the one in the part. A
# library can neither open the memory of the processes above it, nor end
# the run with a status only the supervisor decides, nor leave a process
# behind that changes the part after the run.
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
    "hostile_forge_status|39|$OLD|none|The library's process ended with a status it cannot know; nothing was flashed.|$CRASHED"
    "hostile_reach_parents|0|$NEWMAP|old|The flash part was read back and holds the new BIOS.|##############################################"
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

# A library that leaves a process behind (forked twice, in a session of its
# own) to erase the part once the worker is gone: nothing of it outlives the
# run, and the part holds what the run said when it ended.
if unshare --pid --fork true 2>/dev/null; then
    board fork_writer
    tf -l "$FX/hostile_fork_writer.dll" -i "$NEW"
    expect "a process left behind" 0 "$NEWMAP" "##############################################"
    sleep 2
    [ "$(blocks)" = "$NEWMAP" ] || fail "a process left behind: flash.bin became $(blocks) after the run"
else
    skip_part "a process left behind: no PID namespace for the worker here"
fi

# A library whose read hands back one byte that the part does not hold: the
# -o file is not written (an older one stays as it was).
board lie_read
echo "an older file" >read.bin
tf -l "$FX/hostile_lie_read.dll" -o read.bin
expect "a lying read" 32 "$OLD" "Read bios error."
has "The library's read differs from the flash part read through its window at offset 00012345; read.bin was not written." "a lying read"
[ "$(cat read.bin)" = "an older file" ] || fail "a lying read: read.bin was replaced"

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
has "To write it back: tarnflash --board=$B -r $saved" "report"
restore_command=$(sed -n 's/^To write it back: tarnflash //p' out.txt)
grep -q "^stage " out.txt && fail "a run after the interruption flashed"

head -c 1048576 /dev/urandom >other.bin
tf -r other.bin -l "$FX/bioslib.dll"
expect "-r with a file tarnflash did not keep" 42 NNNNNFOOOOOOOOOO "The file is not a copy of the flash part that tarnflash kept."

# The printed command as a shell reads it, from another folder (the copy
# carries no library, so the one to use is named).
rc=0
(cd / && eval "timeout -k 5 120 \"\$QEMU_I386\" \"\$TARNFLASH\" $restore_command -l \"\$FX/bioslib.dll\"") \
    >out.txt 2>err.txt || rc=$?
expect "-r with the kept copy" 0 "$OLD" "The previous BIOS was written back and verified; the flash part holds it whole."
[ -e "$B/root/var/lib/tarnflash/journal" ] && fail "-r: the record of the interrupted update is still there"
tf -i "$NEW"
expect "a flash after the write-back" 0 "$NEWMAP" "##############################################"

# A record that is not one (garbage, cut short, a FIFO, a link to a file
# elsewhere) is never followed or waited on: the run says why it cannot be
# used and refuses to flash. -I flashes over one that is a file; a link is
# not written through, so nothing is flashed until it is gone.
board records
J="$B/root/var/lib/tarnflash/journal"
echo "tarnflash update in progress 1" >"$WORK/elsewhere"
for form in "garbage|not a record of tarnflash" "cut|incomplete" "fifo|not a regular file" "link|not a regular file"; do
    IFS='|' read -r kind why <<<"$form"
    mkdir -p "${J%/*}"
    rm -f "$J"
    case $kind in
        garbage) head -c 300 /dev/urandom >"$J" ;;
        cut) printf 'tarnflash update in progress 1\nboard=ZB-7720\nsize=10' >"$J" ;;
        fifo) mkfifo "$J" ;;
        link) ln -s "$WORK/elsewhere" "$J" ;;
    esac
    rc=0
    timeout -k 2 20 "$QEMU_I386" "$TARNFLASH" --board="$B" -i "$NEW" >out.txt 2>err.txt || rc=$?
    expect "a record ($kind)" 40 "$OLD" "An earlier update of the flash part was interrupted; write the previous BIOS back first."
    has "The record of an earlier update cannot be used: $J: $why." "a record ($kind)"
done
tf -I -i "$NEW"
expect "-I over a record that is a link" 31 "$OLD" "Can't open a file for writing."
has "Can't record the update: $J: is a symbolic link; not written through it. Nothing was flashed." "-I over a link"
[ "$(cat "$WORK/elsewhere")" = "tarnflash update in progress 1" ] || fail "-I over a link: the file it names changed"
rm "$J"
head -c 300 /dev/urandom >"$J"
tf -I -i "$NEW"
expect "-I over a record that is garbage" 0 "$NEWMAP" "##############################################"

# An image that is a FIFO is refused at once, not waited on.
board fifo_image
mkfifo image.fifo
rc=0
timeout -k 2 20 "$QEMU_I386" "$TARNFLASH" --board="$B" -i image.fifo >out.txt 2>err.txt || rc=$?
expect "an image that is a FIFO" 29 "$OLD" "The file format is not correct."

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

if [ "$fails" -ne 0 ]; then echo "$fails failure(s)"; fi
end_with "$fails"
