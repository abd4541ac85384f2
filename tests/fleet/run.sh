#!/usr/bin/env bash
# The fleet tier: three Debian 12 machines under QEMU, each booting the
# kernel tier's test firmware (SeaBIOS with the SMM DMI handler, from a
# writable CFI flash part) with SMBIOS values of its own, reachable over SSH
# on a loopback port. The project's Debian packages are installed in each
# with apt-get, and ansible-playbook drives the three from this machine with
# the collection quillon.firmware unpacked from its package. Every claim is
# checked inside the guest (dmidecode --no-sysfs reads the live table through
# /dev/mem) or on this machine (the guest's flash file), never by the
# module's report alone.
#
# Guests: fleet1 and fleet2 alike but for their serial numbers; fleet3's
# baseboard asset tag names no string, so its firmware refuses a write to it.
# The disk is one read-only base image (tests/fleet/image.sh, cached in the
# build folder) and a copy-on-write overlay per guest.
#
#   tests/fleet/run.sh BUILD_DIR   (BUILD_DIR holds the release build; the
#                                   packages come from PACKAGE_DIR, default
#                                   build/deb, built by tools/package.sh
#                                   when they are missing)
# Prints PASS/FAIL per check; a listed check that did not report fails.
# Exit status: 0 passed, 1 failed, 77 skipped (what is missing is printed).
set -euo pipefail

