// Type4: processor serial number, asset tag and part number (SMBIOS type 4).
#include <array>

#include "commands/commands.h"
#include "commands/type_module.h"

namespace {

VLK_QUEUE_ITEM Type4QueueItem;

constexpr std::array<const char*, 3> kOptionWords{"/PSN", "/PAT", "/PPN"};

void InsertItemType4(ArgvList& args, VLK_QUEUE_ITEM* module, uint64_t position) {
    InsertPlainItem(args, module, position, InputList4);
}

uint32_t ParsingCommandFunction(ArgvList& args, VLK_QUEUE_ITEM* module) {
    InputList4.init();
    ForEachOptionMatch(args, kOptionWords, [&](uint64_t i, size_t) {
        module->Enabled = true;
        args[i]->Consumed = true;
        InsertItemType4(args, module, i);
    });
    return 0;
}

ParaMap* SelectRow(VLK_INPUT_ITEM& item) { return FindOptionRow(Type4Array, item.Option); }

uint32_t ExecutionActionFunction(QueueList&) { return RunFieldItems(InputList4, SelectRow); }

constexpr std::array<UsageLine, 3> kUsage{{
    {"|%*s  [\"String\"]  Read/Write Processor serial number in Type 4.     |\r\n", "/PSN", 1},
    {"|%*s  [\"String\"]  Read/Write Processor asset tag in Type 4.         |\r\n", "/PAT", 1},
    {"|%*s  [\"String\"]  Read/Write Processor part number in Type 4.       |\r\n", "/PPN", 1},
}};

void CommandHelp(bool commands) {
    if (!commands) PrintUsageLines(kUsage);
}

uint32_t RegisterFunction(QueueList& queue) {
    RegisterQueueItem(queue, Type4QueueItem, 16, 21004, ParsingCommandFunction, ExecutionActionFunction, CommandHelp);
    return 0;
}

}  // namespace

InputList InputList4;
RegisterFn RegisterType4QueueItem = RegisterFunction;
