# -*- coding: utf-8 -*-
# Copyright: 2026 Quillon Maintainers
# Simplified BSD License (see https://opensource.org/licenses/BSD-2-Clause)
"""What the modules read from quillon's and tarnflash's output, in one place:
status lines, the /JSON documents of /CHECK and /DUMPALL, the replay's
summary line and the updater's restart banner."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import re

# quillon's status when /CHECK finds a difference (a replay would change the table).
CHECK_DIFFERS = 15

_STATUS_LINE = re.compile(r"^[0-9a-fA-F]+ - ")
_SUMMARY = re.compile(r"^Replay: (\d+) changed, (\d+) unchanged, (\d+) failed$")
_KEY_REPORT = re.compile(r"^(Updating .*?)\.*(Done|Unchanged|Failed|Invalid)\s*$")

# dmidecode's string keywords (dmidecode -s) and where SMBIOS keeps them:
# structure type and field offset.
IDENTITY_FIELDS = {
    "bios-vendor": (0, 0x04),
    "bios-version": (0, 0x05),
    "bios-release-date": (0, 0x08),
    "system-manufacturer": (1, 0x04),
    "system-product-name": (1, 0x05),
    "system-version": (1, 0x06),
    "system-serial-number": (1, 0x07),
    "system-sku-number": (1, 0x19),
    "system-family": (1, 0x1A),
    "baseboard-manufacturer": (2, 0x04),
    "baseboard-product-name": (2, 0x05),
    "baseboard-version": (2, 0x06),
    "baseboard-serial-number": (2, 0x07),
    "baseboard-asset-tag": (2, 0x08),
    "chassis-manufacturer": (3, 0x04),
    "chassis-version": (3, 0x06),
    "chassis-serial-number": (3, 0x07),
    "chassis-asset-tag": (3, 0x08),
    "processor-manufacturer": (4, 0x07),
    "processor-version": (4, 0x10),
}


def lines_of(text):
    """The non-empty lines of a report, without CR and surrounding blanks."""
    return [line.strip() for line in (text or "").replace("\r", "").splitlines() if line.strip()]


def status_message(out, err, ignore_prefixes=("Emulated board:",)):
    """quillon's own word on a failure: its status line ("d6 - Error: ..."),
    which ends standard output (standard error with /JSON), else the last
    line of standard error (a refused file's reason)."""
    out_lines = lines_of(out)
    err_lines = [line for line in lines_of(err) if not line.startswith(ignore_prefixes)]
    for line in reversed(out_lines[-1:] + err_lines[-1:]):
        if _STATUS_LINE.match(line):
            return line
    if err_lines:
        return err_lines[-1]
    return out_lines[-1] if out_lines else ""


def document(text):
    """The /JSON document, or None when the text is not one."""
    try:
        value = json.loads(text)
    except ValueError:
        return None
    return value if isinstance(value, dict) else None


def key_name(entry):
    """"[System] Manufacturer", "[OemString] String #2", "[PowerSupply] Location of handle 0027"."""
    name = "[%s] %s" % (entry.get("section", "?"), entry.get("key", "?"))
    if entry.get("index"):
        name += " #%d" % entry["index"]
    elif "WithHandle" in entry.get("section", "") or entry.get("section") in ("PortableBattery", "PowerSupply"):
        if isinstance(entry.get("handle"), int):
            name += " of handle %04x" % entry["handle"]
    return name


def check_result(doc):
    """/CHECK's answer: the keys that differ, the keys that a replay would
    refuse (with their reason, where quillon lists them) and the count of
    unchanged keys."""
    check = doc.get("check") if doc else None
    if not isinstance(check, dict):
        return None
    differences = list(check.get("differences") or [])
    refusals = list(check.get("refusals") or check.get("refused") or [])
    return dict(
        differences=differences,
        differing=int(check.get("differing", len(differences))),
        unchanged=int(check.get("unchanged", 0)),
        refusals=refusals,
    )


def diff_text(differences, side):
    """One "key = value" line per difference: side "current" (before) or "file" (after)."""
    lines = []
    for entry in differences:
        value = entry.get(side)
        lines.append("%s = %s\n" % (key_name(entry), "(none)" if value is None else value))
    return "".join(lines)


def replay_summary(out):
    """The replay's summary line as dict(changed, unchanged, failed), or None."""
    for line in reversed(lines_of(out)):
        match = _SUMMARY.match(line)
        if match:
            return dict(changed=int(match.group(1)), unchanged=int(match.group(2)), failed=int(match.group(3)))
    return None


def failed_reports(out):
    """The replay's reports of keys that were not written, each with the
    reasons printed between its "Updating ..." line and its "Failed" or
    "Invalid": "Updating baseboard asset tag: ERR_DMI_BAD_PARAMETER, Failed"."""
    failed, current = [], None
    for line in lines_of(out):
        match = _KEY_REPORT.match(line)
        if line.startswith("Updating "):
            current = [_KEY_REPORT.sub(r"\1", line).rstrip(".") if match else line.rstrip(".")]
            line = match.group(2) if match else ""
        if current is None or not line:
            continue
        current.append(line)
        if line in ("Done", "Unchanged", "Failed", "Invalid"):
            if line in ("Failed", "Invalid"):
                failed.append("%s: %s" % (current[0], ", ".join(current[1:])))
            current = None
    return failed


def _fields(structure):
    fields = structure.get("fields") or []
    return list(fields.values()) if isinstance(fields, dict) else list(fields)


def _string_number(structure, offset):
    for field in _fields(structure):
        if isinstance(field, dict) and field.get("offset") == offset:
            raw = field.get("raw")
            if isinstance(raw, str) and raw:
                try:
                    return int(raw[:2], 16)
                except ValueError:
                    return None
            if isinstance(raw, int):
                return raw
    return None


def structure_string(structure, offset):
    """The string that the field at offset names, or None (no such field, string 0)."""
    number = _string_number(structure, offset)
    strings = structure.get("strings") or []
    if not number or number > len(strings):
        return None
    return strings[number - 1]


def identity(doc):
    """The identity strings of the first structure of each type, keyed as
    dmidecode -s names them; None where the table holds no string."""
    first = {}
    for structure in doc.get("structures") or []:
        if isinstance(structure, dict) and isinstance(structure.get("type"), int):
            first.setdefault(structure["type"], structure)
    result = {}
    for keyword, (kind, offset) in IDENTITY_FIELDS.items():
        structure = first.get(kind)
        result[keyword] = structure_string(structure, offset) if structure else None
    return result


def restart_needed(out):
    """What the updater's closing banner asks for: "restart", "shutdown" or None."""
    for line in lines_of(out):
        if line.startswith("### Need to restart"):
            return "restart"
        if line.startswith("### Need to shutdown"):
            return "shutdown"
    return None
