# The power-cut boots of the kernel tier (sourced by run.sh; guest side in
# guest_cut.sh). A FAT disk (as a USB stick) holds tarnflash's state folder:
# the -b copy and the journal. The first boot flashes image C, which differs
# from image A in its firmware code and in its padding, and QEMU is killed
# half-way through the flash; the host then reads the flash file and the FAT
# disk itself. The second boot, on the same flash file and disk, runs
# tarnflash, which must report the interrupted update with the hash of what
# the part holds (the host compares it with the flash file), refuse to flash,
# and write the copy from the FAT disk back; the host's flash file and
# dmidecode then show image A again.

# The guest's disk and file system modules, in load order.
CUT_MODULES=(drivers/virtio/virtio_ring drivers/virtio/virtio drivers/virtio/virtio_pci_modern_dev
  drivers/virtio/virtio_pci_legacy_dev drivers/virtio/virtio_pci drivers/block/virtio_blk fs/fat/fat fs/fat/vfat
  fs/nls/nls_cp437 fs/nls/nls_iso8859-1 fs/nls/nls_ascii)

# The modules of KVER from its image package, cached in DEST.
cut_fetch_modules() {
  local kver=$1 dest=$2 deb=$TIER_DIR/deb-modules m
  local have=1
  for m in "${CUT_MODULES[@]}"; do [ -s "$dest/$(basename "$m").ko" ] || have=0; done
  [ "$have" = 1 ] && [ -s "$dest/order" ] && return 0
  rm -rf "$deb" && mkdir -p "$deb" "$dest"
  (cd "$deb" && apt-get download "linux-image-$kver" >/dev/null 2>&1) || return 1
  local paths=()
  for m in "${CUT_MODULES[@]}"; do paths+=("./lib/modules/$kver/kernel/$m.ko"); done
  dpkg-deb --fsys-tarfile "$deb"/linux-image-*.deb | tar -x -C "$deb" "${paths[@]}" || return 1
  : >"$dest/order.part"
  for m in "${CUT_MODULES[@]}"; do
    cp "$deb/lib/modules/$kver/kernel/$m.ko" "$dest/" || return 1
    basename "$m.ko" >>"$dest/order.part"
  done
  mv "$dest/order.part" "$dest/order"
  rm -rf "$deb"
}

# Image C: image B (other firmware code) with its padding, erased in A and
# B, filled with a pattern, so a cut shows which blocks were rewritten.
cut_make_image_c() {
  python3 - "$WORK/driver-a.flash" "$WORK/driver-b.flash" "$WORK/cut-c.flash" <<'EOF'
import sys
a, b = open(sys.argv[1], "rb").read(), bytearray(open(sys.argv[2], "rb").read())
for i in range(0x8000, len(b) - 0x40000):
    if a[i] == 0xFF and b[i] == 0xFF:
        b[i] = (i * 7 + 3) & 0x7F
open(sys.argv[3], "wb").write(b)
EOF
}

# One letter per 4 KiB block of FILE: A (image A), C (image C), E (erased), ?.
cut_block_map() {
  python3 - "$1" "$WORK/driver-a.flash" "$WORK/cut-c.flash" <<'EOF'
import sys
part, a, c = (open(p, "rb").read() for p in sys.argv[1:4])
out = ""
for i in range(0, len(part), 0x1000):
    blk = part[i:i + 0x1000]
    out += "A" if blk == a[i:i + 0x1000] else "C" if blk == c[i:i + 0x1000] else "E" if blk == b"\xff" * len(blk) else "?"
print(out)
EOF
}

# The first boot, killed when the console shows the write of block 50h.
cut_boot_killed() {
  local vmlinuz=$1
  shift
  local log=$WORK/console-cut.log qpid i
  pack_initramfs "$WORK/root" cut
  : >"$log"
  qemu-system-x86_64 -accel tcg -m 512M -nographic -no-reboot -nic none "$@" \
    -kernel "$vmlinuz" -initrd "$WORK/initramfs-cut.cpio.gz" \
    -append "console=ttyS0 panic=-1 loglevel=4" </dev/null >"$log" 2>&1 &
  qpid=$!
  for ((i = 0; i < 1200; ++i)); do
    grep -q "stage Flash Write, block_addr fff50000" "$log" && break
    kill -0 "$qpid" 2>/dev/null || break
    sleep 0.25
  done
  kill -KILL "$qpid" 2>/dev/null || true
  wait "$qpid" 2>/dev/null || true
}

