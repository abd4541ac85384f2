// Type2: baseboard fields (SMBIOS type 2), of the first baseboard or of the
// one with a given handle.
#include <array>

#include "commands/commands.h"
#include "commands/type_module.h"

namespace {

VLK_QUEUE_ITEM Type2QueueItem;

constexpr size_t kPlainWords = 6;
constexpr std::array<const char*, 12> kOptionWords{"/BM",  "/BP",  "/BV",  "/BS",  "/BT",  "/BLC",
                                                   "/BMH", "/BPH", "/BVH", "/BSH", "/BTH", "/BLCH"};

void InsertItemType2Plain(ArgvList& args, VLK_QUEUE_ITEM* module, uint64_t position) {
    InsertPlainItem(args, module, position, InputList2);
}

bool InsertItemType2(ArgvList& args, VLK_QUEUE_ITEM* module, uint64_t position, uint64_t argCount) {
    return InsertHandleItem(args, module, position, argCount, InputList2, true);
}

uint32_t ParsingCommandFunction(ArgvList& args, VLK_QUEUE_ITEM* module) {
    InputList2.init();
    ForEachOptionMatch(args, kOptionWords, [&](uint64_t i, size_t k) {
        if (k < kPlainWords) {
            module->Enabled = true;
            args[i]->Consumed = true;
            InsertItemType2Plain(args, module, i);
        } else if (InsertItemType2(args, module, i, args.size())) {
            module->Enabled = true;
            args[i]->Consumed = true;
        }
    });
    return 0;
}

ParaMap* SelectRow(VLK_INPUT_ITEM& item) {
    isType2 = item.WithHandle;
    if (!item.WithHandle) return FindOptionRow(Type2Array, item.Option);
    ParaMap* row = FindOptionRow(Type2_2Array, item.Option);
    HandleConverter(item.ExtraText);
    return row;
}

uint32_t ExecutionActionFunction(QueueList&) { return RunFieldItems(InputList2, SelectRow); }

constexpr const char* kHandleLine = "|%*s   <handle #> [\"String\"]                                        |\n";

constexpr std::array<UsageLine, 18> kUsage{{
    {"|%*s  [\"String\"]  Read/Write Baseboard manufacture in Type 2.       |\r\n", "/BM", 1},
    {"|%*s  [\"String\"]  Read/Write Baseboard product in Type 2.           |\r\n", "/BP", 1},
    {"|%*s  [\"String\"]  Read/Write Baseboard version in Type 2.           |\r\n", "/BV", 1},
    {"|%*s  [\"String\"]  Read/Write Baseboard Serial number in Type 2.     |\r\n", "/BS", 1},
    {"|%*s  [\"String\"]  Read/Write Baseboard Asset Tag  in Type 2.        |\r\n", "/BT", 1},
    {"|%*s  [\"String\"]  Read/Write Baseboard Loc. in Chassis  in Type 2.  |\r\n", "/BLC", 1},
    {kHandleLine, "/BMH", 0},
    {"|             Read/Write Baseboard manufacture in Type 2.                   |\n", nullptr, 2},
    {kHandleLine, "/BPH", 0},
    {"|             Read/Write Baseboard product in Type 2.                       |\n", nullptr, 2},
    {kHandleLine, "/BVH", 0},
    {"|             Read/Write Baseboard version in Type 2.                       |\n", nullptr, 2},
    {kHandleLine, "/BSH", 0},
    {"|             Read/Write Baseboard Serial number in Type 2.                 |\n", nullptr, 2},
    {kHandleLine, "/BTH", 0},
    {"|             Read/Write Baseboard Asset Tag  in Type 2.                    |\n", nullptr, 2},
    {kHandleLine, "/BLCH", 0},
    {"|             Read/Write Baseboard Loc. in Chassis  in Type 2.              |\n", nullptr, 2},
}};

void CommandHelp(bool commands) {
    if (!commands) PrintUsageLines(kUsage);
}

uint32_t RegisterFunction(QueueList& queue) {
    RegisterQueueItem(queue, Type2QueueItem, 15, 21002, ParsingCommandFunction, ExecutionActionFunction, CommandHelp);
    return 0;
}

}  // namespace

InputList InputList2;
RegisterFn RegisterType2QueueItem = RegisterFunction;
