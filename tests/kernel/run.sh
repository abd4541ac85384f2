#!/usr/bin/env bash
# The real-kernel tier: boots Debian's kernel under QEMU from a busybox
# initramfs holding the static quillon and tarnflash, the driver quillon built
# against Debian's headers, Debian's dmidecode and small static test programs;
# the guest runs them as root on real /dev/mem, ports and SMIs
# (guest_init.sh) and reports PASS/FAIL lines on its console.
#
# Firmware: test builds of SeaBIOS from Debian's source package with
# seabios/dmi-smi.patch, booted on q35 with SMM from a writable flash part
# (pflash), so quillon's SMI calls reach real SMM code and tarnflash programs
# a real CFI flash device:
#   legacy   the legacy reset vector (quillon's "not supported" verdict, the
#            driver path, the driver's request semantics); FADT SMI port B3h
#   hole     the whole firmware path with the reserved buffer of 7Fh (no
#            other buffer taken), fixed-length strings, two CPUs (quillon
#            started on CPU 1 too)
#   persisted, damaged, erased, readonly
#            the hole boot's machine again from the same flash file: its
#            edits are back (they live in the part's DMI block, which the
#            host checks in the file); then with that block spoilt, then
#            erased, on the host: the built-in table; then with the part
#            read-only: a write fails and changes nothing
#   strict   SMIs delivered to every CPU and served from the boot CPU's
#            registers only, four CPUs (quillon started on CPU 3), the BIOS
#            information read-only, strings that change length
#   strict-again
#            the same machine again: the longer string is built in
#   flash    the driver path with strings that change length; tarnflash reads,
#            restores after an injected write error, and flashes a build whose
#            version string differs (every flash read-back is compared with
#            the part read through /dev/mem). The edits of this boot land in
#            image A's DMI block; image B brings an erased one, so the
#            flashed firmware starts from its built-in values.
#   flashed  the same flash part booted again: the new firmware runs
# Shorter boots check that the table is found without "_SM_" in the legacy
# segment: stock SeaBIOS with only "_SM3_", and OVMF (EFI system table).
#
# Each boot has a list of checks in expected-checks.txt; a check missing from
# a boot's console (a crash half-way) fails the tier, as does one not listed.
#
# --bench boots one more machine instead, the flash boot's (driver-a firmware,
# no memory hole, the driver ready beside quillon, as a technician's machine
# without firmware support has it), and times `quillon /DUMPALL` against
# `dmidecode` in it, whole process, interleaved (bench/interleave.cpp, built
# static); bench/guest.sh runs it and turns its BENCH lines into a result line.
#
# --soak N boots the strict machine (four CPUs, SMIs delivered to every CPU)
# N times, KERNEL_TIER_SOAK_JOBS (4) at a time, each from a fresh copy of its
# flash part, and counts the boots that hung or failed (a developer's tool for
# rare hangs; consoles and hung CPUs' state in WORK/soak/I). It runs without
# the firmware's debug console: that slows the boot enough to hide the hangs
# (none in 591 boots with it, 5 in 1,050 without, TCG threading multi).
#
#   tests/kernel/run.sh [--bench | --soak N] BUILD_DIR   (BUILD_DIR holds the static quillon)
# Exit status: 0 passed, 1 failed, 77 skipped (what is missing is printed).
set -euo pipefail

MODE=tier
if [ "${1:-}" = --bench ]; then
  MODE=bench
  shift
elif [ "${1:-}" = --soak ]; then
  MODE=soak
  SOAK_BOOTS=${2:-}
  [[ "$SOAK_BOOTS" =~ ^[1-9][0-9]*$ ]] || { echo "usage: tests/kernel/run.sh --soak N BUILD_DIR" >&2; exit 2; }
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: tests/kernel/run.sh [--bench | --soak N] BUILD_DIR" >&2; exit 2; }
BUILD_DIR=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE_DIR=$(cd "$HERE/../.." && pwd)
# The kernel and the firmware builds are kept here for both modes; each mode's
# root, initramfs, consoles and results go to its own WORK.
TIER_DIR=$BUILD_DIR/kernel-tier
WORK=$TIER_DIR
NAME="kernel tier"
if [ "$MODE" = bench ]; then
  WORK=$TIER_DIR/bench
  NAME="bench guest"
elif [ "$MODE" = soak ]; then
  WORK=$TIER_DIR/soak
  NAME="soak"
