#!/usr/bin/env python3
"""Writes a --dump-bin store (SMBIOS 3.x entry point, table at 20h) of
structures with random formatted bytes, the same for the same seed: for each
type 0-46, structures at the length of every version step of that type, at
its full length and at one length between, so newer fields appear and
disappear. Bytes lean to the values decoders treat apart (0, FFh, 80h, small
codes that are string numbers or table entries); string sets are well formed
but string numbers may point past them; some words are handles of real
structures. Counts of variable parts agree with the length in most
structures and are random in the others. Host interfaces are mostly
well-formed network (USB, PCI, OEM device) or OEM interfaces with Redfish
over IP records, some with a lying data length, record count or host name
length, or cut short.
With SEED "sweep" the table instead holds, for each type at its full
length, 256 structures in which every byte of the formatted area takes each
value once (byte k of structure i is i + 73k), so every code of every
enumeration and flag field is met.
Usage: json_random_table.py SEED|sweep OUT [TYPES]   (TYPES: a comma list, all by default)"""
import random
import struct
import sys

# type -> formatted lengths at each version step (the last is the full one).
STEPS = {
    0: [0x12, 0x13, 0x14, 0x18, 0x1A],
    1: [0x08, 0x19, 0x1B],
    4: [0x1A, 0x20, 0x23, 0x28, 0x2A, 0x30, 0x32],
    6: [0x0C],
    7: [0x0F, 0x13, 0x1B],
    8: [0x09],
    11: [0x05],
    12: [0x05],
    13: [0x16],
    16: [0x0F, 0x17],
    17: [0x15, 0x1B, 0x1C, 0x22, 0x28, 0x54, 0x5C],
    18: [0x17],
    19: [0x0F, 0x1F],
    20: [0x13, 0x23],
    21: [0x07],
    22: [0x10, 0x1A],
    23: [0x0D],
    24: [0x05],
    25: [0x09],
    26: [0x14, 0x16],
    27: [0x0C, 0x0E, 0x0F],
    28: [0x14, 0x16],
    29: [0x14, 0x16],
    30: [0x06],
    31: [0x1C],
    32: [0x0B, 0x14],
    33: [0x1F],
    34: [0x0B],
    35: [0x0B],
    36: [0x10],
    38: [0x10, 0x12],
    39: [0x10, 0x16],
    41: [0x0B],
    43: [0x1F],
    46: [0x09],
}
# Types with a counted part: (count offset, item size, offset of the items),
# the count set to what the length holds.
COUNTED = {
    2: (0x0E, 2, 0x0F),
    5: (0x0E, 2, 0x0F),
    14: (None, 3, 0x05),
    10: (None, 2, 0x04),
    37: (0x06, 3, 0x07),
    45: (0x17, 2, 0x18),
}
HANDLE_BASE = 0x1000


def byte(rng, nstrings):
    r = rng.random()
    if r < 0.30:
        return rng.randrange(0, nstrings + 3)
    if r < 0.42:
        return 0xFF
    if r < 0.50:
        return rng.choice((0x80, 0x7F, 0xFE, 0x00, 0x40, 0xC0))
    return rng.randrange(256)


def strings(rng):
    out = []
    for _ in range(rng.randrange(0, 6)):
        text = bytes(rng.randrange(0x20, 0x7F) for _ in range(rng.randrange(1, 14)))
        if rng.random() < 0.1:
            text += bytes([rng.randrange(0x80, 0x100)])
        out.append(text.replace(b"\0", b"."))
    return out


def body(rng, length, nstrings, handles):
    b = bytearray(byte(rng, nstrings) for _ in range(length - 4))
    # Some words are handles of real structures.
    for _ in range(rng.randrange(0, 4) if handles and len(b) >= 2 else 0):
        at = rng.randrange(0, len(b) - 1)
        b[at:at + 2] = struct.pack("<H", rng.choice(handles))
    return b


def counted(rng, t, nstrings, handles):
    count_at, size, first = COUNTED[t]
    n = rng.randrange(0, 6)
    length = first + n * size
    if t == 5:
        length += rng.choice((0, 1))  # the enabled ECC byte after the slots
    b = body(rng, length, nstrings, handles)
    if count_at is not None and rng.random() < 0.85:
        b[count_at - 4] = n
    return b


