// TypeOEM: OEM strings (SMBIOS type 11) and system configuration options
// (type 12), addressed by string number.
#include <array>

#include "commands/commands.h"
#include "commands/type_module.h"

namespace {

VLK_QUEUE_ITEM TypeOEMQueueItem;

// "/O" is the unlisted alias of "/OS".
constexpr std::array<const char*, 3> kOptionWords{"/OS", "/O", "/SCO"};

void InsertItemOEM(ArgvList& args, VLK_QUEUE_ITEM* module, uint64_t position, uint64_t argCount) {
    InsertOemItem(args, module, position, argCount, InputListOEM);
}

uint32_t ParsingCommandFunction(ArgvList& args, VLK_QUEUE_ITEM* module) {
    InputListOEM.init();
    ForEachOptionMatch(args, kOptionWords, [&](uint64_t i, size_t) {
        module->Enabled = true;
        args[i]->Consumed = true;
        InsertItemOEM(args, module, i, args.size());
    });
    return 0;
}

ParaMap* SelectRow(VLK_INPUT_ITEM& item) { return FindOptionRow(TypeOEMArray, item.Option); }

uint32_t ExecutionActionFunction(QueueList&) { return RunFieldItems(InputListOEM, SelectRow); }

// The four lines are counted as two, once after the last.
constexpr std::array<UsageLine, 4> kUsage{{
    {"|%*s  [<Number> <\"String\">]                                         |\n", "/OS", 0},
    {"|             Read/Write OEM string in Type 11.                             |\n", nullptr, 0},
    {"|%*s  [<Number> <\"String\">]                                         |\n", "/SCO", 0},
    {"|             Read/Write Sys. Configuration Op. in Type 12.                 |\n", nullptr, 2},
}};

void CommandHelp(bool commands) {
    if (!commands) PrintUsageLines(kUsage);
}

uint32_t RegisterFunction(QueueList& queue) {
    RegisterQueueItem(queue, TypeOEMQueueItem, 12, 21005, ParsingCommandFunction, ExecutionActionFunction, CommandHelp);
    return 0;
}

}  // namespace

InputList InputListOEM;
RegisterFn RegisterTypeOEMQueueItem = RegisterFunction;
