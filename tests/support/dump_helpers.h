// Tables and expected text pieces for the dump tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "dump/dump.h"
#include "tests/support/smbios_tables.h"

namespace support {

inline Bytes Table(std::initializer_list<Bytes> structures) {
    Bytes t;
    for (const Bytes& s : structures) t.insert(t.end(), s.begin(), s.end());
    return t;
}

inline Bytes EndOfTable(uint16_t handle) { return Structure(127, handle, {}); }

// Renders the listed types of a table without entry point.
inline std::string RenderTypes(const Bytes& table, std::initializer_list<uint8_t> types) {
    Bytes list(types);
    return dump::RenderDump({}, table, list);
}

// The two lines of one field block: name line padded to column 56 and the
// data line prefix.
inline std::string FieldHead(const std::string& name, const std::string& style) {
    std::string line = "    Name  : " + name;
    if (line.size() < 56) line.append(56 - line.size(), ' ');
    return line + "Style : " + style + "\r\n    Data  : ";
}

inline std::string Rule() { return std::string(79, '=') + "\r\n"; }

}  // namespace support
