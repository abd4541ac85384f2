// quillon's own wiring: what the framework's hooks hold from the start, the
// eighteen modules in queue order, and the end of a run without execution.
// The framework knows none of the subsystems these name.
#pragma once

#include "framework/framework.h"

// Stores the SMI interface's and the driver's clean-up in their hooks and
// the platform's key read and keyboard lock as the page pauses' key wait.
void InstallStartUpHooks();
// Calls the eighteen registrations in queue order; first nonzero status or 0.
ENUM_ERR_ID InitializeModules();
// Prints the usage box and ends the run through PlatformFinalize.
[[noreturn]] void TerminateWithoutExecution(const char* unclaimedArg, const char* errorText);
