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
#include "hw/trusted_path.h"
#include "hw/unique_fd.h"

namespace driver_dir {
namespace {

constexpr const char* kPrivateDir = "/run/quillon";
constexpr const char* kStaleNodes[] = {"/dev/orbfl", "/orbfl"};
constexpr size_t kMaxModuleSize = 64u << 20;

// Call it right after the failing call, before anything else can change errno.
std::string Errno() { return std::strerror(errno); }

bool OwnedByUsOrRoot(const struct stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

bool gHoldsLock = false;  // this run holds the machine lock: the folder's contents are its own

}  // namespace

std::string PrivateDir() { return hw::Current().SystemPath(kPrivateDir); }
std::string BuildDir() { return PrivateDir() + "/build"; }
std::string ModulePath() { return PrivateDir() + "/orbfldrv_mod"; }

bool PreparePrivateDir(bool verbose) {
    const std::string dir = PrivateDir();
    const std::string parent = dir.substr(0, dir.rfind('/'));
    // Every folder on the way is checked before anything is made or removed
    // below it: another user who could swap one of them for a link would
    // choose where root's files go and which of them a clean-up removes.
    const std::string above = parent.substr(0, parent.rfind('/'));
    std::string why = hw::UntrustedComponent(above.empty() ? "/" : above);
    // A bare system (an initramfs) may not have /run yet.
    if (why.empty()) {
        ::mkdir(parent.c_str(), 0755);
        why = hw::UntrustedComponent(parent);
    }
    struct stat st {};
    if (!why.empty()) {
        // named above
    } else if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot be created (" + Errno() + ")";
    } else if (::lstat(dir.c_str(), &st) != 0) {
        why = "cannot be examined (" + Errno() + ")";
    } else if (S_ISLNK(st.st_mode)) {
        why = "is a symbolic link";
    } else if (!S_ISDIR(st.st_mode)) {
        why = "is not a directory";
    } else if (st.st_uid != ::geteuid()) {
        why = "belongs to uid " + std::to_string(st.st_uid);
    } else if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
        why = "cannot be closed to other users (" + Errno() + ")";
    } else if (std::string path = hw::UntrustedComponent(dir); !path.empty()) {
        why = path;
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
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &whole) == 0) {
        gHoldsLock = true;
        return;
    }
    if (errno != EACCES && errno != EAGAIN) return;
    std::fprintf(stderr, "Another quillon run is using this machine; waiting for it to end.\n");
    std::fflush(stderr);
    int rc = 0;
    while ((rc = ::fcntl(fd, F_SETLKW, &whole)) != 0 && errno == EINTR) {}
    gHoldsLock = rc == 0;
}

void RemoveScratch() {
    if (!gHoldsLock) return;  // another run's files, or a folder that was not checked
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(PrivateDir(), ec)) {
        if (entry.path().filename() == "lock") continue;
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

void RemoveLeftovers() {
    RemoveScratch();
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
