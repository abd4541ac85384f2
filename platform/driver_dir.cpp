/*
 * Keeps the driver's build folder, module copy and lock file below one directory closed to other
 * users. The paths all derive from PrivateDir(), which asks the current backend again on each
 * call, so the state shared between functions is on disk. PreparePrivateDir has to succeed first:
 * HoldMachineLock creates its file in that directory and CopyTrustedModule writes there, and
 * neither creates the directory itself.
 */
#include "platform/driver_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "framework/atomic_file.h"
#include "hw/fd_io.h"
#include "hw/hw.h"
#include "hw/unique_fd.h"

namespace driver_dir {
namespace {

constexpr const char* kPrivateDir = "/run/quillon";
constexpr const char* kStaleNodes[] = {"/dev/orbfl", "/orbfl"};
constexpr size_t kMaxModuleSize = 64u << 20;

// Call it right after the failing call, before anything else can change errno.
std::string Errno() { return std::strerror(errno); }

bool OwnedByUsOrRoot(const struct stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

}  // namespace

std::string PrivateDir() { return hw::Current().SystemPath(kPrivateDir); }
std::string BuildDir() { return PrivateDir() + "/build"; }
std::string ModulePath() { return PrivateDir() + "/orbfldrv_mod"; }

bool PreparePrivateDir(bool verbose) {
    const std::string dir = PrivateDir();
    std::string why;
    // A bare system (an initramfs) may not have /run yet.
    ::mkdir(dir.substr(0, dir.rfind('/')).c_str(), 0755);
    struct stat st {};
    // EEXIST is accepted because the checks below judge whatever is already there. lstat comes
    // first so that a link is seen as a link, and ownership is settled before the mode is changed:
    // a directory of ours at 0755 gives 0755 & 077 = 055 and is narrowed to 0700.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot be created (" + Errno() + ")";
    } else if (::lstat(dir.c_str(), &st) != 0) {
        why = "cannot be examined (" + Errno() + ")";
    } else if (!S_ISDIR(st.st_mode)) {
        why = "is not a directory";
    } else if (st.st_uid != ::geteuid()) {
        why = "belongs to uid " + std::to_string(st.st_uid);
    } else if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
        why = "cannot be closed to other users (" + Errno() + ")";
    }
    if (!why.empty() && verbose) {
        std::fprintf(stderr, "%s: %s; the driver cannot be built or loaded safely\n", dir.c_str(), why.c_str());
        std::fflush(stderr);
    }
    return why.empty();
}

void HoldMachineLock() {
    // Deliberately left open: the lock is the process's until it ends. A
    // record lock, so the commands a run starts do not inherit it.
    const int fd = ::open((PrivateDir() + "/lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // The zeroed l_start and l_len cover the file from its start to any future end. Closing any
    // other descriptor of this file in the process would drop the lock.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    // The first try does not block, so the message appears only when another process holds the
    // lock. Any other error returns without a lock and the run goes on.
    if (::fcntl(fd, F_SETLK, &whole) == 0 || (errno != EACCES && errno != EAGAIN)) return;
    std::fprintf(stderr, "Another quillon run is using this machine; waiting for it to end.\n");
    std::fflush(stderr);
    while (::fcntl(fd, F_SETLKW, &whole) != 0 && errno == EINTR) {}
}

void RemoveLeftovers() {
    std::error_code ec;
    std::filesystem::remove_all(BuildDir(), ec);
    ::unlink(ModulePath().c_str());
    for (const char* node : kStaleNodes) ::unlink(hw::Current().SystemPath(node).c_str());
}

std::string CopyTrustedModule(const char* readyModule) {
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG test then refuses.
    hw::UniqueFd fd(::open(readyModule, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok()) return errno == ELOOP ? "is a symbolic link" : "cannot be opened (" + Errno() + ")";
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return "cannot be examined (" + Errno() + ")";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    if (!OwnedByUsOrRoot(st)) return "belongs to uid " + std::to_string(st.st_uid) + ", not root";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "is writable by users other than its owner";
    if (static_cast<uint64_t>(st.st_size) > kMaxModuleSize) return "is too large for a driver module";

    std::string content;
    if (!hw::ReadUpTo(fd.get(), kMaxModuleSize, content)) return "cannot be read (" + Errno() + ")";
    // Tested again on the bytes read, as the file may have grown since fstat.
    if (content.size() > kMaxModuleSize) return "is too large for a driver module";
    const atomic_file::Result copied =
        atomic_file::WriteFileAtomically(ModulePath(), content.data(), content.size(), 0600);
    if (!copied) return "cannot be copied to " + ModulePath() + ": " + atomic_file::Describe(copied);
    return {};
}

}  // namespace driver_dir
