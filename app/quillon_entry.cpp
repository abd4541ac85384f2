// quillon: the DMI editor. Chooses the hardware backend, wires the subsystems
// into the framework's hooks, then runs the modules through start-up,
// registration, parsing and execution.
#include <unistd.h>

#include "app/module_table.h"
#include "emulator/board_selection.h"
#include "framework/flow.h"
#include "framework/interrupts.h"
#include "platform/platform.h"
#include "platform/uaf.h"

int main(int argc, char** argv) {
    if (int status = emu::SelectBoardFromArgs(argc, argv)) _exit(status);
    InstallStartUpHooks();
    // From here an interrupt runs the clean-up hooks before the process ends.
    interrupts::CatchInterrupts(CleanAll);

    InitializeLibs();
    InitializeGlobalVariables();
    PutArgvIntoList(ArgvItemList, argc, argv);

    g_LastErrorCode = LoadUaf(argc, argv);
    if (g_LastErrorCode) PlatformFinalize(ArgvItemList);

    g_LastErrorCode = PlatformInitialize(ArgvItemList);
    if (g_LastErrorCode) PlatformFinalize(ArgvItemList);

    g_LastErrorCode = InitializeModules();
    if (g_LastErrorCode) PlatformFinalize(ArgvItemList);

    if (!CheckGuiInitialize(argc, argv, ArgvItemList, QueueItemList)) {
        ParseUserInput();
        if (g_LastErrorCode) TerminateWithoutExecution(nullptr, nullptr);
        if (ArgvItemList.size() <= 1) TerminateWithoutExecution(nullptr, nullptr);
        if (VLK_ARGV_ITEM* arg = FindUnclaimedArgument(ArgvItemList)) TerminateWithoutExecution(arg->Text, nullptr);
        ExecuteEnabledModules();
    }
    PlatformFinalize(ArgvItemList);
}
