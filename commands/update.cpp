// UPDATE: replays a configuration file given as the only argument, or
// compares one with the table ("/CHECK file"), writing nothing.
#include <array>

#include "commands/commands.h"
#include "commands/config_file.h"
#include "commands/type_module.h"

char* gCmdFilename = nullptr;
bool isUpdate = false;

namespace {

VLK_QUEUE_ITEM UPDATEQueueItem;
bool gCheckOnly = false;  // "/CHECK file": compare, write nothing

// "/CHECK file" as the first option word still unclaimed, with nothing else
// but "/JSON" on the command line.
uint32_t ParseCheckOption(ArgvList& allArgs, VLK_QUEUE_ITEM* module) {
    ArgvList args;
    ArgumentsWithoutModifiers(allArgs, args);
    uint64_t position = 0;
    for (uint64_t i = 1; i < args.size() && position == 0; ++i) {
        if (!args[i]->Consumed && IsOptionText(args[i]->Text)) position = i;
    }
    if (position == 0 || !IdentifyArg(args[position]->Text, "/CHECK", true)) return ERR_SUCCESS;
    VLK_ARGV_ITEM* file = args[position + 1];
    if (args.size() != 3 || position != 1 || IsOptionText(file->Text)) return ERR_UNKNOWN_COMMAND;
    module->Enabled = true;
    args[position]->Consumed = true;
    file->Consumed = true;
    gCmdFilename = file->Text;
    gCheckOnly = true;
    return ERR_SUCCESS;
}

uint32_t ParsingCommandFunction(ArgvList& allArgs, VLK_QUEUE_ITEM* module) {
    InputListUPDATE.init();
    module->Enabled = false;
    gCheckOnly = false;
    // Without "/JSON", so that a replay under it is seen (and refused) as one.
    ArgvList args;
    ArgumentsWithoutModifiers(allArgs, args);
    if (args.size() == 1 && allArgs.size() > 1) return ERR_SUCCESS;  // "/JSON" alone
    // Index 1 yields the program path when there is no argument.
    VLK_ARGV_ITEM* first = args[1];
    if (IsOptionText(first->Text)) return ParseCheckOption(allArgs, module);
    // The file name must be the whole command line.
    if (args.size() > 2) return ERR_UNKNOWN_COMMAND;
    module->Enabled = true;
    first->Consumed = true;
    gCmdFilename = first->Text;
    return ERR_SUCCESS;
}

uint32_t ExecutionActionFunction(QueueList&) {
    if (gCheckOnly) {
        const ENUM_ERR_ID result = CheckScrFile(gCmdFilename);
        ReleaseInputItems(InputListUPDATE);
        return result;
    }
    isUpdate = true;
    const ENUM_ERR_ID result = ParseScrFile(gCmdFilename);
    ReleaseInputItems(InputListUPDATE);
    return result;
}

// The replay itself has no line of its own; /CHECK has.
constexpr std::array<UsageLine, 1> kUsage{{
    {"|%*s  <FileName>  Compare a configuration file with the table.      |\n", "/CHECK", 1},
}};

void CommandHelp(bool commands) {
    if (commands) PrintUsageLines(kUsage);
}

uint32_t RegisterFunction(QueueList& queue) {
    RegisterQueueItem(queue, UPDATEQueueItem, 7, 20002, ParsingCommandFunction, ExecutionActionFunction, CommandHelp);
    return 0;
}

}  // namespace

bool ReplayRequested() { return UPDATEQueueItem.Enabled && !gCheckOnly; }
bool CheckRequested() { return UPDATEQueueItem.Enabled && gCheckOnly; }

InputList InputListUPDATE;
RegisterFn RegisterUPDATEQueueItem = RegisterFunction;
