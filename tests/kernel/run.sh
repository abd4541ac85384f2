#!/usr/bin/env bash
# The real-kernel tier: boots Debian's kernel under QEMU (SeaBIOS) from a
# busybox initramfs holding the static quillon, the driver quillon built
# against Debian's headers, and two small static test programs; the guest
# runs them as root on real /dev/mem and ports (guest_init.sh) and reports
# PASS/FAIL lines on its console.
#
#   tests/kernel/run.sh BUILD_DIR      (BUILD_DIR holds the static quillon)
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: tests/kernel/run.sh BUILD_DIR" >&2; exit 2; }
BUILD_DIR=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE_DIR=$(cd "$HERE/../.." && pwd)
WORK=$BUILD_DIR/kernel-tier
PACKAGES=(qemu-system-x86 busybox-static cpio linux-headers-amd64)
MANUFACTURER="Quillon Kernel Tier"

skip() { echo "kernel tier: skipped ($*)"; exit 0; }
die() { echo "kernel tier: FAIL: $*"; exit 1; }

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

ensure_packages() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do installed "$p" || missing+=("$p"); done
  ((${#missing[@]})) || return 0
  [ "$(id -u)" = 0 ] || return 1
  apt-get update -qq >/dev/null 2>&1 || return 1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1
}

# Release of the headers that linux-headers-amd64 pulls in, e.g. 6.1.0-58-amd64.
kernel_release() {
  dpkg-query -W -f='${Depends}' linux-headers-amd64 | grep -o 'linux-headers-[^ ,]*' | head -n 1 |
    sed 's/^linux-headers-//'
}

# vmlinuz of the same release, unpacked from the image package (no install).
fetch_kernel() {
  local kver=$1 image=$WORK/vmlinuz-$kver
  if [ ! -s "$image" ]; then
    local deb=$WORK/deb
    rm -rf "$deb" && mkdir -p "$deb"
    (cd "$deb" && apt-get download "linux-image-$kver" >/dev/null 2>&1) || return 1
    dpkg-deb --fsys-tarfile "$deb"/linux-image-*.deb | tar -xO "./boot/vmlinuz-$kver" >"$image.part" || return 1
    mv "$image.part" "$image"
    rm -rf "$deb"
  fi
  echo "$image"
}

build_guest_programs() {
  local root=$1
  gcc -static -O2 -Wall -Wextra -I"$SOURCE_DIR" -o "$root/bin/drvtest" "$HERE/drvtest.c"
  local libs=()
  for l in q_framework q_platform q_smbios q_commands q_dump hw64 emu64; do libs+=("$BUILD_DIR/lib$l.a"); done
  g++ -std=c++20 -static -O2 -Wall -Wextra -I"$SOURCE_DIR" -o "$root/bin/quillon_check" \
    "$HERE/quillon_check.cpp" -Wl,--start-group "${libs[@]}" -Wl,--end-group
}

main() {
  ensure_packages || skip "cannot install ${PACKAGES[*]}"
  command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 missing"
  local kver
  kver=$(kernel_release)
  [ -n "$kver" ] && [ -d "/lib/modules/$kver/build" ] || skip "no kernel headers for linux-headers-amd64"
  mkdir -p "$WORK"
  local vmlinuz
  vmlinuz=$(fetch_kernel "$kver") || skip "cannot fetch linux-image-$kver"

  local quillon=$BUILD_DIR/quillon
  [ -x "$quillon" ] || die "no quillon in $BUILD_DIR"

  # The guest's root file system.
  local root=$WORK/root
  rm -rf "$root" && mkdir -p "$root"/{bin,dev,proc,sys,tmp,work}
  cp /bin/busybox "$root/bin/busybox"
  for tool in sh mount cp cat tail grep cut ls dmesg insmod rmmod mknod poweroff uname rm mv mkdir sync sleep; do
    ln -s busybox "$root/bin/$tool"
  done
  cp "$quillon" "$root/bin/quillon"
  install -m 755 "$HERE/guest_init.sh" "$root/init"
  echo "$MANUFACTURER" >"$root/work/manufacturer"

  # quillon builds the driver against the guest kernel's headers.
  local drv=$WORK/driver
  rm -rf "$drv" && mkdir -p "$drv"
  (cd "$drv" && "$quillon" /makedrv "KERNEL=/lib/modules/$kver/build") >"$WORK/makedrv.log" 2>&1 ||
    { cat "$WORK/makedrv.log"; die "quillon /makedrv failed"; }
  [ -s "$drv/orbfldrv_mod.o" ] || { cat "$WORK/makedrv.log"; die "/makedrv left no orbfldrv_mod.o"; }
  cp "$drv/orbfldrv_mod.o" "$root/work/"
  build_guest_programs "$root"

  (cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$WORK/initramfs.cpio.gz"

  # q35: its FADT is the full 244-byte form, so quillon takes the SMI port
  # from it (the 116-byte FADT of -machine pc is refused as too short).
  local log=$WORK/console.log
  timeout -k 5 240 qemu-system-x86_64 -machine q35 -accel tcg -m 512M -nographic -no-reboot -nic none \
    -smbios "type=1,manufacturer=$MANUFACTURER,product=Kernel Tier Guest" \
    -kernel "$vmlinuz" -initrd "$WORK/initramfs.cpio.gz" \
    -append "console=ttyS0 panic=-1 loglevel=4" </dev/null >"$log.raw" 2>&1 || true
  # Console escapes and carriage returns out, so lines compare plainly.
  sed -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g' -e 's/\r$//' "$log.raw" >"$log"

  # A result may share its line with an unfinished kernel message.
  local results=$WORK/results.txt passed failed
  grep -o -E '(PASS|FAIL) [a-z0-9_]+.*$' "$log" >"$results" || true
  passed=$(grep -c '^PASS ' "$results" || true)
  failed=$(grep -c '^FAIL ' "$results" || true)
  grep '^FAIL ' "$results" || true
  grep -q '^TIER-DONE$' "$log" || { tail -n 30 "$log"; die "the guest did not finish (console log: $log)"; }
  echo "kernel tier: $passed passed, $failed failed"
  [ "$failed" = 0 ] && [ "$passed" -gt 0 ]
}

main
