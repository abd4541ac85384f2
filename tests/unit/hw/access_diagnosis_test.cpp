// The line that says why the memory device or the ports could not be had:
// the wording per cause, the lockdown file read through the seam, and the
// line quillon's memory manager prints after its own message.
#include "hw/access_diagnosis.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "framework/framework.h"
#include "framework/output.h"
#include "hw/hw.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// A backend that only names paths: its memory device and a root below which
// fixed system files live. Nothing else is asked of it here.
class PathOnlyBackend : public hw::Backend {
public:
    PathOnlyBackend(fs::path root, std::string memPath) : root_(std::move(root)), memPath_(std::move(memPath)) {}
    std::string MemDevicePath() const override { return memPath_; }
    int SetIoPrivilegeLevel(int) override { return 0; }
    int SetIoPermission(unsigned long, unsigned long, int) override { return 0; }
    uint8_t In8(uint16_t) override { return 0xFF; }
    uint16_t In16(uint16_t) override { return 0xFFFF; }
    uint32_t In32(uint16_t) override { return 0xFFFFFFFF; }
    void Out8(uint16_t, uint8_t) override {}
    void Out16(uint16_t, uint16_t) override {}
    void Out32(uint16_t, uint32_t) override {}
    hw::Registers OutWithRegisters(const hw::Registers& regs, unsigned) override { return regs; }
    std::string SystemPath(const std::string& path) const override {
        return (root_ / path.substr(path.find_first_not_of('/'))).string();
    }
    hw::CommandResult RunCommand(const std::vector<std::string>&, bool) override { return {}; }
    int MakeCharNode(const std::string&, unsigned, unsigned, unsigned) override { return -1; }
    int OpenNode(const std::string&, int) override { return -1; }
    int CloseNode(int) override { return 0; }
    int Ioctl(int, unsigned long, void*) override { return -1; }
    void* MmapNode(void*, size_t, int, int, int, uint64_t) override { return nullptr; }
    int MunmapNode(void*, size_t) override { return 0; }
    std::string Describe() const override { return "paths only"; }

private:
    fs::path root_;
    std::string memPath_;
};

// Installs a PathOnlyBackend over a fresh root; an empty lockdown text means
// the kernel has no lockdown file at all.
class SeamFixture : public ::testing::Test {
protected:
    void Install(const std::string& memPath, const std::string& lockdownText) {
        if (!lockdownText.empty()) {
            const fs::path file = root_ / "sys/kernel/security/lockdown";
            fs::create_directories(file.parent_path());
            std::ofstream(file) << lockdownText;
        }
        hw::Install(std::make_unique<PathOnlyBackend>(root_, memPath));
    }
    void TearDown() override {
        hw::Install(nullptr);
        fs::remove_all(root_);
    }
    fs::path root_ = fs::path(BUILD_DIR) / ("package-diag-" + std::to_string(::getpid()));
};

TEST(ActiveLockdownMode, BracketedWordIsTheMode) {
    const struct {
        const char* text;
        const char* mode;
    } cases[] = {
        {"none [integrity] confidentiality\n", "integrity"},
        {"none integrity [confidentiality]\n", "confidentiality"},
        {"[none] integrity confidentiality\n", ""},
        {"none integrity confidentiality\n", ""},
        {"", ""},
        {"[]", ""},
        {"none [integrity", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hw::ActiveLockdownMode(c.text), c.mode) << c.text;
    }
}

