// Dump engine (the text report) over arbitrary entry points, type lists and
// structure tables; the input layout is in dump_input.h. The report goes out
// in pieces as the commands stream it, here after every structure.
// libFuzzer options: -max_len=4136 (flags, entry point, type count and 7 types, 4 KiB of table)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dump/dump.h"
#include "fuzz/dump_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const DumpInput in = SplitDumpInput({data, size}, 4096);
    std::string report;
    dump::RenderDumpTo(in.entryPoint, in.table, in.types, 1, [&](std::string_view piece) { report.append(piece); });
    // Every report of a table that starts with a structure header names a structure.
    const auto& table = in.table;
    if (in.types.empty() && table.size() >= 4 && table[1] >= 4 && report.find("[Type ") == std::string::npos)
        __builtin_trap();
    return 0;
}
