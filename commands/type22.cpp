// Type22: portable battery fields (SMBIOS type 22), always chosen by handle.
#include <array>

#include "commands/commands.h"
#include "commands/type_module.h"

namespace {

VLK_QUEUE_ITEM Type22QueueItem;

constexpr std::array<const char*, 15> kOptionWords{"/PBL",  "/PBM", "/PBD",  "/PBS",  "/PBN",  "/PBCH", "/PBCA", "/PBV",
                                                   "/PBSV", "/PBE", "/PBSN", "/PBSD", "/PBSC", "/PBCM", "/PBO"};

bool InsertItemType22(ArgvList& args, VLK_QUEUE_ITEM* module, uint64_t position, uint64_t argCount) {
    return InsertHandleItem(args, module, position, argCount, InputList22, false);
}

uint32_t ParsingCommandFunction(ArgvList& args, VLK_QUEUE_ITEM* module) {
    InputList22.init();
    ForEachOptionMatch(args, kOptionWords, [&](uint64_t i, size_t) {
        if (InsertItemType22(args, module, i, args.size())) {
            module->Enabled = true;
            args[i]->Consumed = true;
        }
    });
    return 0;
}

ParaMap* SelectRow(VLK_INPUT_ITEM& item) {
    ParaMap* row = FindOptionRow(Type22Array, item.Option);
    HandleConverter(item.ExtraText);
    return row;
}

uint32_t ExecutionActionFunction(QueueList&) { return RunFieldItems(InputList22, SelectRow); }

constexpr const char* kHandleLine = "|%*s   <handle #> [\"String\"]                                        |\n";

constexpr std::array<UsageLine, 30> kUsage{{
    {"|%*s  <handle #> [\"String\"]                                         |\n", "/PBL", 0},
    {"|             Read/Write Port. Battery Location in Type 22.                 |\n", nullptr, 2},
    {kHandleLine, "/PBM", 0},
    {"|             Read/Write Port. Battery Manufacturer in Type 22.             |\n", nullptr, 2},
    {kHandleLine, "/PBD", 0},
    {"|             Read/Write Port. Battery ManuDate in Type 22.                 |\n", nullptr, 2},
    {kHandleLine, "/PBS", 0},
    {"|             Read/Write Port. Battery Serial Number in Type 22.            |\n", nullptr, 2},
    {kHandleLine, "/PBN", 0},
    {"|             Read/Write Port. Battery Device Name in Type 22.              |\n", nullptr, 2},
    {kHandleLine, "/PBCH", 0},
    {"|             Read/Write Port. Battery Device Chemistry in Type 22.         |\n", nullptr, 2},
    {kHandleLine, "/PBCA", 0},
    {"|             Read/Write Port. Battery Design Capacity in Type 22.          |\n", nullptr, 2},
    {kHandleLine, "/PBV", 0},
    {"|             Read/Write Port. Battery Design Voltage in Type 22.           |\n", nullptr, 2},
    {kHandleLine, "/PBSV", 0},
    {"|             Read/Write Port. Battery SBDS Ver. Num. in Type 22.           |\n", nullptr, 2},
    {kHandleLine, "/PBE", 0},
    {"|             Read/Write Port. Battery Maxmum Error in Type 22.             |\n", nullptr, 2},
    {kHandleLine, "/PBSN", 0},
    {"|             Read/Write Port. Battery in SBDS Ser. Num. in Type 22.        |\n", nullptr, 2},
    {kHandleLine, "/PBSD", 0},
    {"|             Read/Write Port. Battery in SBDS Manu. Date. in Type 22.      |\n", nullptr, 2},
    {kHandleLine, "/PBSC", 0},
    {"|             Read/Write Port. Battery in SBDS Dev. Chem. in Type 22.       |\n", nullptr, 2},
    {kHandleLine, "/PBCM", 0},
    {"|             Read/Write Port. Battery in Design Cap Multi in Type 22.      |\n", nullptr, 2},
    {kHandleLine, "/PBO", 0},
    {"|             Read/Write Por. Bat. in OEM-Specific Type 22.                 |\n", nullptr, 2},
}};

void CommandHelp(bool commands) {
    if (!commands) PrintUsageLines(kUsage);
}

uint32_t RegisterFunction(QueueList& queue) {
    RegisterQueueItem(queue, Type22QueueItem, 10, 21006, ParsingCommandFunction, ExecutionActionFunction, CommandHelp);
    return 0;
}

}  // namespace

InputList InputList22;
RegisterFn RegisterType22QueueItem = RegisterFunction;
