// UPDATE: replays a configuration file given as the only argument.
#include "commands/commands.h"
#include "commands/config_file.h"
#include "commands/type_module.h"

char* gCmdFilename = nullptr;
bool isUpdate = false;

namespace {

VLK_QUEUE_ITEM UPDATEQueueItem;

uint32_t ParsingCommandFunction(ArgvList& args, VLK_QUEUE_ITEM* module) {
    InputListUPDATE.init();
    // Index 1 yields the program path when there is no argument.
    VLK_ARGV_ITEM* first = args[1];
    if (IsOptionText(first->Text)) return ERR_SUCCESS;
    // The file name must be the whole command line.
    if (args.size() > 2) return ERR_UNKNOWN_COMMAND;
    module->Enabled = true;
    first->Consumed = true;
    gCmdFilename = first->Text;
    return ERR_SUCCESS;
}

uint32_t ExecutionActionFunction(QueueList&) {
    isUpdate = true;
    const ENUM_ERR_ID result = ParseScrFile(gCmdFilename);
    ReleaseInputItems(InputListUPDATE);
    return result;
}

void CommandHelp(bool) {}

uint32_t RegisterFunction(QueueList& queue) {
    RegisterQueueItem(queue, UPDATEQueueItem, 7, 20002, ParsingCommandFunction, ExecutionActionFunction, CommandHelp);
    return 0;
}

}  // namespace

InputList InputListUPDATE;
RegisterFn RegisterUPDATEQueueItem = RegisterFunction;
