#!/usr/bin/env bash
# The driver-building switches on the real toolchain: "/makedrv KERNEL=" builds
# ./orbfldrv_mod.o with Debian's kernel headers; "/GENDRV OUTPUT=" leaves a kit
# that rebuilds the module (run on a board whose kernel release is that of the
# installed headers, since the kit is made for the running kernel); a missing
# tree fails with status 16.
set -euo pipefail
source "$(dirname "$0")/skip.bash"

fail=0
check() {  # check <description> <condition...>
    local what=$1
    shift
    if ! "$@"; then
        echo "FAIL: $what"
        fail=1
    fi
}

# The first installed kernel tree of linux-headers-amd64 (or any headers).
tree=""
for build in /lib/modules/*/build; do
    if [ -f "$build/Makefile" ]; then tree=$build; break; fi
done
[ -n "$tree" ] || skip "no kernel headers (apt-get install linux-headers-amd64)"
# quillon builds in its private folder below /run: this test's runs get a /run of their own.
own_run_possible || skip "no private mount namespace for a /run of this test's own"
release=$(basename "$(dirname "$tree")")

work=$(mktemp -d "$BUILD_DIR/driver_build.XXXXXX")
trap 'rm -rf "$work"' EXIT

has_module_info() {  # a kernel module for this release under the driver's licence
    grep -qa "vermagic=$release " "$1" 2>/dev/null && grep -qa "license=Dual BSD/GPL" "$1"
}

# 1. The module for the installed headers.
mkdir "$work/make" && cd "$work/make"
status=0
own_run "$QUILLON" /makedrv "KERNEL=$tree" >out.txt 2>err.txt || status=$?
check "/makedrv KERNEL= exits 0 (status $status; $(cat err.txt))" [ "$status" = 0 ]
check "/makedrv prints its progress" [ "$(cat out.txt)" = \
    "$(printf ' - Program initializing .. \n - Make KORVIN driver .... ok\n - Program ended normally.')" ]
check "/makedrv leaves orbfldrv_mod.o for $release" has_module_info orbfldrv_mod.o
check "/makedrv leaves neither .temp nor orbfldrv_mod" [ ! -e .temp -a ! -e orbfldrv_mod ]

# 2. A tree that does not exist.
status=0
own_run "$QUILLON" /makedrv "KERNEL=$work/no such tree" >missing.txt 2>&1 || status=$?
check "/makedrv with a missing tree exits 16 (status $status)" [ "$status" = 16 ]
check "/makedrv with a missing tree says why" [ "$(cat missing.txt)" = "$(printf ' - Program initializing .. \n - Make KORVIN driver .... \nError: Kernel source files cannot be found.\nfail\n10 - Error: Unable to load driver.')" ]
check "the earlier module stays" has_module_info orbfldrv_mod.o

# 3. The kit, on a board running the headers' release, rebuilt with its own Makefile.
board=$work/board
"$MKBOARD" --sample "$board" --set "kernel_release=$release" >/dev/null
rm -rf "$board/root/lib/modules/$release"
mkdir -p "$board/root/lib/modules/$release"
ln -s "$(readlink -f "$tree")" "$board/root/lib/modules/$release/build"
source_tree=$(readlink -f "/lib/modules/$release/source" || true)
[ -n "$source_tree" ] && ln -s "$source_tree" "$board/root/lib/modules/$release/source"
mkdir -p "$board/root/usr/bin" && ln -sf /usr/bin/gcc "$board/root/usr/bin/gcc"
mkdir "$work/kit" && cd "$work/kit"
status=0
"$QUILLON" "--board=$board" /GENDRV OUTPUT=out/ >out.txt 2>err.txt || status=$?
check "/GENDRV OUTPUT= exits 0 (status $status; $(cat err.txt))" [ "$status" = 0 ]
check "/GENDRV prints its progress" [ "$(cat out.txt)" = \
    "$(printf ' - Program initializing .. \n - Generate KORVIN driver .... ok\n - Program ended normally.')" ]
for f in orbfldrv.o_shipped orbwrap.c orbwrap.h Makefile; do
    check "the kit holds $f" [ -s "out/$f" ]
done
check "the kit holds no core source" [ ! -e out/orbfldrv.c ]
check "no module is left beside the kit" [ ! -e orbfldrv_mod -a ! -e orbfldrv_mod.o ]
status=0
make -C out "KERNEL=$tree" >kitmake.txt 2>&1 || status=$?
check "the kit builds (status $status): $(tail -n 3 kitmake.txt | tr '\n' ' ')" [ "$status" = 0 ]
check "the kit's module is for $release" has_module_info out/orbfldrv_mod.o

# 4. A kit for a running kernel without a tree is no success (on a board
# whose kernel has a module directory but no tree, whatever this machine runs).
treeless=$work/treeless
"$MKBOARD" --sample "$treeless" >/dev/null
rm -rf "$treeless"/root/lib/modules/*/build "$treeless"/root/lib/modules/*/source
status=0
"$QUILLON" "--board=$treeless" /gendrv OUTPUT=nokit >nokit.txt 2>&1 || status=$?
check "/gendrv without a kernel tree exits 16 (status $status)" [ "$status" = 16 ]
check "/gendrv without a kernel tree leaves no core" [ ! -e nokit/orbfldrv.o_shipped ]

exit $fail
