#!/usr/bin/env bash
# Builds the release programs and packs them, with their manual pages, into
# one .deb under build/deb/. PACKAGE_BUILD_DIR picks another build directory
# (configured like the release preset), PACKAGE_DIR another output directory.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PACKAGE_BUILD_DIR:-build/release}
out=${PACKAGE_DIR:-build/deb}

if [ "$build" = build/release ]; then
    cmake --preset release >/dev/null
else
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
log="$build/package-build.log"
if ! cmake --build "$build" --target quillon tarnflash mkboard >"$log" 2>&1; then
    grep -v '^\[' "$log" | tail -n 30 >&2
    echo "package: build failed (whole log: $log)" >&2
    exit 1
fi
# tarnflash belongs in the package: refuse a build configured without it.
[ -x "$build/cmake/m32/tarnflash" ] || { echo "package: tarnflash was not built" >&2; exit 1; }

mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >/dev/null
rm -rf "$out/_CPack_Packages"
deb="$out/$(cd "$out" && ls -t -- *.deb | head -n 1)"
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Architecture Installed-Size | sed 's/^/  /'
