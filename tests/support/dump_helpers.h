// Builders for crafted SMBIOS structures and tables used by the dump tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "dump/dump.h"

namespace dumptest {

using Bytes = std::vector<uint8_t>;

// One structure: header (type, length = 4 + formatted.size(), handle), the
// formatted bytes after the header, then the string set.
inline Bytes Structure(uint8_t type, uint16_t handle, const Bytes& formatted,
                       std::initializer_list<const char*> strings = {}) {
    Bytes s = {type, uint8_t(4 + formatted.size()), uint8_t(handle), uint8_t(handle >> 8)};
    s.insert(s.end(), formatted.begin(), formatted.end());
    for (const char* text : strings) {
        s.insert(s.end(), text, text + std::char_traits<char>::length(text));
        s.push_back(0);
    }
    if (strings.size() == 0) s.push_back(0);
    s.push_back(0);
    return s;
}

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

}  // namespace dumptest
