#!/usr/bin/env bash
# quillon as root among files other users can write: a write lands exactly
# where it was meant or nothing changes, and no file is lost or redirected.
# On boards: repeated handles, planted links and a full file system for
# every output file, unbounded configuration input, interrupted replays and
# builds, and two runs on one board. The store is checked with dmidecode
# and its hash after each case.
set -euo pipefail
source "$(dirname "$0")/commands_lib.bash"

CR=$'\r'

err_has() {
    grep -qxF -- "$1" "$work/err" || fail "no line '$1' on stderr of: $last_args ($(head -n 3 "$work/err"))"
}
# What says whether the store was written: hash, inode (every commit renames
# a new file over it) and dmidecode's decoding.
store_state() {
    sha256sum <"$B/smbios.bin"
    stat -c %i "$B/smbios.bin"
    "$DMIDECODE" --from-dump "$B/smbios.bin" 2>/dev/null | grep -v '^# dmidecode'
}
keep_state() { store_state >"$work/state.kept"; }
state_unchanged() { store_state | cmp -s - "$work/state.kept" || fail "the store changed: $last_args"; }

# A victim file of root's (0600) and links planted where quillon writes.
victim="$work/victim"
new_victim() {
    printf 'root secret\n' >"$victim"
    chmod 600 "$victim"
}
victim_intact() {
    [ "$(cat "$victim")" = "root secret" ] && [ "$(stat -c %a "$victim")" = 600 ] ||
        fail "the link's target was written: $last_args"
}

# ---------------------------------------------------------------------------
label="repeated handles"
new_board
# The chassis takes the system structure's handle 0001h, and the second
# baseboard the first one's 0002h.
python3 - "$B/smbios.bin" "$work/dup.bin" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], "rb").read())
end = 0x20 + struct.unpack_from("<H", b, 0x16)[0]
p = 0x20
while p + 4 <= end:
    handle = struct.unpack_from("<H", b, p + 2)[0]
    if handle == 0x0003:
        struct.pack_into("<H", b, p + 2, 0x0001)
    elif handle == 0x0102:
        struct.pack_into("<H", b, p + 2, 0x0002)
    q = p + b[p + 1]
    while b[q] or b[q + 1]:
        q += 1
    p = q + 2
open(sys.argv[2], "wb").write(b)
PY
rm -rf "$B"
"$MKBOARD" --dump "$work/dup.bin" "$B" >/dev/null
qin /DMS dup.dms
expect_status 0
err_has "warning: handle 0001h is carried by 2 structures (types 1 and 3): a write addressed to it could land in either, so it is refused"
err_has "warning: handle 0002h is carried by 2 structures (types 2 and 2): a write addressed to it could land in either, so it is refused"
# Replaying the saved file writes nothing: its keys are unchanged, except
# those of the second baseboard, whose section names the shared handle (the
# lookup, like the firmware, finds the first): those are refused.
keep_state
qin dup.dms
expect_status 214
has_line "Updating chassis manufacturer...Unchanged"
has_line "Updating baseboard name...Failed"
[ -z "$(grep -E '\.\.\.(Done|Failed)$' "$work/out" | grep -v '^Updating baseboard')" ] ||
    fail "other keys were sent: $(grep -E 'Done$|Failed$' "$work/out" | grep -v '^Updating baseboard' | head -3)"
grep -qE '^line [0-9]+: handle 0002h is carried by 2 structures \(types 2 and 2\); nothing was written$' "$work/err" ||
    fail "stderr: $(cat "$work/err")"
state_unchanged
sed "0,/^Manufacturer = Quillon Chassis Co\.$CR\$/s//Manufacturer = Moved$CR/" "$work/dup.dms" >"$work/moved.dms"
cmp -s "$work/dup.dms" "$work/moved.dms" && fail "the chassis manufacturer was not edited"
qin moved.dms
expect_status 214
has_line "Updating chassis manufacturer...Failed"
grep -qE '^line [0-9]+: handle 0001h is carried by 2 structures \(types 1 and 3\); nothing was written$' "$work/err" ||
    fail "stderr: $(cat "$work/err")"
