// Type0: BIOS version and release date (SMBIOS type 0).
#include <array>

#include "commands/commands.h"
#include "commands/type_module.h"

namespace {

VLK_QUEUE_ITEM Type0QueueItem;

constexpr std::array<const char*, 2> kOptionWords{"/IV", "/ID"};

void InsertItemType0(ArgvList& args, VLK_QUEUE_ITEM* module, uint64_t position) {
    InsertPlainItem(args, module, position, InputList0);
}

uint32_t ParsingCommandFunction(ArgvList& args, VLK_QUEUE_ITEM* module) {
    InputList0.init();
    ForEachOptionMatch(args, kOptionWords, [&](uint64_t i, size_t) {
        module->Enabled = true;
        args[i]->Consumed = true;
        InsertItemType0(args, module, i);
    });
    return 0;
}

ParaMap* SelectRow(VLK_INPUT_ITEM& item) { return FindOptionRow(Type0Array, item.Option); }

uint32_t ExecutionActionFunction(QueueList&) { return RunFieldItems(InputList0, SelectRow); }

constexpr std::array<UsageLine, 2> kUsage{{
    {"|%*s  [\"String\"]  Read/Write BIOS version in Type 0.                |\r\n", "/IV", 1},
    {"|%*s  [\"String\"]  Read/Write BIOS release date in Type 0.           |\r\n", "/ID", 1},
}};

void CommandHelp(bool commands) {
    if (!commands) PrintUsageLines(kUsage);
}

uint32_t RegisterFunction(QueueList& queue) {
    RegisterQueueItem(queue, Type0QueueItem, 4, 21000, ParsingCommandFunction, ExecutionActionFunction, CommandHelp);
    return 0;
}

}  // namespace

InputList InputList0;
RegisterFn RegisterType0QueueItem = RegisterFunction;
