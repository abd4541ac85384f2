#!/usr/bin/env bash
# tarnflash with the real test BIOS library on an emulated board: flash an
# image (plain and capsule), read the part back, progress lines, banners, a
# library that shrinks the read size, a part that is busy once.
set -euo pipefail
source "$(dirname "$0")/skip.bash"

[ "${SANITIZED:-OFF}" != "ON" ] || skip "no 32-bit build with sanitizers"
FX="$BUILD_DIR/fixtures"
if [ ! -f "$FX/bios.bin" ] || [ -z "${QEMU_I386:-}" ] || [ ! -x "$TARNFLASH" ]; then
    skip "tarnflash, qemu-i386-static or the fixtures are missing"
fi

WORK=$(mktemp -d -p "$BUILD_DIR" tarnflash_flash.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

tf() {  # tf BOARD ARGS... : output in $WORK/out.txt, status in $rc
    local board=$1; shift
    rc=0
    "$QEMU_I386" "$TARNFLASH" --board="$board" "$@" >"$WORK/out.txt" 2>"$WORK/err.txt" || rc=$?
}
expect_line() {  # exact line in the last output
    grep -qxF -- "$1" "$WORK/out.txt" || fail "$2: missing line \"$1\""
}
expect_status() {
    [ "$rc" = "$1" ] || { fail "$2: status $rc, expected $1"; sed 's/^/    /' "$WORK/out.txt" | tail -5; }
}

# --- flash and read back in one run
B="$WORK/b1"; "$MKBOARD" --sample "$B" >/dev/null
cmp -s "$FX/bios.bin" "$B/flash.bin" && fail "sample flash already equals the image"
tf "$B" -i "$FX/bios.bin" -o "$WORK/read.bin"
expect_status 0 "flash + read"
cmp -s "$FX/bios.bin" "$B/flash.bin" || fail "flash.bin differs from the image after flashing"
cmp -s "$B/flash.bin" "$WORK/read.bin" || fail "-o file differs from flash.bin"
[ "$(stat -c %a "$WORK/read.bin")" = 600 ] || fail "new -o file mode is $(stat -c %a "$WORK/read.bin"), expected 600"
expect_line "Board ID : ZB-7720" "library data"
expect_line "Flash size : 100000 Byte" "library data"
expect_line "Block count : 16" "library data"
expect_line "BIOS image check passed." "check message"
expect_line "stage Flash Enable, block_addr 00000000, block_size 00100000" "progress"
expect_line "stage Flash Erase, block_addr 000f0000, block_size 00010000" "progress"
expect_line "stage Flash Write, block_addr 00050000, block_size 00010000" "progress"
expect_line "stage Flash Read, block_addr 000a0000, block_size 00010000" "progress"
expect_line "stage Flash Disable, block_addr 00000000, block_size 00100000" "progress"
[ "$(grep -c '^stage Flash Write' "$WORK/out.txt")" = 16 ] || fail "expected 16 write stages"
expect_line "Turn Back from ZOLT_update_bios_firmware" "update return"
expect_line "BIOS flash update completed and verified." "update message"
expect_line "### Need to restart computer for new bios  ###" "restart banner"
expect_line "BIOS flash read completed." "read message"
grep -q "Warning!!" "$WORK/out.txt" && fail "unexpected warning line"

# A later run (a new power-on) reads the same part back, its top bytes included.
tf "$B" -l "$FX/bioslib.dll" -o "$WORK/read2.bin"
expect_status 0 "read back after a new power-on"
cmp -s "$B/flash.bin" "$WORK/read2.bin" || fail "read-back after a new power-on differs from flash.bin"

# --- the same image behind a capsule header, found 2048 bytes in
B="$WORK/b2"; "$MKBOARD" --sample "$B" >/dev/null
tf "$B" -L -i "$FX/bios_capsule.bin"
expect_status 0 "capsule flash"
cmp -s "$FX/bios.bin" "$B/flash.bin" || fail "capsule: flash.bin differs from the payload"
grep -qE '^found bios dll at 0x[0-9a-f]+ off 00020050$' "$WORK/out.txt" || fail "capsule: offset not counted from the payload"
expect_line "#### DLL init success ####" "capsule trace"

# --- shutdown banner from ZOLT_systemflag
tf "$B" -l "$FX/bioslib_shutdown.dll" -i "$FX/bios.bin"
expect_status 0 "shutdown library"
expect_line "### Need to shutdown computer for new bios ###" "shutdown banner"
grep -q "restart computer" "$WORK/out.txt" && fail "restart banner printed for systemflag 1"

# --- a library that reports half the part; an old longer file is truncated
head -c 3000000 /dev/urandom >"$WORK/old.bin"
tf "$B" -l "$FX/bioslib_shrink.dll" -o "$WORK/old.bin"
expect_status 0 "shrinking read"
expect_line "The library read 524288 of the flash part's 1048576 bytes; $WORK/old.bin holds only those." "shrinking read"
[ "$(stat -c %s "$WORK/old.bin")" = 524288 ] || fail "shrinking read wrote $(stat -c %s "$WORK/old.bin") bytes, expected 524288"
cmp -s "$WORK/old.bin" <(head -c 524288 "$B/flash.bin") || fail "shrinking read: bytes differ from flash.bin"

# --- a part that is busy once at block 3: a warning line, then success
B="$WORK/b3"; "$MKBOARD" --sample "$B" --set "fault=E1h handle=3 status=4" >/dev/null
tf "$B" -i "$FX/bios.bin"
expect_status 0 "busy block"
grep -qE '^Warning!! return code 05, block_addr 00030000, block_size 00010000 buffer [0-9A-F]{8} $' "$WORK/out.txt" \
    || fail "busy block: no retry warning"
cmp -s "$FX/bios.bin" "$B/flash.bin" || fail "busy block: flash.bin differs after the retry"

# --- the library alone: its data, nothing flashed
B="$WORK/b4"; "$MKBOARD" --sample "$B" >/dev/null
cp "$B/flash.bin" "$WORK/before.bin"
tf "$B" -l "$FX/bioslib.dll"
expect_status 0 "library only"
expect_line "Chipset name: Emulated ICH" "library only"
cmp -s "$WORK/before.bin" "$B/flash.bin" || fail "library only: flash changed"
grep -q "^stage" "$WORK/out.txt" && fail "library only: progress lines printed"

if [ "$fails" -ne 0 ]; then echo "$fails failure(s)"; exit 1; fi
echo "tarnflash flash: all checks passed"
