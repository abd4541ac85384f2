#!/usr/bin/env python3
"""Writes a --dump-bin store (SMBIOS 3.x entry point, table at 20h) whose
table holds the types and the newer fields that the real tables lack, so
that the JSON decoding of them can be compared with dmidecode's as well.
Usage: json_synthetic_table.py OUT"""
import struct, sys

def S(t, h, body, strings=()):
    b = bytes([t, 4 + len(body)]) + struct.pack("<H", h) + bytes(body)
    if strings:
        b += b"".join(s.encode() + b"\0" for s in strings) + b"\0"
    else:
        b += b"\0\0"
    return b

w = lambda v: list(struct.pack("<H", v))
d = lambda v: list(struct.pack("<I", v))
q = lambda v: list(struct.pack("<Q", v))
h = 0x100
structs = []
def add(t, body, strings=()):
    global h
    structs.append(S(t, h, body, strings)); h += 1

add(0, [1, 2] + w(0xE800) + [3, 0xFF] + q(0x0000000009CBB980) + [0x03, 0x0D, 5, 14, 1, 2] + w(0x4020), ["Vendor", "1.0", "01/02/2023"])
add(1, [1, 2, 3, 4] + list(range(16)) + [6, 5, 6], ["M", "P", "V", "S", "SKU", "Fam"])
add(3, [1, 0x83, 2, 3, 4, 3, 3, 3, 3] + d(0x1234) + [2, 1, 2, 3, 0x03, 1, 2, 0x8A, 0, 1], ["M", "V", "S", "A", "SKU"])
add(4, [1, 3, 0xFE, 2] + q(0xBFEBFBFF000906EA) + [3, 0x8B] + w(100) + w(4000) + w(3000) + [0x41, 0x3F] + w(0x200) + w(0x201) + w(0xFFFF) + [4, 5, 6, 0xFF, 0xFF, 0xFF] + w(0xFC) + w(0xC6) + w(300) + w(290) + w(600) + w(580) + [7], ["CPU0", "Intel", "Ver", "SN", "AT", "PN", "LGA"])
add(7, [1] + w(0x0181) + w(0xFFFF) + w(0xFFFF) + w(0x20) + w(0x20) + [0, 5, 5, 8] + d(0x80000400) + d(0x80000400), ["L3"])
add(9, [1, 0xB6, 0x0D, 4, 4] + w(5) + [0x04, 0x0F] + w(0) + [0x3A, 0x08, 0x0D, 1] + w(0) + [0x18, 0x08] + [0x0D, 0x01] + w(2), ["SLOT1"])
add(10, [0x85, 1, 0x03, 2], ["Eth", "Video"])
add(12, [2], ["Opt1", "Opt2"])
add(14, [1, 4] + w(0x103) + [7] + w(0x104), ["Grp"])
add(15, w(0x400) + w(0) + w(0x10) + [3, 1] + d(5) + d(0xFEDC0000) + [1, 2, 2, 1, 0, 2, 2])
add(16, [3, 3, 6] + d(0x80000000) + w(0xFFFE) + w(4) + q(2 << 40))
add(17, w(0x10A) + w(0xFFFE) + w(72) + w(64) + w(0x7FFF) + [9, 0, 1, 2, 0x1A] + w(0x2080) + w(0xFFFF) + [3, 4, 5, 6, 2] + d(32768) + w(0xFFFF) + w(1200) + w(1200) + w(1200) + [3] + w(0x0C) + [7] + w(0x2C80) + w(0x1234) + w(0x5678) + w(0x9ABC) + q(0) + q(32 << 30) + q(0) + q(0) + d(4800) + d(4400) + w(0x1234) + w(0x12) + w(0x5678) + w(0x34), ["DIMM0", "BANK0", "Mfr", "SN", "AT", "PN", "FW"])
add(18, [3, 3, 3] + d(0x1234) + d(0x80000000) + d(0x2000) + d(0x80000000))
add(19, d(0xFFFFFFFF) + d(0xFFFFFFFF) + w(0x10A) + [2] + q(0x100000000) + q(0x4FFFFFFFF))
add(20, d(0xFFFFFFFF) + d(0xFFFFFFFF) + w(0x10B) + w(0x10D) + [1, 1, 2] + q(0x100000000) + q(0x1FFFFFFFF))
add(21, [7, 0xA2, 2])
add(22, [1, 2, 3, 4, 5, 6] + w(5000) + w(11100) + [6, 3] + w(0x1234) + w(0x5A21) + [7, 10] + d(0x77), ["Front", "LGC", "01/01/2020", "SN1", "Bat", "v1", "LiP"])
add(23, [0x2B] + w(3) + w(5) + w(10) + w(20))
add(24, [0x5A])
add(25, [0x12, 0x25, 0x23, 0x59, 0x59])
add(26, [1, 0x66] + w(12000) + w(11000) + w(10) + w(100) + w(50) + d(0) + w(11500), ["VP"])
add(27, w(0x11C) + [0x63, 1] + d(0) + w(3000) + [1], ["Fan"])
add(28, [1, 0x63] + w(1000) + w(0) + w(5) + w(20) + w(100) + d(0) + w(450), ["TP"])
add(29, [1, 0x66] + w(3000) + w(10) + w(1) + w(5) + w(50) + d(0) + w(0x8000), ["CP"])
add(30, [1, 3], ["Intel"])
add(32, [0] * 6 + [0])
add(33, [3, 3, 3] + d(0) + q(0x8000000000000000) + q(0x8000000000000000) + d(0x80000000))
add(34, [1, 4] + d(0x2E) + [5], ["LM78"])
add(35, [1] + w(0x11E) + w(0x11A) + w(0x125), ["Comp"])
add(36, w(100) + w(200) + w(50) + w(250) + w(0x8000) + w(300))
add(38, [1, 0x20, 0x20, 0xFF] + q(0xCA3) + [0x4B, 9])
add(39, [1, 1, 2, 3, 4, 5, 6, 7] + w(750) + w(0x11A6) + w(0x11A) + w(0x11B) + w(0x11D), ["PSU", "Name", "Mfr", "SN", "AT", "MPN", "Rev"])
add(40, [1, 6, 0x0A, 0x01, 0x04, 1, 1], ["Add"])
add(41, [1, 0x85, 1] + w(0) + [3, 0x08], ["NIC1"])
# Host interfaces: a USB device with a static IPv4 Redfish service, a PCI
# device with an IPv6 one found by AutoConf, an OEM device with IPMI and
# MCTP records, an OEM interface.
def redfish(assign, fmt, host, mask, disc, service, smask, port, vlan, name):
    return [4, 91 + len(name)] + list(range(16)) + [assign, fmt] + host + mask + [disc, fmt] + service + smask + w(port) + d(vlan) + [len(name)] + list(name)