fi
PACKAGES=(qemu-system-x86 busybox-static cpio linux-headers-amd64 dmidecode dpkg-dev make patch python3)
PACKAGES+=(dosfstools mtools)  # the power-cut boots' FAT disk
OVMF_CODE=/usr/share/OVMF/OVMF_CODE.fd
OVMF_VARS=/usr/share/OVMF/OVMF_VARS.fd
MANUFACTURER="Quillon Kernel Tier"
FLASH_SIZE=$((1024 * 1024))
# A boot takes 6-30 s here (TCG); a guest that has not powered off by then
# is hung and is killed, failing its checks. KERNEL_TIER_BOOT_TIMEOUT
# overrides it for slow machines.
BOOT_TIMEOUT=${KERNEL_TIER_BOOT_TIMEOUT:-150}
# TCG's threading for a boot with several CPUs. With a host thread per CPU
# (multi), about one four-CPU boot in 200 of the strict firmware hangs in the
# guest kernel here, with or without SMI broadcast or an HPET: the holder of
# the HPET read lock never returns from its counter read, CPUs loop on the
# int3 of code patched long before, or a tick never comes. With one thread
# for all CPUs (single) none has. A boot whose checks need CPUs that truly
# run at once says multi; KERNEL_TIER_SOAK_TCG picks it for --soak.
TCG_THREAD=single
START=$SECONDS

skip() { echo "$NAME: SKIPPED: $*"; exit 77; }
die() { echo "$NAME: FAIL: $*"; exit 1; }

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
  local kver=$1 image=$TIER_DIR/vmlinuz-$kver
  if [ ! -s "$image" ]; then
    local deb=$TIER_DIR/deb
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
  gcc -static -O2 -Wall -Wextra -o "$root/bin/fwprobe" "$HERE/fwprobe.c"
  gcc -static -O2 -Wall -Wextra -pthread -I"$SOURCE_DIR" -o "$root/bin/drvhostile" "$HERE/drvhostile.c"
  local libs=()
  for l in q_framework q_platform q_smbios q_commands q_dump hw64 emu64; do libs+=("$BUILD_DIR/lib$l.a"); done
  g++ -std=c++20 -static -O2 -Wall -Wextra -I"$SOURCE_DIR" -o "$root/bin/quillon_check" \
    "$HERE/quillon_check.cpp" -Wl,--start-group "${libs[@]}" -Wl,--end-group
}

# Debian's dmidecode with the libraries it loads, to read the live table
# through /dev/mem as an independent reader.
install_dmidecode() {
  local root=$1 bin lib
  bin=$(command -v dmidecode) || return 1
  cp "$bin" "$root/bin/dmidecode"
  for lib in $(ldd "$bin" | grep -o '/[^ ]*'); do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
}

# compose_flash: the flash image of firmware and library.
source "$HERE/firmware.bash"

# The firmware keeps DMI edits in the 4 KiB block at FFFBF000h, offset
# BF000h of the 1 MiB part: in the erased gap between the library and the
# firmware, so a whole-part flash replaces it with the image's block.
AREA_OFFSET=$((0xbf000))
AREA_SIZE=4096

# SMBIOS structures QEMU does not build itself (two baseboards, configuration
# options, a battery, a power supply), one file each for -smbios file=.
# ASSET is the first baseboard's asset tag; "none" leaves that field without
# a string (a write to it is refused by the firmware).
make_structures() {
  local dir=$1 asset=$2
  mkdir -p "$dir"
  python3 - "$dir" "$asset" <<'EOF'
import struct, sys
out, asset = sys.argv[1], sys.argv[2]
def structure(name, typ, handle, body, strings):
    data = struct.pack('<BBH', typ, 4 + len(body), handle) + body
    data += b''.join(s.encode() + b'\0' for s in strings) + b'\0'
    if not strings: data += b'\0'
    open(f'{out}/{name}.bin', 'wb').write(data)
def board(name, handle, strings, asset_index):
    body = struct.pack('<BBBBBBBHBB', 1, 2, 3, 4, asset_index, 0x09, 6 if asset_index else 5, 0x0300, 0x0A, 0)
    structure(name, 2, handle, body, strings)
if asset == 'none':
    board('board1', 0x0210, ['Board Maker', 'Board A', 'BV-1', 'BSN-0001', 'Slot 1'], 0)
else:
    board('board1', 0x0210, ['Board Maker', 'Board A', 'BV-1', 'BSN-0001', asset, 'Slot 1'], 5)
board('board2', 0x0211, ['Second Maker', 'Board B', 'BV-2', 'BSN-0002', 'BAT-0002', 'Slot 2'], 5)
structure('config', 12, 0x0C00, struct.pack('<B', 2), ['Jumper J1 open', 'Config mode B'])
structure('battery', 22, 0x1600,
          struct.pack('<BBBBBBHHBBHHBBI', 1, 2, 3, 4, 5, 0x02, 4800, 11100, 6, 3, 0x1234, 0x4A21, 7, 1, 0xCAFE0001),
          ['Left bay', 'Cell Maker', '01/02/2024', 'PBSN-01', 'Pack 6C', 'SBDS 1.1', 'LiP'])
structure('power', 39, 0x2700,
          struct.pack('<BBBBBBBBHHHHH', 1, 1, 2, 3, 4, 5, 6, 7, 0x8000 | 550, 0x11A2, 0xFFFF, 0xFFFF, 0xFFFF),
          ['PSU bay 1', 'PSU-550', 'Power Maker', 'PSN-0001', 'PAT-0001', 'PMP-0001', 'R1'])
EOF
}

