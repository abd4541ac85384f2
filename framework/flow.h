// Program flow: start-up, the module queue, parse and execution passes, the
// usage box and the end of the run.
#pragma once

#include <cstdint>
#include <span>

#include "framework/framework.h"

void InitializeLibs();
void InitializeGlobalVariables();
void PutArgvIntoList(ArgvList& list, int argc, char** argv);
void CleanUpArgvList();
// Calls registrations until a null entry or a nonzero status (returned).
ENUM_ERR_ID CallRegistrations(std::span<const RegisterFn> registrations);
bool CheckGuiInitialize(int argc, char** argv, ArgvList& args, QueueList& queue);
void ParseUserInput();
// The first word after the program path that no module claimed, or null.
VLK_ARGV_ITEM* FindUnclaimedArgument(ArgvList& args);
void ExecuteEnabledModules();
// The usage box (the printing half of TerminateWithoutExecution, app/); sets
// g_LastErrorCode to 1 when unclaimedArg is given.
void PrintUsageBox(const char* unclaimedArg, const char* errorText);
void CleanAll();

// Exit status for a final code: its low 8 bits, but 255 when the code is
// nonzero and those bits are all 0 (so a failure never exits with 0).
int ExitStatusForCode(ENUM_ERR_ID code);
