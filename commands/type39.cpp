// Type39: system power supply fields (SMBIOS type 39), always chosen by handle.
#include <array>

#include "commands/commands.h"
#include "commands/type_module.h"

namespace {

VLK_QUEUE_ITEM Type39QueueItem;

constexpr std::array<const char*, 13> kOptionWords{"/PU", "/PL", "/PD", "/PM",  "/PS",  "/PT", "/PN",
                                                   "/PR", "/PP", "/PC", "/PVH", "/PDH", "/PCH"};

bool InsertItemType39(ArgvList& args, VLK_QUEUE_ITEM* module, uint64_t position, uint64_t argCount) {
    return InsertHandleItem(args, module, position, argCount, InputList39, false);
}

uint32_t ParsingCommandFunction(ArgvList& args, VLK_QUEUE_ITEM* module) {
    InputList39.init();
    ForEachOptionMatch(args, kOptionWords, [&](uint64_t i, size_t) {
        if (InsertItemType39(args, module, i, args.size())) {
            module->Enabled = true;
            args[i]->Consumed = true;
        }
    });
    return 0;
}

ParaMap* SelectRow(VLK_INPUT_ITEM& item) {
    ParaMap* row = FindOptionRow(Type39Array, item.Option);
    HandleConverter(item.ExtraText);
    return row;
}

uint32_t ExecutionActionFunction(QueueList&) { return RunFieldItems(InputList39, SelectRow); }

constexpr const char* kHandleLine = "|%*s   <handle #> [\"String\"]                                        |\r\n";

constexpr std::array<UsageLine, 26> kUsage{{
    {kHandleLine, "/PU", 0},
    {"|             Read/Write Power supply unit group in Type 39.                |\r\n", nullptr, 2},
    {kHandleLine, "/PL", 0},
    {"|             Read/Write Power supply location in Type 39.                  |\r\n", nullptr, 2},
    {kHandleLine, "/PD", 0},
    {"|             Read/Write Power supply device name in Type 39.               |\r\n", nullptr, 2},
    {kHandleLine, "/PM", 0},
    {"|             Read/Write Power supply manufacturer in Type 39.              |\r\n", nullptr, 2},
    {kHandleLine, "/PS", 0},
    {"|             Read/Write Power supply serial number in Type 39.             |\r\n", nullptr, 2},
    {kHandleLine, "/PT", 0},
    {"|             Read/Write Power supply asset tag number in Type 39.          |\r\n", nullptr, 2},
    {kHandleLine, "/PN", 0},
    {"|             Read/Write Power supply model part number in Type 39.         |\r\n", nullptr, 2},
    {kHandleLine, "/PR", 0},
    {"|             Read/Write Power supply revision level in Type 39.            |\r\n", nullptr, 2},
    {kHandleLine, "/PP", 0},
    {"|             Read/Write Power supply max power capacity in Type 39.        |\r\n", nullptr, 2},
    {kHandleLine, "/PC", 0},
    {"|             Read/Write Power supply characteristics in Type 39.           |\r\n", nullptr, 2},
    {kHandleLine, "/PVH", 0},
    {"|             Read/Write Power supply voltage probe handle in Type 39.      |\r\n", nullptr, 2},
    {kHandleLine, "/PDH", 0},
    {"|             Read/Write Power supply cooling dev. handle in Type 39.       |\r\n", nullptr, 2},
    {kHandleLine, "/PCH", 0},
    {"|             Read/Write Power supply current probe handle in Type 39.      |\r\n", nullptr, 2},
}};

void CommandHelp(bool commands) {
    if (!commands) PrintUsageLines(kUsage);
}

uint32_t RegisterFunction(QueueList& queue) {
    RegisterQueueItem(queue, Type39QueueItem, 11, 21007, ParsingCommandFunction, ExecutionActionFunction, CommandHelp);
    return 0;
}

}  // namespace

InputList InputList39;
RegisterFn RegisterType39QueueItem = RegisterFunction;
