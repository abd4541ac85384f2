// Test scaffolding for the platform layer: captured console output, a
// throw-away directory to work in, sample boards, and a recording backend.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hw/hw.h"

namespace platform_test {

// Everything written through WriteOut since the last Take().
class CapturedOutput {
public:
    CapturedOutput();   // installs the capturing WriteOut
    ~CapturedOutput();  // restores the previous one
    std::string Take();

private:
    void* previous_;
};

// A fresh directory under the build tree that is the current directory for
// the life of the object; platform globals are reset on entry and exit.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::filesystem::path& Path() const { return dir_; }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

private:
    std::filesystem::path dir_;
    std::filesystem::path previousCwd_;
};

// The sample board (with board.ini overrides) in a directory of its own,
// installed as the backend until destruction.
class SampleBoard {
public:
    explicit SampleBoard(const std::vector<std::pair<std::string, std::string>>& sets = {});
    ~SampleBoard();
    bool Up() const { return up_; }
    const std::string& Error() const { return error_; }
    std::filesystem::path Root() const { return dir_ / "root"; }

private:
    std::filesystem::path dir_;
    std::string error_;
    bool up_ = false;
};

// Backend that records what the platform layer asks of it. Memory is a
// sparse temporary file; fixed paths live below Root(); OUTs are answered by
// `smi` (registers in, registers out).
class RecordingBackend : public hw::Backend {
public:
    RecordingBackend();
    ~RecordingBackend() override;

    std::filesystem::path Root() const { return root_; }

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
    int SetIoPermission(unsigned long, unsigned long, int) override { return 0; }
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

    int ioPrivilege = -1;

private:
    std::filesystem::path root_;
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

void WriteText(const std::filesystem::path& path, const std::string& text);
std::string ReadText(const std::filesystem::path& path);

}  // namespace platform_test
