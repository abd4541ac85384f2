// The clean-up hook variables that CleanAll walks (FLASH_UnloadDriverHook
// lives with the driver code).
#include "framework/framework.h"
#include "smbios/smbios.h"

HookFn CleanUpFileHubHook = nullptr;
HookFn CleanFlashIfcHook = nullptr;  // the flash library's; unused here
HookFn CleanMemMgrHook = nullptr;
HookFn CleanBiosInfoHook = nullptr;
HookFn CleanSMIIfcHook = CleanSMIIfc;
