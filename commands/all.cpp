// ALL: lists every editable field to the screen, or into a file named after
// the option.
#include <array>
#include <cstdio>
#include <new>
#include <string>

#include "commands/commands.h"
#include "commands/config_file.h"
#include "commands/json_report.h"
#include "commands/type_module.h"
#include "framework/output.h"

char* pFileName = nullptr;

namespace {

VLK_QUEUE_ITEM ALLQueueItem;
constexpr size_t kReportBufferSize = 0x100000;

uint32_t ParsingCommandFunction(ArgvList& args, VLK_QUEUE_ITEM* module) {
    return ParseWholeTableOption(args, module, "/ALL", InputListAll, pFileName);
}

// The report of every row; 0 or ERR_ALLOCATE_MEMORY.
ENUM_ERR_ID BuildListing(std::string& report) {
    try {
        report.reserve(kReportBufferSize);
    } catch (const std::bad_alloc&) {
        return ERR_ALLOCATE_MEMORY;
    }
    // A field that cannot be read shows so in its own line; the listing goes on.
    WalkEditableRows([](const char*) {}, [&](ParaMap& row) { (void)ReadDMIMM(row, row.Type, pFileName, report); });
    return ERR_SUCCESS;
}

uint32_t ExecutionActionFunction(QueueList&) {
    isAll = true;
    WarnRepeatedHandles();
    if (JsonOutputEnabled()) {
        if (pFileName != nullptr) SetJsonOutputFile(pFileName);
        // Each field under the section /DMS writes it in (the handle rows name theirs).
        const char* section = nullptr;
        WalkEditableRows([&](const char* name) { section = name; },
                         [&](ParaMap& row) { AddJsonFieldRecords(row, section); });
        ReleaseInputItems(InputListAll);
        return ERR_SUCCESS;
    }
    if (pFileName != nullptr) WriteOut("Creating \"%s\" file... ... ", pFileName);
    std::string report;
    ENUM_ERR_ID result = BuildListing(report);
    if (result == ERR_SUCCESS && pFileName != nullptr) {
        result = WriteBufferToFile(pFileName, report.data(), static_cast<uint32_t>(report.size()));
        if (result == ERR_SUCCESS) WriteOut("Done\n");
    } else if (result == ERR_SUCCESS) {
        OutputStringToScreen(report.c_str());
        TEV_CheckGlobalLineCont(1);
        std::fflush(stdout);
    }
    ReleaseInputItems(InputListAll);
    return result;
}

constexpr std::array<UsageLine, 1> kUsage{{
    {"|%*s  [FileName]  Output SMBIOS string to screen/file.              |\r\n", "/ALL", 1},
}};

void CommandHelp(bool commands) {
    if (commands) PrintUsageLines(kUsage);
}

uint32_t RegisterFunction(QueueList& queue) {
    RegisterQueueItem(queue, ALLQueueItem, 2, 20003, ParsingCommandFunction, ExecutionActionFunction, CommandHelp);
    return 0;
}

}  // namespace

InputList InputListAll;
RegisterFn RegisterALLQueueItem = RegisterFunction;
