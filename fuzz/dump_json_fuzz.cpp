// The dump's JSON form over arbitrary entry points, type lists and structure
// tables (input layout in dump_input.h): it must always serialise.
#include <cstddef>
#include <cstdint>

#include "dump/dump_json.h"
#include "fuzz/dump_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // JSON costs several times the text per structure: a smaller table.
    const DumpInput in = SplitDumpInput({data, size}, 2048);
    const nlohmann::ordered_json json = dump::RenderDumpJson(in.entryPoint, in.table, in.types);
    if (json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).empty()) __builtin_trap();
    return 0;
}