SMBIOS_OPTIONS=()
smbios_options() {
  local dir=$1 f
  SMBIOS_OPTIONS=(
    -smbios "type=1,manufacturer=$MANUFACTURER,product=Kernel Tier Guest,version=KT-1,serial=KT-SN-0001,sku=KT-SKU-1,family=KT-Family,uuid=00112233-4455-6677-8899-aabbccddeeff"
    -smbios "type=3,manufacturer=Case Maker,version=CV-1,serial=CSN-0001,asset=CAT-0001,sku=CSKU-1"
    -smbios "type=4,sock_pfx=CPU,manufacturer=Chip Maker,version=PV-1,serial=PSN-0001,asset=PAT-0001,part=PPN-0001"
    -smbios "type=11,value=OEM string one,value=OEM string two"
  )
  for f in board1 board2 config battery power; do SMBIOS_OPTIONS+=(-smbios "file=$dir/$f.bin"); done
}

# Skips the run when the guest's packages, QEMU or the kernel headers cannot
# be had.
require_guest() {
  ensure_packages || skip "cannot install ${PACKAGES[*]}"
  command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 missing"
  local kver
  kver=$(kernel_release)
  [ -n "$kver" ] && [ -d "/lib/modules/$kver/build" ] || skip "no kernel headers for linux-headers-amd64"
  mkdir -p "$WORK"
}

# The test firmware VARIANTs, built once per patch (cached in the build
# folder), each composed into WORK/VARIANT.flash with the flash library DLL.
build_firmware() {
  local dll=$1 fw=$TIER_DIR/firmware rc=0 v
  shift
  bash "$HERE/seabios/build.sh" "$fw" "$@" || rc=$?
  [ "$rc" = 77 ] && skip "the seabios source package cannot be had (see $fw/build.log)"
  [ "$rc" = 0 ] || die "the test firmware did not build (see $fw/build.log)"
  for v in "$@"; do
    compose_flash "$fw/$v.bin" "$dll" "$WORK/$v.flash" "$FLASH_SIZE" || die "cannot compose $v.flash"
  done
}

# The guest's root file system at ROOT: busybox, quillon, dmidecode, /init.
make_root() {
  local root=$1 quillon=$2 tool
  rm -rf "$root" && mkdir -p "$root"/{bin,dev,proc,sys,tmp,work}
  cp /bin/busybox "$root/bin/busybox"
  for tool in sh mount cp cat tail head grep cut ls dmesg insmod rmmod mknod poweroff uname rm mv mkdir sync \
    sleep sed cmp taskset wc tr printf od dd date sha256sum sort; do
    ln -s busybox "$root/bin/$tool"
  done
  cp "$quillon" "$root/bin/quillon"
  install_dmidecode "$root" || die "cannot copy dmidecode into the guest"
  install -m 755 "$HERE/guest_init.sh" "$root/init"
  install -m 644 "$HERE/guest_firmware.sh" "$root/bin/guest_firmware.sh"
  echo "$MANUFACTURER" >"$root/work/manufacturer"
}

