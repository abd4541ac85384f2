// usagehead: the banner that opens every run and the usage box.
#include <string>

#include "framework/framework.h"
#include "framework/output.h"
#include "framework/usage.h"

namespace {

VLK_QUEUE_ITEM usageheadQueueItem;

constexpr const char* kTitle = "                       QUILLON Utility (Nimbo)  v" QUILLON_VERSION;
constexpr const char* kNotice = " Reads, changes and dumps the SMBIOS (DMI) data of this machine.";

// Text framed by "|" in columns 1 and 77.
void WriteFramedLine(const char* text) { WriteOut("|%-*s|\n", UsageLineWidth - 2, text); }

void WriteBanner() {
    WriteOut("%s", UsageRule);
    WriteFramedLine(kTitle);
    WriteFramedLine(kNotice);
    WriteOut("%s", UsageRule);
}

uint32_t ParsingCommandFunction(ArgvList&, VLK_QUEUE_ITEM* module) {
    module->Enabled = true;
    return 0;
}

uint32_t ExecutionActionFunction(QueueList&) {
    WriteOutUsageHead();
    return 0;
}

void CommandHelp(bool commands) {
    if (!commands) return;
    WriteBanner();
    WriteOut("| Commands:                                                                 |\n");
    TEV_CheckGlobalLineCont(1);
}

uint32_t RegisterFunction(QueueList& queue) {
    usageheadQueueItem = VLK_QUEUE_ITEM{};
    usageheadQueueItem.ModuleId = 13;
    usageheadQueueItem.ModuleTag = 20020;
    usageheadQueueItem.ParsingCommand = ParsingCommandFunction;
    usageheadQueueItem.ExecutionAction = ExecutionActionFunction;
    usageheadQueueItem.HelpCommand = CommandHelp;
    usageheadQueueItem.Enabled = true;
    queue.push_back(&usageheadQueueItem);
    return 0;
}

}  // namespace

void WriteOutUsageHead() {
    WriteBanner();
    TEV_CheckGlobalLineCont(4);
}

RegisterFn RegisterusageheadQueueItem = RegisterFunction;
