// quillon: the DMI editor. Chooses the hardware backend, then runs the
// modules through start-up, registration, parsing and execution.
#include <unistd.h>

#include "framework/flow.h"
#include "hw/hw.h"
#include "platform/platform.h"
#include "platform/uaf.h"

int main(int argc, char** argv) {
    if (int status = hw::SelectBackendFromArgs(argc, argv)) _exit(status);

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