# quillon builds the driver against the guest kernel's headers; it goes to
# ROOT/work.
build_driver() {
  local root=$1 quillon=$2 kver=$3 drv=$WORK/driver
  rm -rf "$drv" && mkdir -p "$drv"
  (cd "$drv" && "$quillon" /makedrv "KERNEL=/lib/modules/$kver/build") >"$WORK/makedrv.log" 2>&1 ||
    { cat "$WORK/makedrv.log"; die "quillon /makedrv failed"; }
  [ -s "$drv/orbfldrv_mod.o" ] || { cat "$WORK/makedrv.log"; die "/makedrv left no orbfldrv_mod.o"; }
  cp "$drv/orbfldrv_mod.o" "$root/work/"
}

main() {
  require_guest
  local kver vmlinuz
  kver=$(kernel_release)
  vmlinuz=$(fetch_kernel "$kver") || skip "cannot fetch linux-image-$kver"

  local quillon=$BUILD_DIR/quillon tarnflash=$BUILD_DIR/cmake/m32/tarnflash pflash=$BUILD_DIR/fixtures/pflash
  [ -x "$quillon" ] || die "no quillon in $BUILD_DIR"
  [ -x "$tarnflash" ] || die "no tarnflash in $BUILD_DIR/cmake/m32"
  [ -s "$pflash/flashlib.dll" ] && [ -s "$pflash/flashlib_fail.dll" ] || die "no flash library in $pflash"
  build_firmware "$pflash/flashlib.dll" legacy hole driver-a driver-b strict

  local root=$WORK/root
  make_root "$root" "$quillon"
  cp "$tarnflash" "$root/bin/tarnflash"
  cp "$WORK/driver-a.flash" "$root/work/image-a.bin"
  cp "$WORK/driver-b.flash" "$root/work/image-b.bin"
  cp "$pflash/flashlib.dll" "$pflash/flashlib_fail.dll" "$root/work/"
  build_driver "$root" "$quillon" "$kver"
  build_guest_programs "$root"

  make_structures "$WORK/smbios" "BAT-0001"
  make_structures "$WORK/smbios-noasset" none

  rm -f "$WORK"/results-*.txt
  local q35=(-machine q35,smm=on)
  smbios_options "$WORK/smbios"
  cp "$WORK/legacy.flash" "$WORK/legacy.run"
  # Its driver checks race threads on two CPUs.
  TCG_THREAD=multi boot_guest legacy "$vmlinuz" "${q35[@]}" -smp 2 -drive "if=pflash,format=raw,file=$WORK/legacy.run" "${SMBIOS_OPTIONS[@]}"
  persistence_boots "$vmlinuz" "${q35[@]}"
  cp "$WORK/strict.flash" "$WORK/strict.run"
  boot_guest strict "$vmlinuz" "${q35[@]}" -smp 4 -drive "if=pflash,format=raw,file=$WORK/strict.run" "${SMBIOS_OPTIONS[@]}"
  # Its longer serial number, built into the table at the next boot.
  sed -n 's/.*TABLE-DIGEST final \([0-9a-f]*\).*/\1/p' "$WORK/console-strict.log" | head -n 1 >"$WORK/root/work/table-final"
  boot_guest strict-again "$vmlinuz" "${q35[@]}" -smp 4 -drive "if=pflash,format=raw,file=$WORK/strict.run" "${SMBIOS_OPTIONS[@]}"
  # One flash part for two boots: what the first one flashes, the second runs.
  smbios_options "$WORK/smbios-noasset"
  cp "$WORK/driver-a.flash" "$WORK/part.run"
  boot_guest flash "$vmlinuz" "${q35[@]}" -drive "if=pflash,format=raw,file=$WORK/part.run" "${SMBIOS_OPTIONS[@]}"
  # What the guest programmed reached QEMU's flash file (it survives a power-off).
  if cmp -s "$WORK/part.run" "$WORK/driver-b.flash"; then
    echo "PASS host: part_file_holds_image_b" >"$WORK/results-host.txt"
  else
    echo "FAIL host: part_file_holds_image_b: the flash file differs from image B after the flash boot" >"$WORK/results-host.txt"
  fi
  verify_expected host "$WORK/results-host.txt" "(no console)"
  boot_guest flashed "$vmlinuz" "${q35[@]}" -drive "if=pflash,format=raw,file=$WORK/part.run" "${SMBIOS_OPTIONS[@]}"
  # A power cut during a flash, with the copies on a FAT disk.
  power_cut_boots "$vmlinuz" "$kver"

  # QEMU's own SeaBIOS with only the 3.x entry point.
  boot_guest seabios64 "$vmlinuz" -machine q35,smbios-entry-point-type=64 \
    -smbios "type=1,manufacturer=$MANUFACTURER,product=Kernel Tier Guest"
  # OVMF is optional: without it only the SeaBIOS boots run.
  installed ovmf || { [ "$(id -u)" = 0 ] && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ovmf >/dev/null 2>&1; } || true
  if [ -s "$OVMF_CODE" ] && [ -s "$OVMF_VARS" ]; then
    # Once with QEMU's 2.x table (the EFI system table names SMBIOS= only),
    # once with its 3.x table (SMBIOS3=).
    local variant entry
    for variant in ovmf ovmf64; do
      entry=32
      [ "$variant" = ovmf64 ] && entry=64
      cp "$OVMF_VARS" "$WORK/ovmf_vars.fd"
      boot_guest "$variant" "$vmlinuz" -machine "q35,smbios-entry-point-type=$entry" \
        -smbios "type=1,manufacturer=$MANUFACTURER,product=Kernel Tier Guest" \
        -drive "if=pflash,format=raw,unit=0,readonly=on,file=$OVMF_CODE" \
        -drive "if=pflash,format=raw,unit=1,file=$WORK/ovmf_vars.fd"
    done
  else
    echo "kernel tier: OVMF boots skipped (no $OVMF_CODE)"
  fi

  local passed failed skipped
  cat "$WORK"/results-*.txt >"$WORK/results.txt"
  passed=$(grep -c '^PASS ' "$WORK/results.txt" || true)
  failed=$(grep -c '^FAIL ' "$WORK/results.txt" || true)
  skipped=$(grep -c '^SKIP ' "$WORK/results.txt" || true)
  echo "kernel tier: $passed passed, $failed failed, $skipped skipped in $((SECONDS - START)) s"
  [ "$failed" = 0 ] && [ "$passed" -gt 0 ] || exit 1
  # A skipped check is not a pass.
  [ "$skipped" = 0 ] || exit 77
}

