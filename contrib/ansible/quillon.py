#!/usr/bin/python3
# -*- coding: utf-8 -*-
"""Ansible module: apply a quillon configuration file to a machine's DMI data."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: quillon
short_description: Apply a quillon configuration file to the machine's DMI (SMBIOS) data
description:
  - Compares a configuration file (the format that C(quillon /DMS) writes) with the
    machine's SMBIOS table through C(quillon /JSON /CHECK) and, when a key differs,
    replays the file with C(quillon FILE). Keys that already hold their value are
    not written, so a second run changes nothing.
  - In check mode only C(/CHECK) runs; nothing is written.
  - Can gather the whole decoded table as facts (C(quillon /JSON /DUMPALL)).
  - Runs as root on the machine itself; quillon must be installed there.
options:
  config:
    description: Path of the configuration file on the managed machine.
    type: path
  board:
    description:
      - Directory of an emulated board (C(--board=DIR)), to rehearse on instead of the machine.
    type: path
  executable:
    description: The quillon program; found on the PATH (and in /usr/sbin) when not given.
    type: path
  gather_facts:
    description: Set the fact C(quillon) to the decoded table (C(quillon /JSON /DUMPALL)).
    type: bool
    default: false
notes:
  - Supports check mode and diff mode.
  - A refused file (a line quillon does not accept, or a file without line ends)
    fails with quillon's status 255 and its message; nothing is written then.
author:
  - quillon maintainers
"""

EXAMPLES = r"""
- name: Give every machine of the line its DMI identity
  quillon:
    config: /etc/quillon/line.dms

- name: Rehearse on an emulated board and collect the table
  quillon:
    config: /srv/line.dms
    board: /srv/boards/target
    gather_facts: true
"""

RETURN = r"""
changed:
  description: True when a key was written (in check mode, when one would be).
  type: bool
differences:
  description: The keys that differed before the run, as C(quillon /JSON /CHECK) reports them
    (line, section, key, handle, index, current, file).
  type: list
  elements: dict
differing:
  description: Number of keys that differed.
  type: int
unchanged:
  description: Number of keys that already held their value.
  type: int
rc:
  description: quillon's exit status of its last run (0 on success).
  type: int
stdout_lines:
  description: The replay's report lines, when it ran.
  type: list
  elements: str
ansible_facts:
  description: With gather_facts, C(quillon) holds the document of C(quillon /JSON /DUMPALL)
    (entry_point and structures, each with type, handle, length, fields and strings).
  type: dict
"""

import json
import os
import re

from ansible.module_utils.basic import AnsibleModule

# quillon's status when /CHECK finds a difference (a replay would change the table).
CHECK_DIFFERS = 15


def lines_of(text):
    return [line.strip() for line in (text or "").replace("\r", "").splitlines() if line.strip()]


def quillon_message(out, err):
    """quillon's own word on a failure: its status line ("d6 - Error: ..."),
    which ends standard output (standard error with /JSON), or the line a
    refused file gets on standard error."""
    out_lines, err_lines = lines_of(out), [l for l in lines_of(err) if not l.startswith("Emulated board:")]
    for line in reversed(out_lines[-1:] + err_lines[-1:]):
        if re.match(r"^[0-9a-f]+ - ", line):
            return line
    if err_lines:
        return err_lines[-1]
    return out_lines[-1] if out_lines else ""


def run_quillon(module, program, board, words):
    argv = [program]
    if board:
        argv.append("--board=" + board)
    argv.extend(words)
    # An argument vector, never shell text; no terminal, so no page pauses.
    return module.run_command(argv, check_rc=False)


def fail(module, what, rc, out, err, **extra):
    module.fail_json(msg="quillon %s failed (status %d): %s" % (what, rc, quillon_message(out, err)), rc=rc,
                     stdout=out, stderr=err, **extra)


def json_document(module, what, rc, out, err):
    try:
        return json.loads(out)
    except ValueError:
        fail(module, what, rc, out, err)


def check(module, program, board, config):
    rc, out, err = run_quillon(module, program, board, ["/JSON", "/CHECK", config])
    if rc not in (0, CHECK_DIFFERS):
        fail(module, "/CHECK", rc, out, err)
    return json_document(module, "/CHECK", rc, out, err)["check"]


def describe(difference):
    name = "[%s] %s" % (difference["section"], difference["key"])
    if "index" in difference:
        name += " #%d" % difference["index"]
    return name


def main():
    module = AnsibleModule(
        argument_spec=dict(
            config=dict(type="path"),
            board=dict(type="path"),
            executable=dict(type="path"),
            gather_facts=dict(type="bool", default=False),
        ),
        required_one_of=[("config", "gather_facts")],
        supports_check_mode=True,
    )
    program = module.params["executable"] or module.get_bin_path("quillon", required=True, opt_dirs=["/usr/sbin"])
    board = module.params["board"]
    config = module.params["config"]
    result = dict(changed=False, rc=0)

    if config:
        if not os.path.isfile(config):
            if module.check_mode:
                # In check mode an earlier task (a copy) did not really place it.
                module.warn("configuration file %s is not on the machine yet; not compared" % config)
                module.exit_json(**result)
            module.fail_json(msg="configuration file %s does not exist on the machine" % config)
        before = check(module, program, board, config)
        result.update(differences=before["differences"], differing=before["differing"],
                      unchanged=before["unchanged"])
        if before["differing"]:
            result["changed"] = True
            if module._diff:
                result["diff"] = dict(
                    before="".join("%s = %s\n" % (describe(d), d["current"]) for d in before["differences"]),
                    after="".join("%s = %s\n" % (describe(d), d["file"]) for d in before["differences"]),
                )
            if not module.check_mode:
                rc, out, err = run_quillon(module, program, board, [config])
                result["rc"] = rc
                result["stdout_lines"] = out.replace("\r", "").splitlines()
                if rc != 0:
                    # Keys before the failing one may have been written: say so.
                    fail(module, "replay", rc, out, err, changed=True, differences=before["differences"])
                after = check(module, program, board, config)
                if after["differing"]:
                    module.warn("%d key(s) still differ after the replay: the firmware stored other values"
                                % after["differing"])

    if module.params["gather_facts"]:
        rc, out, err = run_quillon(module, program, board, ["/JSON", "/DUMPALL"])
        if rc != 0:
            fail(module, "/JSON /DUMPALL", rc, out, err)
        result["ansible_facts"] = dict(quillon=json_document(module, "/JSON /DUMPALL", rc, out, err))

    module.exit_json(**result)


if __name__ == "__main__":
    main()
