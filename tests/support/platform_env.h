// Test scaffolding for the platform layer: captured console output, a
// throw-away directory to work in, and a recording backend.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hw/hw.h"
#include "tests/support/files.h"
#include "tests/support/stub_backend.h"

namespace support {

// Everything written through WriteOut since the last Take().
class CapturedOutput {
public:
    CapturedOutput();   // installs the capturing WriteOut
    ~CapturedOutput();  // restores the previous one
    std::string Take();
    const std::string& Text() const;  // without taking it

private:
    void* previous_;
};

// A fresh directory under the build tree that is the current directory for
// the life of the object; platform globals are reset on entry and exit.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    std::filesystem::path Path() const { return dir_.Path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_.File(name); }

private:
    TempDir dir_;
    std::filesystem::path previousCwd_;
};

// Backend that records what the platform layer asks of it. Memory is a
// sparse temporary file; fixed paths live below Root(); OUTs are answered by
// `smi` (registers in, registers out).
class RecordingBackend : public StubBackend {
public:
    RecordingBackend();
    ~RecordingBackend() override;

    std::filesystem::path Root() const { return root_.Path(); }

    std::string memPath;
    std::vector<hw::Registers> outs;                       // every OutWithRegisters
    std::vector<std::pair<uint16_t, uint32_t>> plainOuts;  // Out16/Out32
    std::vector<uint16_t> ins;
    std::vector<std::vector<std::string>> commands;
    std::vector<unsigned long> ioctls;
    std::function<hw::Registers(const hw::Registers&)> smi;
    std::map<uint16_t, uint8_t> portValues;

    std::string MemDevicePath() const override { return memPath; }
    int SetIoPrivilegeLevel(int level) override;
    uint8_t In8(uint16_t port) override;
    uint16_t In16(uint16_t port) override;
    uint32_t In32(uint16_t port) override;
    void Out8(uint16_t port, uint8_t value) override;
    void Out16(uint16_t port, uint16_t value) override;
    void Out32(uint16_t port, uint32_t value) override;
    hw::Registers OutWithRegisters(const hw::Registers& regs, unsigned width) override;
    std::string SystemPath(const std::string& path) const override;
    hw::CommandResult RunCommand(const std::vector<std::string>& argv, bool captureOutput) override;
    int MakeCharNode(const std::string&, unsigned, unsigned, unsigned) override;
    int OpenNode(const std::string&, int) override;
    int CloseNode(int) override { return 0; }
    int Ioctl(int fd, unsigned long request, void* arg) override;
    void* MmapNode(void*, size_t, int, int, int, uint64_t) override;
    int MunmapNode(void*, size_t) override { return 0; }
    std::string Describe() const override { return "recording"; }
    int BindToCpu0() override;

    int ioPrivilege = -1;
    // OutWithRegisters calls made before BindToCpu0 (-1: never bound).
    int outsBeforeCpu0 = -1;
    int bindResult = 0;          // what BindToCpu0 answers
    bool ioctlsSucceed = false;  // Ioctl answers 0 instead of ENOTTY

private:
    TempDir root_;
};

// Installs a RecordingBackend for the life of the object.
class RecordingInstall {
public:
    RecordingInstall();
    ~RecordingInstall();
    RecordingBackend& operator*() { return *backend_; }
    RecordingBackend* operator->() { return backend_; }

private:
    RecordingBackend* backend_;
};

}  // namespace support
