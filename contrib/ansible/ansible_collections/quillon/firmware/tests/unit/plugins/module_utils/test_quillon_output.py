# -*- coding: utf-8 -*-
# Copyright: 2026 Quillon Maintainers
# GNU General Public License v3.0+ (see COPYING or https://www.gnu.org/licenses/gpl-3.0.txt)
"""The parsing of quillon's and tarnflash's output, on both JSON layouts
(fields as a list and fields keyed by name) and on real report texts."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import unittest

from ansible_collections.quillon.firmware.plugins.module_utils import quillon_output as qo


def structure_v1(kind, strings, string_fields):
    fields = [dict(name="f%x" % off, offset=off, raw="%02X" % n, value="") for off, n in string_fields]
    return dict(type=kind, handle=kind, length=0x1B, fields=fields, strings=strings or [""])


def structure_v2(kind, strings, string_fields):
    fields = dict(("f%x" % off, dict(offset=off, raw="%02X" % n, kind="string", value=None)) for off, n in string_fields)
    return dict(type=kind, handle=kind, length=0x1B, fields=fields, strings=strings)


class IdentityTest(unittest.TestCase):
    def test_both_layouts(self):
        for make in (structure_v1, structure_v2):
            doc = dict(structures=[
                make(0, ["Vendor", "1.16.2-tier-fleet-a", "04/01/2014"], [(4, 1), (5, 2), (8, 3)]),
                make(1, ["Fleet Maker", "Guest", "SN-1"], [(4, 1), (5, 2), (6, 0), (7, 3)]),
                # A second system structure never overrides the first.
                make(1, ["Other"], [(4, 1)]),
                # String number beyond the strings, and a field the structure is too short for.
                make(2, ["Board Maker"], [(4, 1), (5, 4)]),
            ])
            ident = qo.identity(doc)
            self.assertEqual(ident["bios-version"], "1.16.2-tier-fleet-a")
            self.assertEqual(ident["bios-release-date"], "04/01/2014")
            self.assertEqual(ident["system-manufacturer"], "Fleet Maker")
            self.assertEqual(ident["system-serial-number"], "SN-1")
            self.assertIsNone(ident["system-version"])  # string 0
            self.assertEqual(ident["baseboard-manufacturer"], "Board Maker")
            self.assertIsNone(ident["baseboard-product-name"])  # string 4 of 1
            self.assertIsNone(ident["baseboard-asset-tag"])  # no such field
            self.assertIsNone(ident["chassis-manufacturer"])  # no such structure
            self.assertEqual(set(ident), set(qo.IDENTITY_FIELDS))


class ReplayTest(unittest.TestCase):
    REPLAY = ("Initializing the SMBIOS interface.  Please wait a moment......\r\n"
              "Updating system manufacturer...Done\r\n"
              "Updating system family...Unchanged\r\n"
              "Updating baseboard asset tag...\r\nERR_DMI_BAD_PARAMETER\r\nFailed\r\n"
              "Updating OEM string #1.....Failed\r\n"
              "Replay: 1 changed, 1 unchanged, 2 failed\r\n"
              "d6 - Error: DMI Data write failed.\r\n")

    def test_summary_failures_and_status(self):
        self.assertEqual(qo.replay_summary(self.REPLAY), dict(changed=1, unchanged=1, failed=2))
        self.assertEqual(qo.failed_reports(self.REPLAY),
                         ["Updating baseboard asset tag: ERR_DMI_BAD_PARAMETER, Failed", "Updating OEM string #1: Failed"])
        self.assertEqual(qo.status_message(self.REPLAY, ""), "d6 - Error: DMI Data write failed.")

    def test_no_summary(self):
        self.assertIsNone(qo.replay_summary("Updating system manufacturer...Done\r\n"))
        self.assertIsNone(qo.replay_summary("Replay: 1 changed\r\n"))

    def test_status_message_sources(self):
        cases = [
            # (stdout, stderr, message)
            ("", "Emulated board: b\nline.dms: line 3: line not accepted here; nothing was written\n",
             "line.dms: line 3: line not accepted here; nothing was written"),
            ("{}", "Emulated board: b\nf - Check: the configuration file differs from the table.\n",
             "f - Check: the configuration file differs from the table."),
            ("only line\n", "", "only line"),
            ("", "", ""),
        ]
        for out, err, message in cases:
            self.assertEqual(qo.status_message(out, err), message)


class CheckTest(unittest.TestCase):
    def test_check_and_names(self):
        doc = qo.document('{"check": {"file": "x", "differences": [{"line": 2, "section": "System", "key": "Manufacturer",'
                          ' "handle": 1, "current": "A", "file": "B"}, {"line": 5, "section": "OemString", "key": "String",'
                          ' "handle": 11, "index": 2, "current": null, "file": "C"}], "differing": 2, "unchanged": 3,'
                          ' "refusals": [{"line": 9, "section": "PowerSupply", "key": "Location", "handle": 39,'
                          ' "current": null, "file": "x", "reason": "no type 39 structure has handle 0027h"}]}}')
        result = qo.check_result(doc)
        self.assertEqual((result["differing"], result["unchanged"], len(result["refusals"])), (2, 3, 1))
        self.assertEqual([qo.key_name(d) for d in result["differences"]], ["[System] Manufacturer", "[OemString] String #2"])
        self.assertEqual(qo.key_name(result["refusals"][0]), "[PowerSupply] Location of handle 0027")
        self.assertEqual(qo.diff_text(result["differences"], "current"), "[System] Manufacturer = A\n[OemString] String #2 = (none)\n")
        self.assertIsNone(qo.check_result(qo.document("not json")))
        self.assertIsNone(qo.check_result(qo.document('{"structures": []}')))

    def test_restart_banner(self):
        self.assertEqual(qo.restart_needed("x\n### Need to restart computer for new bios  ###\n"), "restart")
        self.assertEqual(qo.restart_needed("### Need to shutdown computer for new bios ###\n"), "shutdown")
        self.assertIsNone(qo.restart_needed("Update BIOS failure.\n"))


if __name__ == "__main__":
    unittest.main()