state_unchanged
for args in "/CMH 0001 Moved" "/SM Moved" "/BMH 0002 Moved" "/CM Moved"; do
    # shellcheck disable=SC2086
    run 214 $args
    grep -qF -- "W   Invalid " "$work/out" || fail "no Invalid: $args"
    state_unchanged
done
# A structure whose handle is its own is still written.
run 0 /IV Unique-1
dmi_has 0x0000 "Version: Unique-1"

# ---------------------------------------------------------------------------
label="links planted at output names"
new_board
keep_state
for target in "$victim" "$work/nowhere/created"; do
    for cmd in "/DMS Config.dms" "/ALL list.txt" "/DUMPALL all.txt"; do
        name=${cmd#* }
        new_victim
        rm -f "$work/$name"
        ln -s "$target" "$work/$name"
        # shellcheck disable=SC2086
        qin $cmd
        expect_status 50
        err_has "$name: is a symbolic link; not written through it"
        victim_intact
        [ -L "$work/$name" ] || fail "the link was replaced: $cmd"
        [ ! -e "$work/nowhere" ] || fail "a dangling link made a file elsewhere: $cmd"
        rm -f "$work/$name"
    done
done
state_unchanged

# The driver switches on a board whose kernel tree the build can use.
new_victim
ln -s "$victim" "$work/orbfldrv_mod.o"
qin /makedrv
expect_status 16
has_line " - Make KORVIN driver .... fail"
err_has "./orbfldrv_mod.o: is a symbolic link; not written through it"
victim_intact
rm -f "$work/orbfldrv_mod.o"
mkdir "$work/orbfldrv_mod.o"
qin /makedrv
expect_status 16
err_has "./orbfldrv_mod.o: is not a regular file; not replaced"
rmdir "$work/orbfldrv_mod.o"
mkdir -p "$work/kit"
ln -s "$victim" "$work/kit/Makefile"
qin /GENDRV OUTPUT=kit
expect_status 50
err_has "kit/Makefile: is a symbolic link; not written through it"
victim_intact
rm -rf "$work/kit"
[ -z "$(find "$work" -maxdepth 2 -name '.*' ! -name '.')" ] || fail "temporary files left: $(find "$work" -name '.*')"

# ---------------------------------------------------------------------------
label="full file system"
full="$work/full"
mkdir -p "$full"
if mount -t tmpfs -o size=64k tmpfs "$full" 2>/dev/null; then
    trap 'umount "$full" 2>/dev/null || true; rm -rf "$work"' EXIT
    for name in Config.dms list.txt all.txt orbfldrv_mod.o; do printf 'old good %s\r\n' "$name" >"$full/$name"; done
    # Fill what is left.
    dd if=/dev/zero of="$full/filler" bs=4k 2>/dev/null || true
    for cmd in "/DMS full/Config.dms" "/ALL full/list.txt" "/DUMPALL full/all.txt"; do
        name=${cmd#* }
        # shellcheck disable=SC2086
        qin $cmd
        expect_status 51
        grep -qE "^$name: write failed; the previous file is kept \(No space left on device\)$" "$work/err" ||
            fail "stderr of $cmd: $(cat "$work/err")"
        [ "$(cat "$full/${name#full/}")" = "old good ${name#full/}$CR" ] || fail "$cmd: the old file was lost"
    done
    # The module is built in the private directory; only keeping it needs room here.
    (
        cd "$full"
        set +e
        "$QUILLON" --board="$B" /makedrv </dev/null >"$work/out" 2>"$work/err"
        echo $? >"$work/rc"
    )
    rc=$(cat "$work/rc")
    last_args="/makedrv in a full folder"
    expect_status 16
    grep -q '^./orbfldrv_mod.o: write failed; the previous file is kept' "$work/err" || fail "stderr: $(cat "$work/err")"
    [ "$(cat "$full/orbfldrv_mod.o")" = "old good orbfldrv_mod.o$CR" ] || fail "/makedrv lost the old module"
    [ -z "$(ls -A "$full" | grep -v -x -e Config.dms -e list.txt -e all.txt -e orbfldrv_mod.o -e filler || true)" ] ||
        fail "temporary files left: $(ls -A "$full")"
    # The old file still replays.
    rm -f "$full/filler"
    printf '[BIOS]\r\nVersion = From-Old-File\r\n' >"$full/Config.dms"
    qin full/Config.dms
    expect_status 0
    dmi_has 0x0000 "Version: From-Old-File"
    umount "$full"
    trap 'rm -rf "$work"' EXIT
else
    skip_part "full file system: a tmpfs cannot be mounted here"
fi

# ---------------------------------------------------------------------------
label="unbounded configuration input"
keep_state
ln -s /dev/zero "$work/zero.dms"
ln -s /dev/urandom "$work/random.dms"
truncate -s 5G "$work/huge.dms"
mkfifo "$work/fifo.dms"
for name in zero.dms random.dms fifo.dms huge.dms; do
    last_args=$name
    set +e
    (cd "$work" && timeout 20 "$QUILLON" --board="$B" "$name" </dev/null 2>"$work/err" | tr -d '\r' >"$work/out")
    rc=${PIPESTATUS[0]}
    set -e
    # Opened but not read: its own status, the reason on standard error.
    expect_status 49
    has_line "31 - Error: Problem reading file."
    lacks_text "Error opening"
    case $name in
        huge.dms) err_has "$name: 5368709120 bytes, more than the 16 MiB a configuration file may hold; not read, nothing was written" ;;
        *) err_has "$name: is not a regular file; not read, nothing was written" ;;
    esac
done
rm -f "$work/huge.dms" "$work/fifo.dms" "$work/zero.dms" "$work/random.dms"
state_unchanged

# ---------------------------------------------------------------------------
# A ready-built module that another user could have written is not loaded:
# this one is no module at all, so the run would fail (36) if it were.
label="untrusted ready-built module"
rm -rf "$B"
"$MKBOARD" --sample "$B" --set memory_hole=0 >/dev/null
for how in writable foreign link; do
    rm -f "$work/orbfldrv_mod.o" "$work/elsewhere.o"
    printf 'planted, not a module\n' >"$work/elsewhere.o"
    case $how in
        writable) cp "$work/elsewhere.o" "$work/orbfldrv_mod.o" && chmod 666 "$work/orbfldrv_mod.o"
            reason="is writable by users other than its owner" ;;
        foreign) cp "$work/elsewhere.o" "$work/orbfldrv_mod.o" && chown 4242:4242 "$work/orbfldrv_mod.o"
            reason="belongs to uid 4242, not root" ;;
        link) ln -s elsewhere.o "$work/orbfldrv_mod.o"
            reason="is a symbolic link" ;;
    esac
    label="untrusted ready-built module ($how)"
    qin /SM
    expect_status 0
    err_has "./orbfldrv_mod.o: $reason; not loaded, the driver is built from its sources instead"
    has_line '(/SM)System manufacture      R    Done   "Quillon Systems"'
