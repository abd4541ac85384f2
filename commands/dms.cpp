// DMS: writes every editable field into a configuration file.
// Registered with its usage line; the file writer is not in place yet, so
// the module claims nothing.
#include <array>

#include "commands/commands.h"
#include "commands/type_module.h"

namespace {

VLK_QUEUE_ITEM DMSQueueItem;

uint32_t ParsingCommandFunction(ArgvList&, VLK_QUEUE_ITEM*) {
    InputListDMS.init();
    return 0;
}

uint32_t ExecutionActionFunction(QueueList&) {
    ReleaseInputItems(InputListDMS);
    return 0;
}

constexpr std::array<UsageLine, 1> kUsage{{
    {"|%*s  [FileName]  Create configuration file.                        |\n", "/DMS", 1},
}};

void CommandHelp(bool commands) {
    if (commands) PrintUsageLines(kUsage);
}

uint32_t RegisterFunction(QueueList& queue) {
    RegisterQueueItem(queue, DMSQueueItem, 0, 20004, ParsingCommandFunction,
                      ExecutionActionFunction, CommandHelp);
    return 0;
}

}  // namespace

InputList InputListDMS;
RegisterFn RegisterDMSQueueItem = RegisterFunction;