TEST(ExplainAccessFailure, EachCauseInTheUsersTerms) {
    using hw::AccessTarget;
    const struct {
        AccessTarget target;
        int error;
        bool root;
        const char* lockdown;
        const char* expected;
    } cases[] = {
        {AccessTarget::MemoryDevice, EACCES, false, "",
         "Reason: not running as root; the memory device /dev/mem can only be used by root"},
        {AccessTarget::IoPorts, EPERM, false, "",
         "Reason: not running as root; the I/O ports can only be used by root"},
        {AccessTarget::MemoryDevice, EPERM, true, "integrity",
         "Reason: the kernel is locked down (mode \"integrity\"), which forbids access to the "
         "memory device /dev/mem even for root"},
        // Root would not help against lockdown, so it is named even for a user.
        {AccessTarget::MemoryDevice, EACCES, false, "confidentiality",
         "Reason: the kernel is locked down (mode \"confidentiality\")"},
        {AccessTarget::IoPorts, EPERM, true, "integrity",
         "Reason: the kernel is locked down (mode \"integrity\"), which forbids access to the "
         "I/O ports"},
        {AccessTarget::MemoryDevice, ENOENT, false, "integrity", "Reason: the memory device /dev/mem does not exist"},
        {AccessTarget::MemoryDevice, ENXIO, true, "", "Reason: the memory device /dev/mem does not exist"},
        {AccessTarget::MemoryDevice, EACCES, true, "",
         "Reason: access to the memory device /dev/mem was refused although running as root"},
        {AccessTarget::MemoryDevice, EIO, true, "",
         "Reason: the memory device /dev/mem cannot be used: Input/output error."},
    };
    for (const auto& c : cases) {
        const hw::AccessFacts facts{c.error, c.root, c.lockdown, "/dev/mem"};
        const std::string line = hw::ExplainAccessFailure(c.target, facts);
        EXPECT_EQ(line.rfind(c.expected, 0), 0u) << "got: " << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
}

TEST_F(SeamFixture, LockdownModeComesFromTheBackendsSystemPath) {
    for (const char* mode : {"integrity", "confidentiality"}) {
        Install("/nowhere/physmem", std::string("none [") + mode + "]\n");
        const std::string line = hw::DiagnoseAccessFailure(hw::AccessTarget::MemoryDevice, EPERM);
        EXPECT_NE(line.find(std::string("locked down (mode \"") + mode + "\")"), std::string::npos) << line;
        EXPECT_NE(line.find("/nowhere/physmem"), std::string::npos) << line;
    }
}

TEST_F(SeamFixture, NoLockdownWhenTheFileSaysNoneOrIsMissing) {
    for (const char* text : {"[none] integrity confidentiality\n", ""}) {
        Install("/nowhere/physmem", text);
        const std::string line = hw::DiagnoseAccessFailure(hw::AccessTarget::MemoryDevice, EACCES);
        EXPECT_EQ(line.find("locked down"), std::string::npos) << line;
        const char* expected = ::geteuid() == 0 ? "refused although running as root" : "not running as root";
        EXPECT_NE(line.find(expected), std::string::npos) << line;
    }
}

// quillon's memory manager: its own message on standard output, then the
// reason on standard error.
class MemMgrFixture : public SeamFixture {
protected:
    void SetUp() override { WriteOutInit(); }
    // Runs InitMemMgr; returns its result and keeps both streams.
    bool RunInitMemMgr() {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const bool ok = InitMemMgr();
        out_ = ::testing::internal::GetCapturedStdout();
        err_ = ::testing::internal::GetCapturedStderr();
        CleanMemMgr();
        return ok;
    }
    std::string out_, err_;
};

TEST_F(MemMgrFixture, MissingDeviceIsNamed) {
    const std::string missing = (root_ / "no-such-physmem").string();
    Install(missing, "none [integrity]\n");
    EXPECT_FALSE(RunInitMemMgr());
    EXPECT_EQ(out_, " error opening /dev/mem!\n");
    EXPECT_EQ(err_, "Reason: the memory device " + missing +
                        " does not exist; this kernel offers no access to physical memory.\n");
}

// Root opens nearly anything, but the kernel refuses read-write opens of a
// read-only sysfs attribute with EACCES even to root: a real refusal to
// drive the memory manager with.
TEST_F(MemMgrFixture, RefusedDeviceUnderLockdownNamesTheMode) {
    const std::string refused = "/sys/devices/system/cpu/online";
    const int fd = ::open(refused.c_str(), O_RDWR | O_SYNC);
    const int openError = errno;
    if (fd >= 0) ::close(fd);
    if (fd >= 0 || openError != EACCES) GTEST_SKIP() << refused << " is not refused here";

    Install(refused, "none integrity [confidentiality]\n");
    EXPECT_FALSE(RunInitMemMgr());
    EXPECT_EQ(out_, " error opening /dev/mem!\n");
    EXPECT_NE(err_.find("Reason: the kernel is locked down (mode \"confidentiality\")"), std::string::npos) << err_;
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
}

TEST_F(MemMgrFixture, OpenedDevicePrintsNoReason) {
    const fs::path physmem = root_ / "physmem";
    fs::create_directories(root_);
    std::ofstream(physmem) << std::string(4096, '\0');
    Install(physmem.string(), "none [integrity]\n");
    EXPECT_TRUE(RunInitMemMgr());
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, "");
}

}  // namespace
