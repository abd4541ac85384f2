#include "hw/fd_io.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace hw {

bool PreadFull(int fd, void* out, size_t length, uint64_t offset) {
    auto* at = static_cast<char*>(out);
    while (length > 0) {
        const ssize_t n = ::pread(fd, at, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        at += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool PwriteFull(int fd, const void* in, size_t length, uint64_t offset) {
    const auto* at = static_cast<const char*>(in);
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, at, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        at += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadUpTo(int fd, size_t limit, std::string& content) {
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        content.append(chunk, static_cast<size_t>(n));
        if (content.size() > limit) return true;
    }
}

}  // namespace hw
