# Shared set-up of the smbios3_*.sh scripts (sourced, not a test itself):
# tool checks, a scratch directory, failure counting and a quillon runner.
: "${QUILLON:?}" "${MKBOARD:?}" "${BUILD_DIR:?}"
source "${BASH_SOURCE[0]%/*}/skip.bash"

DMIDECODE=$(command -v dmidecode || echo /usr/sbin/dmidecode)
[ -x "$DMIDECODE" ] || skip "dmidecode is not installed"
command -v python3 >/dev/null || skip "python3 is not installed"

WORK=$(mktemp -d "$BUILD_DIR/${0##*/}.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
failures=0
label=""
fail() { echo "FAIL [$label]: $*"; failures=$((failures + 1)); }

# q BOARD ARGS...: quillon in $WORK; output without CR in $WORK/out, status in $rc.
q() {
  local board=$1
  shift
  set +e
  (cd "$WORK" && "$QUILLON" --board="$board" "$@" </dev/null 2>"$WORK/err" | tr -d '\r' >"$WORK/out")
  rc=$?
  set -e
}
