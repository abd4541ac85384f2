// A machine for the driver generator: fixed system paths below a scratch
// root (fake kernel trees, /boot, /usr/bin/gcc), a chosen "uname -r", and a
// make that records what it was asked and what its build folder held at that
// moment.
// Other commands (rm, cp, mv, mkdir, sync) run for real.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hw/hw.h"
#include "tests/support/stub_backend.h"

namespace driver_test {

struct MakeCall {
    std::vector<std::string> argv;
    std::map<std::string, std::string> tempFiles;  // build folder contents when make ran
};

class FakeKernel : public support::StubBackend {
public:
    FakeKernel(std::filesystem::path root, std::string release);

    // What a build leaves behind: nothing (a failed build), or the module and
    // the compiled core as the generated Makefile would.
    bool makeSucceeds = true;
    std::vector<std::vector<std::string>> commands;
    std::vector<MakeCall> makes;

    // The last make run with a default goal (not "clean").
    const MakeCall* LastBuild() const;

    std::string SystemPath(const std::string& path) const override;
    hw::CommandResult RunCommand(const std::vector<std::string>& argv, bool captureOutput) override;
    std::string Describe() const override { return "fake kernel"; }

private:
    hw::CommandResult FakeMake(const std::vector<std::string>& argv);

    std::filesystem::path root_;
    std::string release_;
};

}  // namespace driver_test
