// Dump engine over arbitrary entry points, type lists and structure tables.
// Input: one flag byte (bit 0: an entry point follows, bit 1: a type list
// follows), the entry point (up to 31 bytes), the type count and types, then
// the table. Each part is copied into a block of exactly its size so that a
// read past its end is caught. Both the text and the JSON form are rendered.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dump/dump.h"
#include "dump/dump_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::span<const uint8_t> in(data, size);
    const uint8_t flags = in[0];
    in = in.subspan(1);

    std::vector<uint8_t> entryPoint;
    if (flags & 1) {
        size_t n = in.size() < 31 ? in.size() : 31;
        entryPoint.assign(in.begin(), in.begin() + n);
        in = in.subspan(n);
    }
    std::vector<uint8_t> types;
    if ((flags & 2) && !in.empty()) {
        size_t n = in[0] % 8;
        in = in.subspan(1);
        if (n > in.size()) n = in.size();
        types.assign(in.begin(), in.begin() + n);
        in = in.subspan(n);
    }
    if (in.size() > 0xFFFF) in = in.first(0xFFFF);
    std::vector<uint8_t> table(in.begin(), in.end());

    std::string report = dump::RenderDump(entryPoint, table, types);
    // Every report of a table that starts with a structure header names a structure.
    if (types.empty() && table.size() >= 4 && table[1] >= 4 && report.find("[Type ") == std::string::npos)
        __builtin_trap();
    // The JSON form takes the same fields apart; it must always serialise.
    const nlohmann::ordered_json json = dump::RenderDumpJson(entryPoint, table, types);
    if (json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).empty()) __builtin_trap();
    return 0;
}
