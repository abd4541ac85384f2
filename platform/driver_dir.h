// The private directory of the kernel driver's files. The current directory
// may be writable by another user, so nothing the driver path builds,
// copies or loads lies there: the sources, the build and the module that is
// inserted live in a directory that only the user running quillon (root)
// can reach, /run/quillon as the backend sees it.
#pragma once

#include <string>

namespace driver_dir {

std::string PrivateDir();
std::string BuildDir();    // scratch folder of a build
std::string ModulePath();  // the module file that is inserted

// Creates the private directory (mode 0700) or checks the one there: a
// directory, not a link, owned by this user, closed to everyone else. False
// when it cannot be made so; with verbose, one line on standard error says
// why.
bool PreparePrivateDir(bool verbose);

// Serialises runs on one machine: an exclusive lock on the file "lock" of
// the private directory, held until the process ends. A second run waits for the first
// (saying so on standard error) instead of sharing the SMI buffer, the
// driver and its node with it.
void HoldMachineLock();

// Everything in the private directory but its lock (the build folder, the
// module copy, a temporary file of a copy under way), when this run holds
// the machine lock.
void RemoveScratch();

// What a run that was killed may have left: the scratch above and the
// driver's node at /dev/orbfl and /orbfl.
void RemoveLeftovers();

// Why a ready-built module may not be loaded, or empty: it must be a
// regular file (not a link), owned by root (or the user running quillon)
// and writable by nobody else. On success the module is copied into
// ModulePath() from the same open file that was checked.
std::string CopyTrustedModule(const char* readyModule);

}  // namespace driver_dir
