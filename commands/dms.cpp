// DMS: writes every editable field into a configuration file that a later
// run can replay.
#include <array>
#include <cstdio>
#include <new>
#include <string>

#include "commands/commands.h"
#include "commands/config_file.h"
#include "commands/type_module.h"
#include "framework/output.h"

char* pFileNameDMS = nullptr;

namespace {

VLK_QUEUE_ITEM DMSQueueItem;
constexpr size_t kFileBufferSize = 0x100000;

uint32_t ParsingCommandFunction(ArgvList& args, VLK_QUEUE_ITEM* module) {
    return ParseWholeTableOption(args, module, "/DMS", InputListDMS, pFileNameDMS);
}

ENUM_ERR_ID WriteConfigFile(const char* name) {
    std::string text;
    try {
        text.reserve(kFileBufferSize);
    } catch (const std::bad_alloc&) {
        return ERR_ALLOCATE_MEMORY;
    }
    WriteOut("Creating \"%s\" file... ... ", name);
    WarnRepeatedHandles();
    // A saved file must give back exactly what the table holds.
    if (const std::string unsaved = BuildConfigFile(text); !unsaved.empty()) {
        std::fprintf(stderr, "%s: %s, so a replay could not give it back; nothing was written\n", name,
                     unsaved.c_str());
        std::fflush(stderr);
        return ERR_WRITE_FILE;
    }
    if (const ENUM_ERR_ID written = WriteBufferToFile(name, text.data(), static_cast<uint32_t>(text.size())))
        return written;
    WriteOut("Done\n");
    return ERR_SUCCESS;
}

uint32_t ExecutionActionFunction(QueueList&) {
    isDMS = true;
    const ENUM_ERR_ID result = WriteConfigFile(pFileNameDMS != nullptr ? pFileNameDMS : kDefaultConfigFileName);
    ReleaseInputItems(InputListDMS);
    return result;
}

constexpr std::array<UsageLine, 1> kUsage{{
    {"|%*s  [FileName]  Create configuration file.                        |\n", "/DMS", 1},
}};

void CommandHelp(bool commands) {
    if (commands) PrintUsageLines(kUsage);
}

uint32_t RegisterFunction(QueueList& queue) {
    RegisterQueueItem(queue, DMSQueueItem, 0, 20004, ParsingCommandFunction, ExecutionActionFunction, CommandHelp);
    return 0;
}

}  // namespace

InputList InputListDMS;
RegisterFn RegisterDMSQueueItem = RegisterFunction;
