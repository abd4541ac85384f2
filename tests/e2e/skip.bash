# Skip reporting of the e2e scripts (sourced, not a test itself). A check
# that cannot run here is a skip, never a pass: status 77, which ctest counts
# as skipped (SKIP_RETURN_CODE) and ./run test refuses under CI.

E2E_SKIP_STATUS=77
e2e_skipped_parts=()

# skip REASON: nothing of the script can run here.
skip() {
    echo "skipped: $*"
    exit "$E2E_SKIP_STATUS"
}

# skip_part REASON: one part cannot run here; the others go on.
skip_part() {
    echo "skipped: $*"
    e2e_skipped_parts+=("$*")
}

# found ARGS...: grep ARGS on standard input, read to its end. grep -q may
# leave early, and a writer cut off then fails the pipeline under pipefail,
# whether or not its line was there.
found() { grep "$@" >/dev/null; }

# end_with FAILURES: status 1 on a failure, else 77 when a part was skipped, else 0.
end_with() {
    if [ "$1" -ne 0 ]; then exit 1; fi
    if [ "${#e2e_skipped_parts[@]}" -ne 0 ]; then
        echo "passed, but ${#e2e_skipped_parts[@]} part(s) skipped"
        exit "$E2E_SKIP_STATUS"
    fi
    exit 0
}

# own_run COMMAND...: runs COMMAND in a private mount namespace whose /run is
# a tmpfs of its own, so quillon's machine lock and driver folder there are
# never the machine's: no other quillon on this machine can change what it
# does, and it leaves nothing in the machine's /run.
own_run() {
    local userns=()
    [ "$(id -u)" = 0 ] || userns=(--map-root-user)
    unshare --mount "${userns[@]}" --propagation private \
        bash -c 'mount -t tmpfs -o mode=755 tmpfs /run && exec "$@"' own_run "$@"
}

# own_run_possible: true when own_run can run a command here.
own_run_possible() { own_run true 2>/dev/null; }

# dev_mem_hidable: true when without_dev_mem can run a command here.
dev_mem_hidable() { [ ! -e /dev/mem ] || without_dev_mem true 2>/dev/null; }

# without_dev_mem COMMAND...: runs COMMAND where /dev/mem does not exist: as
# is when the machine has none, else in a private mount namespace whose /dev
# holds only null, zero and urandom; either way with a /run of its own.
without_dev_mem() {
    if [ ! -e /dev/mem ]; then
        own_run "$@"
        return
    fi
    local dev rc=0 userns=()
    [ "$(id -u)" = 0 ] || userns=(--map-root-user)
    dev=$(mktemp -d)
    unshare --mount "${userns[@]}" --propagation private bash -c '
        dev=$1
        shift
        for f in null zero urandom; do : >"$dev/$f" && mount --bind "/dev/$f" "$dev/$f" || exit 1; done
        mount -t tmpfs -o mode=755 tmpfs /run && mount --rbind "$dev" /dev && exec "$@"' without_dev_mem "$dev" "$@" || rc=$?
    rm -rf "$dev"
    return $rc
}
