# Shared helpers of the commands_*.sh scripts (sourced, not a test itself).
# Runs quillon on a board in a scratch directory and checks its report lines,
# exit status and the board's SMBIOS store through dmidecode.

: "${QUILLON:?}" "${MKBOARD:?}" "${BUILD_DIR:?}"
source "${BASH_SOURCE[0]%/*}/skip.bash"

DMIDECODE=$(command -v dmidecode || true)
[ -n "$DMIDECODE" ] || { [ -x /usr/sbin/dmidecode ] && DMIDECODE=/usr/sbin/dmidecode; }
[ -n "$DMIDECODE" ] || skip "dmidecode is not installed"

work=$(mktemp -d "$BUILD_DIR/${0##*/}.XXXXXX")
trap 'rm -rf "$work"' EXIT
B="$work/board"
failures=0
label=""

fail() {
    echo "FAIL [$label]: $*"
    failures=$((failures + 1))
}

# new_board [mkboard options...]: a fresh sample board in $B.
new_board() {
    rm -rf "$B"
    "$MKBOARD" --sample "$B" "$@" >/dev/null || { echo "FAIL: mkboard --sample $*"; exit 1; }
}

# q ARGS...: runs quillon on $B; output without carriage returns in $work/out,
# exit status in $rc.
q() {
    set +e
    "$QUILLON" --board="$B" "$@" </dev/null 2>"$work/err" | tr -d '\r' >"$work/out"
    rc=${PIPESTATUS[0]}
    set -e
}

# qin ARGS...: q run from inside $work (relative file names land there);
# the words are kept for the failure messages.
qin() {
    last_args="$*"
    set +e
    (cd "$work" && "$QUILLON" --board="$B" "$@" </dev/null 2>"$work/err" | tr -d '\r' >"$work/out")
    rc=${PIPESTATUS[0]}
    set -e
}

# expect_status STATUS: the last qin ended with it.
expect_status() {
    [ "$rc" = "$1" ] || fail "status $rc, expected $1: $last_args ($(tail -n 1 "$work/out"); $(head -n 2 "$work/err"))"
}

# qterm ARGS...: q with a terminal for standard input and output, as a person
# at the console runs it: a key ($QTERM_KEY, else the space bar) is pressed at
# each page prompt.
qterm() {
    set +e
    python3 "$(dirname "${BASH_SOURCE[0]}")/on_terminal.py" --key "${QTERM_KEY:- }" "$QUILLON" --board="$B" "$@" 2>"$work/err" |
        tr -d '\r' >"$work/out"
    rc=${PIPESTATUS[0]}
    set -e
}

# has_line TEXT: the output holds exactly this line.
has_line() {
    grep -qxF -- "$1" "$work/out" || fail "no line '$1' in output of: $last_args"
}

# lacks_text TEXT: the output does not contain the text.
lacks_text() {
    if grep -qF -- "$1" "$work/out"; then fail "unexpected '$1' in output of: $last_args"; fi
}

# run EXPECTED_STATUS ARGS...: q, then the exit status must match.
run() {
    local want=$1
    shift
    last_args="$*"
    q "$@"
    [ "$rc" = "$want" ] || fail "status $rc, expected $want: $* ($(tail -n 1 "$work/out"))"
}

# dmi_has HANDLE LINE: dmidecode shows this field line in the structure.
dmi_has() {
    local got
    got=$("$DMIDECODE" --from-dump "$B/smbios.bin" --handle "$1" 2>/dev/null | sed 's/^\t*//')
    grep -qxF -- "$2" <<<"$got" || fail "dmidecode handle $1 lacks '$2'"
}

# store_unchanged: smbios.bin equals the copy taken by keep_store.
keep_store() { cp "$B/smbios.bin" "$work/store.kept"; }
store_unchanged() {
    cmp -s "$B/smbios.bin" "$work/store.kept" || fail "smbios.bin changed: $last_args"
}

# patch BOARD HANDLE OFFSET VALUE: sets one byte of the structure with that
# handle in the firmware's store (OFFSET "handle" sets its handle to VALUE).
patch_store() {
    python3 - "$1/smbios.bin" "$2" "$3" "$4" <<'PY'
import sys
path, handle, offset, value = sys.argv[1], int(sys.argv[2], 16), sys.argv[3], int(sys.argv[4], 16)
data = bytearray(open(path, "rb").read())
p = 0x20
while p + 4 <= len(data):
    length = data[p + 1]
    if data[p + 2] | data[p + 3] << 8 == handle:
        if offset == "handle":
            data[p + 2:p + 4] = bytes([value & 0xFF, value >> 8])
        else:
            data[p + int(offset, 16)] = value
        open(path, "wb").write(data)
        sys.exit(0)
    if data[p] == 127:
        break
    end = data.index(b"\0\0", p + length)
    p = end + 2
sys.exit("no structure with handle %04x" % handle)
PY
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
    else
        echo "all checks passed"
    fi
    end_with "$failures"
}
