// Running a program from an argument vector, without a shell.
#pragma once

#include <string>
#include <vector>

#include "hw/hw.h"

namespace hw {

// Runs argv[0] (searched in PATH) with the given arguments and waits for it.
// extraEnv holds "NAME=value" words added to (or replacing in) the child's
// environment. With captureOutput the child's standard output is returned
// instead of shown. status: the exit status, 128 + signal number for a
// process killed by a signal, -1 when the program could not be started.
CommandResult RunProcess(const std::vector<std::string>& argv, bool captureOutput,
                         const std::vector<std::string>& extraEnv = {});

// From an interrupt's clean-up: ends the command RunProcess is waiting for
// (SIGTERM, then waits for it), so that nothing it runs still writes while
// the clean-up removes its files. Nothing when no command runs.
void EndRunningCommand();

}  // namespace hw
