// The line that says why the memory device or the ports could not be had:
// the wording per cause and the lockdown file read through the seam.
#include "hw/access_diagnosis.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "hw/hw.h"
#include "tests/support/path_only_backend.h"

namespace {

using support::SeamFixture;

TEST(ActiveLockdownMode, BracketedWordIsTheMode) {
    // "none" in brackets means no lockdown and gives an empty mode, the same as no brackets, empty
    // brackets or a bracket that is never closed. Callers thus need only test for an empty string.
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
    // The rows fix the order of the causes. A missing device (ENOENT, ENXIO) wins even over
    // lockdown; lockdown wins over not being root; then comes the missing root right, then a
    // refusal despite root. Another error, such as EIO, falls back to the system's own text.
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
        // All facts are passed in, so the root and lockdown rows give the same result whoever runs
        // the test.
        const hw::AccessFacts facts{c.error, c.root, c.lockdown, "/dev/mem"};
        const std::string line = hw::ExplainAccessFailure(c.target, facts);
        // Only the start is compared, so a row may stop before the advice that follows the reason.
        EXPECT_EQ(line.rfind(c.expected, 0), 0u) << "got: " << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
}

TEST_F(SeamFixture, LockdownModeComesFromTheBackendsSystemPath) {
    for (const char* mode : {"integrity", "confidentiality"}) {
        // Builds a file text such as "none [integrity]\n" and a device path that differs from the
        // usual one, so the line can only name it by asking the backend.
        Install("/nowhere/physmem", std::string("none [") + mode + "]\n");
        // Lockdown is named before the user's rights are considered, so this passes both as root
        // and as a plain user.
        const std::string line = hw::DiagnoseAccessFailure(hw::AccessTarget::MemoryDevice, EPERM);
        EXPECT_NE(line.find(std::string("locked down (mode \"") + mode + "\")"), std::string::npos) << line;
        EXPECT_NE(line.find("/nowhere/physmem"), std::string::npos) << line;
    }
}

TEST_F(SeamFixture, NoLockdownWhenTheFileSaysNoneOrIsMissing) {
    // Neither text yields a mode: the first brackets "none", the second has no word at all.
    for (const char* text : {"[none] integrity confidentiality\n", ""}) {
        Install("/nowhere/physmem", text);
        const std::string line = hw::DiagnoseAccessFailure(hw::AccessTarget::MemoryDevice, EACCES);
        EXPECT_EQ(line.find("locked down"), std::string::npos) << line;
        // Here the rights are those of the process running the test, so the expected wording has
        // to follow the effective user id.
        const char* expected = ::geteuid() == 0 ? "refused although running as root" : "not running as root";
        EXPECT_NE(line.find(expected), std::string::npos) << line;
    }
}

}  // namespace
