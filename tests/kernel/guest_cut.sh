# The guest's side of the power-cut boots (sourced by /init for the boots
# cut and aftercut; see power_cut.sh). tarnflash's state folder is the FAT
# disk, as a USB stick a technician keeps the copies on.
for m in $(cat /work/modules/order); do insmod "/work/modules/$m" 2>/dev/null; done
mkdir -p /var/lib/tarnflash
n=0
until [ -b /dev/vda ] || [ $n -ge 50 ]; do sleep 0.1; n=$((n + 1)); done
mount -t vfat /dev/vda /var/lib/tarnflash || echo "guest_cut: the FAT disk cannot be mounted"
cd /work
case $firmware in
cut)
    # Killed by the host half-way through this flash; its lines go to the
    # console through a pipe (so as stage lines, not a bar), where the host
    # watches for the block it cuts at.
    tarnflash -i image-c.bin -b /var/lib/tarnflash/before.bin 2>&1 | cat
    echo "guest_cut: the flash was not cut (status $?)"
    ;;
aftercut)
    tarnflash -i image-c.bin >tf.out 2>&1
    st=$?
    grep -v '^stage' tf.out | sed 's/^/tarnflash> /' | tail -n 8
    echo "tarnflash> (status $st)"
    echo "CUT-HASH $(sed -n 's/.*now holds .* (SHA-256 \([0-9a-f]*\))\.$/\1/p' tf.out | head -n 1)"
    check interrupted_update_reported "status $st" sh -c "[ $st = 40 ] &&
        grep -q 'An update of the flash part was interrupted' tf.out &&
        grep -q 'To write it back: tarnflash -r /var/lib/tarnflash/before.bin' tf.out &&
        ! grep -q '^stage Flash Erase' tf.out"
    tarnflash -r /var/lib/tarnflash/before.bin -l flashlib.dll >tf.out 2>&1
    st=$?
    grep -v '^stage' tf.out | sed 's/^/tarnflash> /' | tail -n 4
    echo "tarnflash> (status $st)"
    version=$(dmidecode --no-sysfs -s bios-version 2>/dev/null)
    echo "dmidecode> BIOS version: $version"
    check restore_from_saved_copy_after_cut "status $st, version $version" sh -c "[ $st = 0 ] &&
        grep -q 'The previous BIOS was written back and verified; the flash part holds it whole.' tf.out &&
        [ ! -e /var/lib/tarnflash/journal ] && case '$version' in *-tier-a) true ;; *) false ;; esac"
    ;;
esac
umount /var/lib/tarnflash 2>/dev/null
