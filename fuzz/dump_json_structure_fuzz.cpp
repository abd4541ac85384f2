// One structure of the dump's JSON form, both ways the reports write it: the
// text the long reports stream must be the document's text of the structure,
// byte for byte, at the depth it stands in the document. Input: the SMBIOS
// version (major, minor), the structure's table offset (two bytes, little
// endian), the room the sink hands out at a time (1-255 bytes, 0 for 4 KiB),
// then the structure and whatever follows it in the table.
// libFuzzer options: -max_len=1029 (version, offset, room, kMaxStructure)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/le_bytes.h"
#include "dump/dump_json.h"
#include "dump/json_writer.h"
#include "framework/text_sink.h"

namespace {

// A structure is at most 255 formatted bytes, and its fields name strings 1
// to 255 by one byte: 1 KiB holds the longest formatted area with every
// string number it can name (short strings), so every path of the field
// decoders and of the string list is open to it.
constexpr size_t kMaxStructure = 1024;
constexpr unsigned kDepth = 4;  // a structure's depth in the document

// Hands out rooms of a given size, each a block of exactly that size, so
// that a write past the room is caught; what is kept is gathered in text.
class RoomSink final : public TextSink {
public:
    explicit RoomSink(size_t room) : room_(room) {}
    Room Take(size_t least) override {
        block_.assign(std::max(least, room_), '\0');
        block_.shrink_to_fit();
        return {block_.data(), block_.data() + block_.size()};
    }
    void Keep(size_t n) override { text.append(block_.data(), n); }

    std::string text;

private:
    size_t room_;
    std::vector<char> block_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 + 4) return 0;  // a structure starts with its 4-byte header
    const uint16_t version = uint16_t(data[0] << 8 | data[1]);
    const size_t at = le::Word({data, size}, 2);
    const size_t room = data[4] == 0 ? 4096 : data[4];
    const size_t length = std::min(size - 5, kMaxStructure);
    // What lies before the structure is never read: the table is exactly its
    // size, so a read past its end is caught.
    std::vector<uint8_t> table(at + length);
    std::copy(data + 5, data + 5 + length, table.begin() + ptrdiff_t(at));

    const nlohmann::ordered_json value = dump::StructureJson(table, at, version);
    const std::string whole = value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::string nested;
    nested.reserve(whole.size() + whole.size() / 4);
    for (char ch : whole) {
        nested.push_back(ch);
        if (ch == '\n') nested.append(kDepth, ' ');
    }
    // The long reports make the fixed text once per document.
    static const dump::StructureLayout layout(kDepth);
    RoomSink sink(room);
    {
        dump::JsonWriter w(sink);
        dump::WriteStructureJson(w, layout, table, at, version);
    }
    if (sink.text != nested) __builtin_trap();
    return 0;
}
