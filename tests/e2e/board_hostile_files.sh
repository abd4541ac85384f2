#!/usr/bin/env bash
# Boards that another user could have prepared, as root runs on them: links
# planted at the board's files and folders, a board or system folder open to
# everyone, a race on the driver's private folder, a full file system under
# the board, and interrupted runs. Each time the victim (a root file or
# folder elsewhere) stays as it was, and the private folder keeps nothing
# but its lock.
set -euo pipefail
source "$(dirname "$0")/commands_lib.bash"

victim="$work/victim"
vdir="$work/victim-dir"
new_victims() {
    printf 'root secret\n' >"$victim"
    chmod 600 "$victim"
    rm -rf "$vdir" && mkdir -p "$vdir/build" && printf 'keep\n' >"$vdir/orbfldrv_mod" && printf 'keep\n' >"$vdir/build/keep"
}
victims_intact() {
    [ "$(cat "$victim")" = "root secret" ] && [ "$(stat -c %a "$victim")" = 600 ] ||
        fail "the victim file was written"
    [ "$(cat "$vdir/orbfldrv_mod" 2>/dev/null)" = keep ] && [ "$(cat "$vdir/build/keep" 2>/dev/null)" = keep ] &&
        [ "$(ls -A "$vdir" | tr '\n' ' ')" = "build orbfldrv_mod " ] || fail "the victim folder changed: $(ls -A "$vdir")"
}
err_has() { grep -qF -- "$1" "$work/err" || fail "stderr lacks '$1': $(head -n 3 "$work/err")"; }
only_lock_left() {
    local left
    left=$(ls -A "$B/root/run/quillon" 2>/dev/null | tr '\n' ' ')
    [ "$left" = "lock " ] || fail "the private folder holds: ${left:-nothing at all}"
}

# ---------------------------------------------------------------------------
# Planted links and open folders: power-on refuses the board (status 2) and
# says why; nothing is written anywhere.
while read -r what setup reason; do
    label="board: $what"
    new_board --set memory_hole=0
    new_victims
    case $setup in
        flash-link) rm -f "$B/flash.bin" && ln -s "$victim" "$B/flash.bin" ;;
        physmem-link) rm -f "$B/physmem" && ln -s "$victim" "$B/physmem" ;;
        cmos-link) ln -s "$victim" "$B/cmos.bin" ;;
        smbios-open) chmod 666 "$B/smbios.bin" ;;
        board-open) chmod 777 "$B" ;;
        board-sticky) chmod 1777 "$B" ;;
        root-open) chmod 777 "$B/root" ;;
        root-sticky) chmod 1777 "$B/root" ;;
        root-link) mv "$B/root" "$work/realroot" && ln -s "$work/realroot" "$B/root" ;;
    esac
    q /SM
    [ "$rc" = 2 ] || fail "status $rc, want 2"
    err_has "$reason"
    victims_intact
    [ "$setup" = root-link ] && { rm "$B/root"; mv "$work/realroot" "$B/root"; }
    chmod 755 "$B" "$B/root"
done <<'EOF'
flash.bin_link flash-link flash.bin: is a symbolic link; not used
physmem_link physmem-link physmem: is a symbolic link; not used
cmos.bin_link cmos-link cmos.bin: is a symbolic link; not used
smbios.bin_open smbios-open smbios.bin: is writable by users other than its owner; not used
board_open board-open is writable by users other than its owner; not used as a board
board_sticky board-sticky is writable by users other than its owner; not used as a board
root_open root-open root: is writable by users other than its owner; not used as a board
root_sticky root-sticky root: is writable by users other than its owner; not used as a board
root_link root-link root: is a symbolic link; not used as a board
EOF

