#include "framework/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace atomic_file {
namespace {

// The longest name is 1 + 200 + 1 + 8 = 210 bytes.
constexpr size_t kMaxBaseInTemporaryName = 200;  // keeps ".name.XXXXXX" under NAME_MAX
constexpr int kNameAttempts = 64;

Result Fail(Failure failure, int error) { return Result{failure, error}; }

std::string RandomSuffix() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string suffix(8, 'x');
    // The - 1 leaves out the terminating NUL, so the index covers the 62 letters and digits.
    for (char& c : suffix) c = kAlphabet[random() % (sizeof(kAlphabet) - 1)];
    return suffix;
}

// Resetting to -1 makes repeated calls harmless, which Abandon relies on.
void CloseIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

std::string Describe(const Result& result) {
    std::string text;
    switch (result.failure) {
        case Failure::None: return "written";
        case Failure::IsSymlink: return "is a symbolic link; not written through it";
        case Failure::NotRegular: return "is not a regular file; not replaced";
        case Failure::Create: text = "cannot create a file beside it"; break;
        case Failure::Write: text = "write failed; the previous file is kept"; break;
        case Failure::Rename: text = "cannot replace it; the previous file is kept"; break;
        case Failure::Sync:
            text = "replaced, but the new file could not be synced; it may not survive a power cut";
            break;
    }
    if (result.error != 0) text += std::string(" (") + std::strerror(result.error) + ")";
    return text;
}

AtomicFile::~AtomicFile() { Abandon(); }

Result AtomicFile::Open(const std::string& path, mode_t mode) {
    // Reusing the object discards an unfinished file and its recorded failure.
    Abandon();
    failed_ = Result{};
    const size_t slash = path.rfind('/');
    // "out" gives ".", "/out" gives "/", and "a/b/out" gives "a/b". The root needs its own case
    // because the substring would be empty.
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    target_ = slash == std::string::npos ? path : path.substr(slash + 1);
    if (target_.empty() || target_ == "." || target_ == "..") return Fail(Failure::NotRegular, EISDIR);

    dirFd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) return Fail(Failure::Create, errno);

    struct stat existing {};
    bool exists = true;
    if (::fstatat(dirFd_, target_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        // Saved before Abandon, whose system calls may overwrite errno.
        const int error = errno;
        if (error != ENOENT) {
            Abandon();
            return Fail(Failure::Create, error);
        }
        exists = false;
    }
    if (exists && S_ISLNK(existing.st_mode)) {
        Abandon();
        return Fail(Failure::IsSymlink, ELOOP);
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        Abandon();
        return Fail(Failure::NotRegular, S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
    }

    // New files get the requested mode through the umask, as open(2) would;
    // a replaced file keeps its own mode and, where we may, its owner.
    const mode_t createMode = mode == kKeepMode ? (exists ? 0600 : 0666) : (mode & 07777);
    std::string prefix(1, '.');
    prefix.append(target_, 0, kMaxBaseInTemporaryName).push_back('.');
    int lastError = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && fd_ < 0; ++attempt) {
        const std::string name = prefix + RandomSuffix();
        // O_EXCL guarantees a fresh file; a name already taken gives EEXIST and another suffix is
        // tried, while any other error ends the loop.
        fd_ = ::openat(dirFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        if (fd_ >= 0) {
            temporary_ = name;
        } else {
            lastError = errno;
            if (lastError != EEXIST) break;
        }
    }
    if (fd_ < 0) {
        Abandon();
        return Fail(Failure::Create, lastError);
    }
    if (mode == kKeepMode && exists) {
        // Ownership is changed before the mode because chown can clear the set-user-ID and
        // set-group-ID bits. The fchmod also lifts a replaced file from its temporary 0600,
        // unaffected by the umask.
        if (::fchown(fd_, existing.st_uid, existing.st_gid) != 0) {
            // Not ours to give away: the new file stays ours.
        }
        if (::fchmod(fd_, existing.st_mode & 07777) != 0) {
            const int error = errno;
            Abandon();
            return Fail(Failure::Create, error);
        }
    }
    return {};
}

Result AtomicFile::Write(const void* data, size_t length) {
    // Returns the earlier failure, so nothing is appended after a gap.
    if (!failed_) return failed_;
    if (fd_ < 0) return failed_ = Fail(Failure::Write, EBADF);
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd_, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 counts as an I/O error, otherwise the loop might never end. A short write
        // just continues: 6 of 10 bytes taken leaves 4.
        if (n <= 0) return failed_ = Fail(Failure::Write, n < 0 ? errno : EIO);
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return {};
}

Result AtomicFile::Commit() {
    if (fd_ < 0 && failed_) failed_ = Fail(Failure::Write, EBADF);
    if (failed_ && ::fsync(fd_) != 0) failed_ = Fail(Failure::Write, errno);
    if (!failed_) {
        const Result result = failed_;
        Abandon();
        return result;
    }
    if (::renameat(dirFd_, temporary_.c_str(), dirFd_, target_.c_str()) != 0) {
        const Result result = Fail(Failure::Rename, errno);
        Abandon();
        return result;
    }
    temporary_.clear();
    // The folder holds the new name; on FAT the directory entry also holds
    // the file's size, which the rename wrote before the size was synced:
    // the file is synced again through its own descriptor, then the folder.
    Result result;
    if (::fsync(fd_) != 0) result = Fail(Failure::Sync, errno);
    if (::close(std::exchange(fd_, -1)) != 0 && result) result = Fail(Failure::Sync, errno);
    if (::fsync(dirFd_) != 0 && result && errno != EINVAL) result = Fail(Failure::Sync, errno);
    CloseIfOpen(dirFd_);
    return result;
}

void AtomicFile::Abandon() {
    CloseIfOpen(fd_);
    // Needs the folder descriptor, which is therefore closed last.
    if (!temporary_.empty() && dirFd_ >= 0) ::unlinkat(dirFd_, temporary_.c_str(), 0);
    temporary_.clear();
    CloseIfOpen(dirFd_);
}

Result WriteFileAtomically(const std::string& path, const void* data, size_t length, mode_t mode) {
    // If Open or Write fails, the destructor removes the temporary file.
    AtomicFile file;
    Result result = file.Open(path, mode);
    if (result) result = file.Write(data, length);
    if (result) result = file.Commit();
    return result;
}

}  // namespace atomic_file
