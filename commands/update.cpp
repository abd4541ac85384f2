// UPDATE: replays a configuration file given as the only argument.
// Registered here; the replay itself is not in place yet, so the module
// claims nothing and the file name is reported as an unknown option.
#include "commands/commands.h"
#include "commands/type_module.h"

namespace {

VLK_QUEUE_ITEM UPDATEQueueItem;

uint32_t ParsingCommandFunction(ArgvList&, VLK_QUEUE_ITEM*) {
    InputListUPDATE.init();
    return 0;
}

uint32_t ExecutionActionFunction(QueueList&) {
    ReleaseInputItems(InputListUPDATE);
    return 0;
}

void CommandHelp(bool) {}

uint32_t RegisterFunction(QueueList& queue) {
    RegisterQueueItem(queue, UPDATEQueueItem, 7, 20002, ParsingCommandFunction,
                      ExecutionActionFunction, CommandHelp);
    return 0;
}

}  // namespace

InputList InputListUPDATE;
RegisterFn RegisterUPDATEQueueItem = RegisterFunction;
