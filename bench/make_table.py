#!/usr/bin/env python3
"""Synthetic SMBIOS tables for the benches, written in the dump format that
`dmidecode --dump-bin` writes and `mkboard --dump` reads (entry point at 0,
table at 20h).

  make_table.py memory64k OUT        2.8 table at the 64 KiB limit of the 2.x
                                     entry point: memory devices (type 17)
  make_table.py psu OUT COUNT|fill [full]
                                     3.2 table: BIOS and system structures,
                                     then COUNT power supplies (type 39), or as
                                     many as fit a 1 MiB dump file ("fill");
                                     "full" gives each of them all seven
                                     strings (for replays), else three short ones
"""
import struct
import sys

TABLE_OFFSET = 0x20
MAX_DUMP = 1 << 20  # the largest smbios.bin a board takes


def structure(kind, handle, formatted, strings):
    body = bytes([kind, 4 + len(formatted)]) + struct.pack('<H', handle) + formatted
    text = b''.join(s.encode() + b'\0' for s in strings)
    return body + (text + b'\0' if strings else b'\0\0')


def end_of_table(handle):
    return structure(127, handle, b'', [])


def bios(handle):
    formatted = bytes([1, 2]) + struct.pack('<H', 0xE800) + bytes([3, 0xFF]) + struct.pack('<Q', 0x08)
    formatted += bytes([0x03, 0x0D, 1, 0, 0xFF, 0xFF])
    return structure(0, handle, formatted, ['Bench BIOS Vendor', 'BENCH.1.00', '01/02/2025'])


def system(handle):
    formatted = bytes([1, 2, 3, 4]) + bytes(range(0x10, 0x20)) + bytes([6, 5, 6])
    return structure(1, handle, formatted, ['Bench Maker', 'Bench Board', '1.0', 'SN-BENCH', 'SKU-B', 'Bench Family'])


def power_supply(handle, index, full):
    if full:
        # Every string its own, 8 characters, so a replay can change each
        # without changing its length.
        strings = [f'{k}{index:07d}' for k in 'LDMSAPR']
        numbers = [1, 2, 3, 4, 5, 6, 7]
    else:
        strings = [f'P{index:04X}', 'M', f'S{index:04X}']
        numbers = [1, 0, 2, 3, 0, 0, 0]
    formatted = bytes([1] + numbers) + struct.pack('<HHHHH', 0x8000, 0x11A2, 0xFFFF, 0xFFFF, 0xFFFF)
    return structure(39, handle, formatted, strings)


def memory_device(handle):
    formatted = struct.pack('<HHHHH', 0xFFFE, 0xFFFE, 64, 64, 8192) + bytes([9, 0, 1, 2, 24])
    formatted += struct.pack('<HH', 128, 1600) + bytes([3, 4, 5, 6, 1]) + struct.pack('<IHHHH', 0, 1600, 1500, 1500, 1500)
    strings = ['DIMM_A0', 'BANK 0', 'Synthetic Memory Inc.', 'SN-00000000', 'AT-0000', 'SYN-DDR3-1600-8G  ']
    return structure(17, handle, formatted, strings)


def checksum(data):
    return (-sum(data)) & 0xFF


def dump3(table, count):
    del count  # a 3.x entry point names no structure count
    ep = bytearray(b'_SM3_' + bytes(19))
    ep[6], ep[7], ep[8], ep[9], ep[10] = 0x18, 3, 2, 0, 1
    struct.pack_into('<I', ep, 0x0C, len(table))
    struct.pack_into('<Q', ep, 0x10, TABLE_OFFSET)
    ep[5] = checksum(ep)
    return bytes(ep) + bytes(TABLE_OFFSET - len(ep)) + table


def dump2(table, count):
    dmi = bytearray(b'_DMI_' + bytes(10))
    struct.pack_into('<HIHB', dmi, 6, len(table), TABLE_OFFSET, count, 0x28)
    dmi[5] = checksum(dmi)
    ep = bytearray(b'_SM_' + bytes([0, 0x1F, 2, 8]) + struct.pack('<H', 128) + bytes(6)) + dmi
    ep[4] = checksum(ep)
    return bytes(ep) + bytes(TABLE_OFFSET - len(ep)) + table


def memory64k():
    parts, size, handle = [], 0, 0
    device = len(memory_device(0))
    while size + device + 12 <= 0xFFFF:
        parts.append(memory_device(handle))
        size += device
        handle += 1
    # One inactive structure fills the table to 65535 bytes with the end-of-table.
    pad = 0xFFFF - size - 12
    parts.append(structure(126, handle, bytes(pad), []))
    parts.append(end_of_table(handle + 1))
    table = b''.join(parts)
    assert len(table) == 0xFFFF
    return dump2(table, handle + 2)


def psu(count, full):
    head = bios(0) + system(1)
    if count == 'fill':
        each = len(power_supply(2, 0, full))
        count = (MAX_DUMP - TABLE_OFFSET - len(head) - len(end_of_table(0))) // each
    count = int(count)
    table = head + b''.join(power_supply(2 + i, i, full) for i in range(count)) + end_of_table(2 + count)
    out = dump3(table, count + 3)
    assert len(out) <= MAX_DUMP, 'the table does not fit a board'
    return out


def main(argv):
    if len(argv) == 3 and argv[1] == 'memory64k':
        data = memory64k()
    elif len(argv) in (4, 5) and argv[1] == 'psu' and (len(argv) == 4 or argv[4] == 'full'):
        data = psu(argv[3], len(argv) == 5)
    else:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2], 'wb') as f:
        f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