# A folder of the board's system folder open to another user, who swaps a
# part of it for a link to the victim folder or puts their own Makefile in
# the kernel tree that a driver build runs make in: power-on refuses the
# board (status 2) before it writes a file or runs a command there.
if command -v setpriv >/dev/null && setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
    while read -r what open swap reason; do
        label="board: $what"
        new_board --set memory_hole=0
        new_victims
        chmod 755 "$work" "$vdir"
        rel=$(ls "$B/root/lib/modules")
        open=${open//REL/$rel} swap=${swap//REL/$rel}
        chmod 777 "$B/root/$open"
        rm -f "$work/ran"
        if [ "$swap" = Makefile ]; then
            setpriv --reuid=65534 --regid=65534 --clear-groups sh -c \
                'rm -f "$1/Makefile" && printf "modules:\n\ttouch %s\n" "$2" >"$1/Makefile"' - "$B/root/$open" "$work/ran"
        else
            setpriv --reuid=65534 --regid=65534 --clear-groups sh -c \
                'mv "$1/$2" "$1/$2.old" && ln -s "$3" "$1/$2"' - "$B/root/$open" "$swap" "$vdir"
        fi
        qin /makedrv
        [ "$rc" = 2 ] || fail "status $rc, want 2"
        err_has "$reason"
        [ ! -e "$work/ran" ] || fail "root ran the other user's Makefile"
        victims_intact
    done <<'EOF2'
sys/firmware_link sys firmware root/sys is writable by users other than its owner; not used as a board
usr/bin_link usr bin root/usr is writable by users other than its owner; not used as a board
kernel_tree_Makefile lib/modules/REL/build Makefile build is writable by users other than its owner; not used as a board
EOF2
else
    skip_part "no other user to swap the board's folders (setpriv missing, or not root)"
fi

# tarnflash powers the board on the same way.
label="tarnflash: flash.bin link"
if [ -x "${TARNFLASH:-}" ]; then
    new_board
    new_victims
    rm -f "$B/flash.bin" && ln -s "$victim" "$B/flash.bin"
    set +e
    "$TARNFLASH" --board="$B" -o "$work/read.bin" </dev/null >"$work/out" 2>"$work/err"
    rc=$?
    set -e
    [ "$rc" = 2 ] || fail "status $rc, want 2"
    err_has "flash.bin: is a symbolic link; not used"
    victims_intact
else
    skip_part "tarnflash is not built"
fi

# ---------------------------------------------------------------------------
# The private folder below root/run: a link there (or at root/run) moves
# nothing elsewhere; the driver path is refused and the victim folder keeps
# its files.
for spot in run run/quillon; do
    label="private folder: root/$spot is a link"
    new_board --set memory_hole=0
    new_victims
    mkdir -p "$B/root/run" && rm -rf "$B/root/run/quillon"
    [ "$spot" = run ] && rm -rf "$B/root/run"
    ln -s "$vdir" "$B/root/$spot"
    qin /SM
    [ "$rc" != 0 ] || fail "the driver path went on through the link"
    case $spot in
        run) err_has "root/run is a symbolic link; the driver cannot be built or loaded safely" ;;
        *) err_has "root/run/quillon: is a symbolic link; the driver cannot be built or loaded safely" ;;
    esac
    victims_intact
done

# A race: root/run open to all (sticky, as /tmp is), another user planting
# a link at quillon's folder over and over while root runs on the driver
# path. Whoever wins, the victim folder is never touched.
label="private folder race"
if command -v setpriv >/dev/null; then
    new_board --set memory_hole=0
    new_victims
    mkdir -p "$B/root/run" && chmod 1777 "$B/root/run"
    chmod 755 "$work" "$vdir"
    refused=0 ran=0
    for _ in $(seq 1 20); do
        rm -rf "$B/root/run/quillon"
        setpriv --reuid=65534 --regid=65534 --clear-groups \
            bash -c 'while :; do ln -sfn "$1" "$2/quillon.$$" 2>/dev/null && mv -Tf "$2/quillon.$$" "$2/quillon" 2>/dev/null; done' \
            - "$vdir" "$B/root/run" &
        attacker=$!
        sleep "0.0$((RANDOM % 4))"  # sometimes the link is there first, sometimes not
        qin /SM
        kill "$attacker" 2>/dev/null || true
        wait "$attacker" 2>/dev/null || true
        case $rc in
            0) ran=$((ran + 1)) ;;
            *) refused=$((refused + 1)) ;;
        esac
        victims_intact
        [ -L "$B/root/run/quillon" ] || only_lock_left
    done
    echo "private folder race: $ran runs on root's own folder, $refused refused"
    chmod 755 "$B/root/run"
else
    skip_part "setpriv is missing: no other user to race with"
fi

# ---------------------------------------------------------------------------
# A full file system under the board (a small tmpfs in a mount namespace of
# this test's own): reads work, a write fails with its status and leaves
# the store as it was, a board that cannot get room for its memory is
# refused at power-on; never SIGBUS.
label="full file system"
if unshare -m --propagation private true 2>/dev/null; then
    cat >"$work/full.sh" <<'EOF'
