#!/usr/bin/env bash
# Builds the kernel tier's test firmware: Debian's SeaBIOS source package with
# dmi-smi.patch (SMI handlers for DMI editing, memory hole, flash probe; DMI
# edits kept in the flash part; SMM from any CPU or the boot CPU alone;
# switchable reset vector), once per variant. The source comes
# through a private apt state (a deb-src entry for the system's own Debian
# archive); the system's sources stay untouched. Builds are cached in OUT,
# keyed by the hash of the patch and of this script.
#
#   build.sh OUT VARIANT...     leaves OUT/VARIANT.bin (256 KiB) for each
#
# Variants:
#   legacy   legacy reset vector (quillon's "not supported" verdict), FADT
#            naming SMI port B3h (so quillon's port provably comes from it)
#   hole     firmware path, 7Fh answers a reserved buffer, fixed-length strings
#   driver-a firmware path, no memory hole (driver path), strings may change
#            length; version string ends in -tier-a
#   driver-b the same as driver-a with the version string ending in -tier-b
#   strict   firmware path with the reserved buffer, SMIs delivered to every
#            CPU and served from the boot CPU's registers only, BIOS
#            information (type 0) read-only, strings may change length
#   fleet-a  firmware path (7Fh answers a reserved buffer), strings may change
#            length: the fleet tier's machines; version string ends in
#            -tier-fleet-a
#   fleet-b  the same as fleet-a with the version string ending in -tier-fleet-b
# Every variant keeps accepted edits in the flash block at FFFBF000h and
# checks ECX.
#
# Exit status 77: the source package cannot be had (the tier is skipped).
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: build.sh OUT VARIANT..." >&2; exit 2; }
OUT=$(mkdir -p "$1" && cd "$1" && pwd)
shift
HERE=$(cd "$(dirname "$0")" && pwd)
PATCH=$HERE/dmi-smi.patch
KEY=$(cat "$PATCH" "$0" | sha256sum | cut -c1-16)
CACHE=$OUT/cache-$KEY
LOG=$OUT/build.log

variant_config() {
  echo "CONFIG_QEMU=y"
  echo "CONFIG_DMI_SMI=y"
  case $1 in
    legacy)
      echo "CONFIG_LEGACY_RESET_VECTOR=y"
      echo "CONFIG_FADT_SMI_PORT=0xb3"
      ;;
    hole)
      echo "# CONFIG_LEGACY_RESET_VECTOR is not set"
      echo "CONFIG_DMI_SMI_MEMORY_HOLE=y"
      echo "# CONFIG_DMI_SMI_VARIABLE_STRINGS is not set"
      ;;
    fleet-a | fleet-b)
      echo "# CONFIG_LEGACY_RESET_VECTOR is not set"
      echo "CONFIG_DMI_SMI_MEMORY_HOLE=y"
      echo "CONFIG_DMI_SMI_VARIABLE_STRINGS=y"
      ;;
    driver-a | driver-b)
      echo "# CONFIG_LEGACY_RESET_VECTOR is not set"
      echo "# CONFIG_DMI_SMI_MEMORY_HOLE is not set"
      echo "CONFIG_DMI_SMI_VARIABLE_STRINGS=y"
      ;;
    strict)
      echo "# CONFIG_LEGACY_RESET_VECTOR is not set"
      echo "CONFIG_DMI_SMI_MEMORY_HOLE=y"
      echo "CONFIG_DMI_SMI_VARIABLE_STRINGS=y"
      echo "CONFIG_DMI_SMI_BSP_ONLY=y"
      echo "CONFIG_DMI_SMI_TYPE0_READ_ONLY=y"
      ;;
    *) return 1 ;;
  esac
}

variant_version() {
  case $1 in
    driver-b) echo "-tier-b" ;;
    driver-a) echo "-tier-a" ;;
    *) echo "-tier-$1" ;;
  esac
}

# Debian's source, unpacked with Debian's own patches, in $CACHE/src.
fetch_source() {
  [ -f "$CACHE/src/.patched" ] && return 0
  local apt=$OUT/apt sources=/etc/apt/sources.list.d/debian.sources
  [ -r "$sources" ] || return 1
  rm -rf "$apt" && mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/dl"
  # The system's own archive and key, as a source entry.
  local uri key
  uri=$(awk '/^URIs:/ {print $2; exit}' "$sources")
  key=$(awk '/^Signed-By:/ {print $2; exit}' "$sources")
  [ -n "$uri" ] || return 1
  {
    echo "Types: deb-src"
    echo "URIs: $uri"
    echo "Suites: bookworm"
    echo "Components: main"
    [ -n "$key" ] && echo "Signed-By: $key"
  } >"$apt/src.sources"
  local opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
  apt-get "${opts[@]}" update >>"$LOG" 2>&1 || return 1
  (cd "$apt/dl" && apt-get "${opts[@]}" source --download-only seabios) >>"$LOG" 2>&1 || return 1
  command -v dpkg-source >/dev/null || return 1
  rm -rf "$CACHE/src"
  mkdir -p "$CACHE"
  dpkg-source -x "$apt/dl"/seabios_*.dsc "$CACHE/src" >>"$LOG" 2>&1 || return 1
  patch -d "$CACHE/src" -p1 <"$PATCH" >>"$LOG" 2>&1 || { echo "build.sh: dmi-smi.patch does not apply" >&2; exit 1; }
  touch "$CACHE/src/.patched"
}

build_variant() {
  local v=$1 dir=$CACHE/$1
  [ -s "$dir/bios.bin" ] && return 0
  rm -rf "$dir" && mkdir -p "$dir"
  variant_config "$v" >"$dir/.config" || { echo "build.sh: unknown variant $v" >&2; exit 2; }
  (
    cd "$CACHE/src"
    make OUT="$dir/" KCONFIG_CONFIG="$dir/.config" olddefconfig
    make -j2 OUT="$dir/" KCONFIG_CONFIG="$dir/.config" EXTRAVERSION="$(variant_version "$v")"
  ) >>"$LOG" 2>&1 || { tail -n 30 "$LOG" >&2; echo "build.sh: variant $v failed ($LOG)" >&2; exit 1; }
  [ -s "$dir/bios.bin" ] || { echo "build.sh: variant $v left no bios.bin" >&2; exit 1; }
}

: >"$LOG"
fetch_source || { echo "build.sh: the seabios source package cannot be fetched ($LOG)" >&2; exit 77; }
for v in "$@"; do
  build_variant "$v"
  cp "$CACHE/$v/bios.bin" "$OUT/$v.bin"
done
