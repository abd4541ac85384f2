#!/usr/bin/env python3
"""Every line dmidecode prints under a structure, found in quillon's JSON.

Usage: json_dmidecode.py DMIDECODE_TEXT QUILLON_JSON [COVERAGE_OUT]

dmidecode's text is read as structures (handle line, title, "Label: value"
lines and the lines listed under a label). Each label is looked up in LABELS
below, which names the JSON key that holds the same meaning and how
dmidecode's text of it reads; the JSON value must give exactly that text.
A label LABELS does not know, or one it names as not carried, counts as
unmatched with its reason. Prints one line per mismatch; the per-type
coverage (lines matched / lines printed, unmatched labels and why) goes to
COVERAGE_OUT. Exit status 1 on a mismatch or an unknown label.
"""
import json
import re
import sys

KIB = 1024
UNITS = {"bytes": 1, "kB": KIB, "MB": KIB**2, "GB": KIB**3, "TB": KIB**4, "PB": KIB**5, "EB": KIB**6}


class Missing(Exception):
    pass


class Quirk(Exception):
    """A line dmidecode gets wrong in a way the JSON cannot be held to: counted
    as unmatched, with the reason."""


def field(s, key):
    f = s["fields"].get(key)
    if f is None:
        raise Missing(key)
    return f["value"]


def printable(text):
    if isinstance(text, dict):  # bytes that are not UTF-8
        raw = bytes.fromhex(text["hex"])
        return "".join(chr(b) if 32 <= b < 127 else "." for b in raw)
    return "".join(c if 32 <= ord(c) != 127 else "." for c in text)


def size_bytes(text):
    m = re.fullmatch(r"(\d+) (bytes|kB|MB|GB|TB|PB|EB)", text)
    return int(m.group(1)) * UNITS[m.group(2)] if m else None


def dmi_size(n):
    """A byte count as dmidecode writes it: in the largest unit of 1024 that
    is not zero and, when the next smaller one is not zero either, in that
    one; the parts below are dropped."""
    split = [(n >> (10 * i)) & 0x3FF for i in range(6)] + [n >> 60]
    i = max([j for j in range(7) if split[j]] or [0])
    if i > 0 and split[i - 1]:
        i -= 1
        return "%d %s" % (split[i] + (split[i + 1] << 10), list(UNITS)[i])
    return "%d %s" % (split[i], list(UNITS)[i])


def size_text(v, n):
    # dmidecode's text, when it is the exact amount or dmidecode's rounding of it.
    return v if size_bytes(v.split(" (")[0]) == n or v == dmi_size(n) else "%d bytes" % n


# Comparators: each takes (structure, value text, listed lines) and returns
# the text dmidecode would print for the JSON's value, or for list labels a
# pair (value text, lines).


def string_text(s, x, number):
    # A string number past the string set is null in the JSON (documented, and
    # named in problems); dmidecode prints it as <BAD INDEX>.
    if x is not None:
        return printable(x)
    return "<BAD INDEX>" if number > len(s["strings"]) else "Not Specified"


def STR(key):
    def f(s, v, sub):
        x = field(s, key)
        return string_text(s, x, int(s["fields"][key]["raw"], 16))

    return f


def ENUM(key, unknown="<OUT OF SPEC>"):
    def f(s, v, sub):
        t = field(s, key)["text"]
        return unknown if t is None else t

    return f


def NUM(key, fmt="{}", none="Unknown"):
    def f(s, v, sub):
        x = field(s, key)
        return none if x is None else fmt.format(x)

    return f


def HANDLE(key, none="Not Provided"):
    return NUM(key, "0x{:04X}", none)


def SIZE(key, none="Unknown"):
    # dmidecode scales a size to the largest unit it divides; compare amounts.
    def f(s, v, sub):
        q = field(s, key)
        if q["value"] is None or q.get("state"):
            return q.get("state") or none
        return size_text(v, q["value"])

    return f


def QTY(key, unit_text, scale=1, none="Unknown", fmt="{} {}"):
    def f(s, v, sub):
        q = field(s, key)
        if q["value"] is None:
            return none
        x = q["value"]
        if scale != 1:
            x = x / scale
            x = ("%.3f" % x).rstrip("0").rstrip(".")
            if "." not in x and unit_text == "V":
                x += ".0"
        return fmt.format(x, unit_text)

    return f


def FLAGS(key, none="None", join=None):
    def f(s, v, sub):
        names = field(s, key)
        if join is not None:
            return join.join(names) if names else none
        return ("" if names else none, names)

    return f


def BOOL(key, yes, no):
    def f(s, v, sub):
        return yes if field(s, key) else no

    return f


def NOT_CARRIED(reason):
    return reason


def voltage(s, v, sub):
    if "voltage" in s["fields"]:
        mv = field(s, "voltage")["value"]
        return "%.1f V" % (mv / 1000)
    caps = field(s, "voltage_capabilities")
    return " ".join(caps) if caps else "Unknown"


def cpu_status(s, v, sub):
    if not field(s, "socket_populated"):
        return "Unpopulated"
    t = field(s, "cpu_status")["text"]
    return "Populated, " + (t or "<OUT OF SPEC>")


def signature(s, v, sub):
    g = field(s, "signature")
    if "implementor" in g:
        return "Implementor 0x%02x, Variant 0x%x, Architecture %d, Part 0x%03x, Revision %d" % (
            g["implementor"], g["variant"], g["architecture"], g["part"], g["revision"])
    prefix = "Type %d, " % g["type"] if "type" in g else ""
    if "major_stepping" in g:
        return prefix + "Family %d, Major Stepping %d, Minor Stepping %d" % (
            g["family"], g["major_stepping"], g["minor_stepping"])
    return prefix + "Family %d, Model %d, Stepping %d" % (g["family"], g["model"], g["stepping"])


def cpu_id(s, v, sub):
    return " ".join(re.findall("..", field(s, "id")))


def cpu_flags(s, v, sub):
    names = field(s, "cpuid_flags")
    return ("" if names else "None", names)


def bios_chars(s, v, sub):
    # With bit 3 (characteristics not supported) set dmidecode lists that
    # alone of the first field's bits; the JSON lists every bit set.
    names = []
    for key in ("characteristics", "characteristics_ext1", "characteristics_ext2"):
        if key in s["fields"]:
            part = field(s, key)
            if "BIOS characteristics not supported" in part:
                part = ["BIOS characteristics not supported"]
            names += part
    return ("", names)


def tpm_chars(s, v, sub):
    # As for the BIOS: bit 2 (not supported) set, dmidecode lists it alone.
    names = field(s, "characteristics")
    if "TPM Device characteristics not supported" in names:
        names = ["TPM Device characteristics not supported"]
    return ("", names)


def cache_config(s, v, sub):
    return "%s, %s, Level %d" % (
        "Enabled" if field(s, "enabled") else "Disabled",
        "Socketed" if field(s, "socketed") else "Not Socketed",
        field(s, "level"),
    )


def slot_type(s, v, sub):
    width = field(s, "data_bus_width")["text"] or "<OUT OF SPEC>"
    t = field(s, "slot_type")["text"] or "<OUT OF SPEC>"
    return t if width in ("Other", "Unknown") else width + " " + t