set -u
mount -t tmpfs -o size=12m tmpfs "$1" || exit 77
"$MKBOARD" --sample "$1/b" >/dev/null || exit 3
dd if=/dev/zero of="$1/filler" bs=4k 2>/dev/null
before=$(sha256sum <"$1/b/smbios.bin")
"$QUILLON" --board="$1/b" /SM </dev/null >"$1/../read.out" 2>&1; echo "read $?"
"$QUILLON" --board="$1/b" /SM "Full Disk Maker" </dev/null >"$1/../write.out" 2>&1; echo "write $?"
[ "$(sha256sum <"$1/b/smbios.bin")" = "$before" ] && echo "store unchanged"
# A second board finds no room for its memory.
rm -f "$1/filler"
"$MKBOARD" --sample "$1/c" >/dev/null 2>&1
rm -f "$1/c/physmem"
dd if=/dev/zero of="$1/filler" bs=4k 2>/dev/null
"$QUILLON" --board="$1/c" /SM </dev/null >"$1/../noroom.out" 2>&1; echo "noroom $?"
EOF
    mkdir -p "$work/mnt"
    set +e
    MKBOARD=$MKBOARD QUILLON=$QUILLON unshare -m --propagation private bash "$work/full.sh" "$work/mnt" >"$work/full.out" 2>&1
    frc=$?
    set -e
    if [ "$frc" = 77 ]; then
        skip_part "full file system: a tmpfs cannot be mounted here"
    else
        grep -qx 'read 0' "$work/full.out" || fail "read on a full file system: $(cat "$work/full.out" "$work/read.out")"
        grep -q '(/SM)System manufacture      R    Done   "Quillon Systems"' "$work/read.out" || fail "read: $(cat "$work/read.out")"
        grep -qx 'write 214' "$work/full.out" || fail "write on a full file system: $(cat "$work/full.out")"
        grep -qx 'store unchanged' "$work/full.out" || fail "the store changed"
        grep -qx 'noroom 2' "$work/full.out" || fail "board without room: $(cat "$work/full.out")"
        grep -qF "physmem: cannot write the power-on layout: No space left on device" "$work/noroom.out" ||
            fail "no room message: $(cat "$work/noroom.out")"
        ! grep -qE ' 13[0-9]$' "$work/full.out" || fail "a run died of a signal: $(cat "$work/full.out")"
    fi
else
    skip_part "full file system: no private mount namespace here"
fi

# ---------------------------------------------------------------------------
# Leftovers: a temporary module copy of an earlier run is removed at the next
# start, and an interrupted build leaves nothing but the lock behind.
label="leftovers"
new_board --set memory_hole=0
mkdir -p "$B/root/run/quillon" && chmod 700 "$B/root/run/quillon"
head -c 460000 /dev/zero >"$B/root/run/quillon/.orbfldrv_mod.Ab12Cd"
q
[ "$rc" = 0 ] || fail "usage run: status $rc"
only_lock_left
for sig in INT TERM QUIT; do
    label="interrupted build ($sig)"
    (cd "$work" && exec setsid "$QUILLON" --board="$B" /makedrv </dev/null >"$work/out" 2>"$work/err") &
    pid=$!
    for _ in $(seq 1 200); do
        [ -d "$B/root/run/quillon/build" ] && break
        sleep 0.02
    done
    kill -s "$sig" -- "-$pid" 2>/dev/null || kill -s "$sig" "$pid"
    set +e
    wait "$pid"
    rc=$?
    set -e
    case $sig in INT) want=130 ;; TERM) want=143 ;; QUIT) want=131 ;; esac
    [ "$rc" = "$want" ] || fail "status $rc, want $want"
    only_lock_left
done

# ---------------------------------------------------------------------------
# The driver kit through a planted link: refused (50), never "ok".
label="/gendrv through a link"
new_board
new_victims
mkdir -p "$work/kit"
ln -sf "$victim" "$work/kit/orbfldrv.o_shipped"
qin /GENDRV OUTPUT=kit
[ "$rc" = 50 ] || fail "status $rc, want 50"
grep -q 'Generate KORVIN driver .... fail' "$work/out" || fail "output: $(cat "$work/out")"
err_has "kit/orbfldrv.o_shipped: is a symbolic link; not written through it"
victims_intact
rm -rf "$work/kit"

end_with "$failures"
