#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 Quillon Maintainers
# GNU General Public License v3.0+ (see COPYING or https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: quillon_info
short_description: Gather the machine's decoded DMI (SMBIOS) table as facts
description:
  - Runs C(quillon /JSON /DUMPALL) and returns its document (the entry point and every
    structure, decoded) as the fact C(quillon_dmi).
  - Also returns the identity strings of the table (BIOS, system, baseboard, chassis,
    processor) as the fact C(quillon_identity), keyed as C(dmidecode -s) names them.
  - Runs as root on the managed machine; quillon must be installed there. Writes nothing.
version_added: 2.12.0
author:
  - Quillon Maintainers (@quillon-maintainers)
options:
  board:
    description:
      - Directory of an emulated board (C(--board=DIR)) to read instead of the machine.
    type: path
  executable:
    description: The quillon program; found on the PATH (and in C(/usr/sbin)) when not given.
    type: path
attributes:
  check_mode:
    support: full
    description: Reads only, in check mode too.
  diff_mode:
    support: none
    description: Shows no diff.
  facts:
    support: full
    description: Sets the facts C(quillon_dmi) and C(quillon_identity).
notes:
  - The layout of C(quillon_dmi) is the JSON Schema that the quillon package installs
    under C(/usr/share/doc/quillon/); its C(version) member says which layout it is.
seealso:
  - module: quillon.firmware.quillon
"""

EXAMPLES = r"""
- name: Read the table
  quillon.firmware.quillon_info:

- name: Show the BIOS version
  ansible.builtin.debug:
    msg: "{{ quillon_identity['bios-version'] }}"
"""

RETURN = r"""
ansible_facts:
  description: Facts to add to the host's facts.
  returned: always
  type: complex
  contains:
    quillon_dmi:
      description: The document of C(quillon /JSON /DUMPALL) (format, version, entry_point, structures).
      returned: always
      type: dict
    quillon_identity:
      description:
        - The identity strings, keyed as C(dmidecode -s) names them (for example C(bios-version),
          C(system-serial-number), C(baseboard-asset-tag)); null where the table holds no string.
      returned: always
      type: dict
      sample: {"bios-version": "1.16.2", "system-manufacturer": "Example Computers"}
rc:
  description: quillon's exit status.
  returned: always
  type: int
  sample: 0
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.quillon.firmware.plugins.module_utils import quillon_output as qo


def main():
    module = AnsibleModule(
        argument_spec=dict(
            board=dict(type="path"),
            executable=dict(type="path"),
        ),
        supports_check_mode=True,
    )
    program = module.params["executable"] or module.get_bin_path("quillon", required=True, opt_dirs=["/usr/sbin"])
    argv = [program]
    if module.params["board"]:
        argv.append("--board=" + module.params["board"])
    rc, out, err = module.run_command(argv + ["/JSON", "/DUMPALL"], check_rc=False)
    doc = qo.document(out)
    if rc != 0 or doc is None:
        module.fail_json(msg="quillon /JSON /DUMPALL failed (status %d): %s" % (rc, qo.status_message(out, err)),
                         rc=rc, stderr=err)
    module.exit_json(changed=False, rc=rc,
                     ansible_facts=dict(quillon_dmi=doc, quillon_identity=qo.identity(doc)))


if __name__ == "__main__":
    main()