def bank_connections(s, v, sub):
    banks = field(s, "bank_connections")
    return " ".join(map(str, banks)) if banks else "None"


def module_size(key):
    def f(s, v, sub):
        q = field(s, key)
        if q.get("state"):
            text = q["state"]
        else:
            text = power_of_two_mb(key, flag_bit=True)(s, v, sub)
        if q.get("state") in ("Not Installed",):
            return text
        return text + (" (Double-bank Connection)" if q["double_bank"] else " (Single-bank Connection)")

    return f


def module_errors(s, v, sub):
    # dmidecode names one state: the event log when bit 2 says so, else the
    # two error bits together.
    names = field(s, "error_status")
    if "See Event Log" in names:
        return "See Event Log"
    both = {"Uncorrectable Errors", "Correctable Errors"} <= set(names)
    return "Correctable and Uncorrectable Errors" if both else ", ".join(names) if names else "OK"


def module_voltage(s, v, sub):
    # dmidecode reads this byte with its processor voltage decoder: bit 7 set
    # gives it a voltage in tenths of a volt, which the byte of a memory
    # controller does not hold (its bits 3-7 are reserved): the JSON names
    # bits 0-2 only. With none of them set dmidecode says Unknown.
    code = raw_byte(s, s["fields"]["memory_module_voltage"]["offset"])
    if code & 0x80:
        return "%.1f V" % ((code & 0x7F) / 10)
    names = field(s, "memory_module_voltage")
    return " ".join(names) if names else "Unknown"


def raw_byte(s, offset):
    return int(s["raw"][2 * offset:2 * offset + 2], 16)


# dmidecode computes 2^n MB, and for the total its product with the slot
# count, in 32-bit int arithmetic, the shift count taken modulo 32 as x86
# does: past 2^32 - 1 MB the number it prints has wrapped. The JSON carries the
# true size (null past 2^40 MB), checked here against n; where it is 2^32 MB
# or more, dmidecode's wrapped number is what is compared.
def power_of_two_mb(key, count_offset=None, flag_bit=None):
    def f(s, v, sub):
        q = field(s, key)
        offset = s["fields"][key]["offset"]
        code = raw_byte(s, offset)
        n = code & 0x7F if flag_bit else code
        count = raw_byte(s, count_offset) if count_offset is not None else 1
        true_mb = (1 << n) * count
        exact = true_mb * KIB**2
        if q["value"] != (exact if n <= 40 and exact < 2**64 else None):
            return "JSON value %r for code %02Xh" % (q["value"], code)
        mb = true_mb if true_mb < 2**32 else ((1 << (n & 31)) * count) & 0xFFFFFFFF
        return "%d MB" % mb

    return f


def count_list(key, item):
    def f(s, v, sub):
        items = field(s, key)
        return (str(len(items)), [item(x) for x in items])

    return f


def strings_list(s, v, sub):
    return (v, [printable(x) for x in s["strings"]])


def contained_elements(s, v, sub):
    # dmidecode prints the count byte, also where the records are too short to
    # list; the JSON lists the elements the structure holds.
    items = field(s, "contained_elements")
    count = raw_byte(s, 0x13)
    return (str(count) if count >= len(items) else "JSON lists %d" % len(items), [element(x) for x in items])


def element(e):
    if "board_type" in e:
        name = e["board_type"]["text"] or "<OUT OF SPEC>"
    else:
        name = type_name(e["structure_type"])
    if e["minimum"] == e["maximum"]:
        return "%s (%d)" % (name, e["minimum"])
    return "%s (%d-%d)" % (name, e["minimum"], e["maximum"])


def error_handle(s, v, sub):
    e = field(s, "error_information_handle")
    return "0x%04X" % e["handle"] if e["handle"] is not None else e["state"]


def address(key, digits=11):
    def f(s, v, sub):
        if s["fields"][key]["offset"] != {"starting_address": 4, "ending_address": 8}[key]:
            return "0x%016Xk" % field(s, key)  # the 64-bit form, as dmidecode writes it
        return "0x%0*X" % (digits, field(s, key))

    return f


def memory_error(key, digits=8):
    def f(s, v, sub):
        x = field(s, key)
        return "Unknown" if x is None else "0x%0*X" % (digits, x)

    return f


