#!/usr/bin/env bash
# tarnflash at a terminal: the library's progress is one line redrawn in
# place (no stage lines), and everything else it prints is what the same
# flash prints into a file. With -L the stage lines stay, terminal or not.
set -euo pipefail
source "$(dirname "$0")/skip.bash"

[ "${SANITIZED:-OFF}" != "ON" ] || skip "no 32-bit build with sanitizers"
FX="$BUILD_DIR/fixtures"
if [ ! -f "$FX/bios.bin" ] || [ -z "${QEMU_I386:-}" ] || [ ! -x "$TARNFLASH" ]; then
    skip "tarnflash, qemu-i386-static or the fixtures are missing"
fi
command -v python3 >/dev/null || skip "python3 (the terminal driver) is missing"
ON_TERMINAL="$SOURCE_DIR/tests/e2e/on_terminal.py"

WORK=$(mktemp -d -p "$BUILD_DIR" tarnflash_terminal.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

fresh() { rm -rf "$1"; "$MKBOARD" --sample "$1" "${@:2}" >/dev/null; }
# The transcript with every drawing of the bar ("\r...ESC[K") taken out.
without_bar() { python3 -c 'import re,sys; sys.stdout.buffer.write(re.sub(rb"\r[^\r\n]*?\x1b\[K", b"", open(sys.argv[1],"rb").read()))' "$1"; }
bar_frames() { python3 -c 'import re,sys; [print(m.decode()) for m in re.findall(rb"\r([^\r\n]*?)\x1b\[K", open(sys.argv[1],"rb").read()) if m]' "$1"; }

# The same flash, once into a file and once at a terminal; a part that is
# busy once at block 3, so a warning comes in the middle of the bar.
fresh file --set "fault=E1h handle=3 status=4"
rc=0
"$QEMU_I386" "$TARNFLASH" --board=file -i "$FX/bios.bin" -b before.bin >file.out 2>/dev/null || rc=$?
[ "$rc" = 0 ] || fail "into a file: status $rc"
[ "$(grep -c '^stage Flash ' file.out)" = 50 ] || fail "into a file: $(grep -c '^stage Flash ' file.out) stage lines, expected 50"

fresh tty --set "fault=E1h handle=3 status=4"
rc=0
python3 "$ON_TERMINAL" "$QEMU_I386" "$TARNFLASH" --board=tty -i "$FX/bios.bin" -b before.bin >tty.out 2>/dev/null || rc=$?
[ "$rc" = 0 ] || fail "at a terminal: status $rc"
cmp -s tty/flash.bin "$FX/bios.bin" || fail "at a terminal: flash.bin is not the new image"
grep -aq '^stage Flash' tty.out && fail "at a terminal: stage lines printed"
# Everything but the bar is the file's text without its stage lines, byte for byte.
if ! cmp -s <(without_bar tty.out) <(grep -v '^stage Flash ' file.out); then
    fail "at a terminal the other lines differ from the file's:"
    diff <(without_bar tty.out) <(grep -v '^stage Flash ' file.out) | head -10 | sed 's/^/    /' || true
fi
bar_frames tty.out >frames.txt
for want in 'saving     0:00' 'erasing   block  0/16 \[\.{30}\]  -- B/s       -:-- left' \
    '(erasing|writing|verifying) block 16/16 \[#{28}\.\.\]  [0-9.]+ (B|KiB|MiB)/s +[0-9]:[0-9]{2} left' 'verifying +[0-9]:[0-9]{2}'; do
    grep -qxE "$want" frames.txt || fail "at a terminal: no bar line matching /$want/"
done
# Each drawing fits a line of the terminal (80 columns: 79 drawn at most).
awk 'length($0) > 79 { bad = 1 } END { exit bad }' frames.txt || fail "a bar line is wider than 79 columns"

# A device fault at block 8: the old contents are written back ("restoring"),
# with the same messages and status as into a file (both keep the copy in
# the same -b file, so the lines naming it are the same).
fresh file2 --set "fault=E1h handle=8 status=5"
rc=0
"$QEMU_I386" "$TARNFLASH" --board=file2 -i "$FX/bios.bin" -b before2.bin >file2.out 2>/dev/null || rc=$?
[ "$rc" = 36 ] || fail "device fault into a file: status $rc, expected 36"
fresh tty2 --set "fault=E1h handle=8 status=5"
cp tty2/flash.bin old.bin
rc=0
python3 "$ON_TERMINAL" "$QEMU_I386" "$TARNFLASH" --board=tty2 -i "$FX/bios.bin" -b before2.bin >tty2.out 2>/dev/null || rc=$?
[ "$rc" = 36 ] || fail "device fault at a terminal: status $rc, expected 36"
cmp -s tty2/flash.bin old.bin || fail "device fault at a terminal: flash.bin is not the old image"
cmp -s <(without_bar tty2.out) <(grep -v '^stage Flash ' file2.out) ||
    fail "device fault at a terminal: the other lines differ from the file's"
bar_frames tty2.out | found -E '^restoring block +[0-9]+/16 ' || fail "device fault at a terminal: no restoring bar"

# -L keeps the trace whole, at a terminal too.
fresh trace
python3 "$ON_TERMINAL" "$QEMU_I386" "$TARNFLASH" --board=trace -L -i "$FX/bios.bin" >trace.out 2>/dev/null || true
[ "$(tr -d '\r' <trace.out | grep -c '^stage Flash Write')" = 16 ] || fail "-L at a terminal: the stage lines are not all there"
[ -z "$(bar_frames trace.out)" ] || fail "-L at a terminal: a bar was drawn"

[ "$fails" = 0 ] && echo "tarnflash_terminal: all checks passed"
end_with "$fails"