[ $# = 1 ] || { echo "usage: tests/fleet/run.sh BUILD_DIR" >&2; exit 2; }
BUILD_DIR=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE_DIR=$(cd "$HERE/../.." && pwd)
FLEET=$BUILD_DIR/fleet
WORK=$FLEET/run
DEBS=${PACKAGE_DIR:-$SOURCE_DIR/build/deb}
CHECKS=(fleet_packages_installed fleet_facts_match_dmidecode fleet_check_mode_writes_nothing
  fleet_apply_then_unchanged fleet_failing_host_isolated fleet_firmware_rollout_and_reboot)
PACKAGES=(qemu-system-x86 qemu-utils mmdebstrap openssh-client e2fsprogs ansible-core dpkg-dev make patch python3
  debhelper lintian bash-completion)
GUESTS=(fleet1 fleet2 fleet3)
FLASH_SIZE=$((1024 * 1024))
START=$SECONDS

skip() { echo "fleet tier: SKIPPED: $*"; exit 77; }
say() { echo "fleet tier: $*"; }
pass() { echo "PASS $1" | tee -a "$WORK/results.txt"; }
fail() { echo "FAIL $1: $2" | tee -a "$WORK/results.txt"; }

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
ensure_packages() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do installed "$p" || missing+=("$p"); done
  ((${#missing[@]})) || return 0
  [ "$(id -u)" = 0 ] || return 1
  apt-get update -qq >/dev/null 2>&1 || return 1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1
}

# The run's end: every listed check must have reported; the guests stop.
finish() {
  local name passed failed
  for name in "${CHECKS[@]}"; do
    grep -q -E "^(PASS|FAIL) $name(:|$)" "$WORK/results.txt" || fail "$name" "did not report (logs in $WORK)"
  done
  stop_guests
  passed=$(grep -c '^PASS ' "$WORK/results.txt" || true)
  failed=$(grep -c '^FAIL ' "$WORK/results.txt" || true)
  say "$passed passed, $failed failed in $((SECONDS - START)) s ($ACCEL)"
  [ "$failed" = 0 ] && [ "$passed" = "${#CHECKS[@]}" ]
}

# --- Guests --------------------------------------------------------------

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

declare -A PORT PID
ACCEL=tcg
ACCEL_OPTIONS=(-accel tcg)
# KVM where this machine offers it with SMM (a nested KVM may not: QEMU
# then stops at start), else TCG; never required.
kvm_with_smm() {
  [ -r /dev/kvm ] && [ -w /dev/kvm ] || return 1
  local rc=0
  timeout 5 qemu-system-x86_64 -machine q35,smm=on -accel kvm -nodefaults -display none -monitor none -S \
    </dev/null >/dev/null 2>&1 || rc=$?
  [ "$rc" = 124 ]
}

smbios_of() {
  local n=${1#fleet}
  local board="type=2,manufacturer=Board Maker,product=Board F,version=BV-1,serial=BSN-000$n,location=Slot 1"
  [ "$1" = fleet3 ] || board+=",asset=BAT-000$n"
  printf '%s\n' \
    "type=1,manufacturer=Fleet Maker,product=Fleet Guest,version=FG-1,serial=FLEET-SN-000$n,sku=FG-SKU-1,family=Fleet Family" \
    "$board" \
    "type=3,manufacturer=Case Maker,version=CV-1,serial=CSN-000$n,asset=CAT-000$n,sku=CSKU-1" \
    "type=4,sock_pfx=CPU,manufacturer=Chip Maker,version=PV-1,serial=PSN-000$n,asset=PAT-000$n,part=PPN-000$n" \
    "type=11,value=OEM string one,value=OEM string two"
}

start_guest() {
  local g=$1 opts=() line
  while IFS= read -r line; do opts+=(-smbios "$line"); done < <(smbios_of "$g")
  PORT[$g]=$(free_port)
  qemu-img create -q -f qcow2 -b "$FLEET/image/base.img" -F raw "$WORK/$g.qcow2"
  cp "$WORK/fleet-a.flash" "$WORK/$g.flash"
  qemu-system-x86_64 -machine q35,smm=on "${ACCEL_OPTIONS[@]}" -m 768M -smp 1 -display none -monitor none \
    -serial "file:$WORK/$g.console" -drive "if=pflash,format=raw,file=$WORK/$g.flash" \
    -drive "file=$WORK/$g.qcow2,if=virtio,format=qcow2" \
    -kernel "$FLEET/image/vmlinuz" -initrd "$FLEET/image/initrd.img" \
    -append "root=/dev/vda rw console=ttyS0 systemd.hostname=$g" \
    -nic "user,model=virtio-net-pci,restrict=on,hostfwd=tcp:127.0.0.1:${PORT[$g]}-:22" \
    "${opts[@]}" </dev/null >"$WORK/$g.qemu.log" 2>&1 &
  PID[$g]=$!
}

stop_guests() {
  local g
  for g in "${!PID[@]}"; do kill "${PID[$g]}" 2>/dev/null || true; done
  for g in "${!PID[@]}"; do wait "${PID[$g]}" 2>/dev/null || true; done
  PID=()
}
trap stop_guests EXIT

SSH_OPTS=()
# on GUEST COMMAND: runs COMMAND in the guest as root, over SSH.
on() {
  local g=$1
  shift
  ssh "${SSH_OPTS[@]}" -p "${PORT[$g]}" root@127.0.0.1 "$@"
}

wait_for_ssh() {
  local g=$1 deadline=$((SECONDS + ${FLEET_BOOT_TIMEOUT:-420}))
  while ((SECONDS < deadline)); do
    kill -0 "${PID[$g]}" 2>/dev/null || return 1
    on "$g" true 2>/dev/null && return 0
    sleep 3
  done
  return 1
}

# --- Independent readers in the guest --------------------------------------

# dmidecode's string keywords with their values (KEY TAB VALUE), read from
# the live table through /dev/mem.
dmi_strings() {
  on "$1" 'for k in $(dmidecode -s 2>&1 | sed -n "s/^  *\([a-z-]*\)$/\1/p"); do
    case $k in *uuid) continue ;; esac
    printf "%s\t%s\n" "$k" "$(dmidecode --no-sysfs -s "$k" 2>/dev/null | head -n 1)"; done'
}
# The whole live table, decoded (compared between steps).
dmi_all() { on "$1" 'dmidecode --no-sysfs -u 2>/dev/null | grep -v "^# SMBIOS"'; }
dmi_value() { on "$1" "dmidecode --no-sysfs -s $2 2>/dev/null | head -n 1"; }
boot_id() { on "$1" cat /proc/sys/kernel/random/boot_id; }

# --- Ansible ----------------------------------------------------------------

# play NAME PLAYBOOK [ARGS...]: output in $WORK/NAME.log, status in $rc.
play() {
  local name=$1
  shift
  rc=0
  ansible-playbook -i "$WORK/inventory.ini" "$@" >"$WORK/$name.log" 2>&1 || rc=$?
  sed 's/^/  | /' "$WORK/$name.log" | grep -E '^\s*\|\s*(TASK|PLAY|changed|ok|fatal|failed|fleet[0-9]|[-+]\[)' | head -n 60 || true
}
# recap LOG HOST: "ok=N changed=N failed=N" of the host's recap line.
recap() {
  sed -n "s/^$2 *: ok=\([0-9]*\) *changed=\([0-9]*\) .*failed=\([0-9]*\).*/ok=\1 changed=\2 failed=\3/p" "$1" | tail -n 1
}

write_playbooks() {
  local p=$WORK/play
  mkdir -p "$p"
  cat >"$p/setup.yml" <<YML
- hosts: fleet
  gather_facts: false
  tasks:
    - name: the packages and the files of the rollout
      ansible.builtin.copy:
        src: "$WORK/files/"
        dest: /root/fleet/
        mode: "0600"
    - name: install the packages with apt
      ansible.builtin.command: apt-get install -y ./quillon.deb ./tarnflash.deb
      args:
        chdir: /root/fleet
      environment:
        DEBIAN_FRONTEND: noninteractive
YML
  cat >"$p/facts.yml" <<YML
- hosts: fleet
  gather_facts: false
  tasks:
    - quillon.firmware.quillon_info:
    - name: the identity as the module read it, to compare with dmidecode
      ansible.builtin.copy:
        content: "{{ quillon_identity | to_nice_json }}"
        dest: "$WORK/facts-{{ inventory_hostname }}-{{ facts_tag }}.json"
        mode: "0644"
      delegate_to: localhost
YML
  cat >"$p/apply.yml" <<YML
- hosts: fleet
  gather_facts: false
  tasks:
    - name: the line's DMI identity
      quillon.firmware.quillon:
        config: /root/fleet/line.dms
      register: applied
    - name: the module's report agrees with the replay's summary
      ansible.builtin.assert:
        that:
          - ansible_check_mode or applied.changed == (applied.replay.changed > 0)
YML
  cat >"$p/asset.yml" <<YML
- hosts: fleet
  gather_facts: false
  tasks:
    - name: the depot's asset tag
      quillon.firmware.quillon:
        config: /root/fleet/asset.dms
    - name: the hosts that took it go on
      ansible.builtin.command: "true"
      changed_when: false
YML
  cat >"$p/rollout.yml" <<YML
- hosts: fleet
  gather_facts: false
  tasks:
    - name: flash the new BIOS, the old one kept on the disk
      quillon.firmware.tarnflash:
        image: /root/fleet/image-b.bin
        library: /root/fleet/flashlib.dll
        backup: /var/backups/bios-before.bin
      register: flash
    - name: restart into it
      ansible.builtin.reboot:
        reboot_timeout: 600
      when: flash.reboot_required
    - quillon.firmware.quillon_info:
    - name: the new BIOS runs
      ansible.builtin.assert:
        that:
          - quillon_identity['bios-version'] is search('-tier-fleet-b')
YML
}

# --- Checks -----------------------------------------------------------------

check_packages() {
  local g bad=0 version
  version=$(cd "$SOURCE_DIR" && dpkg-parsechangelog -S Version)
  play setup "$WORK/play/setup.yml"
  [ "$rc" = 0 ] || { fail fleet_packages_installed "the setup play ended with status $rc ($WORK/setup.log)"; return 1; }
  for g in "${GUESTS[@]}"; do
    local status verify tf
    status=$(on "$g" "dpkg-query -W -f='\${Package} \${Status} \${Version}\n' quillon tarnflash")
    verify=$(on "$g" "dpkg --verify quillon tarnflash; ls /usr/share/man/man8/quillon.8.gz /usr/sbin/quillon /usr/bin/mkboard /usr/sbin/tarnflash >/dev/null")
    # tarnflash, a static i386 program, runs natively in the guest.
    tf=$(on "$g" "tarnflash -v")
    echo "  $g: $(echo "$status" | tr '\n' ';') $tf"
    [ "$status" = "quillon install ok installed $version"$'\n'"tarnflash install ok installed $version" ] &&
      [ -z "$verify" ] && [ "$tf" = "[VORA Linux BIOS Updater] : version 1.01" ] || {
      echo "  $g: status '$status', dpkg --verify '$verify', tarnflash -v '$tf'"
      bad=1
    }
  done
  [ "$bad" = 0 ] && pass fleet_packages_installed || fail fleet_packages_installed "dpkg in a guest disagrees"
}

# compare_facts TAG: each guest's facts from the module against dmidecode in it.
compare_facts() {
  local tag=$1 g bad=0 compared=0 key value want
  for g in "${GUESTS[@]}"; do
    dmi_strings "$g" >"$WORK/dmi-$g-$tag.txt"
    [ -s "$WORK/facts-$g-$tag.json" ] || { echo "  $g: no facts"; bad=1; continue; }
    while IFS=$'\t' read -r key value; do
      want=$(sed -n "s/^$key\t//p" "$WORK/dmi-$g-$tag.txt")
      if ! grep -q "^$key"$'\t' "$WORK/dmi-$g-$tag.txt"; then
        echo "  $g: dmidecode has no keyword $key"
        bad=1
      elif [ "$value" != "$want" ]; then
        echo "  $g: $key: facts '$value', dmidecode '$want'"
        bad=1
      fi
      compared=$((compared + 1))
    done < <(python3 -c 'import json, sys
for k, v in json.load(open(sys.argv[1])).items(): print("%s\t%s" % (k, "Not Specified" if v is None else v))' \
      "$WORK/facts-$g-$tag.json")
  done
  echo "  compared $compared values with dmidecode (e.g. fleet1 $(grep -E '^(bios-version|system-serial-number)'$'\t' "$WORK/dmi-fleet1-$tag.txt" | tr '\t\n' '= '))"
  ((bad == 0 && compared >= 3 * 18))
}

check_facts() {
  play facts "$WORK/play/facts.yml" -e facts_tag=a
  [ "$rc" = 0 ] || { fail fleet_facts_match_dmidecode "the facts play ended with status $rc"; return; }
  if compare_facts a && grep -q '^bios-version'$'\t''.*-tier-fleet-a$' "$WORK/dmi-fleet1-a.txt"; then
    pass fleet_facts_match_dmidecode
  else
    fail fleet_facts_match_dmidecode "facts and dmidecode differ"
  fi
}

check_check_mode() {
  local g bad=0
  for g in "${GUESTS[@]}"; do dmi_all "$g" >"$WORK/$g.before-check"; done
  play check "$WORK/play/apply.yml" --check --diff
  [ "$rc" = 0 ] || bad=1
  for g in "${GUESTS[@]}"; do
    [ "$(recap "$WORK/check.log" "$g")" = "ok=2 changed=1 failed=0" ] || { echo "  $g: $(recap "$WORK/check.log" "$g")"; bad=1; }
    dmi_all "$g" | cmp -s - "$WORK/$g.before-check" || { echo "  $g: dmidecode changed in check mode"; bad=1; }
  done
  grep -q '^+\[System\] Manufacturer = Example Computers' "$WORK/check.log" || { echo "  no diff shown"; bad=1; }
  [ "$bad" = 0 ] && pass fleet_check_mode_writes_nothing || fail fleet_check_mode_writes_nothing "status $rc ($WORK/check.log)"
}

check_apply() {
  local g bad=0
  play apply "$WORK/play/apply.yml"
  [ "$rc" = 0 ] || bad=1
  for g in "${GUESTS[@]}"; do
    [ "$(recap "$WORK/apply.log" "$g")" = "ok=2 changed=1 failed=0" ] || { echo "  $g: $(recap "$WORK/apply.log" "$g")"; bad=1; }
    local m f o
    m=$(dmi_value "$g" system-manufacturer) f=$(dmi_value "$g" system-family)
    o=$(on "$g" "dmidecode --no-sysfs -t 11 2>/dev/null | sed -n 's/^[[:space:]]*String 1: //p'")
    echo "  $g: dmidecode after the run: manufacturer '$m', family '$f', OEM string 1 '$o'"
    [ "$m" = "Example Computers" ] && [ "$f" = "EC Line" ] && [ "$o" = "Fleet line 3" ] || bad=1
    dmi_all "$g" >"$WORK/$g.after-apply"
  done
  play again "$WORK/play/apply.yml"
  [ "$rc" = 0 ] || bad=1
  for g in "${GUESTS[@]}"; do
    [ "$(recap "$WORK/again.log" "$g")" = "ok=2 changed=0 failed=0" ] || { echo "  $g (again): $(recap "$WORK/again.log" "$g")"; bad=1; }
    dmi_all "$g" | cmp -s - "$WORK/$g.after-apply" || { echo "  $g: the second run changed the table"; bad=1; }
  done
  [ "$bad" = 0 ] && pass fleet_apply_then_unchanged || fail fleet_apply_then_unchanged "see $WORK/apply.log, $WORK/again.log"
}

check_failing_host() {
  local g bad=0
  dmi_all fleet3 >"$WORK/fleet3.before-asset"
  play asset "$WORK/play/asset.yml"
  # 2: a host failed; the others went on to the next task.
  [ "$rc" = 2 ] || { echo "  status $rc, expected 2"; bad=1; }
  for g in fleet1 fleet2; do
    [ "$(recap "$WORK/asset.log" "$g")" = "ok=2 changed=1 failed=0" ] || { echo "  $g: $(recap "$WORK/asset.log" "$g")"; bad=1; }
    [ "$(dmi_value "$g" baseboard-asset-tag)" = "DEPOT-0042" ] || { echo "  $g: asset tag '$(dmi_value "$g" baseboard-asset-tag)'"; bad=1; }
  done
  [ "$(recap "$WORK/asset.log" fleet3)" = "ok=0 changed=0 failed=1" ] || { echo "  fleet3: $(recap "$WORK/asset.log" fleet3)"; bad=1; }
  # The firmware refuses the field, which /CHECK cannot foresee: the replay's
  # failure names the key, with quillon's status.
  grep -E '^fatal: \[fleet3\]' "$WORK/asset.log" | grep -q '"failed_keys": \["\[BaseBoard\] AssetTag"\]' &&
    grep -E '^fatal: \[fleet3\]' "$WORK/asset.log" |
    grep -q '"msg": "quillon replay failed (status 214)[^"]*\[BaseBoard\] AssetTag' ||
    { echo "  the failure does not name the key"; bad=1; }
  grep -E '^fatal: \[fleet3\]' "$WORK/asset.log" | grep -o '"msg": "[^"]*"' | sed 's/^/  fleet3: /'
  dmi_all fleet3 | cmp -s - "$WORK/fleet3.before-asset" || { echo "  fleet3's table changed"; bad=1; }
  [ "$bad" = 0 ] && pass fleet_failing_host_isolated || fail fleet_failing_host_isolated "see $WORK/asset.log"
}

check_rollout() {
  local g bad=0
  declare -A boot old_sum
  # What each part holds before the rollout, read on this machine: image A,
  # and whatever the firmware itself keeps in its part.
  for g in "${GUESTS[@]}"; do
    boot[$g]=$(boot_id "$g")
    old_sum[$g]=$(sha256sum <"$WORK/$g.flash")
  done
  play rollout "$WORK/play/rollout.yml"
  [ "$rc" = 0 ] || bad=1
  for g in "${GUESTS[@]}"; do
    local id version saved
    [ "$(recap "$WORK/rollout.log" "$g")" = "ok=4 changed=2 failed=0" ] || { echo "  $g: $(recap "$WORK/rollout.log" "$g")"; bad=1; }
    id=$(boot_id "$g") version=$(dmi_value "$g" bios-version)
    saved=$(on "$g" "sha256sum </var/backups/bios-before.bin")
    echo "  $g: dmidecode BIOS version '$version' after the reboot"
    [ "$id" != "${boot[$g]}" ] || { echo "  $g: did not reboot"; bad=1; }
    [[ "$version" == *-tier-fleet-b ]] || bad=1
    # The host's flash file holds image B; the saved copy on the guest's disk
    # what the file held before.
    cmp -s "$WORK/$g.flash" "$WORK/fleet-b.flash" || { echo "  $g: the flash file does not hold image B"; bad=1; }
    [ "$saved" = "${old_sum[$g]}" ] || { echo "  $g: the saved copy is not the part as it was"; bad=1; }
    boot[$g]=$id
  done
  play rollout-again "$WORK/play/rollout.yml"
  [ "$rc" = 0 ] || bad=1
  for g in "${GUESTS[@]}"; do
    [ "$(recap "$WORK/rollout-again.log" "$g")" = "ok=3 changed=0 failed=0" ] ||
      { echo "  $g (again): $(recap "$WORK/rollout-again.log" "$g")"; bad=1; }
    [ "$(boot_id "$g")" = "${boot[$g]}" ] || { echo "  $g: rebooted again"; bad=1; }
    cmp -s "$WORK/$g.flash" "$WORK/fleet-b.flash" || bad=1
  done
  [ "$bad" = 0 ] && pass fleet_firmware_rollout_and_reboot || fail fleet_firmware_rollout_and_reboot "see $WORK/rollout.log"
}

# --- Main -------------------------------------------------------------------

main() {
  ensure_packages || skip "cannot install ${PACKAGES[*]}"
  command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 missing"
  if kvm_with_smm; then
    ACCEL=kvm
    ACCEL_OPTIONS=(-accel kvm)
  fi
  rm -rf "$WORK" && mkdir -p "$WORK/files"
  : >"$WORK/results.txt"
  trap 'finish || exit 1' EXIT

  local version pflash=$BUILD_DIR/fixtures/pflash/flashlib.dll t0 rc=0
  version=$(cd "$SOURCE_DIR" && dpkg-parsechangelog -S Version)
  if [ ! -f "$DEBS/quillon_${version}_amd64.deb" ] || [ ! -f "$DEBS/tarnflash_${version}_amd64.deb" ] ||
    [ ! -f "$DEBS/quillon-ansible_${version}_all.deb" ]; then
    say "building the packages (tools/package.sh)"
    PACKAGE_DIR=$DEBS bash "$SOURCE_DIR/tools/package.sh" >"$WORK/package.log" 2>&1 ||
      { cat "$WORK/package.log"; fail fleet_packages_installed "the packages did not build"; exit 1; }
  fi
  [ -s "$pflash" ] || { fail fleet_firmware_rollout_and_reboot "no flash library in $BUILD_DIR/fixtures/pflash"; exit 1; }

  t0=$SECONDS
  bash "$HERE/image.sh" "$FLEET/image" || rc=$?
  [ "$rc" = 77 ] && { trap - EXIT; skip "the guest image cannot be made (Debian's archive out of reach; $FLEET/image/image.log)"; }
  [ "$rc" = 0 ] || { fail fleet_packages_installed "the guest image did not build ($FLEET/image/image.log)"; exit 1; }
  local fw=$BUILD_DIR/kernel-tier/firmware
  bash "$SOURCE_DIR/tests/kernel/seabios/build.sh" "$fw" fleet-a fleet-b || rc=$?
  [ "$rc" = 77 ] && { trap - EXIT; skip "the seabios source package cannot be had (see $fw/build.log)"; }
  [ "$rc" = 0 ] || { fail fleet_firmware_rollout_and_reboot "the test firmware did not build ($fw/build.log)"; exit 1; }
  source "$SOURCE_DIR/tests/kernel/firmware.bash"
  compose_flash "$fw/fleet-a.bin" "$pflash" "$WORK/fleet-a.flash" "$FLASH_SIZE"
  compose_flash "$fw/fleet-b.bin" "$pflash" "$WORK/fleet-b.flash" "$FLASH_SIZE"
  say "image and firmware ready in $((SECONDS - t0)) s"

  # What the guests get: the packages, the configurations, image B and the library.
  cp "$DEBS/quillon_${version}_amd64.deb" "$WORK/files/quillon.deb"
  cp "$DEBS/tarnflash_${version}_amd64.deb" "$WORK/files/tarnflash.deb"
  cp "$WORK/fleet-b.flash" "$WORK/files/image-b.bin"
  cp "$pflash" "$WORK/files/flashlib.dll"
  printf '[System]\nManufacturer = Example Computers\nFamily = EC Line\n\n[OemString]\nString = Fleet line 3\n' \
    >"$WORK/files/line.dms"
  printf '[BaseBoard]\nAssetTag = DEPOT-0042\n' >"$WORK/files/asset.dms"
  # The controller's collection, from its package.
  dpkg-deb -x "$DEBS/quillon-ansible_${version}_all.deb" "$WORK/controller"

  local key=$FLEET/image/id_ed25519
  SSH_OPTS=(-F /dev/null -i "$key" -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no
    -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o ConnectTimeout=10 -o ServerAliveInterval=10 -o ServerAliveCountMax=6)
  t0=$SECONDS
  local g
  for g in "${GUESTS[@]}"; do start_guest "$g"; done
  for g in "${GUESTS[@]}"; do
    wait_for_ssh "$g" || { fail fleet_packages_installed "$g did not answer over SSH ($WORK/$g.console)"; exit 1; }
  done
  say "three guests up in $((SECONDS - t0)) s (ports ${PORT[fleet1]} ${PORT[fleet2]} ${PORT[fleet3]}, $ACCEL)"

  {
    echo "[fleet]"
    for g in "${GUESTS[@]}"; do echo "$g ansible_host=127.0.0.1 ansible_port=${PORT[$g]}"; done
    echo "[fleet:vars]"
    echo "ansible_user=root"
    echo "ansible_ssh_private_key_file=$key"
    echo "ansible_python_interpreter=/usr/bin/python3"
  } >"$WORK/inventory.ini"
  mkdir -p "$WORK/ansible-home" "$WORK/cp"
  # A guest that resets leaves QEMU's user network holding the old TCP
  # connection open: without keepalives the reboot command's SSH session
  # (and the connection it shares) would wait for it forever.
  cat >"$WORK/ansible.cfg" <<CFG
[defaults]
host_key_checking = False
collections_path = $WORK/controller/usr/share/ansible/collections
retry_files_enabled = False
nocolor = True
forks = 5
[ssh_connection]
control_path_dir = $WORK/cp
ssh_args = -F /dev/null -o ControlMaster=auto -o ControlPersist=60s -o UserKnownHostsFile=/dev/null -o StrictHostKeyChecking=no -o IdentitiesOnly=yes -o ServerAliveInterval=10 -o ServerAliveCountMax=6
CFG
  export ANSIBLE_CONFIG=$WORK/ansible.cfg ANSIBLE_HOME=$WORK/ansible-home ANSIBLE_LOCAL_TEMP=$WORK/ansible-home/tmp
  write_playbooks

  local step
  for step in check_packages check_facts check_check_mode check_apply check_failing_host check_rollout; do
    t0=$SECONDS
    say "$step"
    "$step" || true
    say "$step took $((SECONDS - t0)) s"
  done
}

main
