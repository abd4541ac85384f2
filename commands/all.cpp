// ALL: lists every editable field to the screen, or into a file named after
// the option.
#include <array>
#include <cstdio>
#include <new>
#include <string>

#include "commands/commands.h"
#include "commands/config_file.h"
#include "commands/editable_rows.h"
#include "commands/json_report.h"
#include "commands/type_module.h"
#include "framework/output.h"
#include "framework/report_stream.h"

char* pFileName = nullptr;

namespace {

VLK_QUEUE_ITEM ALLQueueItem;

uint32_t ParsingCommandFunction(ArgvList& args, VLK_QUEUE_ITEM* module) {
    return ParseWholeTableOption(args, module, "/ALL", InputListAll, pFileName);
}

// The report of every row, streamed to the screen or into the file as it
// grows; 0, ERR_ALLOCATE_MEMORY or the file writer's error.
ENUM_ERR_ID StreamListing(const char* fileName) {
    ReportStream out;
    if (fileName != nullptr) {
        if (ENUM_ERR_ID opened = out.OpenFile(fileName)) return opened;
    }
    try {
        std::string report;
        report.reserve(ReportStream::kChunk + 4096);
        FieldLineReader reader;
        // A field that cannot be read shows so in its own line; the listing goes on.
        ForEachEditableRow([](const char*) {},
                           [&](ParaMap& row) {
                               (void)reader.Read(row, row.Type, report);
                               if (report.size() < ReportStream::kChunk) return;
                               out.Write(report);
                               report.clear();
                           });
        out.Write(report);
    } catch (const std::bad_alloc&) {
        return ERR_ALLOCATE_MEMORY;
    }
    return out.Finish();
}

uint32_t ExecutionActionFunction(QueueList& queue) {
    isAll = true;
    WarnRepeatedHandles();
    if (JsonOutputEnabled()) {
        if (pFileName != nullptr) SetJsonOutputFile(pFileName);
        // When nothing follows, the records go out as they are made (the
        // document's "fields") and the document is finished here. Each
        // field is under the section /DMS writes it in (the handle rows name theirs).
        const bool streamed = LastJsonContributor(queue, &ALLQueueItem) && !JsonDocument().contains("fields");
        ENUM_ERR_ID result = streamed ? BeginJsonArray("fields") : ERR_SUCCESS;
        const char* section = nullptr;
        if (result == ERR_SUCCESS)
            WalkEditableRows([&](const char* name) { section = name; },
                             [&](ParaMap& row) { AddJsonFieldRecords(row, section); });
        if (result == ERR_SUCCESS && streamed) result = WriteJsonDocument();
        ReleaseInputItems(InputListAll);
        return result;
    }
    if (pFileName != nullptr) WriteOut("Creating \"%s\" file... ... ", pFileName);
    const ENUM_ERR_ID result = StreamListing(pFileName);
    if (result == ERR_SUCCESS && pFileName != nullptr) {
        WriteOut("Done\n");
    } else if (result == ERR_SUCCESS) {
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