def chassis(rng, nstrings, handles):
    n, m = rng.randrange(0, 4), rng.choice((0, 2, 3, 4))
    length = 0x15 + n * m + rng.choice((0, 1))
    b = body(rng, length, nstrings, handles)
    if rng.random() < 0.85:
        b[0x13 - 4], b[0x14 - 4] = n, m
    return b


def slots(rng, nstrings, handles):
    n = rng.randrange(0, 4)
    length = rng.choice((0x0C, 0x0D, 0x11, 0x13 + 5 * n, 0x13 + 5 * n + 4, 0x13 + 5 * n + 5))
    b = body(rng, length, nstrings, handles)
    if length > 0x12 and rng.random() < 0.85:
        b[0x12 - 4] = n
    return b


def event_log(rng, nstrings, handles):
    n, m = rng.randrange(0, 5), rng.choice((2, 2, 3))
    length = rng.choice((0x14, 0x17 + n * m))
    b = body(rng, length, nstrings, handles)
    if length > 0x16 and rng.random() < 0.85:
        b[0x15 - 4], b[0x16 - 4] = n, m
    return b


def additional(rng, nstrings, handles):
    entries = []
    for _ in range(rng.randrange(0, 4)):
        e = body(rng, rng.randrange(5, 10) + 4, nstrings, handles)
        e[0] = len(e)
        entries.append(bytes(e))
    b = bytearray([len(entries) if rng.random() < 0.85 else byte(rng, nstrings)]) + b"".join(entries)
    return b


def ip_address(rng, fmt):
    if fmt == 1:
        return bytes(rng.randrange(256) for _ in range(4)) + bytes(12)
    if fmt == 2:  # runs of zeros, so that the short form meets its cases
        return b"".join(rng.choice((b"\0\0", bytes([rng.randrange(256), rng.randrange(256)]))) for _ in range(8))
    return bytes(rng.randrange(256) for _ in range(16))


def redfish(rng):
    """A Redfish-over-IP record's data: UUID, host and service addresses of
    assorted assignment types and formats, port, VLAN and a host name."""
    uuid = rng.choice((bytes(16), b"\xff" * 16, bytes(rng.randrange(256) for _ in range(16))))
    out = bytearray(uuid)
    for _ in range(2):  # host, then service: assignment or discovery type, format, address, mask
        fmt = rng.choice((1, 1, 2, 2, 0, 3))
        out += bytes([rng.choice((0, 1, 1, 2, 3, 3, 4, 5)), fmt]) + ip_address(rng, fmt) + ip_address(rng, fmt)
    out += struct.pack("<HI", rng.choice((443, 80, 8443, 0, 0xFFFF)), rng.choice((0, 1, 4094, 0xFFFFFFFF)))
    name = rng.choice((b"", b"bmc", b"redfish.local", b"host-%d.example" % rng.randrange(100), b"a\0b", b"\x01ctl"))
    out += bytes([len(name)]) + name
    return out


def network_data(rng, nstrings, handles):
    """A network interface's data: a USB, PCI or OEM device with its IDs."""
    kind = rng.choice((2, 3, 0x80 + rng.randrange(128), 4))
    size = {2: 6, 3: 9, 4: 14}.get(kind, 5 + rng.randrange(0, 4))
    return bytearray([kind]) + body(rng, size + 3, nstrings, handles)[:size - 1]


def host_interface(rng, nstrings, handles):
    # Random bytes, or a well-formed network or OEM interface; counts and
    # lengths then lie or the structure is cut short in some.
    well_formed = rng.random() < 0.6
    if well_formed:
        itype = rng.choice((0x40, 0x40, 0x40, 0xF0))
        data = network_data(rng, nstrings, handles) if itype == 0x40 else body(rng, 8 + rng.randrange(0, 4), nstrings, handles)
    else:
        itype = byte(rng, nstrings)
        data = body(rng, 4 + rng.randrange(0, 8), nstrings, handles)
    records = b""
    held = 0
    for _ in range(rng.randrange(0, 4 if well_formed else 3)):
        if well_formed and rng.random() < 0.6:
            r = bytearray([4, 0]) + redfish(rng)
            if rng.random() < 0.15:  # the host name's length runs past the record
                r[92] = rng.randrange(len(r) - 92, 256)
            if rng.random() < 0.1:  # a record too short for the fixed part
                r = r[:rng.randrange(40, 93)]
        else:
            r = body(rng, 6 + rng.randrange(0, 6), nstrings, handles)
            if well_formed:
                r[0] = rng.choice((2, 3, 0xF0, 0, 1, 5))
        r[1] = len(r) - 2
        if len(data) + len(records) + len(r) > 245:  # the length byte's limit
            break
        records += bytes(r)
        held += 1
    b = bytearray([itype, len(data)]) + data + bytes([held]) + records
    r = rng.random()
    if r < 0.1:
        b[1] = rng.randrange(len(data) + 1, 256)  # a data length past the structure
    elif r < 0.2:
        b[len(data) + 2] = held + rng.randrange(1, 3)  # more records than there are
    elif r < 0.35:
        b = b[:rng.randrange(1, len(b) + 1)]
    return b


