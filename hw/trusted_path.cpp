#include "hw/trusted_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hw/unique_fd.h"

namespace hw {

std::string ForeignReason(unsigned mode, unsigned uid) {
    if (uid != 0 && uid != ::geteuid()) return "belongs to uid " + std::to_string(uid);
    if ((mode & (S_IWGRP | S_IWOTH)) != 0 && !(S_ISDIR(mode) && (mode & S_ISVTX) != 0))
        return "is writable by users other than its owner";
    return {};
}

std::string UntrustedComponent(const std::string& dir) {
    if (dir.empty() || dir[0] != '/') return dir + " is not an absolute path";
    UniqueFd at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string walked;
    size_t pos = 1;
    for (;;) {
        if (!at.ok()) return (walked.empty() ? "/" : walked) + " cannot be opened (" + std::strerror(errno) + ")";
        struct stat st {};
        if (::fstat(at.get(), &st) != 0) return walked + " cannot be examined (" + std::strerror(errno) + ")";
        if (std::string why = ForeignReason(st.st_mode, st.st_uid); !why.empty())
            return (walked.empty() ? "/" : walked) + " " + why;
        while (pos < dir.size() && dir[pos] == '/') ++pos;
        if (pos >= dir.size()) return {};
        const size_t end = dir.find('/', pos);
        const std::string name = dir.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? dir.size() : end;
        walked += "/" + name;
        if (name == "..") return walked + " climbs out of its folder";
        const int next = ::openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            if (errno == ELOOP) return walked + " is a symbolic link";
            if (errno == ENOTDIR) {
                struct stat link {};
                if (::fstatat(at.get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode))
                    return walked + " is a symbolic link";
                return walked + " is not a directory";
            }
            if (errno == ENOENT) return walked + " does not exist";
            return walked + " cannot be opened (" + std::strerror(errno) + ")";
        }
        at.reset(next);
    }
}

namespace {

// Where the link `name` in the real folder `folder` points, as a path from
// "/", or empty when it cannot be told without following more links (a
// ".." after a name).
std::string LinkTarget(int folderFd, const std::string& folder, const std::string& name) {
    char text[4096];
    const ssize_t n = ::readlinkat(folderFd, name.c_str(), text, sizeof text - 1);
    if (n <= 0) return {};
    std::string target(text, static_cast<size_t>(n));
    std::string real = target[0] == '/' ? std::string() : folder;
    size_t pos = 0;
    bool named = false;
    while (pos < target.size()) {
        while (pos < target.size() && target[pos] == '/') ++pos;
        if (pos >= target.size()) break;
        const size_t end = std::min(target.find('/', pos), target.size());
        const std::string part = target.substr(pos, end - pos);
        pos = end;
        if (part == ".") continue;
        if (part == "..") {
            if (named) return {};
            real = real.substr(0, real.rfind('/'));  // the folder is real: its parent is too
            continue;
        }
        named = true;
        real += "/" + part;
    }
    return real.empty() ? "/" : real;
}

std::string Below(const std::string& base, const std::string& below, int links) {
    UniqueFd at(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!at.ok()) return base + " cannot be opened (" + std::strerror(errno) + ")";
    std::string walked = base == "/" ? "" : base;
    size_t pos = 0;
    for (;;) {
        while (pos < below.size() && below[pos] == '/') ++pos;
        if (pos >= below.size()) return {};
        const size_t end = below.find('/', pos);
        const std::string name = below.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? below.size() : end;
        const std::string folder = walked;
        walked += "/" + name;
        if (name == "..") return walked + " climbs out of its folder";
        const int next = ::openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            if (errno == ENOENT) return {};
            struct stat link {};
            if (::fstatat(at.get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
                // Only the owner of this folder can have put the link here;
                // where it leads must be as sound, all the way down.
                const std::string target = links < 8 ? LinkTarget(at.get(), folder, name) : std::string();
                if (target.empty()) return walked + " is a symbolic link that cannot be followed safely";
                if (std::string why = UntrustedComponent(target); !why.empty()) return walked + ": " + why;
                return Below(target, below.substr(pos), links + 1);
            }
            if (errno == ENOTDIR) return walked + " is not a directory";
            return walked + " cannot be opened (" + std::strerror(errno) + ")";
        }
        at.reset(next);
        struct stat st {};
        if (::fstat(at.get(), &st) != 0) return walked + " cannot be examined (" + std::strerror(errno) + ")";
        if (std::string why = ForeignReason(st.st_mode & ~S_ISVTX, st.st_uid); !why.empty()) return walked + " " + why;
    }
}

}  // namespace

std::string UntrustedBelow(const std::string& base, const std::string& below) { return Below(base, below, 0); }

}  // namespace hw
