// ALL: lists every editable field to the screen or a file.
// Registered with its usage line; the listing itself is not in place yet, so
// the module claims nothing.
#include <array>

#include "commands/commands.h"
#include "commands/type_module.h"

namespace {

VLK_QUEUE_ITEM ALLQueueItem;

uint32_t ParsingCommandFunction(ArgvList&, VLK_QUEUE_ITEM*) {
    InputListAll.init();
    return 0;
}

uint32_t ExecutionActionFunction(QueueList&) {
    ReleaseInputItems(InputListAll);
    return 0;
}

constexpr std::array<UsageLine, 1> kUsage{{
    {"|%*s  [FileName]  Output SMBIOS string to screen/file.              |\r\n", "/ALL", 1},
}};

void CommandHelp(bool commands) {
    if (commands) PrintUsageLines(kUsage);
}

uint32_t RegisterFunction(QueueList& queue) {
    RegisterQueueItem(queue, ALLQueueItem, 2, 20003, ParsingCommandFunction,
                      ExecutionActionFunction, CommandHelp);
    return 0;
}

}  // namespace

InputList InputListAll;
RegisterFn RegisterALLQueueItem = RegisterFunction;
