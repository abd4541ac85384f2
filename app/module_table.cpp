// The fixed module order, and the end of a run without execution. Kept apart
// from the framework's passes so those can be exercised without the real modules.
#include "app/module_table.h"

#include <array>

#include "commands/commands.h"
#include "framework/flow.h"
#include "framework/output.h"
#include "platform/platform.h"
#include "smbios/smbios.h"

void InstallStartUpHooks() {
    CleanSMIIfcHook = CleanSMIIfc;
    FLASH_UnloadDriverHook = FLASH_UnloadDriver;
    SetPagePauseIo({getch, TevEnableInput, StdioIsTerminal});
}

ENUM_ERR_ID InitializeModules() {
    std::array<RegisterFn, 20> registrations = {
        RegisterInitBiosInfoQueueItem,
        RegisterSecureFlashQueueItem,
        RegisterusageheadQueueItem,
        RegisterHiddenQueueItem,
        RegisterDMIEditQueueItem,
        RegisterUPDATEQueueItem,
        RegisterALLQueueItem,
        RegisterDMSQueueItem,
        RegisterDUMPQueueItem,
        RegisterType0QueueItem,
        RegisterType1QueueItem,
        RegisterType2QueueItem,
        RegisterType3QueueItem,
        RegisterType4QueueItem,
        RegisterTypeOEMQueueItem,
        RegisterType22QueueItem,
        RegisterType39QueueItem,
        RegisterusagefootQueueItem,
        PtrLastQueueItem,
        nullptr,
    };
    return CallRegistrations(registrations);
}

void TerminateWithoutExecution(const char* unclaimedArg, const char* errorText) {
    PrintUsageBox(unclaimedArg, errorText);
    PlatformFinalize(ArgvItemList);
}