v4 = lambda *a: list(a) + [0] * 12
v6 = [0x20, 0x01, 0x0D, 0xB8] + [0] * 11 + [1]
usb = redfish(1, 1, v4(169, 254, 0, 2), v4(255, 255, 0, 0), 1, v4(169, 254, 0, 1), v4(255, 255, 0, 0), 443, 0, b"bmc.local")
add(42, [0x40, 6, 2] + w(0x046B) + w(0xFFB0) + [1, 1] + usb, ["SN"])
pci = redfish(3, 2, v6, [0xFF] * 8 + [0] * 8, 3, v6[:15] + [2], [0xFF] * 8 + [0] * 8, 8443, 7, b"redfish")
add(42, [0x40, 9, 3] + w(0x8086) + w(0x1533) + w(0x15D9) + w(0x1533) + [1] + pci)
add(42, [0x40, 5, 0x80, 0x78, 0x56, 0x34, 0x12, 2, 2, 1, 0x20, 3, 0])
add(42, [0xF0, 4, 0xAA, 0xBB, 0xCC, 0xDD, 0])
add(43, [ord('N'), ord('T'), ord('C'), 0, 2, 0] + d(0x00070002) + d(0x0003) + [1] + q(0x10) + d(0), ["TPM 2.0"])
add(45, [1, 2, 1, 3, 0, 4, 5, 6] + q(0x100000) + w(3) + [4, 1] + w(0x104), ["BIOS", "1.2", "ID", "2023-01-01", "Vendor", "1.0"])
add(127, [])
table = b"".join(structs)
ep = bytearray(b"_SM3_" + bytes([0, 0x18, 3, 7, 0, 1, 0]) + struct.pack("<I", len(table)) + struct.pack("<Q", 0x20))
ep[5] = (-sum(ep)) & 0xFF
out = bytes(ep) + b"\0" * (0x20 - len(ep)) + table
open(sys.argv[1], "wb").write(out)
