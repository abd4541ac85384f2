#!/usr/bin/env bash
# The manual pages: lint clean with groff and mandoc, render with man,
# document every option the programs themselves list in their usage texts,
# and are installed beside their programs.
set -euo pipefail
source "$(dirname "$0")/skip.bash"

MAN_DIR="$SOURCE_DIR/man"
PAGES=("$MAN_DIR/quillon.8" "$MAN_DIR/tarnflash.8" "$MAN_DIR/mkboard.1")
WORK=$(mktemp -d -p "$BUILD_DIR" package_manpages.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

for page in "${PAGES[@]}"; do
    [ -s "$page" ] || { echo "FAIL: $page is missing"; exit 1; }
done

if command -v groff >/dev/null; then
    for page in "${PAGES[@]}"; do
        groff -man -ww -z "$page" >"$WORK/groff.txt" 2>&1 || fail "groff failed on $(basename "$page")"
        [ ! -s "$WORK/groff.txt" ] || { fail "groff warns on $(basename "$page")"; sed 's/^/    /' "$WORK/groff.txt"; }
    done
else
    skip_part "groff lint: groff is not installed"
fi

if command -v mandoc >/dev/null; then
    for page in "${PAGES[@]}"; do
        mandoc -T lint "$page" >"$WORK/mandoc.txt" 2>&1 || true
        [ ! -s "$WORK/mandoc.txt" ] || { fail "mandoc lint on $(basename "$page")"; sed 's/^/    /' "$WORK/mandoc.txt"; }
    done
else
    skip_part "mandoc lint: mandoc is not installed"
fi

if ! command -v man >/dev/null; then
    skip_part "rendering checks: man is not installed"
    end_with "$fails"
fi
render() { MANWIDTH=200 man -l "$1" 2>"$WORK/man.err" | sed 's/.\x08//g'; }

for page in "${PAGES[@]}"; do
    render "$page" >"$WORK/page.txt"
    [ ! -s "$WORK/man.err" ] || { fail "man -l warns on $(basename "$page")"; sed 's/^/    /' "$WORK/man.err"; }
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES "EMULATED BOARD" SAFETY EXAMPLES DIAGNOSTICS; do
        grep -qx "$section" "$WORK/page.txt" || fail "$(basename "$page") has no $section section"
    done
done

# Every option word of quillon's usage box is explained in quillon(8).
render "$MAN_DIR/quillon.8" >"$WORK/quillon.txt"
"$MKBOARD" --sample "$WORK/board" >/dev/null
"$QUILLON" --board="$WORK/board" </dev/null >"$WORK/usage.txt" 2>/dev/null || true
grep -oE '^\| +/[A-Z]+' "$WORK/usage.txt" | tr -d '| ' | sort -u >"$WORK/options.txt"
[ "$(wc -l <"$WORK/options.txt")" -gt 50 ] || fail "usage box lists only $(wc -l <"$WORK/options.txt") options"
while read -r opt; do
    grep -qE -- "(^|[ ,(])$opt([ ,.:)]|\$)" "$WORK/quillon.txt" || fail "quillon(8) does not mention $opt"
done <"$WORK/options.txt"
for cfg in "[BIOS]" "[System]" "[BaseBoardWithHandle]" "[ChassisWithHandle]" "[OemString]" "[Configuration]" "[PortableBattery]" "[PowerSupply]" Config.dms /run/quillon /dev/mem /dev/orbfl; do
    grep -qF -- "$cfg" "$WORK/quillon.txt" || fail "quillon(8) does not mention $cfg"
done

# Every option of tarnflash's usage text is explained in tarnflash(8).
if [ "${SANITIZED:-OFF}" != "ON" ] && [ -n "${QEMU_I386:-}" ] && [ -x "${TARNFLASH:-}" ]; then
    render "$MAN_DIR/tarnflash.8" >"$WORK/tarnflash.txt"
    "$QEMU_I386" "$TARNFLASH" -h >"$WORK/tusage.txt"
    grep -oE '^-[A-Za-z]+' "$WORK/tusage.txt" | sort -u >"$WORK/toptions.txt"
    [ "$(wc -l <"$WORK/toptions.txt")" -ge 6 ] || fail "tarnflash -h lists only $(wc -l <"$WORK/toptions.txt") options"
    while read -r opt; do
        grep -qE -- "^ +$opt( |\$)" "$WORK/tarnflash.txt" || fail "tarnflash(8) does not explain $opt"
    done <"$WORK/toptions.txt"
elif [ "${SANITIZED:-OFF}" = "ON" ]; then
    echo "tarnflash option check: in the release tier (no 32-bit build with sanitizers)"
else
    skip_part "tarnflash option check: no 32-bit build or qemu-i386-static"
fi

# Every option of mkboard's usage text is explained in mkboard(1).
render "$MAN_DIR/mkboard.1" >"$WORK/mkboard.txt"
"$MKBOARD" >/dev/null 2>"$WORK/musage.txt" || true
grep -oE -- '--[a-z]+' "$WORK/musage.txt" | sort -u >"$WORK/moptions.txt"
[ "$(wc -l <"$WORK/moptions.txt")" -ge 3 ] || fail "mkboard's usage lists only $(wc -l <"$WORK/moptions.txt") options"
while read -r opt; do
    grep -qE -- "^ +$opt( |=|\$)" "$WORK/mkboard.txt" || fail "mkboard(1) does not explain $opt"
done <"$WORK/moptions.txt"

# cmake --install puts each page where man finds it beside its program.
if cmake --install "$BUILD_DIR" --prefix "$WORK/prefix" >"$WORK/install.log" 2>&1; then
    for installed in sbin/quillon:man8/quillon.8 bin/mkboard:man1/mkboard.1 sbin/tarnflash:man8/tarnflash.8; do
        program=${installed%%:*} page=${installed#*:}
        if [ "$program" = sbin/tarnflash ] && [ ! -x "${TARNFLASH:-}" ]; then continue; fi
        [ -x "$WORK/prefix/$program" ] || fail "$program is not installed"
        [ -f "$WORK/prefix/share/man/$page" ] || { fail "share/man/$page is not installed"; continue; }
        name=$(basename "$page"); name=${name%.*}
        MANPATH="$WORK/prefix/share/man" MANWIDTH=80 man "$name" 2>/dev/null | found "^NAME" ||
            fail "man $name does not render from the installed tree"
    done
else
    sed 's/^/    /' "$WORK/install.log"
    fail "cmake --install failed"
fi

[ "$fails" = 0 ] && echo "package_manpages: ok"
end_with "$fails"
