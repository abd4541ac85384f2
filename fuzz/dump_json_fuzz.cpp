// The dump's JSON form over arbitrary entry points, type lists and structure
// tables (input layout in dump_input.h): one object per structure the text
// report renders, and a document that serialises whatever bytes the strings
// hold.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dump/dump_engine.h"
#include "dump/dump_json.h"
#include "fuzz/dump_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // A JSON structure costs many times its text: a table of a few structures
    // (the engine's paths over longer tables are dump_fuzz's).
    const DumpInput in = SplitDumpInput({data, size}, 384);
    const nlohmann::ordered_json json = dump::RenderDumpJson(in.entryPoint, in.table, in.types);

    const std::vector<size_t> index = dump::IndexStructures(in.table, !in.entryPoint.empty());
    size_t expected = 0;
    for (size_t at : index) {
        bool listed = in.types.empty();
        for (uint8_t type : in.types) expected += in.table[at] == type;
        expected += listed;
    }
    if (json["structures"].size() != expected) __builtin_trap();
    (void)json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return 0;
}
