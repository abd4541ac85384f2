// usagefoot: the notes box that closes the usage box; as the last module of
// every execution pass it also writes the JSON document of a /JSON run.
#include "commands/json_report.h"
#include "framework/framework.h"
#include "framework/output.h"
#include "framework/usage.h"

namespace {

VLK_QUEUE_ITEM usagefootQueueItem;

uint32_t ParsingCommandFunction(ArgvList&, VLK_QUEUE_ITEM* module) {
    module->Enabled = true;
    return 0;
}

uint32_t ExecutionActionFunction(QueueList&) { return JsonOutputEnabled() ? WriteJsonDocument() : 0; }

// The "Commands" pass counts the box too, without printing it.
void CommandHelp(bool commands) {
    if (!commands) {
        WriteOut("%s", UsageRule);
        WriteOut("| 1. The expression enclosed by <> means it is a mandatory field.           |\n");
        WriteOut("| 2. The expression enclosed by [] means it is an optional field.           |\n");
        WriteOut("| 3. A command without parameter means it is a read command.                |\n");
        WriteOut("| 4. A command with necessary parameter means it is a write command.        |\n");
        WriteOut("| 5. The format of BIOS release date is \"mm/dd/yyyy\".                       |\n");
        WriteOut("%s", UsageRule);
    }
    TEV_CheckGlobalLineCont(7);
}

uint32_t RegisterFunction(QueueList& queue) {
    usagefootQueueItem = VLK_QUEUE_ITEM{};
    usagefootQueueItem.ModuleId = 9;
    usagefootQueueItem.ModuleTag = kUsageFootModuleTag;
    usagefootQueueItem.ParsingCommand = ParsingCommandFunction;
    usagefootQueueItem.ExecutionAction = ExecutionActionFunction;
    usagefootQueueItem.HelpCommand = CommandHelp;
    usagefootQueueItem.Enabled = true;
    queue.push_back(&usagefootQueueItem);
    return 0;
}

}  // namespace

void WriteOutUsageFoot() { WriteOut("%s", UsageRule); }

RegisterFn RegisterusagefootQueueItem = RegisterFunction;
