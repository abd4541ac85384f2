#include "tests/support/platform_env.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "framework/framework.h"
#include "hw/linux_backend.h"
#include "platform/platform.h"

namespace support {

namespace {

// Shared by all CapturedOutput objects, because WriteOut is a plain function pointer with no
// object behind it. Constructing a second one clears what the first had collected.
std::string captured;

// One call keeps at most 4095 characters, yet the result is the full formatted length, as with
// printf.
int CaptureWrite(const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    captured += text;
    return n;
}

void ResetPlatformState() {
    Fd = 0;
    DrvNode[0] = '\0';
    VirtualAddr = nullptr;
    gIntrBufPhyAddr = 0;
    gpIntrBuf = nullptr;
    gSmiPort = 0;
    gMapAddr.Clear();
    CleanMemMgr();
}

}  // namespace

CapturedOutput::CapturedOutput() : previous_(reinterpret_cast<void*>(WriteOut)) {
    captured.clear();
    WriteOut = CaptureWrite;
}

CapturedOutput::~CapturedOutput() { WriteOut = reinterpret_cast<WriteOutFn>(previous_); }

std::string CapturedOutput::Take() { return std::exchange(captured, std::string()); }

const std::string& CapturedOutput::Text() const { return captured; }

ScratchDir::ScratchDir() : dir_("platform-test"), previousCwd_(std::filesystem::current_path()) {
    ResetPlatformState();
    std::filesystem::current_path(dir_.Path());
}

ScratchDir::~ScratchDir() {
    for (const PHY_MAPPING& m : gMapAddr.Entries) UnmapPhyMem(m.Start, m.Length);
    ResetPlatformState();
    // Must happen in the body: dir_ is destroyed afterwards and deletes the directory.
    std::filesystem::current_path(previousCwd_);
}

RecordingBackend::RecordingBackend() : root_("platform-fake") {
    memPath = root_.File("physmem");
    const int fd = ::open(memPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        // The size is 0x100000000 bytes, so offsets up to 0xFFFFFFFF lie inside the file.
        [[maybe_unused]] int rc = ::ftruncate(fd, off_t{1} << 32);  // sparse 4 GiB
        ::close(fd);
    }
    smi = [](const hw::Registers& r) { return r; };
}

RecordingBackend::~RecordingBackend() = default;

int RecordingBackend::SetIoPrivilegeLevel(int level) {
    ioPrivilege = level;
    return 0;
}
uint8_t RecordingBackend::In8(uint16_t port) {
    ins.push_back(port);
    return portValues.count(port) ? portValues[port] : 0xFF;
}
uint16_t RecordingBackend::In16(uint16_t port) {
    ins.push_back(port);
    return 0xFFFF;
}
uint32_t RecordingBackend::In32(uint16_t port) {
    ins.push_back(port);
    return 0xFFFFFFFF;
}
void RecordingBackend::Out8(uint16_t port, uint8_t value) {
    hw::Registers r;
    r.eax = value;
    r.edx = port;
    outs.push_back(r);
}
void RecordingBackend::Out16(uint16_t port, uint16_t value) { plainOuts.emplace_back(port, value); }
void RecordingBackend::Out32(uint16_t port, uint32_t value) { plainOuts.emplace_back(port, value); }
hw::Registers RecordingBackend::OutWithRegisters(const hw::Registers& regs, unsigned) {
    outs.push_back(regs);
    return smi(regs);
}
int RecordingBackend::BindToCpu0() {
    if (outsBeforeCpu0 < 0) outsBeforeCpu0 = static_cast<int>(outs.size());
    return bindResult;
}
std::string RecordingBackend::SystemPath(const std::string& path) const { return root_.Path() + path; }
hw::CommandResult RecordingBackend::RunCommand(const std::vector<std::string>& argv, bool) {
    commands.push_back(argv);
    return hw::CommandResult{0, {}};
}
int RecordingBackend::MakeCharNode(const std::string&, unsigned, unsigned, unsigned) {
    errno = EPERM;
    return -1;
}
int RecordingBackend::OpenNode(const std::string&, int) {
    errno = ENOENT;
    return -1;
}
int RecordingBackend::Ioctl(int, unsigned long request, void*) {
    ioctls.push_back(request);
    if (ioctlsSucceed) return 0;
    errno = ENOTTY;
    return -1;
}
void* RecordingBackend::MmapNode(void*, size_t, int, int, int, uint64_t) { return MAP_FAILED; }

RecordingInstall::RecordingInstall() {
    auto backend = std::make_unique<RecordingBackend>();
    // Taken before the move, which leaves the unique_ptr null.
    backend_ = backend.get();
    hw::Install(std::move(backend));
}

RecordingInstall::~RecordingInstall() { hw::Install(hw::MakeLinuxBackend()); }

}  // namespace support