power_cut_boots() {
  local vmlinuz=$1 kver=$2 root=$WORK/root results=$WORK/results-cuthost.txt
  command -v mkfs.vfat >/dev/null && command -v mcopy >/dev/null || die "mkfs.vfat or mcopy missing (dosfstools, mtools)"
  cut_fetch_modules "$kver" "$TIER_DIR/modules-$kver" || skip "cannot fetch the modules of linux-image-$kver"
  mkdir -p "$root/work/modules"
  cp "$TIER_DIR/modules-$kver"/* "$root/work/modules/"
  install -m 755 "$HERE/guest_cut.sh" "$root/work/guest_cut.sh"
  cut_make_image_c || die "cannot make image C"
  cp "$WORK/cut-c.flash" "$root/work/image-c.bin"
  rm -f "$WORK/fat.img" && truncate -s 32M "$WORK/fat.img" && mkfs.vfat -n TARNFLASH "$WORK/fat.img" >/dev/null ||
    die "cannot make the FAT disk"
  cp "$WORK/driver-a.flash" "$WORK/cut.run"
  local machine=(-machine q35,smm=on -drive "if=pflash,format=raw,file=$WORK/cut.run"
    -drive "if=virtio,format=raw,file=$WORK/fat.img")
  smbios_options "$WORK/smbios"
  cut_boot_killed "$vmlinuz" "${machine[@]}" "${SMBIOS_OPTIONS[@]}"

  # The host's own reading of the flash file and of the FAT disk.
  local map cut_hash
  map=$(cut_block_map "$WORK/cut.run")
  cut_hash=$(sha256sum "$WORK/cut.run" | cut -d' ' -f1)
  echo "$NAME: after the cut the flash file holds (4 KiB blocks, A/C/E): $map"
  : >"$results"
  rm -f "$WORK/cut-before.bin" "$WORK/cut-journal"
  mcopy -n -i "$WORK/fat.img" ::/before.bin "$WORK/cut-before.bin" 2>/dev/null || true
  mcopy -n -i "$WORK/fat.img" ::/journal "$WORK/cut-journal" 2>/dev/null || true
  if [[ $map =~ ^A*C+[E?]*A+$ ]] && cmp -s "$WORK/cut-before.bin" "$WORK/driver-a.flash" &&
    grep -q "^old_sha256=$(sha256sum "$WORK/driver-a.flash" | cut -d' ' -f1)$" "$WORK/cut-journal"; then
    echo "PASS cuthost: backup_survives_power_cut_on_fat" >>"$results"
  else
    echo "FAIL cuthost: backup_survives_power_cut_on_fat: map $map, before.bin $(stat -c %s "$WORK/cut-before.bin" 2>/dev/null || echo missing) bytes, journal $(head -c 200 "$WORK/cut-journal" 2>/dev/null | tr '\n' ' ')" >>"$results"
  fi

  boot_guest aftercut "$vmlinuz" "${machine[@]}" "${SMBIOS_OPTIONS[@]}"
  local reported
  reported=$(sed -n 's/^CUT-HASH \([0-9a-f]*\)$/\1/p' "$WORK/console-aftercut.log" | head -n 1)
  if [ -n "$reported" ] && [ "$reported" = "$cut_hash" ] && [[ $map == *[CE]*A* ]] &&
    grep -q "now holds neither the previous nor the new BIOS" "$WORK/console-aftercut.log"; then
    echo "PASS cuthost: verdict_from_own_read_of_flash" >>"$results"
  else
    echo "FAIL cuthost: verdict_from_own_read_of_flash: tarnflash read $reported, the flash file holds $cut_hash" >>"$results"
  fi
  if cmp -s "$WORK/cut.run" "$WORK/driver-a.flash"; then
    echo "PASS cuthost: restore_from_saved_copy_after_cut" >>"$results"
  else
    echo "FAIL cuthost: restore_from_saved_copy_after_cut: the flash file is not image A after the write-back ($(cut_block_map "$WORK/cut.run"))" >>"$results"
  fi
  verify_expected cuthost "$results" "(no console)"
}
