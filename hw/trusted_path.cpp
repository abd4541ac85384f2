#include "hw/trusted_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace hw
