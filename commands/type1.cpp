// Type1: system information fields and the system UUID (SMBIOS type 1).
#include <array>

#include "commands/commands.h"
#include "commands/type_module.h"

namespace {

VLK_QUEUE_ITEM Type1QueueItem;

// "/U" is the unlisted alias of "/SU".
constexpr std::array<const char*, 8> kOptionWords{"/SM", "/SP", "/SV", "/SS", "/SU", "/U", "/SK", "/SF"};

void InsertItemType1(ArgvList& args, VLK_QUEUE_ITEM* module, uint64_t position) {
    InsertPlainItem(args, module, position, InputList1);
}

uint32_t ParsingCommandFunction(ArgvList& args, VLK_QUEUE_ITEM* module) {
    InputList1.init();
    ForEachOptionMatch(args, kOptionWords, [&](uint64_t i, size_t) {
        module->Enabled = true;
        args[i]->Consumed = true;
        InsertItemType1(args, module, i);
    });
    return 0;
}

ParaMap* SelectRow(VLK_INPUT_ITEM& item) { return FindOptionRow(Type1Array, item.Option); }

uint32_t ExecutionActionFunction(QueueList&) { return RunFieldItems(InputList1, SelectRow); }

constexpr std::array<UsageLine, 8> kUsage{{
    {"|%*s  [\"String\"]  Read/Write System manufacture in Type 1.          |\r\n", "/SM", 1},
    {"|%*s  [\"String\"]  Read/Write System product in Type 1.              |\r\n", "/SP", 1},
    {"|%*s  [\"String\"]  Read/Write System version in Type 1.              |\r\n", "/SV", 1},
    {"|%*s  [\"String\"]  Read/Write System Serial number in Type 1.        |\r\n", "/SS", 1},
    {"|%*s  [\"String\"]  Read/Write System UUID in Type 1.                 |\r\n", "/SU", 1},
    {"|%*s  AUTO Generates system UUID automatically and update Type 1.   |\r\n", "/SU", 1},
    {"|%*s  [\"String\"]  Read/Write System SKU number in Type 1.           |\r\n", "/SK", 1},
    {"|%*s  [\"String\"]  Read/Write System family in Type 1.               |\r\n", "/SF", 1},
}};

void CommandHelp(bool commands) {
    if (!commands) PrintUsageLines(kUsage);
}

uint32_t RegisterFunction(QueueList& queue) {
    RegisterQueueItem(queue, Type1QueueItem, 14, 21001, ParsingCommandFunction, ExecutionActionFunction, CommandHelp);
    return 0;
}

}  // namespace

InputList InputList1;
RegisterFn RegisterType1QueueItem = RegisterFunction;
