// The dump's JSON form over arbitrary entry points, type lists and structure
// tables (input layout in dump_input.h): one object per structure the walk
// finds, in report order, each naming the bytes it stands for, and a
// document that serialises whatever bytes the strings hold.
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
    // A JSON structure costs many times its text: a table of a few structures
    // (the engine's paths over longer tables are dump_fuzz's).
    const DumpInput in = SplitDumpInput({data, size}, 384);
    const nlohmann::ordered_json json = dump::RenderDumpJson(in.entryPoint, in.table, in.types);

    // The structures in report order: the table's, or those of each listed type.
    std::vector<size_t> expected;
    for (size_t at : dump::ReportedStructures(in.entryPoint, in.table)) {
        if (in.types.empty()) expected.push_back(at);
    }
    for (uint8_t type : in.types) {
        for (size_t at : dump::ReportedStructures(in.entryPoint, in.table))
            if (in.table[at] == type) expected.push_back(at);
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
    (void)json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return 0;
}
