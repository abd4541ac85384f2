// The dump's JSON document over arbitrary entry points, type lists and
// structure tables (input layout in dump_input.h): one object per structure
// the walk finds, in report order, each naming the bytes it stands for, the
// listed types that have none, and a document that serialises whatever bytes
// the strings hold. Each structure's streamed text is checked against its
// object by dump_json_structure_fuzz, one structure an input.
// libFuzzer options: -max_len=304 (flags, entry point, type count and 7 types, 264 table bytes)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dump/dump_engine.h"
#include "dump/dump_fields.h"
#include "dump/dump_json.h"
#include "fuzz/dump_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // What the document does differently (report order, the type list, the
    // entry point, the end-of-table structure, bytes after it, a structure
    // cut short, a string number with no string, a handle carried twice)
    // takes a few structures; 264 bytes hold those, or the longest structure
    // whole (255 formatted bytes and two zeros) with an end-of-table
    // structure after it. A JSON structure costs many times its text: the
    // engine's paths over longer tables are dump_fuzz's.
    const DumpInput in = SplitDumpInput({data, size}, 264);
    const nlohmann::ordered_json json = dump::RenderDumpJson(in.entryPoint, in.table, in.types);

    // The structures in report order: the table's, or those of each listed type.
    const std::vector<size_t> reported = dump::ReportedStructures(in.entryPoint, in.table);
    std::vector<size_t> expected;
    std::vector<uint8_t> absent;
    if (in.types.empty()) expected = reported;
    for (uint8_t type : in.types) {
        const size_t before = expected.size();
        for (size_t at : reported)
            if (in.table[at] == type) expected.push_back(at);
        if (expected.size() == before) absent.push_back(type);
    }
    const nlohmann::ordered_json& structures = json.at("structures");
    if (structures.size() != expected.size()) __builtin_trap();
    for (size_t i = 0; i < expected.size(); ++i) {
        const nlohmann::ordered_json& s = structures[i];
        const size_t at = expected[i];
        const unsigned handle = in.table[at + 2] | in.table[at + 3] << 8;
        char handleText[8];
        std::snprintf(handleText, sizeof handleText, "%04Xh", handle);
        if (s.at("offset") != at || s.at("type") != in.table[at] || s.at("length") != in.table[at + 1] ||
            s.at("handle") != handle || s.at("handle_text") != handleText)
            __builtin_trap();
    }
    if (!in.types.empty() && json.at("absent_types") != absent) __builtin_trap();
    (void)json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return 0;
}