done
rm -f "$work/orbfldrv_mod.o" "$work/elsewhere.o"

# ---------------------------------------------------------------------------
# Interrupts. A replay of many keys on the driver path (no reserved SMI
# buffer: the driver is loaded, its node made), interrupted while it writes.
# Afterwards: the status of the signal, no driver, node or module copy left,
# and every write that reached the store has its report line.
label="interrupted replay"
rm -rf "$B"
"$MKBOARD" --sample "$B" --set memory_hole=0 >/dev/null
printf 'ready-built orbfldrv module\n' >"$work/orbfldrv_mod.o"
chmod 644 "$work/orbfldrv_mod.o"
# Long enough (about 3 s alone) that the signal lands while keys are still
# being written, even when this shell is slow to notice the first ones.
{
    printf '[System]\r\n'
    for i in $(seq 1 6000); do printf 'SerialNum = S%d\r\n' "$i"; done
} >"$work/many.dms"
for sig in INT TERM HUP; do
    label="interrupted replay ($sig)"
    (cd "$work" && exec setsid "$QUILLON" --board="$B" many.dms </dev/null >"$work/out" 2>"$work/err") &
    pid=$!
    for _ in $(seq 1 200); do
        [ "$(grep -c 'Done' "$work/out" 2>/dev/null || true)" -ge 3 ] && break
        sleep 0.05
    done
    kill -s "$sig" -- "-$pid" 2>/dev/null || kill -s "$sig" "$pid"
    set +e
    wait "$pid"
    rc=$?
    set -e
    case $sig in INT) want=130 ;; TERM) want=143 ;; HUP) want=129 ;; esac
    last_args="many.dms, $sig"
    expect_status "$want"
    grep -q '^Interrupted: cleaning up before the run ends\.$' "$work/err" || fail "no notice: $(cat "$work/err")"
    grep -q orbfldrv "$B/root/proc/devices" && fail "the driver is still loaded"
    [ -z "$(ls -A "$B/root/dev" 2>/dev/null)" ] || fail "a node is left: $(ls -A "$B/root/dev")"
    [ ! -e "$B/root/run/quillon/orbfldrv_mod" ] || fail "the module copy is left"
    done_keys=$(tr -d '\r' <"$work/out" | grep -c '^Updating system serial number\.\.\.Done$' || true)
    [ "$done_keys" -ge 3 ] && [ "$done_keys" -lt 6000 ] || fail "not interrupted while writing ($done_keys keys done)"
    stored=$("$DMIDECODE" --from-dump "$B/smbios.bin" -s system-serial-number)
    [ "$stored" = "S$done_keys" ] || fail "the store holds $stored after $done_keys reported writes"
    tail -c 2 "$work/out" | od -c | grep -q '\\r  *\\n' || fail "the last line is cut: $(tail -c 60 "$work/out")"
