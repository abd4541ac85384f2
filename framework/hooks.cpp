// The clean-up hook variables that CleanAll walks. Each stays null until the
// subsystem that owns the resource (or quillon's start-up) stores its
// clean-up function here.
#include "framework/framework.h"

HookFn CleanUpFileHubHook = nullptr;
HookFn CleanFlashIfcHook = nullptr;  // the flash library's; unused here
HookFn CleanMemMgrHook = nullptr;
HookFn CleanBiosInfoHook = nullptr;
HookFn CleanSMIIfcHook = nullptr;
HookFn FLASH_UnloadDriverHook = nullptr;
