#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 Quillon Maintainers
# GNU General Public License v3.0+ (see COPYING or https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: quillon
short_description: Apply a quillon configuration file to the machine's DMI (SMBIOS) data
description:
  - Compares a configuration file (the format that C(quillon /DMS) writes) with the
    machine's SMBIOS table through C(quillon /JSON /CHECK) and replays it with
    C(quillon FILE). Keys that already hold their value are not written, so a
    second run changes nothing.
  - C(changed) comes from the replay's own summary line (the number of keys it
    changed), not from the comparison before it.
  - A key the firmware refuses fails the task; the message names the key and
    carries quillon's status and status line. A key that C(quillon /CHECK) already
    knows a replay would refuse (a handle no structure carries, for example) fails
    the task before anything is written, in check mode too, with quillon's reason.
  - Runs as root on the managed machine; quillon must be installed there.
version_added: 2.12.0
author:
  - Quillon Maintainers (@quillon-maintainers)
options:
  config:
    description: Path of the configuration file on the managed machine.
    type: path
    required: true
  board:
    description:
      - Directory of an emulated board (C(--board=DIR)), to rehearse on instead of the machine.
    type: path
  executable:
    description: The quillon program; found on the PATH (and in C(/usr/sbin)) when not given.
    type: path
attributes:
  check_mode:
    support: full
    description: Only C(quillon /JSON /CHECK) runs; nothing is written.
  diff_mode:
    support: full
    description: Shows each differing key with the table's value before and the file's value after.
notes:
  - A refused file (a line quillon does not accept, or a file without line ends)
    fails with quillon's status 255 and its message; nothing is written then.
seealso:
  - module: quillon.firmware.quillon_info
"""

EXAMPLES = r"""
- name: Give every machine of the line its DMI identity
  quillon.firmware.quillon:
    config: /etc/quillon/line.dms

- name: Rehearse on an emulated board
  quillon.firmware.quillon:
    config: /srv/line.dms
    board: /srv/boards/target
"""

RETURN = r"""
differences:
  description:
    - The keys that differed before the run, as C(quillon /JSON /CHECK) lists them
      (line, section, key, handle, index, current, file).
  returned: when the file was compared
  type: list
  elements: dict
differing:
  description: Number of keys that differed before the run.
  returned: when the file was compared
  type: int
  sample: 2
unchanged:
  description: Number of keys that already held their value before the run.
  returned: when the file was compared
  type: int
  sample: 10
replay:
  description: The replay's summary line (keys changed, unchanged and failed).
  returned: when the replay ran
  type: dict
  sample: {"changed": 2, "unchanged": 10, "failed": 0}
failed_keys:
  description: The keys that still differ after a failed replay (the firmware refused them).
  returned: when the replay failed
  type: list
  elements: str
  sample: ["[BaseBoard] AssetTag"]
rc:
  description: quillon's exit status of its last run (0 on success).
  returned: always
  type: int
  sample: 0
stdout_lines:
  description: The replay's report lines.
  returned: when the replay ran
  type: list
  elements: str
"""

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.quillon.firmware.plugins.module_utils import quillon_output as qo


def run_quillon(module, words):
    argv = [module.params["executable"]]
    if module.params["board"]:
        argv.append("--board=" + module.params["board"])
    argv.extend(words)
    # An argument vector, never shell text; no terminal, so no page pauses.
    return module.run_command(argv, check_rc=False)


def fail(module, what, rc, out, err, **extra):
    module.fail_json(msg="quillon %s failed (status %d): %s" % (what, rc, qo.status_message(out, err)), rc=rc,
                     stdout=out, stderr=err, **extra)


def check(module, config):
    rc, out, err = run_quillon(module, ["/JSON", "/CHECK", config])
    result = qo.check_result(qo.document(out))
    if result and result["refusals"]:
        names = ", ".join("%s (%s)" % (qo.key_name(r), r.get("reason", "refused")) for r in result["refusals"])
        module.fail_json(msg="quillon /CHECK: a replay would refuse %s: %s" % (names, qo.status_message(out, err)),
                         rc=rc, failed_keys=[qo.key_name(r) for r in result["refusals"]], stdout=out, stderr=err)
    if rc not in (0, qo.CHECK_DIFFERS) or result is None:
        fail(module, "/CHECK", rc, out, err)
    return result


def main():
    module = AnsibleModule(
        argument_spec=dict(
            config=dict(type="path", required=True),
            board=dict(type="path"),
            executable=dict(type="path"),
        ),
        supports_check_mode=True,
    )
    if not module.params["executable"]:
        module.params["executable"] = module.get_bin_path("quillon", required=True, opt_dirs=["/usr/sbin"])
    config = module.params["config"]
    result = dict(changed=False, rc=0)

    if not os.path.isfile(config):
        if module.check_mode:
            # In check mode an earlier task (a copy) did not really place it.
            module.warn("configuration file %s is not on the machine yet; not compared" % config)
            module.exit_json(**result)
        module.fail_json(msg="configuration file %s does not exist on the machine" % config, **result)

    before = check(module, config)
    result.update(differences=before["differences"], differing=before["differing"], unchanged=before["unchanged"])
    if module._diff and before["differences"]:
        result["diff"] = dict(before=qo.diff_text(before["differences"], "current"),
                              after=qo.diff_text(before["differences"], "file"))
    if module.check_mode:
        result["changed"] = before["differing"] > 0
        module.exit_json(**result)

    rc, out, err = run_quillon(module, [config])
    summary = qo.replay_summary(out)
    result.update(rc=rc, stdout_lines=out.replace("\r", "").splitlines())
    if summary is not None:
        result["replay"] = summary
        result["changed"] = summary["changed"] > 0
    if rc != 0:
        # What the firmware did not take still differs: name it.
        after = qo.check_result(qo.document(run_quillon(module, ["/JSON", "/CHECK", config])[1]))
        failed = [qo.key_name(d) for d in after["differences"]] if after else []
        if summary is None:
            result["changed"] = True  # the replay's own count is missing: keys may have been written
        message = "quillon replay failed (status %d): %s" % (rc, qo.status_message(out, err))
        if failed:
            message += "; not written: " + ", ".join(failed)
        reports = qo.failed_reports(out)
        if reports:
            message += " (" + "; ".join(reports) + ")"
        result.update(failed_keys=failed, stderr=err)
        module.fail_json(msg=message, **result)
    if summary is None:
        module.fail_json(msg="quillon printed no replay summary (status 0): %s" % qo.status_message(out, err), **result)
    if summary["failed"]:
        module.fail_json(msg="quillon replay: %d key(s) failed although its status is 0" % summary["failed"], **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