# The hole boot, then the same machine (options and flash file) three times
# more: as it was left, with its DMI block spoilt, with it erased. Between
# boots the host reads the flash file itself and hands the guest the table
# digests the hole boot printed. The firmware's debug console goes to
# WORK/firmware-BOOT.log.
fw_console() {
  echo "-chardev file,id=fwlog,path=$WORK/firmware-$1.log -device isa-debugcon,iobase=0x402,chardev=fwlog"
}
persistence_boots() {
  local vmlinuz=$1 run=$WORK/hole.run
  shift
  local machine=("$@" -smp 2 -drive "if=pflash,format=raw,file=$run" "${SMBIOS_OPTIONS[@]}")
  cp "$WORK/hole.flash" "$run"
  rm -f "$WORK/root/work/table-initial" "$WORK/root/work/table-final"
  boot_guest hole "$vmlinuz" "${machine[@]}" $(fw_console hole)
  local log=$WORK/console-hole.log
  sed -n 's/.*TABLE-DIGEST initial \([0-9a-f]*\).*/\1/p' "$log" | head -n 1 >"$WORK/root/work/table-initial"
  sed -n 's/.*TABLE-DIGEST final \([0-9a-f]*\).*/\1/p' "$log" | head -n 1 >"$WORK/root/work/table-final"
  check_area_file "$run" "$WORK/hole.flash" >"$WORK/results-hole-file.txt"
  verify_expected hole-file "$WORK/results-hole-file.txt" "(no console)"
  boot_guest persisted "$vmlinuz" "${machine[@]}" $(fw_console persisted)
  # One byte of the first edit's data changed: the checksum no longer holds.
  printf '\x5a' | dd of="$run" bs=1 seek=$((AREA_OFFSET + 0x14)) conv=notrunc status=none
  boot_guest damaged "$vmlinuz" "${machine[@]}" $(fw_console damaged)
  if grep -q 'DMI area at fffbf000: damaged, ignored' "$WORK/firmware-damaged.log"; then
    echo "PASS damaged-file: damaged_area_named_on_console" >"$WORK/results-damaged-file.txt"
  else
    echo "FAIL damaged-file: damaged_area_named_on_console: no such line in $WORK/firmware-damaged.log" \
      >"$WORK/results-damaged-file.txt"
  fi
  verify_expected damaged-file "$WORK/results-damaged-file.txt" "(no console)"
  head -c $AREA_SIZE /dev/zero | tr '\0' '\377' | dd of="$run" bs=1 seek=$AREA_OFFSET conv=notrunc status=none
  boot_guest erased "$vmlinuz" "${machine[@]}" $(fw_console erased)
  # A part that takes no erase or program: no edit may land.
  boot_guest readonly "$vmlinuz" "$@" -smp 2 -drive "if=pflash,format=raw,readonly=on,file=$run" "${SMBIOS_OPTIONS[@]}"
}

