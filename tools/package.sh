#!/usr/bin/env bash
# Builds the Debian packages from debian/ (dpkg-buildpackage -us -uc -b on a
# copy of the source tree, so nothing is written beside it) and checks them
# with lintian --pedantic: an error or a warning without an override fails.
# The packages (quillon, tarnflash, quillon-ansible and the -dbgsym ones)
# land in build/deb/, or in PACKAGE_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "${PACKAGE_DIR:-build/deb}" && cd "${PACKAGE_DIR:-build/deb}" && pwd)
version=$(dpkg-parsechangelog -S Version)
work=$(mktemp -d -p "$PWD/build" package.XXXXXX)
trap 'rm -rf "$work"' EXIT
src=$work/quillon-tools-$version

mkdir -p "$src"
tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$src"
log=$out/build.log
jobs=${PACKAGE_JOBS:-$(nproc)}
if ! (cd "$src" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc -b) >"$log" 2>&1; then
    grep -v '^\[' "$log" | tail -n 40 >&2
    echo "package: dpkg-buildpackage failed (whole log: $log)" >&2
    exit 1
fi
rm -f "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo "$out"/lintian*.txt
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out/"
changes=$(ls "$out"/*.changes)

# The gate; then the whole list, overridden tags with their reasons
# (debian/*.lintian-overrides), into lintian.txt.
lintian --pedantic --fail-on error,warning "$changes" >"$out/lintian-gate.txt" 2>&1 || {
    cat "$out/lintian-gate.txt" >&2
    echo "package: lintian found an error or a warning without an override" >&2
    exit 1
}
lintian --pedantic --display-info --show-overrides "$changes" >"$out/lintian.txt" 2>&1 || true
echo "package: lintian --pedantic: $(grep -c '^[EW]: ' "$out/lintian.txt" || true) errors or warnings," \
    "$(grep -c '^O: ' "$out/lintian.txt" || true) overridden with a reason, $(grep -c '^[IP]: ' "$out/lintian.txt" || true) notes ($out/lintian.txt)"
for deb in "$out"/*.deb; do
    echo "package: $deb"
    dpkg-deb --field "$deb" Package Version Architecture Installed-Size | sed 's/^/  /'
done
