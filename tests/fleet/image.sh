#!/usr/bin/env bash
# Builds the fleet's guest disk once: a Debian 12 system from mmdebstrap
# (through apt's own sources), root reachable over SSH with the tier's key,
# DHCP through systemd-networkd, then an ext4 image made without loop
# devices. Cached in OUT, keyed by this script's hash.
#
#   image.sh OUT      leaves OUT/base.img, OUT/vmlinuz, OUT/initrd.img, OUT/id_ed25519
# Exit status 77: the archive cannot be reached (the tier is skipped).
set -euo pipefail
[ $# = 1 ] || { echo "usage: image.sh OUT" >&2; exit 2; }
OUT=$(mkdir -p "$1" && cd "$1" && pwd)
KEY=$(sha256sum "$0" | cut -c1-16)
[ -s "$OUT/base.img" ] && [ "$(cat "$OUT/key" 2>/dev/null)" = "$KEY" ] && exit 0
rm -rf "$OUT/root" "$OUT/base.img" "$OUT/key"
LOG=$OUT/image.log
: >"$LOG"
[ -f "$OUT/id_ed25519" ] || ssh-keygen -q -t ed25519 -N '' -C fleet -f "$OUT/id_ed25519"

# Drivers a QEMU guest never loads stay out of the image (most of the
# kernel's size); documentation too, while the image is made (the packages
# installed later in the guest are installed whole).
excludes=()
for d in gpu media net/wireless net/ethernet infiniband staging bluetooth iio isdn scsi/lpfc scsi/qla2xxx; do
  excludes+=(--dpkgopt="path-exclude=/usr/lib/modules/*/kernel/drivers/$d/*")
done
excludes+=(--dpkgopt='path-exclude=/usr/lib/modules/*/kernel/sound/*'
  --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-include=/usr/share/doc/*/copyright'
  --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/locale/*'
  --dpkgopt='path-exclude=/usr/lib/firmware/*')
sources=/etc/apt/sources.list.d/debian.sources
[ -r "$sources" ] || { echo "image.sh: no $sources" >&2; exit 77; }
pub=$(cat "$OUT/id_ed25519.pub")
if ! mmdebstrap --variant=apt --mode=root \
  --include=systemd-sysv,dbus,openssh-server,python3,linux-image-amd64,dmidecode,udev,initramfs-tools \
  "${excludes[@]}" \
  --customize-hook='echo fleet >"$1/etc/hostname"' \
  --customize-hook='printf "/dev/vda / ext4 rw,errors=remount-ro 0 1\n" >"$1/etc/fstab"' \
  --customize-hook='printf "[Match]\nName=en*\n\n[Network]\nDHCP=yes\n" >"$1/etc/systemd/network/50-dhcp.network"' \
  --customize-hook='chroot "$1" systemctl enable systemd-networkd ssh >/dev/null 2>&1' \
  --customize-hook='chroot "$1" systemctl mask apt-daily.timer apt-daily-upgrade.timer e2scrub_all.timer fstrim.timer systemd-networkd-wait-online.service >/dev/null 2>&1' \
  --customize-hook='rm -f "$1"/etc/dpkg/dpkg.cfg.d/99mmdebstrap' \
  --customize-hook="mkdir -p -m 700 \"\$1/root/.ssh\" && echo '$pub' >\"\$1/root/.ssh/authorized_keys\"" \
  bookworm "$OUT/root" "$sources" >>"$LOG" 2>&1; then
  tail -n 20 "$LOG" >&2
  grep -q -E 'Temporary failure|Could not resolve|Failed to fetch|Unable to connect' "$LOG" && exit 77
  echo "image.sh: mmdebstrap failed ($LOG)" >&2
  exit 1
fi
cp "$OUT"/root/boot/vmlinuz-* "$OUT/vmlinuz"
cp "$OUT"/root/boot/initrd.img-* "$OUT/initrd.img"
mke2fs -q -t ext4 -d "$OUT/root" -L fleet "$OUT/base.img.part" 3G >>"$LOG" 2>&1
mv "$OUT/base.img.part" "$OUT/base.img"
rm -rf "$OUT/root"
echo "$KEY" >"$OUT/key"
