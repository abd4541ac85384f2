// Builds one report and streams it to the file writer or the console pager.
#include <cstdio>
#include <new>

#include "dump/dump.h"
#include "framework/output.h"
#include "framework/report_stream.h"

namespace dump {

ENUM_ERR_ID ParseType(std::span<const uint8_t> entryPoint, std::span<const uint8_t> table,
                      std::span<const uint8_t> types, const char* outputPath) {
    ReportStream out;
    if (outputPath) {
        if (ENUM_ERR_ID opened = out.OpenFile(outputPath)) return opened;
    }
    try {
        RenderDumpTo(entryPoint, table, types, ReportStream::kChunk, [&](std::string_view piece) { out.Write(piece); });
    } catch (const std::bad_alloc&) {
        return ERR_ALLOCATE_MEMORY;  // the file, if any, is left as it was
    }
    const ENUM_ERR_ID result = out.Finish();
    if (outputPath) return result;
    TEV_CheckGlobalLineCont(1);
    std::fflush(stdout);
    return ERR_SUCCESS;
}

}  // namespace dump
