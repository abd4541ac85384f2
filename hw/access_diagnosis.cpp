/*
 * Turns a failed open of the memory device or a refused I/O port request into one line of advice.
 * The error number is combined with the effective user, the kernel's lockdown mode and the device
 * path, and the wording is then chosen from that record alone. The parsing and wording steps ask
 * the system nothing, so they can be tried on made-up input. The caller hands errno over as a
 * value, so system calls made while the facts are gathered cannot alter the reported cause.
 */
#include "hw/access_diagnosis.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hw/hw.h"

namespace hw {
namespace {

constexpr char kLockdownFile[] = "/sys/kernel/security/lockdown";
// The file is one short line ("none integrity [confidentiality]").
constexpr size_t kLockdownReadLimit = 256;

// A file that is absent, unreadable or empty gives an empty string, which the parser turns into
// "no mode", so a refusal is then explained by privilege alone.
std::string ReadLockdownFile() {
    const int fd = ::open(Current().SystemPath(kLockdownFile).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[kLockdownReadLimit];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    // The buffer has no terminating zero, so the length comes from the read's result.
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

bool IsRefusal(int error) { return error == EACCES || error == EPERM; }

bool IsMissingDevice(int error) { return error == ENOENT || error == ENODEV || error == ENXIO; }

std::string WhatIsRefused(AccessTarget target, const AccessFacts& facts) {
    return target == AccessTarget::MemoryDevice ? "the memory device " + facts.device : std::string("the I/O ports");
}

}  // namespace

std::string ActiveLockdownMode(std::string_view text) {
    const size_t open = text.find('[');
    if (open == std::string_view::npos) return {};
    const size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos) return {};
    // In "none [integrity] confidentiality" the brackets are at 5 and 15, so 15 - 5 - 1 = 9
    // characters are taken from position 6.
    const std::string_view mode = text.substr(open + 1, close - open - 1);
    if (mode.empty() || mode == "none") return {};
    return std::string(mode);
}

std::string ExplainAccessFailure(AccessTarget target, const AccessFacts& facts) {
    const std::string what = WhatIsRefused(target, facts);
    // For the I/O ports these error numbers pass on to the general strerror text at the end.
    if (target == AccessTarget::MemoryDevice && IsMissingDevice(facts.error)) {
        return "Reason: " + what + " does not exist; this kernel offers no access to physical memory.";
    }
    if (IsRefusal(facts.error)) {
        // Lockdown first: running as root would not help against it.
        if (!facts.lockdownMode.empty()) {
            return "Reason: the kernel is locked down (mode \"" + facts.lockdownMode + "\"), which forbids access to " +
                   what +
                   " even for root; boot with lockdown off (for example with Secure Boot "
                   "disabled) to use this tool.";
        }
        if (!facts.privileged) {
            return "Reason: not running as root; " + what +
                   " can only be used by root (run the tool as root or with sudo).";
        }
        return "Reason: access to " + what +
               " was refused although running as root; a security policy of this system "
               "forbids it.";
    }
    return "Reason: " + what + " cannot be used: " + std::strerror(facts.error) + ".";
}

std::string DiagnoseAccessFailure(AccessTarget target, int error) {
    AccessFacts facts;
    facts.error = error;
    facts.privileged = ::geteuid() == 0;
    facts.lockdownMode = ActiveLockdownMode(ReadLockdownFile());
    facts.device = Current().MemDevicePath();
    return ExplainAccessFailure(target, facts);
}

void ReportAccessFailure(AccessTarget target, int error) {
    const std::string line = DiagnoseAccessFailure(target, error);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace hw