def range_size(s, v, sub):
    # dmidecode subtracts without checking the order: an end before the start
    # gives it a wrapped size, which the JSON leaves null; and it calls a
    # 64-bit range whose ends are equal Invalid, though that is one byte.
    n = field(s, "range_size")["value"]
    start, end = field(s, "starting_address"), field(s, "ending_address")
    wide = s["fields"]["starting_address"]["offset"] != 4
    if wide and start == end:
        return "Invalid" if n == 1 else "JSON %r for a one-byte range" % n
    if n is None and end < start:
        if wide:
            return dmi_size((end - start + 1) % 2**64)
        kb = ((end - 0x3FF) // KIB - start // KIB + 1) % 2**32
        return "Invalid" if kb == 0 else dmi_size(kb * KIB)
    return size_text(v, n)


def log_status(s, v, sub):
    st = field(s, "status")
    return "%s, %s" % ("Valid" if st["valid"] else "Invalid", "Full" if st["full"] else "Not Full")


def log_access_address(s, v, sub):
    method = field(s, "access_method")["code"]
    a = field(s, "access_address")
    if method <= 2:
        return "Index 0x%04X, Data 0x%04X" % (a & 0xFFFF, a >> 16)
    if method == 3:
        return "0x%08X" % a
    return "0x%04X" % (a & 0xFFFF) if method == 4 else "Unknown"


def log_header_length(s, v, sub):
    # dmidecode prints the difference as unsigned and its plural only above 1
    # as a signed number: a data start before the header start reads as a
    # wrapped count of "byte".
    n = field(s, "data_start_offset") - field(s, "header_start_offset")
    return "%d byte%s" % (n % 2**32, "s" if n > 1 else "")


def descriptor(n, part):
    def f(s, v, sub):
        d = field(s, "descriptors")[n - 1][part]
        return d["text"] or "<OUT OF SPEC>"

    return f


def string_n(n):
    def f(s, v, sub):
        return printable(s["strings"][n - 1]) if n <= len(s["strings"]) else "<BAD INDEX>"

    return f


def group_items(s, v, sub):
    items = field(s, "items")
    return (str(len(items)), ["0x%04X (%s)" % (i["handle"], type_name(i["type"]))
                              for i in items])


def device(n, key):
    def f(s, v, sub):
        d = s["devices"][n]
        x = d[key]["value"]
        if key == "enabled":
            return "Enabled" if x else "Disabled"
        if key == "device_type":
            return x["text"] or "<OUT OF SPEC>"
        return string_text(s, x, int(d[key]["raw"], 16))

    return f


def type_name(t):
    return DMI_TYPE_NAMES.get(t, "OEM-specific" if t >= 128 else "<OUT OF SPEC>")


def slot_chars(s, v, sub):
    names = field(s, "characteristics1") + (field(s, "characteristics2") if "characteristics2" in s["fields"] else [])
    # dmidecode says only Unknown when bit 0 (characteristics unknown) is set.
    if "Unknown" in names:
        return ("Unknown", [])
    names = [n for n in names if n not in NEWER_NAMES]
    # dmidecode says None unless a bit of 1-7 of the first byte or 0-2 of the
    # second is set, though it lists bits 3-7 of the second beside them.
    late = {"PCIe slot bifurcation is supported", "Async/surprise removal is supported",
            "Flexbus slot, CXL 1.0 capable", "Flexbus slot, CXL 2.0 capable"}
    if v == "None" and set(names) <= late:
        return ("None", [])
    return ("" if names else "None", names)


# Names from SMBIOS versions newer than dmidecode 3.4's tables: where the JSON
# names one of these codes dmidecode prints <OUT OF SPEC> (or leaves the flag
# out), which is dmidecode being out of date, not the JSON being wrong.
NEWER_CODES = {
    "family": {0x102} | set(range(0x258, 0x272)),
    "upgrade": set(range(0x40, 0x51)),
    "memory_type": {0x24},
    "port_type": {0x22, 0x23},
    "device_type": {0x04, 0x05},  # the second forms of the USB and PCI network devices
}
NEWER_NAMES = {"Flexbus slot, CXL 3.0 capable"}


def NEWER(key):
    def f(s, v, sub):
        e = field(s, key)
        if v == "<OUT OF SPEC>" and e["code"] in NEWER_CODES[key] and e["text"]:
            return v
        return e["text"] or "<OUT OF SPEC>"

    return f


def cpu_chars(s, v, sub):
    # dmidecode says None unless one of bits 2-7 is set (it tests the mask
    # 00FCh), though it lists bits 8 and 9 beside them: with 128-bit Capable or
    # Arm64 SoC ID alone the JSON names them and dmidecode says None.
    names = field(s, "characteristics")
    if v == "None" and set(names) <= {"128-bit Capable", "Arm64 SoC ID"}:
        return ("None", [])
    return ("" if names else "None", names)


def header_and_data(s, v, sub):
    raw = s["raw"]
    rows = [" ".join(re.findall("..", raw[i:i + 32])) for i in range(0, len(raw), 32)]
    return ("", rows)


def oem_strings(s, v, sub):
    return ("", [printable(x) for x in s["strings"]])


def battery_serial(s, v, sub):
    return "%04X" % field(s, "sbds_serial_number")


def battery_capacity(s, v, sub):
    q = field(s, "design_capacity")
    return "Unknown" if q["value"] is None else "%d mWh" % q["value"]


def max_error(s, v, sub):
    q = field(s, "maximum_error")
    return "Unknown" if q["value"] is None else "%d%%" % q["value"]


def chassis_height(s, v, sub):
    q = field(s, "height")
    return "Unspecified" if q["value"] is None else "%d U" % q["value"]


def rom_size(s, v, sub):
    return size_text(v, field(s, "rom_size")["value"])


def cache_handle(key, level):
    def f(s, v, sub):
        x = field(s, key)
        if x is None:
            return v if v in ("Not Provided", "No L%d Cache" % level) else "Not Provided"
        return "0x%04X" % x

    return f


def core(key):
    def f(s, v, sub):
        x = field(s, key)
        return "Unknown" if x is None else str(x)

    return f


def installed_languages(s, v, sub):
    count = field(s, "installable_languages")
    return (str(count), [string_text(s, s["strings"][i] if i < len(s["strings"]) else None, i + 1)
                         for i in range(count)])


def lang_format(s, v, sub):
    return field(s, "language_description_format")["text"]


DMI_TYPE_NAMES = {
    0: "BIOS", 1: "System", 2: "Base Board", 3: "Chassis", 4: "Processor", 5: "Memory Controller",
    6: "Memory Module", 7: "Cache", 8: "Port Connector", 9: "System Slots", 10: "On Board Devices",
    11: "OEM Strings", 12: "System Configuration Options", 13: "BIOS Language", 14: "Group Associations",
    15: "System Event Log", 16: "Physical Memory Array", 17: "Memory Device", 18: "32-bit Memory Error",
    19: "Memory Array Mapped Address", 20: "Memory Device Mapped Address", 21: "Built-in Pointing Device",
    22: "Portable Battery", 23: "System Reset", 24: "Hardware Security", 25: "System Power Controls",
    26: "Voltage Probe", 27: "Cooling Device", 28: "Temperature Probe", 29: "Electrical Current Probe",
    30: "Out-of-band Remote Access", 31: "Boot Integrity Services", 32: "System Boot",
    33: "64-bit Memory Error", 34: "Management Device", 35: "Management Device Component",
    36: "Management Device Threshold Data", 37: "Memory Channel", 38: "IPMI Device",
    39: "Power Supply", 40: "Additional Information", 41: "Onboard Device",
    42: "Management Controller Host Interface", 43: "TPM Device", 44: "Processor", 45: "Firmware",
    46: "String Property",
}

# The version the table claims, as the entry point gives it (major, minor).
TABLE_VERSION = [(0, 0)]


def host_vendor_id(s, v, sub):
    # Before version 3.2 an OEM interface's vendor follows the type byte; from
    # 3.2 on dmidecode prints a vendor only for network device type 04h (the
    # second USB form), which it takes for an OEM device: its bytes after the
    # type are the descriptor's length and identifiers, no vendor.
    if TABLE_VERSION[0] < (3, 2):
        return "0x" + field(s, "vendor_id")
    if field(s, "device_type")["code"] == 4:
        raise Quirk("dmidecode reads network device type 04h as an OEM device with a vendor ID")
    return "JSON device type %r has no vendor ID" % field(s, "device_type")


def host_hostname(rec):
    if "service_hostname" not in rec:
        return "<OUT OF SPEC>"  # the length byte runs past the record
    name = rec["service_hostname"]
    raw = bytes.fromhex(name["hex"]) if isinstance(name, dict) else name.encode("utf-8")
    # dmidecode prints the name up to its first zero byte.
    return raw.split(b"\0")[0].decode("utf-8", "replace")


def redfish_lines(rec):
    def text(e):
        return e["text"] or "<OUT OF SPEC>"

    uuid = bytes.fromhex(rec["raw"])[2:18]
    lines = ["Service UUID: " + (rec["service_uuid"] or {b"\0" * 16: "Not Settable"}.get(uuid, "Not Present")),
             "Host IP Assignment Type: " + text(rec["host_ip_assignment_type"]),
             "Host IP Address Format: " + text(rec["host_ip_address_format"])]
    # dmidecode shows the addresses of a static or AutoConf assignment only.
    if rec["host_ip_assignment_type"]["code"] in (1, 3):
        f = text(rec["host_ip_address_format"])
        lines += ["%s Address: %s" % (f, rec["host_ip_address"] or "<OUT OF SPEC>"),
                  "%s Mask: %s" % (f, rec["host_ip_mask"] or "<OUT OF SPEC>")]
    lines += ["Redfish Service IP Discovery Type: " + text(rec["service_ip_discovery_type"]),
              "Redfish Service IP Address Format: " + text(rec["service_ip_address_format"])]
    if rec["service_ip_discovery_type"]["code"] in (1, 3):
        f = text(rec["service_ip_address_format"])
        lines += ["%s Redfish Service Address: %s" % (f, rec["service_ip_address"] or "<OUT OF SPEC>"),
                  "%s Redfish Service Mask: %s" % (f, rec["service_ip_mask"] or "<OUT OF SPEC>"),
                  "Redfish Service Port: %d" % rec["service_port"],
                  "Redfish Service Vlan: %d" % rec["service_vlan"]]
    return lines + ["Redfish Service Hostname: " + host_hostname(rec)]


def protocol_record(n):
    def f(s, v, sub):
        rec = field(s, "protocol_records")[n]
        e = rec["protocol_id"]
        return ("%02x (%s)" % (e["code"], e["text"] or "<OUT OF SPEC>"),
                redfish_lines(rec) if "service_uuid" in rec else [])

    return f


VENDOR = ("an OEM's own field of a type 128-255 structure, whose layout the tables here do not pin down "
          "(one value seen): not decoded, the JSON carries the structure's raw bytes and strings")

# (type, dmidecode label) -> comparator, or a text naming why the JSON does not carry it.
LABELS = {
    (0, "Vendor"): STR("vendor"),
    (0, "Version"): STR("version"),
    (0, "Release Date"): STR("release_date"),
    (0, "Address"): NUM("address", "0x{:05X}"),
    (0, "Runtime Size"): SIZE("runtime_size"),
    (0, "ROM Size"): rom_size,
    (0, "Characteristics"): bios_chars,
    (0, "BIOS Revision"): NUM("bios_revision"),
    (0, "Firmware Revision"): NUM("firmware_revision"),
    (1, "Manufacturer"): STR("manufacturer"),
    (1, "Product Name"): STR("product_name"),
    (1, "Version"): STR("version"),
    (1, "Serial Number"): STR("serial_number"),
    (1, "UUID"): lambda s, v, sub: field(s, "uuid") or {0xFF: "Not Present", 0: "Not Settable"}.get(
        raw_byte(s, 8) if len(set(bytes.fromhex(s["raw"])[8:24])) == 1 else None, "JSON null"),
    (1, "Wake-up Type"): ENUM("wake_up_type"),
    (1, "SKU Number"): STR("sku_number"),
    (1, "Family"): STR("family"),
    (2, "Manufacturer"): STR("manufacturer"),
    (2, "Product Name"): STR("product_name"),
    (2, "Version"): STR("version"),
    (2, "Serial Number"): STR("serial_number"),
    (2, "Asset Tag"): STR("asset_tag"),
    (2, "Features"): FLAGS("features"),
    (2, "Location In Chassis"): STR("location_in_chassis"),
    (2, "Chassis Handle"): HANDLE("chassis_handle"),
    (2, "Type"): ENUM("board_type"),
    (2, "Contained Object Handles"): count_list("contained_object_handles", lambda h: "0x%04X" % h),
    (3, "Manufacturer"): STR("manufacturer"),
    (3, "Type"): ENUM("chassis_type"),
    (3, "Lock"): BOOL("lock", "Present", "Not Present"),
    (3, "Version"): STR("version"),
    (3, "Serial Number"): STR("serial_number"),
    (3, "Asset Tag"): STR("asset_tag"),
    (3, "Boot-up State"): ENUM("boot_up_state"),
    (3, "Power Supply State"): ENUM("power_supply_state"),
    (3, "Thermal State"): ENUM("thermal_state"),
    (3, "Security Status"): ENUM("security_status"),
    (3, "OEM Information"): NUM("oem_information", "0x{:08X}"),
    (3, "Height"): chassis_height,
    (3, "Number Of Power Cords"): NUM("number_of_power_cords", none="Unspecified"),
    (3, "Contained Elements"): contained_elements,
    (3, "SKU Number"): STR("sku_number"),
    (4, "Socket Designation"): STR("socket_designation"),
    (4, "Type"): ENUM("processor_type"),
    (4, "Family"): NEWER("family"),
    (4, "Manufacturer"): STR("manufacturer"),
    (4, "ID"): cpu_id,
    (4, "Signature"): signature,
    (4, "Flags"): cpu_flags,
    (4, "Version"): STR("version"),
    (4, "Voltage"): voltage,
    (4, "External Clock"): QTY("external_clock", "MHz"),
    (4, "Max Speed"): QTY("max_speed", "MHz"),
    (4, "Current Speed"): QTY("current_speed", "MHz"),
    (4, "Status"): cpu_status,
    (4, "Upgrade"): NEWER("upgrade"),
    (4, "L1 Cache Handle"): cache_handle("l1_cache_handle", 1),
    (4, "L2 Cache Handle"): cache_handle("l2_cache_handle", 2),
    (4, "L3 Cache Handle"): cache_handle("l3_cache_handle", 3),
    (4, "Serial Number"): STR("serial_number"),
    (4, "Asset Tag"): STR("asset_tag"),
    (4, "Part Number"): STR("part_number"),
    (4, "Core Count"): core("core_count"),
    (4, "Core Enabled"): core("core_enabled"),
    (4, "Thread Count"): core("thread_count"),
    (4, "Thread Enabled"): core("thread_enabled"),
    (4, "Characteristics"): cpu_chars,
    (5, "Error Detecting Method"): ENUM("error_detecting_method"),
    (5, "Error Correcting Capabilities"): FLAGS("error_correcting_capabilities"),
    (5, "Supported Interleave"): ENUM("supported_interleave"),
    (5, "Current Interleave"): ENUM("current_interleave"),
    (5, "Maximum Memory Module Size"): power_of_two_mb("maximum_memory_module_size"),
    (5, "Maximum Total Memory Size"): power_of_two_mb("maximum_total_memory_size", 0x0E),
    (5, "Supported Speeds"): FLAGS("supported_speeds"),
    (5, "Supported Memory Types"): FLAGS("supported_memory_types"),
    (5, "Memory Module Voltage"): module_voltage,
    (5, "Associated Memory Slots"): count_list("associated_memory_slots", lambda h: "0x%04X" % h),
    (5, "Enabled Error Correcting Capabilities"): FLAGS("enabled_error_correcting_capabilities"),
    (6, "Socket Designation"): STR("socket_designation"),
    (6, "Bank Connections"): bank_connections,
    (6, "Current Speed"): QTY("current_speed", "ns"),
    (6, "Type"): FLAGS("module_type", join=" "),
    (6, "Installed Size"): module_size("installed_size"),
    (6, "Enabled Size"): module_size("enabled_size"),
    (6, "Error Status"): module_errors,
    (7, "Socket Designation"): STR("socket_designation"),
    (7, "Configuration"): cache_config,
    (7, "Operational Mode"): ENUM("operational_mode"),
    (7, "Location"): ENUM("location"),
    (7, "Installed Size"): SIZE("installed_size"),
    (7, "Maximum Size"): SIZE("maximum_size"),
    (7, "Supported SRAM Types"): FLAGS("supported_sram_types"),
    (7, "Installed SRAM Type"): FLAGS("installed_sram_type", join=" "),
    (7, "Speed"): QTY("speed", "ns"),
    (7, "Error Correction Type"): ENUM("error_correction_type"),
    (7, "System Type"): ENUM("system_type"),
    (7, "Associativity"): ENUM("associativity"),
    (8, "Internal Reference Designator"): STR("internal_reference_designator"),
    (8, "Internal Connector Type"): ENUM("internal_connector_type"),
    (8, "External Reference Designator"): STR("external_reference_designator"),
    (8, "External Connector Type"): ENUM("external_connector_type"),
    (8, "Port Type"): NEWER("port_type"),
    (9, "Designation"): STR("designation"),
    (9, "Type"): slot_type,
    (9, "Current Usage"): ENUM("current_usage"),
    (9, "Length"): ENUM("slot_length"),
    (9, "Characteristics"): slot_chars,
    (9, "Bus Address"): NUM("bus_address"),
    (11, "String"): None,  # "String N", resolved below
    (12, "Option"): None,
    (13, "Language Description Format"): lang_format,
    (13, "Installable Languages"): installed_languages,
    (13, "Currently Installed Language"): STR("currently_installed_language"),
    (14, "Name"): STR("name"),
    (14, "Items"): group_items,
    (15, "Area Length"): SIZE("area_length"),
    (15, "Header Start Offset"): NUM("header_start_offset", "0x{:04X}"),
    (15, "Header Length"): log_header_length,
    (15, "Data Start Offset"): NUM("data_start_offset", "0x{:04X}"),
    (15, "Access Method"): ENUM("access_method"),
    (15, "Access Address"): log_access_address,
    (15, "Status"): log_status,
    (15, "Change Token"): NUM("change_token", "0x{:08X}"),
    (15, "Header Format"): ENUM("header_format"),
    (15, "Supported Log Type Descriptors"): NUM("supported_log_type_descriptors"),
    (16, "Location"): ENUM("location"),
    (16, "Use"): ENUM("use"),
    (16, "Error Correction Type"): ENUM("error_correction_type"),
    (16, "Maximum Capacity"): SIZE("maximum_capacity"),
    (16, "Error Information Handle"): error_handle,
    (16, "Number Of Devices"): NUM("number_of_devices"),
    (17, "Array Handle"): HANDLE("array_handle"),
    (17, "Error Information Handle"): error_handle,
    (17, "Total Width"): QTY("total_width", "bits"),
    (17, "Data Width"): QTY("data_width", "bits"),
    (17, "Size"): SIZE("size"),
    (17, "Form Factor"): ENUM("form_factor"),
    (17, "Set"): lambda s, v, sub: field(s, "set")["text"],
    (17, "Locator"): STR("locator"),
    (17, "Bank Locator"): STR("bank_locator"),
    (17, "Type"): NEWER("memory_type"),
    (17, "Type Detail"): FLAGS("type_detail", join=" "),
    (17, "Speed"): QTY("speed", "MT/s"),
    (17, "Manufacturer"): STR("manufacturer"),
    (17, "Serial Number"): STR("serial_number"),
    (17, "Asset Tag"): STR("asset_tag"),
    (17, "Part Number"): STR("part_number"),
    (17, "Rank"): core("rank"),
    (17, "Configured Memory Speed"): QTY("configured_memory_speed", "MT/s"),
    (17, "Configured Clock Speed"): QTY("configured_memory_speed", "MT/s"),
    (17, "Minimum Voltage"): QTY("minimum_voltage", "V", 1000),
    (17, "Maximum Voltage"): QTY("maximum_voltage", "V", 1000),
    (17, "Configured Voltage"): QTY("configured_voltage", "V", 1000),
    (18, "Type"): ENUM("error_type"),
    (18, "Granularity"): ENUM("granularity"),
    (18, "Operation"): ENUM("operation"),
    (18, "Vendor Syndrome"): memory_error("vendor_syndrome"),
    (18, "Memory Array Address"): memory_error("memory_array_address"),
    (18, "Device Address"): memory_error("device_address"),
    (18, "Resolution"): memory_error("resolution"),
    (19, "Starting Address"): address("starting_address"),
    (19, "Ending Address"): address("ending_address"),
    (19, "Range Size"): range_size,
    (19, "Physical Array Handle"): HANDLE("physical_array_handle"),
    (19, "Partition Width"): NUM("partition_width"),
    (20, "Starting Address"): address("starting_address"),
    (20, "Ending Address"): address("ending_address"),
    (20, "Range Size"): range_size,
    (20, "Physical Device Handle"): HANDLE("physical_device_handle"),
    (20, "Memory Array Mapped Address Handle"): HANDLE("memory_array_mapped_address_handle"),
    (20, "Partition Row Position"): lambda s, v, sub: {None: "Unknown", 0: "<OUT OF SPEC>"}.get(
        field(s, "partition_row_position"), str(field(s, "partition_row_position"))),
    (20, "Interleave Position"): NUM("interleave_position"),
    (20, "Interleaved Data Depth"): NUM("interleaved_data_depth"),
    (21, "Type"): ENUM("pointing_type"),
    # dmidecode 3.4 misspells HP-HIL.
    (21, "Interface"): lambda s, v, sub: (
        "HIP-HIL" if field(s, "interface")["text"] == "HP-HIL" else field(s, "interface")["text"] or "<OUT OF SPEC>"),
    (21, "Buttons"): NUM("buttons"),
    (22, "Location"): STR("location"),
    (22, "Manufacturer"): STR("manufacturer"),
    (22, "Manufacture Date"): STR("manufacture_date"),
    (22, "Serial Number"): STR("serial_number"),
    (22, "Name"): STR("name"),
    (22, "Chemistry"): ENUM("chemistry"),
    (22, "Design Capacity"): battery_capacity,
    (22, "Design Voltage"): QTY("design_voltage", "mV"),
    (22, "SBDS Version"): STR("sbds_version"),
    (22, "Maximum Error"): max_error,
    (22, "SBDS Serial Number"): battery_serial,
    (22, "SBDS Manufacture Date"): NUM("sbds_manufacture_date"),
    (22, "SBDS Chemistry"): STR("sbds_chemistry"),
    (22, "OEM-specific Information"): NUM("oem_specific", "0x{:08X}"),
    (23, "Status"): BOOL("enabled", "Enabled", "Disabled"),
    (23, "Watchdog Timer"): BOOL("watchdog_timer", "Present", "Not Present"),
    (23, "Boot Option"): ENUM("boot_option"),
    (23, "Boot Option On Limit"): ENUM("boot_option_on_limit"),
    (23, "Reset Count"): NUM("reset_count"),
    (23, "Reset Limit"): NUM("reset_limit"),
    (23, "Timer Interval"): NUM("timer_interval", "{} min"),
    (23, "Timeout"): NUM("timeout", "{} min"),
    (24, "Power-On Password Status"): ENUM("power_on_password_status"),
    (24, "Keyboard Password Status"): ENUM("keyboard_password_status"),
    (24, "Administrator Password Status"): ENUM("administrator_password_status"),
    (24, "Front Panel Reset Status"): ENUM("front_panel_reset_status"),
    (30, "Manufacturer Name"): STR("manufacturer_name"),
    (30, "Inbound Connection"): BOOL("inbound_connection", "Enabled", "Disabled"),
    (30, "Outbound Connection"): BOOL("outbound_connection", "Enabled", "Disabled"),
    (32, "Status"): ENUM("boot_status"),
    (33, "Type"): ENUM("error_type"),
    (33, "Granularity"): ENUM("granularity"),
    (33, "Operation"): ENUM("operation"),
    (33, "Vendor Syndrome"): memory_error("vendor_syndrome"),
    (33, "Memory Array Address"): memory_error("memory_array_address", 16),
    (33, "Device Address"): memory_error("device_address", 16),
    (33, "Resolution"): memory_error("resolution"),
}
def jedec(key):
    def f(s, v, sub):
        x = field(s, key)
        return "Unknown" if x is None else "Bank %d, Hex 0x%02X" % ((x & 0x7F) + 1, x >> 8)

    return f


def size_or_none(key):
    def f(s, v, sub):
        q = field(s, key)
        if q["value"] is None:
            return "Unknown"
        if q["value"] == 0:
            return "None"
        return size_text(v, q["value"])

    return f


def probe(key, unit, digits):
    def f(s, v, sub):
        q = field(s, key)
        if q["value"] is None:
            return "Unknown"
        return "%.*f %s" % (digits, q["value"], unit) if unit != "%" else "%.*f%%" % (digits, q["value"])

    return f


def power_on(s, v, sub):
    # dmidecode writes * for a byte that is not BCD within its field's range;
    # the JSON carries the bytes.
    b = re.findall("..", field(s, "next_scheduled_power_on"))
    ranges = [(1, 12), (1, 31), (0, 23), (0, 59), (0, 59)]
    shown = [x if x.isdigit() and lo <= int(x) <= hi else "*" for x, (lo, hi) in zip(b, ranges)]
    return "%s-%s %s:%s:%s" % tuple(shown)


def ipmi_base(s, v, sub):
    # An SSIF interface sits on SMBus: dmidecode shows the slave address the
    # address's low byte holds (the JSON carries the address as stored).
    if field(s, "interface_type")["code"] == 4:
        return "0x%02X (SMBus)" % ((field(s, "base_address") & 0xFF) >> 1)
    return "0x%016X (%s)" % (field(s, "base_address"), "I/O" if field(s, "base_address_io") else "Memory-mapped")


def psu_status(s, v, sub):
    if not field(s, "present"):
        return "Not Present"
    return "Present, " + (field(s, "status")["text"] or "<OUT OF SPEC>")


def additional(n, part, fmt):
    def f(s, v, sub):
        e = field(s, "entries")[n]
        if part == "string":
            raw, at = bytes.fromhex(s["raw"]), 5
            for _ in range(n):
                at += raw[at]
            return string_text(s, e["string"], raw[at + 4])
        if part == "value":
            # dmidecode reads a value of 1, 2 or 4 bytes as a little-endian
            # number; the JSON carries the bytes as stored.
            raw = bytes.fromhex(e["value"])
            if len(raw) not in (1, 2, 4):
                return "Unexpected size"
            return "0x%0*x" % (2 * len(raw), int.from_bytes(raw, "little"))
        return fmt % e[part]

    return f


def tpm_vendor(s, v, sub):
    # dmidecode shows each byte that is printable ASCII, a dot for the others.
    x = field(s, "vendor_id")
    raw = bytes.fromhex(x["hex"]) if isinstance(x, dict) else x.encode("utf-8")
    return "".join(chr(b) if 32 <= b < 127 else "." for b in raw)


def firmware_chars(s, v, sub):
    names = field(s, "characteristics")
    return ("", ["%s: %s" % (n, "Yes" if n in names else "No") for n in ("Updatable", "Write-Protect")])


def operating_modes(s, v, sub):
    # dmidecode tests all bits but 0 for None, reserved ones too, and then
    # names bits 1-5: with only reserved bits set it prints nothing.
    names = field(s, "memory_operating_mode_capability")
    code = int(s["fields"]["memory_operating_mode_capability"]["raw"], 16)
    code = (code & 0xFF) << 8 | code >> 8  # the raw bytes are little-endian
    return " ".join(names) if names else ("None" if code & 0xFFFE == 0 else "")


# Slot types whose ID dmidecode shows: the first ID byte, or for PC Card the
# adapter and socket bytes. The JSON carries the whole ID word.
SLOT_ID_BYTE = {0x04, 0x05, 0x06, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x1F, 0x20, 0x21, 0x22, 0x23} | set(
    range(0xA5, 0xB7)) | set(range(0xB8, 0xC5))


def slot_id(s, v, sub):
    word, t = field(s, "slot_id"), field(s, "slot_type")["code"]
    if t == 0x07:
        return "Adapter %d, Socket %d" % (word & 0xFF, word >> 8)
    return str(word & 0xFF) if t in SLOT_ID_BYTE else "JSON slot type %02Xh has no ID" % t


def peer_groups(s, v, sub):
    # dmidecode prints the count byte, also when the structure is too short
    # for that many groups; the JSON lists the groups it holds.
    groups = field(s, "peer_groups")
    count = field(s, "peer_group_count")
    return str(count) if count >= len(groups) else "JSON lists %d groups" % len(groups)


def peer(n):
    def f(s, v, sub):
        g = field(s, "peer_groups")[n - 1]
        return "%s (Width %d)" % (g["bus_address"], g["data_bus_width"])

    return f


PROBES = {26: ("V", 3, "mV", 1), 28: ("deg C", 1, "deg C", 3), 29: ("A", 3, "mA", 1)}
for t, (unit, digits, res_unit, res_digits) in PROBES.items():
    LABELS[(t, "Description")] = STR("description")
    LABELS[(t, "Location")] = ENUM("location")
    LABELS[(t, "Status")] = ENUM("status")
    LABELS[(t, "Maximum Value")] = probe("maximum_value", unit, digits)
    LABELS[(t, "Minimum Value")] = probe("minimum_value", unit, digits)
    LABELS[(t, "Resolution")] = probe("resolution", res_unit, res_digits)
    LABELS[(t, "Tolerance")] = probe("tolerance", unit, digits)
    LABELS[(t, "Accuracy")] = probe("accuracy", "%", 2)
    LABELS[(t, "OEM-specific Information")] = NUM("oem_specific", "0x{:08X}")
    LABELS[(t, "Nominal Value")] = probe("nominal_value", unit, digits)
for n in range(1, 9):
    LABELS[(9, "Peer Device %d" % n)] = peer(n)
LABELS.update({
    (9, "ID"): slot_id,
    (9, "PCI Express Generation"): NUM("slot_information"),
    (9, "Slot Physical Width"): ENUM("slot_physical_width"),
    (9, "Pitch"): lambda s, v, sub: "%.2f mm" % field(s, "slot_pitch")["value"],
    (9, "Height"): ENUM("slot_height"),
    (31, "Checksum"): lambda s, v, sub: "OK" if sum(bytes.fromhex(s["raw"])) % 256 == 0 else "Invalid",
    (31, "16-bit Entry Point Address"): lambda s, v, sub: "%04X:%04X" % (
        field(s, "sixteen_bit_entry_point_address") >> 16, field(s, "sixteen_bit_entry_point_address") & 0xFFFF),
    (31, "32-bit Entry Point Address"): NUM("thirty_two_bit_entry_point_address", "0x{:08X}"),
    (37, "Type"): ENUM("channel_type"),
    (37, "Maximal Load"): NUM("maximal_load"),
    (37, "Devices"): NUM("devices"),
    (38, "NV Storage Device Address"): NUM("nv_storage_device_address"),
    (42, "Host Interface Type"): ENUM("interface_type"),
    (42, "Interface Type"): ENUM("interface_type"),
    (42, "Device Type"): NEWER("device_type"),
    (42, "idVendor"): NUM("usb_vendor_id", "0x{:04x}"),
    (42, "idProduct"): NUM("usb_product_id", "0x{:04x}"),
    (42, "VendorID"): NUM("pci_vendor_id", "0x{:04x}"),
    (42, "DeviceID"): NUM("pci_device_id", "0x{:04x}"),
    (42, "SubVendorID"): NUM("pci_subsystem_vendor_id", "0x{:04x}"),
    (42, "SubDeviceID"): NUM("pci_subsystem_id", "0x{:04x}"),
    (42, "Vendor ID"): host_vendor_id,
    (9, "Data Bus Width"): NUM("data_bus_width_base"),
    (9, "Peer Devices"): peer_groups,
    (17, "Memory Technology"): ENUM("memory_technology"),
    (17, "Memory Operating Mode Capability"): operating_modes,
    (17, "Firmware Version"): STR("firmware_version"),
    (17, "Module Manufacturer ID"): jedec("module_manufacturer_id"),
    (17, "Module Product ID"): NUM("module_product_id", "0x{:04X}"),
    (17, "Memory Subsystem Controller Manufacturer ID"): jedec("memory_subsystem_controller_manufacturer_id"),
    (17, "Memory Subsystem Controller Product ID"): NUM("memory_subsystem_controller_product_id", "0x{:04X}"),
    (17, "Non-Volatile Size"): size_or_none("non_volatile_size"),
    (17, "Volatile Size"): size_or_none("volatile_size"),
    (17, "Cache Size"): size_or_none("cache_size"),
    (17, "Logical Size"): size_or_none("logical_size"),
    (25, "Next Scheduled Power-on"): power_on,
    (27, "Temperature Probe Handle"): HANDLE("temperature_probe_handle"),
    (27, "Type"): ENUM("cooling_type"),
    (27, "Status"): ENUM("status"),
    (27, "Cooling Unit Group"): NUM("cooling_unit_group"),
    (27, "OEM-specific Information"): NUM("oem_specific", "0x{:08X}"),
    (27, "Nominal Speed"): QTY("nominal_speed", "rpm", none="Unknown Or Non-rotating"),
    (27, "Description"): STR("description"),
    (34, "Description"): STR("description"),
    (34, "Type"): ENUM("device_type"),
    (34, "Address"): NUM("address", "0x{:08X}"),
    (34, "Address Type"): ENUM("address_type"),
    (35, "Description"): STR("description"),
    (35, "Management Device Handle"): HANDLE("management_device_handle"),
    (35, "Component Handle"): HANDLE("component_handle"),
    (35, "Threshold Handle"): HANDLE("threshold_handle"),
    (36, "Lower Non-critical Threshold"): NUM("lower_non_critical_threshold"),
    (36, "Upper Non-critical Threshold"): NUM("upper_non_critical_threshold"),
    (36, "Lower Critical Threshold"): NUM("lower_critical_threshold"),
    (36, "Upper Critical Threshold"): NUM("upper_critical_threshold"),
    (36, "Lower Non-recoverable Threshold"): NUM("lower_non_recoverable_threshold"),
    (36, "Upper Non-recoverable Threshold"): NUM("upper_non_recoverable_threshold"),
    (38, "Interface Type"): ENUM("interface_type"),
    (38, "Specification Version"): NUM("specification_version"),
    (38, "I2C Slave Address"): lambda s, v, sub: "0x%02x" % (field(s, "i2c_slave_address") >> 1),
    (38, "NV Storage Device"): lambda s, v, sub: (
        "Not Present" if field(s, "nv_storage_device_address") is None
        else "0x%02x" % field(s, "nv_storage_device_address")),
    (38, "Base Address"): ipmi_base,
    (38, "Register Spacing"): ENUM("register_spacing"),
    (38, "Interrupt Polarity"): ENUM("interrupt_polarity"),
    (38, "Interrupt Trigger Mode"): ENUM("interrupt_trigger_mode"),
    (38, "Interrupt Number"): NUM("interrupt_number"),
    (39, "Power Unit Group"): NUM("power_unit_group"),
    (39, "Location"): STR("location"),
    (39, "Name"): STR("name"),
    (39, "Manufacturer"): STR("manufacturer"),
    (39, "Serial Number"): STR("serial_number"),
    (39, "Asset Tag"): STR("asset_tag"),
    (39, "Model Part Number"): STR("model_part_number"),
    (39, "Revision"): STR("revision"),
    (39, "Max Power Capacity"): QTY("max_power_capacity", "W"),
    (39, "Status"): psu_status,
    (39, "Type"): ENUM("power_supply_type"),
    (39, "Input Voltage Range Switching"): ENUM("input_voltage_range_switching"),
    (39, "Plugged"): BOOL("unplugged", "No", "Yes"),
    (39, "Hot Replaceable"): BOOL("hot_replaceable", "Yes", "No"),
    (39, "Input Voltage Probe Handle"): HANDLE("input_voltage_probe_handle"),
    (39, "Cooling Device Handle"): HANDLE("cooling_device_handle"),
    (39, "Input Current Probe Handle"): HANDLE("input_current_probe_handle"),
    (41, "Reference Designation"): STR("reference_designation"),
    (41, "Type"): ENUM("device_type"),
    (41, "Status"): BOOL("enabled", "Enabled", "Disabled"),
    (41, "Type Instance"): NUM("type_instance"),
    (41, "Bus Address"): NUM("bus_address"),
    (43, "Vendor ID"): tpm_vendor,
    (43, "Specification Version"): lambda s, v, sub: "%d.%d" % (field(s, "major_spec_version"),
                                                                 field(s, "minor_spec_version")),
    (43, "Firmware Revision"): NUM("firmware_revision"),
    (43, "Description"): STR("description"),
    (43, "Characteristics"): tpm_chars,
    (43, "OEM-specific Information"): NUM("oem_specific", "0x{:08X}"),
    (45, "Firmware Component Name"): STR("firmware_component_name"),
    (45, "Firmware Version"): STR("firmware_version"),
    (45, "Firmware ID"): STR("firmware_id"),
    (45, "Release Date"): STR("release_date"),
    (45, "Manufacturer"): STR("manufacturer"),
    (45, "Lowest Supported Firmware Version"): STR("lowest_supported_firmware_version"),
    (45, "Image Size"): size_or_none("image_size"),
    (45, "Characteristics"): firmware_chars,
    (45, "State"): ENUM("state"),
    (45, "Associated Components"): count_list("associated_components", lambda h: "0x%04X" % h),
})
LABELS[(140, "Version ID")] = STR("ec_program_version_id")
LABELS[(140, "Release Date")] = STR("ec_program_release_date")
for n in range(1, 9):
    LABELS[(15, "Descriptor %d" % n)] = descriptor(n, "type")
    LABELS[(15, "Data Format %d" % n)] = descriptor(n, "data_format")


def channel_device(n, part):
    # dmidecode starts one record late: its device N is the structure's
    # device N + 1, and its last one is read from the bytes after the records.
    def f(s, v, sub):
        devices = field(s, "channel_devices")
        if n >= len(devices):
            raise Quirk("dmidecode reads its last device past the records")
        d = devices[n]
        return "%d" % d["load"] if part == "Load" else "0x%04X" % d["handle"]

    return f


def lookup(stype, label, device_index, occurrence=0):
    if (stype, label) in LABELS:
        return LABELS[(stype, label)]
    if (stype, label) == (42, "Protocol ID"):
        return protocol_record(occurrence)
    m = re.fullmatch(r"Device (\d+) (Load|Handle)", label)
    if m and stype == 37:
        return channel_device(int(m.group(1)), m.group(2))
    # dmidecode 3.4 does not decode types 44 and 46 (nor the OEM's): it dumps them.
    if stype >= 128 or stype in (44, 46):
        if label == "Header and Data":
            return header_and_data
        if label == "Strings":
            return oem_strings
        return VENDOR
    if stype == 40:
        part = {"Referenced Handle": ("referenced_handle", "0x%04x"), "Referenced Offset": ("referenced_offset", "0x%02x"),
                "String": ("string", None), "Value": ("value", None)}.get(label)
        return additional(device_index, part[0], part[1]) if part else None
    if stype == 10:
        key = {"Type": "device_type", "Status": "enabled", "Description": "description"}.get(label)
        return device(device_index, key) if key else None
    m = re.fullmatch(r"(String|Option) (\d+)", label)
    if m and stype in (11, 12):
        return string_n(int(m.group(2)))
    return LABELS.get((stype, label))


def parse_dmidecode(text):
    """Structures as (type, handle, [(label, value, [listed lines], device)])."""
    structures = []
    cur = None
    device = -1
    for line in text.splitlines():
        m = re.match(r"Handle 0x([0-9A-F]{4}), DMI type (\d+), (\d+) bytes", line)
        if m:
            cur = (int(m.group(2)), int(m.group(1), 16), [])
            structures.append(cur)
            device = -1
            continue
        if cur is None or line == "":
            continue
        if line.startswith("\t\t"):
            if cur[2]:
                cur[2][-1][2].append(line[2:])
            continue
        if line.startswith("\t"):
            label, _, value = line[1:].partition(":")
            cur[2].append((label, value[1:] if value.startswith(" ") else value, [], max(device, 0)))
            continue
        device += 1  # a title line; type 10 starts one per device
    return structures


def main():
    dmi = parse_dmidecode(open(sys.argv[1], encoding="utf-8", errors="replace").read())
    doc = json.load(open(sys.argv[2]))
    TABLE_VERSION[0] = tuple(int(x) for x in doc["entry_point"]["fields"]["version"]["value"].split(".")[:2])
    structures = doc["structures"]
    failures = 0
    coverage = {}  # type -> [matched, printed, {label: reason}]
    at = 0
    for stype, handle, lines in dmi:
        # The JSON holds the same structures in the same order (and those after the end of table).
        while at < len(structures) and (structures[at]["type"], structures[at]["handle"]) != (stype, handle):
            at += 1
        if at == len(structures):
            print("FAIL: structure %04Xh (type %d) is not in the JSON" % (handle, stype))
            failures += 1
            break
        s = structures[at]
        at += 1
        cov = coverage.setdefault(stype, [0, 0, {}])
        seen = {}  # label -> how often it came before in this structure
        for label, value, sub, dev in lines:
            n = 1 + len(sub)
            cov[1] += n
            seen[label] = seen.get(label, -1) + 1
            how = lookup(stype, label, dev, seen[label])
            if how is None:
                cov[2][label] = "no entry in the label table"
                print("FAIL: type %d label '%s' is not in the label table" % (stype, label))
                failures += 1
                continue
            if isinstance(how, str):
                cov[2][label] = how
                continue
            try:
                want = how(s, value, sub)
            except Quirk as e:
                cov[2][label] = str(e)
                continue
            except (Missing, KeyError, IndexError, TypeError) as e:
                print("FAIL: %04Xh type %d '%s: %s': the JSON has no %s" % (handle, stype, label, value, e))
                cov[2][label] = "missing in the JSON"
                failures += 1
                continue
            got = (value, sub) if isinstance(want, tuple) else value
            if isinstance(want, tuple) and want[0] == "":
                got = ("", sub) if value == "" else (value, sub)
            if got != want:
                print("FAIL: %04Xh type %d '%s': dmidecode %r, JSON %r" % (handle, stype, label, got, want))
                cov[2][label] = "differs"
                failures += 1
                continue
            cov[0] += n
    # The lines before the first structure: version, and for 2.x the count
    # and the table length, from the entry point.
    ep = doc["entry_point"]["fields"]
    cov = coverage.setdefault("entry point", [0, 0, {}])
    for line in open(sys.argv[1], encoding="utf-8", errors="replace").read().split("\nHandle ")[0].splitlines():
        m = re.fullmatch(r"SMBIOS ([0-9.]+) present\.", line)
        n = re.fullmatch(r"(\d+) structures occupying (\d+) bytes\.", line)
        if not (m or n):
            continue
        cov[1] += 1
        if m:
            # A 2.x entry point holds major and minor only (a board may carry a
            # 3.x table behind one); dmidecode's third part is then not in it.
            want = m.group(1) if doc["entry_point"]["anchor"] == "_SM3_" else ".".join(m.group(1).split(".")[:2])
            ok = ep["version"]["value"] == want
        else:
            ok = (str(ep["structure_count"]["value"]), str(ep["table_length"]["value"]["value"])) == n.groups()
        if ok:
            cov[0] += 1
        else:
            print("FAIL: entry point line %r, JSON %r" % (line, {k: v["value"] for k, v in ep.items()}))
            cov[2][line] = "differs"
            failures += 1
    if len(sys.argv) > 3:
        with open(sys.argv[3], "w") as out:
            for t in sorted(coverage, key=lambda t: (isinstance(t, str), t)):
                m, p, why = coverage[t]
                reasons = "; ".join("%s: %s" % kv for kv in sorted(why.items()))
                out.write("%s %d/%d%s\n" % (t, m, p, " (" + reasons + ")" if reasons else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