# The hole boot's edits in the flash file, read on the host: the part is the
# image it started from but for the DMI block, which holds one record per
# field written, with the values the guest wrote last.
check_area_file() {
  python3 - "$1" "$2" "$AREA_OFFSET" "$AREA_SIZE" <<'EOF'
import struct, sys
run, image = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
off, size = int(sys.argv[3]), int(sys.argv[4])
name = 'dmi_area_in_host_flash_file'
def result(problem):
    print(f'FAIL hole-file: {name}: {problem}' if problem else f'PASS hole-file: {name}')
    sys.exit(0)
if len(run) != len(image) or run[:off] != image[:off] or run[off + size:] != image[off + size:]:
    result('the flash file changed outside the DMI block')
area = run[off:off + size]
magic, version, length, count = struct.unpack_from('<4sHHH', area)
if magic != b'DMIA' or version != 1 or 12 + length > size or sum(area[:12 + length]) % 256:
    result(f'no whole DMI block: {area[:16].hex()}')
records, pos = {}, 12
for _ in range(count):
    handle, typ, change, offset, strnum, datalen = struct.unpack_from('<HBBBBH', area, pos)
    data = area[pos + 8:pos + 8 + datalen]
    # QEMU numbers its own structures; type 11 is found by type.
    field = (typ, handle if typ != 11 else None) + (('s', strnum) if change == 5 else ('v', offset))
    if field in records:
        result(f'two records for {field}')
    records[field] = (change, data)
    pos += 8 + datalen
if pos != 12 + length:
    result('the records do not fill the length the header gives')
want = {
    (1, 0x0100, 's', 4): (5, b'RPL-000001'),  # system serial, from the /DMS replay
    (1, 0x0100, 's', 3): (5, b'KT-2'),  # system version
    (1, 0x0100, 'v', 8): (6, bytes.fromhex('A1B2C3D4E5F60718293A4B5C6D7E8F90')),  # UUID
    (2, 0x0210, 's', 4): (5, b'BSN-XYZ9'),  # first baseboard's serial
    (3, 0x0300, 's', 3): (5, b'CSN-7777'),  # chassis serial
    (3, 0x0300, 'v', 5): (0, b'\x0a'),  # chassis type
    (11, None, 's', 2): (5, b'OEM string TWO'),
}
bad = [f'{k}: {records.get(k)}, want {v}' for k, v in want.items() if records.get(k) != v]
result('; '.join(bad))
EOF
}

# The guest benchmark: one boot of the flash boot's machine (driver-a
# firmware, one CPU, the tier's full -smbios set). The guest's checks must
# pass; its timing lines go to standard output prefixed with BENCH, then
# whether the driver was loaded during the runs (BENCH-DRIVER).
bench_main() {
  require_guest
  local kver vmlinuz
  kver=$(kernel_release)
  vmlinuz=$(fetch_kernel "$kver") || skip "cannot fetch linux-image-$kver"

  local quillon=$BUILD_DIR/quillon pflash=$BUILD_DIR/fixtures/pflash
  [ -x "$quillon" ] || die "no quillon in $BUILD_DIR"
  [ -s "$pflash/flashlib.dll" ] || die "no flash library in $pflash"
  build_firmware "$pflash/flashlib.dll" driver-a

  local root=$WORK/root
  make_root "$root" "$quillon"
  g++ -std=c++20 -static -O2 -Wall -Wextra -o "$root/bin/interleave" "$SOURCE_DIR/bench/interleave.cpp" ||
    die "cannot build the interleaving runner"
  build_driver "$root" "$quillon" "$kver"
  make_structures "$WORK/smbios" "BAT-0001"
  smbios_options "$WORK/smbios"

  rm -f "$WORK"/results-*.txt
  cp "$WORK/driver-a.flash" "$WORK/bench.run"
  boot_guest bench "$vmlinuz" -machine q35,smm=on -drive "if=pflash,format=raw,file=$WORK/bench.run" \
    "${SMBIOS_OPTIONS[@]}"
  ! grep -q -E '^(FAIL|SKIP) ' "$WORK/results-bench.txt" || die "the guest's checks did not pass"
  grep -o -E 'BENCH(-DRIVER)? .*$' "$WORK/console-bench.log" >"$WORK/bench.txt" || true
  grep -q '^BENCH rounds ' "$WORK/bench.txt" || die "the guest printed no timing (console log: $WORK/console-bench.log)"
  cat "$WORK/bench.txt"
}

