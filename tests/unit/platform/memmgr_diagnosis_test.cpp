// quillon's memory manager when the memory device cannot be had: its own
// message on standard output, then the reason on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/output.h"
#include "platform/platform.h"
#include "tests/support/path_only_backend.h"

namespace {

namespace fs = std::filesystem;
using support::SeamFixture;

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
