// A hardware backend that does nothing: no memory device, ports that read
// all ones, no nodes, no commands. Tests derive from it and override only
// what they look at.
#pragma once

#include <string>
#include <vector>

#include "hw/hw.h"

namespace support {

class StubBackend : public hw::Backend {
public:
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
    std::string SystemPath(const std::string& path) const override { return path; }
    hw::CommandResult RunCommand(const std::vector<std::string>&, bool) override { return {}; }
    int MakeCharNode(const std::string&, unsigned, unsigned, unsigned) override { return -1; }
    int OpenNode(const std::string&, int) override { return -1; }
    int CloseNode(int) override { return -1; }
    int Ioctl(int, unsigned long, void*) override { return -1; }
    void* MmapNode(void*, size_t, int, int, int, uint64_t) override { return nullptr; }
    int MunmapNode(void*, size_t) override { return -1; }
    int BindToCpu0() override { return 0; }
    std::string Describe() const override { return "stub"; }
};

}  // namespace support
