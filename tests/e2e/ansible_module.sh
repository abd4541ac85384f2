#!/usr/bin/env bash
# The Ansible collection quillon.firmware (contrib/ansible) with Debian's
# ansible-core against localhost, on an inventory of three "machines", each
# an emulated board: the first run changes each board, the second changes
# nothing, check mode writes nothing, a firmware refusal fails with quillon's
# status and message and names the key, and the facts of quillon_info agree
# with dmidecode reading the board's table.
set -euo pipefail
source "$(dirname "$0")/skip.bash"

command -v ansible-playbook >/dev/null || skip "ansible-core is not installed"

work=$(mktemp -d "$BUILD_DIR/ansible_module.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL [$label]: $*"
    failures=$((failures + 1))
}
export ANSIBLE_HOME="$work/ansible-home" ANSIBLE_LOCAL_TEMP="$work/ansible-tmp" ANSIBLE_COLLECTIONS_PATH="$SOURCE_DIR/contrib/ansible"
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_CONFIG="$work/ansible.cfg" ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3

printf "[defaults]\n" >"$work/ansible.cfg"
for m in m1 m2 m3 faulty; do "$MKBOARD" --sample "$work/$m" >/dev/null; done
# The firmware of "faulty" refuses the system manufacturer (Set Structure answers 8Dh, read-only).
"$MKBOARD" --sample "$work/faulty" --set "fault=52h handle=0001 offset=4 status=8Dh" >/dev/null
cat >"$work/inventory.ini" <<INI
[line]
m1 board=$work/m1
m2 board=$work/m2
m3 board=$work/m3
[broken]
faulty board=$work/faulty
[all:vars]
ansible_connection=local
INI
printf '[System]\nManufacturer = Example Computers\nFamily = EC Line\n\n[OemString]\nString = OEM string one\nString = Line 3\n' \
    >"$work/line.dms"
cat >"$work/site.yml" <<YML
- hosts: line
  gather_facts: false
  tasks:
    - name: the line's DMI identity
      quillon.firmware.quillon:
        config: $work/line.dms
        board: "{{ board }}"
        executable: $QUILLON
      register: applied
    - name: what the module says it did agrees with what it reports
      assert:
        that:
          - applied.changed == (applied.differing > 0)
          - applied.differing + applied.unchanged == 4
YML
cat >"$work/facts.yml" <<YML
- hosts: m1
  gather_facts: false
  tasks:
    - quillon.firmware.quillon_info:
        board: "{{ board }}"
        executable: $QUILLON
    - copy:
        content: "{{ quillon_identity | to_nice_json }}"
        dest: $work/identity.json
    - assert:
        that:
          - quillon_dmi.version == 2
          - quillon_dmi.structures | selectattr('type', 'equalto', 1) | map(attribute='strings') | first | first == 'Example Computers'
YML
cat >"$work/broken.yml" <<YML
- hosts: broken
  gather_facts: false
  tasks:
    - quillon.firmware.quillon:
        config: $work/line.dms
        board: "{{ board }}"
        executable: $QUILLON
YML

# play NAME PLAYBOOK [ARGS...]: runs it; output in $work/NAME.log, status in $rc.
play() {
    local name=$1
    shift
    rc=0
    ansible-playbook -i "$work/inventory.ini" "$@" >"$work/$name.log" 2>&1 || rc=$?
}
# recap HOST: "ok=N changed=N failed=N" of the last play's recap line for the host.
recap() {
    sed -n "s/^$1 *: ok=\([0-9]*\) *changed=\([0-9]*\) .*failed=\([0-9]*\).*/ok=\1 changed=\2 failed=\3/p" "$2" | tail -n 1
}
manufacturer() { dmidecode --from-dump "$work/$1/smbios.bin" -s system-manufacturer 2>/dev/null; }

label="check mode"
for m in m1 m2 m3; do cp "$work/$m/smbios.bin" "$work/$m.before"; done
play check "$work/site.yml" --check --diff
[ "$rc" = 0 ] || fail "status $rc: $(tail -n 20 "$work/check.log")"
for m in m1 m2 m3; do
    [ "$(recap $m "$work/check.log")" = "ok=2 changed=1 failed=0" ] || fail "$m: $(recap $m "$work/check.log")"
    cmp -s "$work/$m/smbios.bin" "$work/$m.before" || fail "$m: check mode changed the board"
done
grep -q '^+\[System\] Manufacturer = Example Computers' "$work/check.log" || fail "no diff shown"

label="first run"
play first "$work/site.yml"
[ "$rc" = 0 ] || fail "status $rc: $(tail -n 20 "$work/first.log")"
for m in m1 m2 m3; do
    [ "$(recap $m "$work/first.log")" = "ok=2 changed=1 failed=0" ] || fail "$m: $(recap $m "$work/first.log")"
    [ "$(manufacturer $m)" = "Example Computers" ] || fail "$m: manufacturer is '$(manufacturer $m)'"