# The guest's initramfs, told which boot it is.
pack_initramfs() {
  local root=$1 boot=$2
  echo "$boot" >"$root/work/firmware"
  (cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$WORK/initramfs-$boot.cpio.gz"
}

# Runs one guest to its power-off, its console in LOG (and LOG.raw as it
# came). A guest still running after BOOT_TIMEOUT is hung: what its CPUs are
# doing goes to LOG.cpus (QEMU's monitor), then it is killed; status 124.
run_qemu() {
  local log=$1 vmlinuz=$2 initrd=$3 rc=0 qemu mondir mon
  shift 3
  # A short private path: a socket's name has a length limit.
  mondir=$(mktemp -d)
  mon=$mondir/monitor
  qemu-system-x86_64 -accel "tcg,thread=$TCG_THREAD" -m 512M -nographic -no-reboot -nic none "$@" \
    -monitor "unix:$mon,server,nowait" -kernel "$vmlinuz" -initrd "$initrd" \
    -append "console=ttyS0 panic=-1 loglevel=4" </dev/null >"$log.raw" 2>&1 &
  qemu=$!
  local end=$((SECONDS + BOOT_TIMEOUT))
  while kill -0 "$qemu" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do sleep 1; done
  if kill -0 "$qemu" 2>/dev/null; then
    monitor_dump "$mon" 2>&1 | sed -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g' -e 's/\r$//' >"$log.cpus" || true
    kill "$qemu" 2>/dev/null || true
    sleep 2
    kill -9 "$qemu" 2>/dev/null || true
    rc=124
  fi
  wait "$qemu" 2>/dev/null || true
  rm -rf "$mondir"
  # Console escapes and carriage returns out, so lines compare plainly.
  sed -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g' -e 's/\r$//' "$log.raw" >"$log"
  return "$rc"
}

# Where a hung guest stood, on the tier's own output (the logs may not
# outlive the run): the console's last lines and each CPU's instruction
# pointer, flags and SMM/halt state.
hang_summary() {
  local log=$1
  echo "$NAME: the console's last lines:"
  tail -n 6 "$log" | sed 's/^/  | /'
  echo "$NAME: the CPUs when it was killed:"
  sed -n -E 's/^(CPU#[0-9]+)$/\1/p; s/^.*([RE]IP=[0-9a-f]+ [RE]FL=[0-9a-f]+).*(SMM=[01] HLT=[01]).*$/  \1 \2/p' "$log.cpus" 2>/dev/null |
    paste -d ' ' - - | sed 's/^/  | /'
}

# The vCPUs' state of a running QEMU, through its monitor socket.
monitor_dump() {
  python3 - "$1" <<'EOF'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.settimeout(5)
def reply():
    out = b''
    try:
        while not out.endswith(b'(qemu) '):
            chunk = s.recv(65536)
            if not chunk:
                break
            out += chunk
    except socket.timeout:
        pass
    return out.decode(errors='replace')
reply()
for cmd in ('info cpus', 'info registers -a'):
    s.sendall(cmd.encode() + b'\n')
    print(reply())
EOF
}

# Boots the guest once; its PASS/FAIL lines go to results-BOOT.txt, with a
# FAIL for every check of expected-checks.txt that did not report and for
# every reported check that the list does not name.
boot_guest() {
  local boot=$1 vmlinuz=$2
  shift 2
  local log=$WORK/console-$boot.log t0=$SECONDS rc=0
  pack_initramfs "$WORK/root" "$boot"
  run_qemu "$log" "$vmlinuz" "$WORK/initramfs-$boot.cpio.gz" "$@" || rc=$?

  # A result may share its line with an unfinished kernel message.
  local results=$WORK/results-$boot.txt
  grep -o -E '(PASS|FAIL|SKIP) [a-z0-9_]+.*$' "$log" | sed -E "s/^(PASS|FAIL|SKIP) /&$boot: /" >"$results" || true
  if [ "$rc" = 124 ]; then
    echo "FAIL $boot: tier_done: the guest hung, killed after $BOOT_TIMEOUT s (console log: $log, CPUs: $log.cpus)" >>"$results"
  elif ! grep -q '^TIER-DONE$' "$log"; then
    echo "FAIL $boot: tier_done: the guest did not finish (console log: $log)" >>"$results"
  fi
  verify_expected "$boot" "$results" "$log"
  [ "$rc" = 124 ] && hang_summary "$log"
  echo "$NAME: boot $boot: $(grep -c '^PASS ' "$results" || true) passed in $((SECONDS - t0)) s"
}

# Adds a FAIL to RESULTS for every check of expected-checks.txt that BOOT did
# not report, and for every reported check that the list does not name.
verify_expected() {
  local boot=$1 results=$2 log=$3 b name
  while read -r b name; do
    [ "$b" = "$boot" ] || continue
    grep -q -E "^(PASS|FAIL|SKIP) $boot: $name(:|$)" "$results" ||
      echo "FAIL $boot: $name: did not report (console log: $log)" >>"$results"
  done < <(grep -v -E '^(#|$)' "$HERE/expected-checks.txt")
  while read -r name; do
    grep -q -E "^$boot +$name$" "$HERE/expected-checks.txt" ||
      echo "FAIL $boot: $name: reported but not in expected-checks.txt" >>"$results"
  done < <(sed -n -E "s/^(PASS|FAIL|SKIP) $boot: ([a-z0-9_]+).*/\2/p" "$results" | sort -u)
  grep -E '^(FAIL|SKIP) ' "$results" || true
}

# The strict boot N times (see --soak).
soak_main() {
  require_guest
  local kver vmlinuz
  kver=$(kernel_release)
  vmlinuz=$(fetch_kernel "$kver") || skip "cannot fetch linux-image-$kver"
  local quillon=$BUILD_DIR/quillon pflash=$BUILD_DIR/fixtures/pflash
  [ -x "$quillon" ] || die "no quillon in $BUILD_DIR"
  [ -s "$pflash/flashlib.dll" ] || die "no flash library in $pflash"
  build_firmware "$pflash/flashlib.dll" strict
  local root=$WORK/root
  make_root "$root" "$quillon"
  build_driver "$root" "$quillon" "$kver"
  build_guest_programs "$root"
  make_structures "$WORK/smbios" "BAT-0001"
  smbios_options "$WORK/smbios"
  pack_initramfs "$root" strict
  TCG_THREAD=${KERNEL_TIER_SOAK_TCG:-$TCG_THREAD}
  local jobs=${KERNEL_TIER_SOAK_JOBS:-4} i
  rm -rf "$WORK"/[0-9]*
  for i in $(seq 1 "$SOAK_BOOTS"); do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
    soak_boot "$i" "$vmlinuz" &
  done
  wait
  local ok hung failed
  ok=$(cat "$WORK"/*/verdict | grep -c '^finished' || true)
  hung=$(cat "$WORK"/*/verdict | grep -c '^hung' || true)
  failed=$(cat "$WORK"/*/verdict | grep -c '^failed' || true)
  echo "$NAME: $SOAK_BOOTS strict boots: $ok finished, $hung hung, $failed failed in $((SECONDS - START)) s"
  [ "$ok" = "$SOAK_BOOTS" ]
}

soak_boot() {
  local i=$1 vmlinuz=$2 dir=$WORK/$1 rc=0 t0=$SECONDS verdict
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$WORK/strict.flash" "$dir/strict.run"
  run_qemu "$dir/console.log" "$vmlinuz" "$WORK/initramfs-strict.cpio.gz" -machine q35,smm=on -smp 4 \
    -drive "if=pflash,format=raw,file=$dir/strict.run" "${SMBIOS_OPTIONS[@]}" || rc=$?
  if [ "$rc" = 124 ]; then
    verdict=hung
  elif grep -q '^TIER-DONE$' "$dir/console.log" && ! grep -q -E '(FAIL|SKIP) [a-z0-9_]+' "$dir/console.log"; then
    verdict=finished
  else
    verdict=failed
  fi
  echo "$verdict" >"$dir/verdict"
  echo "$NAME: boot $i: $verdict in $((SECONDS - t0)) s"
  [ "$verdict" = finished ] && rm -f "$dir/strict.run" "$dir/console.log.raw"
  return 0
}

source "$HERE/power_cut.sh"

case $MODE in
  bench) bench_main ;;
  soak) soak_main ;;
  *) main ;;
esac
