# The test firmware's flash image, shared by the kernel and fleet tiers
# (sourced, not run).

# compose_flash FIRMWARE DLL OUT SIZE: a flash image of SIZE bytes: the BIOS
# library (carrying the updater's signature in its DOS stub) at the start,
# erased bytes, the firmware at the top, where the reset vector must be.
compose_flash() {
  local firmware=$1 dll=$2 out=$3 size=$4 fsize
  fsize=$(stat -c %s "$firmware")
  {
    cat "$dll"
    head -c $((size - fsize - $(stat -c %s "$dll"))) /dev/zero | tr '\0' '\377'
    cat "$firmware"
  } >"$out"
  printf '$ZOLTFIRM$' | dd of="$out" bs=1 seek=$((0x50)) conv=notrunc status=none
  [ "$(stat -c %s "$out")" = "$size" ]
}
