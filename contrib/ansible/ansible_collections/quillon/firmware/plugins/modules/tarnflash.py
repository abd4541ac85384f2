#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 Quillon Maintainers
# GNU General Public License v3.0+ (see COPYING or https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: tarnflash
short_description: Flash a BIOS image with tarnflash, keeping a copy of the old contents
description:
  - Flashes I(image) with C(tarnflash -i IMAGE -b BACKUP); the part's contents from
    before the flash are kept in I(backup).
  - With I(library) (the board's BIOS library), the part is read first
    (C(tarnflash -l LIBRARY -o FILE)); when it already holds the image nothing is
    flashed and the task reports no change. After a flash it is read again and must
    equal the image.
  - Returns whether the machine must be restarted for the new BIOS to run (the
    updater's closing banner); use M(ansible.builtin.reboot) then.
  - Runs as root on the managed machine; tarnflash must be installed there.
version_added: 2.12.0
author:
  - Quillon Maintainers (@quillon-maintainers)
options:
  image:
    description: The BIOS image on the managed machine; its length must equal the flash part's.
    type: path
    required: true
  backup:
    description: File that keeps the part's contents from before the flash (C(-b)).
    type: path
    required: true
  library:
    description:
      - The board's BIOS library (a file), used to read the part before and after the flash.
      - Without it the part cannot be compared first, so every run flashes.
    type: path
  flash_size:
    description: Size of the flash part in MiB (C(-fs)); bounds the search for the library in the image.
    type: int
    choices: [1, 2, 4, 8, 16]
  board:
    description:
      - Directory of an emulated board (C(--board=DIR)), to rehearse on instead of the machine.
    type: path
  executable:
    description: The tarnflash program; found on the PATH (and in C(/usr/sbin)) when not given.
    type: path
attributes:
  check_mode:
    support: full
    description: Reads the part (with I(library)) and reports whether a flash would run; flashes nothing.
  diff_mode:
    support: none
    description: Shows no diff.
notes:
  - Flash one machine at a time per power circuit, and restart it afterwards.
seealso:
  - module: ansible.builtin.reboot
"""

EXAMPLES = r"""
- name: Flash the new BIOS
  quillon.firmware.tarnflash:
    image: /srv/bios/new.bin
    library: /srv/bios/flash.dll
    backup: /var/backups/bios-before.bin
  register: flash

- name: Restart into it
  ansible.builtin.reboot:
  when: flash.reboot_required
"""

RETURN = r"""
reboot_required:
  description: True when the new BIOS runs only after a restart (or a shutdown, see I(restart)).
  returned: always
  type: bool
  sample: true
restart:
  description: What the updater asked for after the flash, C(restart) or C(shutdown).
  returned: when a flash ran
  type: str
  sample: restart
backup:
  description: The file holding the part's contents from before the flash.
  returned: when a flash ran
  type: str
  sample: /var/backups/bios-before.bin
verified:
  description: The part, read after the flash with I(library), equals the image.
  returned: when a flash ran with I(library)
  type: bool
  sample: true
rc:
  description: tarnflash's exit status of its last run (0 on success).
  returned: always
  type: int
  sample: 0
stdout_lines:
  description: The flash run's output (progress lines left out).
  returned: when a flash ran
  type: list
  elements: str
"""

import os
import shutil
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.quillon.firmware.plugins.module_utils import quillon_output as qo


def run_tarnflash(module, words):
    argv = [module.params["executable"]]
    if module.params["board"]:
        argv.append("--board=" + module.params["board"])
    if module.params["flash_size"]:
        argv.extend(["-fs", str(module.params["flash_size"])])
    argv.extend(words)
    return module.run_command(argv, check_rc=False)


def part_holds(module, image, workdir):
    """Reads the part with the library; True when it holds the image."""
    part = os.path.join(workdir, "part.bin")
    rc, out, err = run_tarnflash(module, ["-l", module.params["library"], "-o", part])
    if rc != 0 or not os.path.isfile(part):
        module.fail_json(msg="tarnflash could not read the flash part (status %d): %s"
                         % (rc, qo.status_message(out, err)), rc=rc, stdout=out, stderr=err, reboot_required=False)
    with open(part, "rb") as held, open(image, "rb") as wanted:
        return held.read() == wanted.read()


def main():
    module = AnsibleModule(
        argument_spec=dict(
            image=dict(type="path", required=True),
            backup=dict(type="path", required=True),
            library=dict(type="path"),
            flash_size=dict(type="int", choices=[1, 2, 4, 8, 16]),
            board=dict(type="path"),
            executable=dict(type="path"),
        ),
        supports_check_mode=True,
    )
    if not module.params["executable"]:
        module.params["executable"] = module.get_bin_path("tarnflash", required=True, opt_dirs=["/usr/sbin"])
    image = module.params["image"]
    if not os.path.isfile(image):
        module.fail_json(msg="BIOS image %s does not exist on the machine" % image, rc=0, reboot_required=False)
    result = dict(changed=False, rc=0, reboot_required=False)
    workdir = tempfile.mkdtemp(prefix="tarnflash-")
    try:
        if module.params["library"] and part_holds(module, image, workdir):
            module.exit_json(**result)
        if module.check_mode:
            result.update(changed=True, reboot_required=True)
            module.exit_json(**result)
        rc, out, err = run_tarnflash(module, ["-i", image, "-b", module.params["backup"]])
        lines = [line for line in out.replace("\r", "").splitlines() if not line.startswith("stage ")]
        result.update(rc=rc, stdout_lines=lines, backup=module.params["backup"])
        if rc != 0:
            # 36: the old BIOS was written back; anything else left it untouched, except 37.
            result["changed"] = rc == 37
            module.fail_json(msg="tarnflash failed (status %d): %s" % (rc, qo.status_message(out, err)),
                             stderr=err, **result)
        restart = qo.restart_needed(out)
        result.update(changed=True, restart=restart or "restart", reboot_required=True)
        if module.params["library"]:
            result["verified"] = part_holds(module, image, workdir)
            if not result["verified"]:
                module.fail_json(msg="the flash part does not hold the image after tarnflash ended with status 0",
                                 **result)
        module.exit_json(**result)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
