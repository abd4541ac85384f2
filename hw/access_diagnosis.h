// Why the memory device or the I/O ports could not be had, in the user's
// terms. Both programs print the specified failure message first and then
// this one line on standard error, so a technician knows what to change:
// run as root, boot without kernel lockdown, or use a kernel that has the
// memory device.
#pragma once

#include <string>
#include <string_view>

namespace hw {

enum class AccessTarget {
    MemoryDevice,  // opening the physical memory device
    IoPorts,       // iopl / ioperm
};

// What the explanation is built from; gathered by DiagnoseAccessFailure.
struct AccessFacts {
    int error = 0;             // errno of the failed call
    bool privileged = true;    // the effective user is root
    std::string lockdownMode;  // active lockdown mode, empty when none or unknown
    std::string device;        // the memory device path as this backend names it
};

// The active mode named in the kernel's lockdown file text, e.g.
// "none [integrity] confidentiality" gives "integrity". "[none]", no bracket
// or an empty bracket give "".
std::string ActiveLockdownMode(std::string_view lockdownFileText);

// The one-line explanation (no line end) for the facts given.
std::string ExplainAccessFailure(AccessTarget target, const AccessFacts& facts);

// Gathers the facts (effective user, the lockdown file through the seam's
// SystemPath, the seam's memory device path) for a call that failed with
// `error` and explains them.
std::string DiagnoseAccessFailure(AccessTarget target, int error);

// Writes DiagnoseAccessFailure's line to standard error.
void ReportAccessFailure(AccessTarget target, int error);

}  // namespace hw