done
rm -f "$work/many.dms"

label="interrupted build"
rm -f "$work/orbfldrv_mod.o"
printf 'old ready module orbfldrv\n' >"$work/orbfldrv_mod.o"
chmod 644 "$work/orbfldrv_mod.o"
old_sum=$(sha256sum <"$work/orbfldrv_mod.o")
(cd "$work" && exec setsid "$QUILLON" --board="$B" /makedrv </dev/null >"$work/out" 2>"$work/err") &
pid=$!
for _ in $(seq 1 100); do
    [ -d "$B/root/run/quillon/build" ] && break
    sleep 0.02
done
kill -s INT -- "-$pid" 2>/dev/null || kill -s INT "$pid"
set +e
wait "$pid"
rc=$?
set -e
last_args="/makedrv, INT"
expect_status 130
[ "$(sha256sum <"$work/orbfldrv_mod.o")" = "$old_sum" ] || fail "the old module was replaced or lost"
[ -z "$(find "$work" -maxdepth 1 -name '.orbfldrv_mod.o.*')" ] || fail "a temporary file is left"
# The next run starts by removing what the interrupted one left, and a node
# a killed run left at /orbfl (power-on clears only /dev) - the usage box
# alone, no driver needed.
printf 'emulated-char-device 247 0\n' >"$B/root/orbfl"
run 0
[ ! -e "$B/root/run/quillon/build" ] || fail "the interrupted build's folder outlived the next start"
[ ! -e "$B/root/orbfl" ] || fail "a stale node outlived the next start"
rm -f "$work/orbfldrv_mod.o"

# ---------------------------------------------------------------------------
# Two runs on one board: the second waits for the first; neither's writes
# are lost.
label="two runs on one board"
new_board
# Long enough (about 1.5 s alone) that the second run starts while the first
# still writes, even when this shell is slow to notice its first keys.
{
    printf '[System]\r\n'
    for i in $(seq 1 3000); do printf 'SerialNum = A%d\r\n' "$i"; done
} >"$work/first.dms"
(cd "$work" && exec "$QUILLON" --board="$B" first.dms </dev/null >"$work/first.out" 2>"$work/first.err") &
first=$!
for _ in $(seq 1 200); do
    [ "$(grep -c 'Done' "$work/first.out" 2>/dev/null || true)" -ge 2 ] && break
    sleep 0.05
done
run 0 /SK Second-Run
set +e
wait "$first"
first_rc=$?
set -e
[ "$first_rc" = 0 ] || fail "the first run ended with $first_rc"
grep -qF "$B: the board is in use by another run; waiting for it to end" "$work/err" || fail "the second run did not wait: $(cat "$work/err")"
[ "$("$DMIDECODE" --from-dump "$B/smbios.bin" -s system-serial-number)" = A3000 ] || fail "the first run's last write is lost"
[ "$("$DMIDECODE" --from-dump "$B/smbios.bin" -s system-sku-number)" = Second-Run ] || fail "the second run's write is lost"

finish
