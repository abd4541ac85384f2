// A machine for the driver generator: fixed system paths below a scratch
// root (fake kernel trees, /boot, /usr/bin/gcc), a chosen "uname -r", and a
// make that records what it was asked and what .temp held at that moment.
// Other commands (rm, cp, mv, mkdir, sync) run for real.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hw/hw.h"

namespace driver_test {

struct MakeCall {
    std::vector<std::string> argv;
    std::map<std::string, std::string> tempFiles;  // .temp contents when make ran
};

class FakeKernel : public hw::Backend {
public:
    FakeKernel(std::filesystem::path root, std::string release);

    // What a build leaves behind: nothing (a failed build), or the module and
    // the compiled core as the generated Makefile would.
    bool makeSucceeds = true;
    std::vector<std::vector<std::string>> commands;
    std::vector<MakeCall> makes;

    // The last make run with a default goal (not "clean").
    const MakeCall* LastBuild() const;

    std::string MemDevicePath() const override { return "/nonexistent"; }
    int SetIoPrivilegeLevel(int) override { return 0; }
    int SetIoPermission(unsigned long, unsigned long, int) override { return 0; }
    uint8_t In8(uint16_t) override { return 0xFF; }
    uint16_t In16(uint16_t) override { return 0xFFFF; }
    uint32_t In32(uint16_t) override { return 0xFFFFFFFF; }
    void Out8(uint16_t, uint8_t) override {}
    void Out16(uint16_t, uint16_t) override {}
    void Out32(uint16_t, uint32_t) override {}
    hw::Registers OutWithRegisters(const hw::Registers& regs, unsigned) override { return regs; }
    std::string SystemPath(const std::string& path) const override;
    hw::CommandResult RunCommand(const std::vector<std::string>& argv, bool captureOutput) override;
    int MakeCharNode(const std::string&, unsigned, unsigned, unsigned) override { return -1; }
    int OpenNode(const std::string&, int) override { return -1; }
    int CloseNode(int) override { return -1; }
    int Ioctl(int, unsigned long, void*) override { return -1; }
    void* MmapNode(void*, size_t, int, int, int, uint64_t) override { return nullptr; }
    int MunmapNode(void*, size_t) override { return -1; }
    std::string Describe() const override { return "fake kernel"; }

private:
    hw::CommandResult FakeMake(const std::vector<std::string>& argv);

    std::filesystem::path root_;
    std::string release_;
};

}  // namespace driver_test
