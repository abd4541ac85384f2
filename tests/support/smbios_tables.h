// Crafted SMBIOS structures and tables, and the dump-bin store around them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/le_bytes.h"

namespace support {

using Bytes = std::vector<uint8_t>;

// One structure: header (type, length = 4 + body.size(), handle), the
// formatted bytes after the header, the string set (two NULs when empty).
inline Bytes Structure(uint8_t type, uint16_t handle, const Bytes& body,
                       std::initializer_list<std::string> strings = {}) {
    Bytes s;
    s.reserve(4 + body.size() + 2);
    s.push_back(type);
    s.push_back(static_cast<uint8_t>(4 + body.size()));
    le::Append(s, handle);
    s.insert(s.end(), body.begin(), body.end());
    for (const std::string& text : strings) {
        s.insert(s.end(), text.begin(), text.end());
        s.push_back(0);
    }
    if (strings.size() == 0) s.push_back(0);
    s.push_back(0);
    return s;
}

// Appends Structure(...) to a table.
inline void AddStructure(Bytes& table, uint8_t type, uint16_t handle, const Bytes& body,
                         std::initializer_list<std::string> strings = {}) {
    const Bytes s = Structure(type, handle, body, strings);
    table.insert(table.end(), s.begin(), s.end());
}

// Gives the first structure that carries handle `from` the handle `to`
// (a table whose handles repeat, as some firmware builds them).
inline void SetStructureHandle(Bytes& table, uint16_t from, uint16_t to) {
    for (size_t p = 0; p + 4 <= table.size() && table[p + 1] >= 4;) {
        if (le::Word(table, p + 2) == from) {
            le::PutWord(table, p + 2, to);
            return;
        }
        size_t q = p + table[p + 1];
        while (q + 1 < table.size() && (table[q] != 0 || table[q + 1] != 0)) ++q;
        p = q + 2;
    }
}

// Sets byte `offset` of the first structure that carries `handle`.
inline void SetStructureByte(Bytes& table, uint16_t handle, size_t offset, uint8_t value) {
    for (size_t p = 0; p + 4 <= table.size() && table[p + 1] >= 4;) {
        if (le::Word(table, p + 2) == handle) {
            table.at(p + offset) = value;
            return;
        }
        size_t q = p + table[p + 1];
        while (q + 1 < table.size() && (table[q] != 0 || table[q + 1] != 0)) ++q;
        p = q + 2;
    }
}

// A table with the structures the engine tests touch. byte0E is byte 0Eh of
// the BIOS structure (bit 0 set: strings may change length).
inline std::vector<uint8_t> SampleTable(uint8_t byte0E = 0x01) {
    std::vector<uint8_t> t;
    //            vendor ver seg(2)     date rom characteristics 0Ah-11h (0Eh inside)    ext1 ext2
    AddStructure(t, 0, 0x0000, {1, 2, 0x00, 0xF0, 3, 0x0F, 0, 0, 0, 0, byte0E, 0, 0, 0, 0x00, 0x00},
                 {"Nimbo", "1.00", "01/02/2023"});
    std::vector<uint8_t> sys(0x1B - 4, 0);
    sys[0] = 1;                                                                // manufacturer
    sys[1] = 2;                                                                // product
    sys[2] = 0;                                                                // version: no string
    sys[3] = 3;                                                                // serial
    for (int i = 0; i < 16; ++i) sys[4 + i] = static_cast<uint8_t>(0x10 + i);  // UUID at 08h
    sys[0x14] = 6;                                                             // wake-up type
    sys[0x15] = 4;                                                             // SKU at 19h
    sys[0x16] = 0;                                                             // family at 1Ah
    AddStructure(t, 1, 0x0001, sys, {"Maker", "Product", "SN-1", "SKU1"});
    AddStructure(t, 2, 0x0002, {1, 2, 3, 4, 5, 0, 0}, {"BoardCo", "B1", "v1", "BS1", "AT1"});
    AddStructure(t, 2, 0x0102, {1, 2, 0, 0, 0, 0, 0}, {"SecondCo", "B2"});
    // chassis: 3 contained elements of 3 bytes, SKU string number after them at 15h + 9
    std::vector<uint8_t> ch = {1, 0x03, 0, 2, 0, 3, 3, 3, 3, 0x78, 0x56, 0x34, 0x12, 1, 1, 3, 3};
    ch.insert(ch.end(), 9, 0x00);
    ch.push_back(3);  // SKU: string 3
    AddStructure(t, 3, 0x0003, ch, {"CaseCo", "CS1", "ChassisSKU"});
    AddStructure(t, 11, 0x000B, {4}, {"oem one", "oem two"});
    AddStructure(t, 22, 0x0016,
                 {1, 2, 0, 0, 0, 0, 0x10, 0x27, 0x30, 0x2A, 0, 5, 0x34, 0x12, 0x21, 0x43, 0, 1, 0xEF, 0xBE, 0xAD, 0xDE},
                 {"Rear", "BatCo"});
    AddStructure(t, 22, 0x0116,
                 {1, 2, 0, 0, 0, 0, 0x10, 0x27, 0x30, 0x2A, 0, 5, 0x34, 0x12, 0x21, 0x43, 0, 1, 0, 0, 0, 0},
                 {"Front", "BatCo2"});
    AddStructure(t, 127, 0x00FF, {});
    return t;
}

// 800 OEM structures of about 100 bytes, then two batteries and the system
// structure, all beyond the first 64 KiB.
inline std::vector<uint8_t> LargeTable() {
    std::vector<uint8_t> t;
    AddStructure(t, 0, 0x0000, {1, 2, 0x00, 0xF0, 3, 0x0F, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0}, {"V", "1", "d"});
    for (int i = 0; i < 800; ++i)
        AddStructure(t, 11, static_cast<uint16_t>(0x1000 + i), {1},
                     {"oem " + std::to_string(i) + std::string(90, '.')});
    AddStructure(t, 22, 0x0016, std::vector<uint8_t>(22, 0), {"First"});
    AddStructure(t, 22, 0x0116, std::vector<uint8_t>(22, 0), {"Second"});
    std::vector<uint8_t> sys(0x1B - 4, 0);
    sys[0] = 2;
    AddStructure(t, 1, 0x0001, sys, {"unused", "Far Away Inc."});
    AddStructure(t, 127, 0xFEFF, {});
    return t;
}

inline uint8_t ChecksumByte(const std::vector<uint8_t>& b, size_t from, size_t count) {
    uint8_t sum = 0;
    for (size_t i = from; i < from + count; ++i) sum = static_cast<uint8_t>(sum + b[i]);
    return static_cast<uint8_t>(-sum);
}

// smbios.bin in the dmidecode --dump-bin layout with a 2.x entry point.
inline std::vector<uint8_t> DumpBin(const std::vector<uint8_t>& table, uint8_t major = 2, uint8_t minor = 7) {
    std::vector<uint8_t> b(0x20 + table.size(), 0);
    std::copy(table.begin(), table.end(), b.begin() + 0x20);
    b[0] = '_', b[1] = 'S', b[2] = 'M', b[3] = '_';
    b[5] = 0x1F;
    b[6] = major;
    b[7] = minor;
    b[8] = 0xFF;
    b[0x10] = '_', b[0x11] = 'D', b[0x12] = 'M', b[0x13] = 'I', b[0x14] = '_';
    le::PutWord(b, 0x16, static_cast<uint16_t>(table.size()));
    b[0x18] = 0x20;
    b[0x1E] = static_cast<uint8_t>(major << 4 | minor);
    b[0x15] = ChecksumByte(b, 0x10, 0x0F);
    b[4] = ChecksumByte(b, 0, 0x1F);
    return b;
}

}  // namespace support
