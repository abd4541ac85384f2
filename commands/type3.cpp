// Type3: chassis fields (SMBIOS type 3), of the first chassis or of the one
// with a given handle.
#include <array>

#include "commands/commands.h"
#include "commands/type_module.h"

namespace {

VLK_QUEUE_ITEM Type3QueueItem;

constexpr size_t kPlainWords = 7;
constexpr std::array<const char*, 14> kOptionWords{"/CM",  "/CT",  "/CV",  "/CS",  "/CA",  "/CO",  "/CSK",
                                                   "/CMH", "/CTH", "/CVH", "/CSH", "/CAH", "/COH", "/CSKH"};

void InsertItemType3Plain(ArgvList& args, VLK_QUEUE_ITEM* module, uint64_t position) {
    InsertPlainItem(args, module, position, InputList3);
}

bool InsertItemType3(ArgvList& args, VLK_QUEUE_ITEM* module, uint64_t position, uint64_t argCount) {
    return InsertHandleItem(args, module, position, argCount, InputList3, true);
}

uint32_t ParsingCommandFunction(ArgvList& args, VLK_QUEUE_ITEM* module) {
    InputList3.init();
    ForEachOptionMatch(args, kOptionWords, [&](uint64_t i, size_t k) {
        if (k < kPlainWords) {
            module->Enabled = true;
            args[i]->Consumed = true;
            InsertItemType3Plain(args, module, i);
        } else if (InsertItemType3(args, module, i, args.size())) {
            module->Enabled = true;
            args[i]->Consumed = true;
        }
    });
    return 0;
}

ParaMap* SelectRow(VLK_INPUT_ITEM& item) {
    isType3 = item.WithHandle;
    if (!item.WithHandle) return FindOptionRow(Type3Array, item.Option);
    ParaMap* row = FindOptionRow(Type3_2Array, item.Option);
    HandleConverter(item.ExtraText);
    return row;
}

uint32_t ExecutionActionFunction(QueueList&) { return RunFieldItems(InputList3, SelectRow); }

constexpr const char* kHandleLine = "|%*s   <handle #> [\"String\"]                                        |\n";

// The last handle pair adds nothing to the page counter.
constexpr std::array<UsageLine, 21> kUsage{{
    {"|%*s  [\"String\"]  Read/Write Chassis manufacture in Type 3.         |\r\n", "/CM", 1},
    {"|%*s  [1 Byte]      Read/Write Chassis type in Type 3.              |\r\n", "/CT", 1},
    {"|%*s  [\"String\"]  Read/Write Chassis version in Type 3.             |\r\n", "/CV", 1},
    {"|%*s  [\"String\"]  Read/Write Chassis Serial number in Type 3.       |\r\n", "/CS", 1},
    {"|%*s  [\"String\"]  Read/Write Chassis Tag number in Type 3.          |\r\n", "/CA", 1},
    {"|%*s  [4 Bytes]     Read/Write Chassis OEM-defined value in Type 3. |\r\n", "/CO", 1},
    {"|%*s  [\"String\"]  Read/Write Chassis SKU number in Type 3.          |\r\n", "/CSK", 1},
    {kHandleLine, "/CMH", 0},
    {"|             Read/Write Chassis manufacture in Type 3.                     |\n", nullptr, 2},
    {kHandleLine, "/CTH", 0},
    {"|             Read/Write Chassis type in Type 3.                            |\n", nullptr, 2},
    {kHandleLine, "/CVH", 0},
    {"|             Read/Write Chassis version in Type 3.                         |\n", nullptr, 2},
    {kHandleLine, "/CSH", 0},
    {"|             Read/Write Chassis Serial number in Type 3.                   |\n", nullptr, 2},
    {kHandleLine, "/CAH", 0},
    {"|             Read/Write Chassis Tag number in Type 3.                      |\n", nullptr, 2},
    {kHandleLine, "/COH", 0},
    {"|             Read/Write Chassis OEM-defined value in Type 3.               |\n", nullptr, 2},
    {kHandleLine, "/CSKH", 0},
    {"|             Read/Write Chassis SKU number in Type 3.                      |\n", nullptr, 0},
}};

void CommandHelp(bool commands) {
    if (!commands) PrintUsageLines(kUsage);
}

uint32_t RegisterFunction(QueueList& queue) {
    RegisterQueueItem(queue, Type3QueueItem, 17, 21003, ParsingCommandFunction, ExecutionActionFunction, CommandHelp);
    return 0;
}

}  // namespace

InputList InputList3;
RegisterFn RegisterType3QueueItem = RegisterFunction;
