// One structure of the dump's JSON form, both ways the reports write it: the
// text the long reports stream must be the document's text of the structure,
// byte for byte, at the depth it stands in the document. Input: the SMBIOS
// version (major, minor), the structure's table offset (two bytes, little
// endian), then the structure and whatever follows it in the table.
// libFuzzer options: -max_len=1028 (version, offset, kMaxStructure)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/le_bytes.h"
#include "dump/dump_json.h"

namespace {

// A structure is at most 255 formatted bytes, and its fields name strings 1
// to 255 by one byte: 1 KiB holds the longest formatted area with every
// string number it can name (short strings), so every path of the field
// decoders and of the string list is open to it.
constexpr size_t kMaxStructure = 1024;
constexpr unsigned kDepth = 4;  // a structure's depth in the document

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 + 4) return 0;  // a structure starts with its 4-byte header
    const uint16_t version = uint16_t(data[0] << 8 | data[1]);
    const size_t at = le::Word({data, size}, 2);
    const size_t length = std::min(size - 4, kMaxStructure);
    // What lies before the structure is never read: the table is exactly its
    // size, so a read past its end is caught.
    std::vector<uint8_t> table(at + length);
    std::copy(data + 4, data + 4 + length, table.begin() + ptrdiff_t(at));

    const nlohmann::ordered_json value = dump::StructureJson(table, at, version);
    const std::string whole = value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::string nested;
    nested.reserve(whole.size() + whole.size() / 4);
    for (char ch : whole) {
        nested.push_back(ch);
        if (ch == '\n') nested.append(kDepth, ' ');
    }
    std::string streamed;
    dump::AppendStructureJson(streamed, table, at, version, kDepth);
    if (streamed != nested) __builtin_trap();
    return 0;
}
