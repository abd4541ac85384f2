// The spine of quillon: start-up, the module queue, the parse and execution
// passes, the usage box and the clean-up.
#include "framework/flow.h"

#include <array>
#include <memory>

#include "framework/filehub.h"
#include "framework/output.h"
#include "framework/usage.h"

// Drives a run through two shared lists, the arguments and the queued modules, and one shared
// result, g_LastErrorCode. InitializeLibs must come first, since the other steps walk or fill
// these lists. Registrations fill the queue, ParseUserInput lets modules claim arguments and
// enable themselves, and ExecuteEnabledModules runs the enabled ones in queue order. CleanAll
// empties both lists before it calls the resource hooks, so those hooks cannot count on finding
// modules or arguments.
ArgvList ArgvItemList;
QueueList QueueItemList;
ENUM_ERR_ID g_LastErrorCode = ERR_SUCCESS;

InitGlobalVariableFn InitErrorOut = ErrorOutInit;
InitGlobalVariableFn InitWriteOut = WriteOutInit;

RegisterFn PtrLastQueueItem = nullptr;
GuiInitFn PtrLastGuiInitHook = nullptr;
HookFn PtrLastCleanUpResourceHook = nullptr;
InitGlobalVariableFn PtrLastInitGlobalVariableHook = nullptr;

void InitializeLibs() {
    ArgvItemList.init();
    QueueItemList.init();
    InitializeFileHub();
}

void InitializeGlobalVariables() {
    // Built at call time from the current hook values; the null last entry ends the walk.
    const std::array<InitGlobalVariableFn, 3> hooks = {InitErrorOut, InitWriteOut, PtrLastInitGlobalVariableHook};
    for (InitGlobalVariableFn hook : hooks) {
        if (!hook) break;
        hook();
    }
}

void PutArgvIntoList(ArgvList& list, int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        auto item = std::make_unique<VLK_ARGV_ITEM>();
        // Only the pointer is stored, so argv must outlive the list; CleanUpArgvList frees the
        // item, not the text.
        item->Text = argv[i];
        list.push_back(item.release());  // freed by CleanUpArgvList
    }
}

void CleanUpArgvList() {
    // Deletes the items while the nodes stay linked, so the walk can still follow node->next;
    // clear then drops the nodes.
    for (auto* node = ArgvItemList.Head.next; node != &ArgvItemList.Tail; node = node->next)
        std::unique_ptr<VLK_ARGV_ITEM> owned(node->value);
    ArgvItemList.clear();
}

ENUM_ERR_ID CallRegistrations(std::span<const RegisterFn> registrations) {
    for (RegisterFn registration : registrations) {
        if (!registration) break;
        if (ENUM_ERR_ID status = registration(QueueItemList)) return status;
    }
    return ERR_SUCCESS;
}

bool CheckGuiInitialize(int argc, char** argv, ArgvList& args, QueueList& queue) {
    const std::array<GuiInitFn, 1> hooks = {PtrLastGuiInitHook};
    for (GuiInitFn hook : hooks) {
        if (!hook) break;
        if (hook(argc, argv, args, queue)) return true;
    }
    return false;
}

void ParseUserInput() {
    for (auto* node = QueueItemList.Head.next; node != &QueueItemList.Tail; node = node->next) {
        VLK_QUEUE_ITEM* module = node->value;
        if (!module->ParsingCommand) continue;
        // Each module overwrites the shared code, but the pass goes on only after success, so a
        // failure is what remains.
        g_LastErrorCode = module->ParsingCommand(ArgvItemList, module);
        if (g_LastErrorCode != ERR_SUCCESS) return;
        if (module->StopParsing && module->Enabled) return;
    }
}

VLK_ARGV_ITEM* FindUnclaimedArgument(ArgvList& args) {
    if (args.empty()) return nullptr;
    // Starts at the second node because the first holds the program path; with that path alone the
    // walk meets Tail at once and the result is null.
    for (auto* node = args.Head.next->next; node && node != &args.Tail; node = node->next) {
        if (!node->value->Consumed) return node->value;
    }
    return nullptr;
}

void ExecuteEnabledModules() {
    for (auto* node = QueueItemList.Head.next; node != &QueueItemList.Tail; node = node->next) {
        VLK_QUEUE_ITEM* module = node->value;
        if (module->ExecutionAction && module->Enabled) g_LastErrorCode = module->ExecutionAction(QueueItemList);
        // Tested for disabled modules too, so a nonzero code left from before the pass ends it at
        // the first module, after that module's ErrorAction.
        if (g_LastErrorCode != ERR_SUCCESS) {
            if (module->ErrorAction) module->ErrorAction();
            return;
        }
    }
}

namespace {

void CallHelp(bool commandsSection) {
    for (auto* node = QueueItemList.Head.next; node != &QueueItemList.Tail; node = node->next) {
        if (node->value->HelpCommand) node->value->HelpCommand(commandsSection);
    }
}

}  // namespace

void PrintUsageBox(const char* unclaimedArg, const char* errorText) {
    CallHelp(true);
    WriteOut("%s", UsageRule);
    WriteOut("| Options:                                                                  |\n");
    CallHelp(false);
    if (unclaimedArg) WriteOut("Unknown command or option : %s\n", unclaimedArg);
    if (errorText) WriteOut("ERROR : %s", errorText);
    if (unclaimedArg) g_LastErrorCode = ERR_UNKNOWN_COMMAND;
}

void CleanAll() {
    CleanUpArgvList();
    QueueItemList.clear();
    const std::array<HookFn, 8> hooks = {
        CleanUpFileHubHook,     CleanFlashIfcHook,          CleanMemMgrHook, CleanBiosInfoHook, CleanSMIIfcHook,
        FLASH_UnloadDriverHook, PtrLastCleanUpResourceHook, nullptr,
    };
    for (HookFn hook : hooks) {
        // Skips a null hook rather than stopping at it, unlike the start-up walk:
        // CleanFlashIfcHook stays null in second place, and the hooks after it must still run.
        if (hook) hook();
    }
}

int ExitStatusForCode(ENUM_ERR_ID code) {
    if (code == ERR_SUCCESS) return 0;
    // Example: 0x120001 exits with 1, while 0x120100 has low bits 0 and exits with 255.
    int lowBits = static_cast<int>(code & 0xFF);
    return lowBits == 0 ? 255 : lowBits;
}
