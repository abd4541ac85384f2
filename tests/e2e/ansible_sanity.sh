#!/usr/bin/env bash
# The Ansible collection (contrib/ansible) passes Ansible's own sanity checks
# that run without the network: ansible-test's tests that need no virtual
# environment, its validate-modules validator run directly (with Debian's
# python3-voluptuous), pycodestyle and pylint with the settings ansible-test
# uses for collections, and the collection's unit tests. A copy of the collection is checked, so
# nothing is written into the source tree.
set -euo pipefail
source "$(dirname "$0")/skip.bash"

SANITY=/usr/lib/python3/dist-packages/ansible_test/_util/controller/sanity
command -v ansible-test >/dev/null || skip "ansible-core is not installed"
[ -f "$SANITY/validate-modules/validate.py" ] || skip "ansible-test's validate-modules is not installed"
/usr/bin/python3 -c 'import voluptuous' 2>/dev/null || skip "python3-voluptuous is not installed"
command -v git >/dev/null || skip "git is not installed (ansible-test lists a collection's files through it)"
command -v pycodestyle >/dev/null || skip "pycodestyle is not installed"
/usr/bin/python3 -m pylint --version >/dev/null 2>&1 || skip "pylint is not installed"

WORK=$(mktemp -d -p "$BUILD_DIR" ansible_sanity.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
cp -r "$SOURCE_DIR/contrib/ansible/ansible_collections" "$WORK/"
COLLECTION=$WORK/ansible_collections/quillon/firmware
export HOME=$WORK/home ANSIBLE_HOME=$WORK/home/.ansible PYLINTHOME=$WORK/pylint
mkdir -p "$HOME"
cd "$COLLECTION"
git init -q . && git add -A
version=$(sed -n 's/^version: *//p' galaxy.yml)

# step NAME COMMAND...: runs it, its output in $WORK/NAME.log.
step() {
    local name=$1
    shift
    if "$@" >"$WORK/$name.log" 2>&1; then
        echo "ok: $name"
    else
        fail "$name"
        sed 's/^/    /' "$WORK/$name.log" | grep -v 'locale' | tail -n 30
    fi
}

# ansible-test's own tests that need nothing from the network.
tests=(shebang line-endings no-smart-quotes future-import-boilerplate metaclass-boilerplate empty-init no-assert
    no-basestring no-dict-iteritems no-dict-iterkeys no-dict-itervalues no-get-exception no-illegal-filenames
    no-main-display no-unicode-literals replace-urlopen symlinks use-argspec-type-path use-compat-six
    action-plugin-docs compile)
step ansible-test-sanity ansible-test sanity --python "$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')" \
    "${tests[@]/#/--test=}"
# "All targets skipped" also ends with status 0: every test must have run.
ran=$(grep -c '^Running sanity test' "$WORK/ansible-test-sanity.log" || true)
[ "$ran" = "${#tests[@]}" ] || { fail "ansible-test ran $ran of ${#tests[@]} tests"; grep -v locale "$WORK/ansible-test-sanity.log" | tail -n 5; }
step validate-modules env PYTHONPATH="$WORK" /usr/bin/python3 "$SANITY/validate-modules/validate.py" \
    --collection ansible_collections/quillon/firmware --collection-version "$version" --arg-spec --format plain plugins/modules
[ ! -s "$WORK/validate-modules.log" ] || { fail "validate-modules printed findings"; sed 's/^/    /' "$WORK/validate-modules.log"; }
step pep8 pycodestyle --max-line-length 160 --config /dev/null \
    --ignore "$(grep -v '^#' "$SANITY/pep8/current-ignore.txt" | paste -sd,)" plugins
step pylint env ANSIBLE_TEST_MODULES_PATH="$COLLECTION/plugins/modules/" \
    ANSIBLE_TEST_MODULE_UTILS_PATH="$COLLECTION/plugins/module_utils/" \
    PYTHONPATH="$SANITY/pylint/plugins:$WORK" /usr/bin/python3 -m pylint --jobs 0 --reports n \
    --max-line-length 160 --max-complexity 20 --rcfile "$SANITY/pylint/config/collection.cfg" \
    --load-plugins deprecated,pylint.extensions.mccabe,string_format,unwanted \
    --collection-name quillon.firmware --collection-version "$version" plugins
# The collection's unit tests: the parsing of quillon's output.
step units env PYTHONPATH="$WORK" /usr/bin/python3 -m unittest $(find tests/unit -name 'test_*.py' | sort)
grep -q '^OK' "$WORK/units.log" || fail "the unit tests did not report OK"
# ansible-doc renders every module's documentation.
for m in quillon quillon_info tarnflash; do
    step "ansible-doc-$m" env ANSIBLE_COLLECTIONS_PATH="$WORK" ansible-doc -t module "quillon.firmware.$m"
done

[ "$fails" = 0 ] && echo "ansible_sanity: ok"
end_with "$fails"