done

label="second run"
for m in m1 m2 m3; do cp "$work/$m/smbios.bin" "$work/$m.before"; done
play second "$work/site.yml"
[ "$rc" = 0 ] || fail "status $rc: $(tail -n 20 "$work/second.log")"
for m in m1 m2 m3; do
    [ "$(recap $m "$work/second.log")" = "ok=2 changed=0 failed=0" ] || fail "$m: $(recap $m "$work/second.log")"
    cmp -s "$work/$m/smbios.bin" "$work/$m.before" || fail "$m: the second run wrote to the board"
done

label="facts"
play facts "$work/facts.yml"
[ "$rc" = 0 ] && [ "$(recap m1 "$work/facts.log")" = "ok=3 changed=1 failed=0" ] ||
    fail "status $rc: $(tail -n 20 "$work/facts.log")"
# Every identity string as dmidecode reads it from the board's table.
compared=0
while IFS=$'\t' read -r keyword value; do
    # The first value of a keyword that has several (two baseboards): sed
    # reads them all, as head would not, so dmidecode never meets a closed
    # pipe, which pipefail would turn into a silent end of the script.
    if ! want=$(dmidecode --from-dump "$work/m1/smbios.bin" -s "$keyword" 2>/dev/null | sed -n 1p); then
        fail "$keyword: dmidecode cannot read it"
        continue
    fi
    [ "$value" = "$want" ] || fail "$keyword: facts '$value', dmidecode '$want'"
    compared=$((compared + 1))
done < <(python3 -c 'import json, sys
for k, v in json.load(open(sys.argv[1])).items(): print("%s\t%s" % (k, "Not Specified" if v is None else v))' "$work/identity.json")
[ "$compared" -ge 15 ] || fail "only $compared identity strings compared"

label="failure"
play broken "$work/broken.yml"
[ "$rc" != 0 ] || fail "a refused write did not fail the play"
[ "$(recap faulty "$work/broken.log")" = "ok=0 changed=0 failed=1" ] || fail "recap: $(recap faulty "$work/broken.log")"
# Keys before and after the refused one were written: the failure says so.
grep -q '"changed": true' "$work/broken.log" || fail "the failure does not say that keys were written"
grep -q '"rc": 214' "$work/broken.log" || fail "quillon's status 214 is not reported"
grep -q 'quillon replay failed (status 214): d6 - Error: DMI Data write failed.; not written: \[System\] Manufacturer' \
    "$work/broken.log" || fail "quillon's message and the key are not reported: $(grep -m1 msg "$work/broken.log")"

# A file quillon refuses (CR line ends only): status 255 and its reason, nothing written.
label="refused file"
printf '[System]\rManufacturer = Nobody\r' >"$work/cr.dms"
cp "$work/m1/smbios.bin" "$work/m1.before"
sed -i "s|$work/line.dms|$work/cr.dms|; s|hosts: broken|hosts: m1|" "$work/broken.yml"
play refused "$work/broken.yml"
[ "$rc" != 0 ] || fail "a refused file did not fail the play"
grep -q '"rc": 255' "$work/refused.log" || fail "quillon's status 255 is not reported"
grep -q 'cr.dms: no line ends (lines must end in LF or CR LF; CR alone is not one); nothing was written' \
    "$work/refused.log" || fail "quillon's reason is not reported: $(grep -m1 msg "$work/refused.log")"
cmp -s "$work/m1/smbios.bin" "$work/m1.before" || fail "the refused file changed the board"

# A key /CHECK knows a replay would refuse: check mode fails too, naming the
# key and the reason, and nothing is written.
label="refused key in check mode"
printf '[PortableBattery]\nHandle = 0099\nLocation = Left bay\n' >"$work/refuse.dms"
sed -i "s|$work/cr.dms|$work/refuse.dms|" "$work/broken.yml"
play refusedkey "$work/broken.yml" --check
[ "$rc" != 0 ] || fail "a refused key did not fail the check-mode play"
grep -q '"failed_keys": \["\[PortableBattery\] Location of handle 0099"\]' "$work/refusedkey.log" ||
    fail "the refused key is not named: $(grep -m1 msg "$work/refusedkey.log")"
grep -q 'no type 22 structure has handle 0099h' "$work/refusedkey.log" || fail "the reason is not reported"
cmp -s "$work/m1/smbios.bin" "$work/m1.before" || fail "the check-mode run changed the board"

[ "$failures" -eq 0 ] && echo "ansible_module: all checks passed"
end_with "$failures"