def processor_info(rng, nstrings, handles):
    b = body(rng, 8 + rng.randrange(0, 12), nstrings, handles)
    if rng.random() < 0.85:
        b[2] = len(b) - 4
    return b


def random_length(rng, t, nstrings, handles):
    if t in COUNTED:
        return counted(rng, t, nstrings, handles)
    special = {3: chassis, 9: slots, 15: event_log, 40: additional, 42: host_interface, 44: processor_info}
    if t in special:
        return special[t](rng, nstrings, handles)
    return None


def structure(t, handle, b, texts):
    out = bytes([t, 4 + len(b)]) + struct.pack("<H", handle) + bytes(b)
    if texts:
        return out + b"".join(s + b"\0" for s in texts) + b"\0"
    return out + b"\0\0"


def sweep(types):
    table, handle = b"", HANDLE_BASE
    for t in types:
        length = STEPS[t][-1] if t in STEPS else 0x20
        for i in range(256):
            b = bytes((i + 73 * k) & 0xFF for k in range(4, length))
            table += structure(t, handle, b, [b"One", b"Two", b"\xc3\xa9t\xe9"])
            handle += 1
    return table + structure(127, handle, b"", [])


def entry_point(table, major, minor, count):
    if major >= 3:
        ep = bytearray(b"_SM3_" + bytes([0, 0x18, major, minor, 0, 1, 0]) + struct.pack("<I", len(table)) +
                       struct.pack("<Q", 0x20))
        ep[5] = (-sum(ep)) & 0xFF
    else:
        # 2.x: the anchor, the intermediate _DMI_ part, both checksums.
        ep = bytearray(b"_SM_" + bytes([0, 0x1F, major, minor]) + struct.pack("<H", 0x100) + bytes(6) +
                       b"_DMI_" + bytes([0]) + struct.pack("<HIH", len(table), 0x20, count) +
                       bytes([major << 4 | minor]))
        ep[0x15] = (-sum(ep[0x10:0x1F])) & 0xFF
        ep[4] = (-sum(ep)) & 0xFF
    return bytes(ep) + b"\0" * (0x20 - len(ep))


def main():
    path = sys.argv[2]
    types = [int(t) for t in sys.argv[3].split(",")] if len(sys.argv) > 3 else range(47)
    if sys.argv[1] == "sweep":
        table = sweep(types)
        with open(path, "wb") as out:
            out.write(entry_point(table, 3, 5, 0) + table)
        return
    rng = random.Random(int(sys.argv[1]))
    plan = []  # (type, formatted length or None for a counted layout)
    for t in types:
        if t in STEPS:
            steps = STEPS[t]
            lengths = steps + [rng.randrange(steps[0], steps[-1] + 1)]
            if len(steps) > 1:
                lengths.append(rng.randrange(steps[0] + 1, steps[-1]))
            plan += [(t, n) for n in lengths for _ in range(2)]
        elif t in COUNTED or t in (3, 9, 15, 40, 42, 44):
            plan += [(t, None)] * (24 if t == 42 else 8)
    handles = [HANDLE_BASE + i for i in range(len(plan))]
    table = b""
    for i, (t, length) in enumerate(plan):
        texts = strings(rng)
        if length is None:
            b = random_length(rng, t, len(texts), handles)
        else:
            b = body(rng, length, len(texts), handles)
        table += structure(t, handles[i], b, texts)
    table += structure(127, HANDLE_BASE + len(plan), b"", [])
    # Decodings that depend on the version the table claims meet old ones too;
    # drawn apart, so that a change to the structures keeps each seed's version.
    major, minor = random.Random(-int(sys.argv[1])).choice(((3, 0), (3, 3), (3, 5), (2, 0), (2, 3), (2, 6), (2, 8)))
    with open(path, "wb") as out:
        out.write(entry_point(table, major, minor, len(plan) + 1) + table)


if __name__ == "__main__":
    main()
