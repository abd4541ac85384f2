// Builds one report and hands it to the file writer or the console pager.
#include <cstdio>
#include <new>

#include "dump/dump.h"
#include "framework/output.h"

namespace dump {

ENUM_ERR_ID ParseType(std::span<const uint8_t> entryPoint, std::span<const uint8_t> table,
                      std::span<const uint8_t> types, const char* outputPath) {
    std::string report;
    try {
        report = RenderDump(entryPoint, table, types);
    } catch (const std::bad_alloc&) {
        return ERR_ALLOCATE_MEMORY;
    }
    if (outputPath) return WriteBufferToFile(outputPath, report.data(), uint32_t(report.size()));
    OutputStringToScreen(report.c_str());
    TEV_CheckGlobalLineCont(1);
    std::fflush(stdout);
    return ERR_SUCCESS;
}

}  // namespace dump
