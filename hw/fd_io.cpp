/*
 * Moves whole blocks through a descriptor even when single system calls transfer less or are
 * interrupted. The positioned read and write share one loop and differ only in the call handed to
 * it; they leave the descriptor's own position alone, whereas the sequential read advances it.
 */
#include "hw/fd_io.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace hw {
namespace {

// Repeats step(at, left, offset) (a pread or a pwrite) until `length` bytes
// have moved. False when a step fails (errno set) or moves nothing (EIO).
template <typename Byte, typename Step>
bool Whole(Byte* at, size_t length, uint64_t offset, Step step) {
    while (length > 0) {
        const ssize_t n = step(at, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        // A short transfer resumes where it stopped: 4096 bytes at offset 100 with 1000 moved
        // leave 3096 at offset 1100.
        at += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool PreadFull(int fd, void* out, size_t length, uint64_t offset) {
    return Whole(static_cast<char*>(out), length, offset,
                 [fd](char* at, size_t n, off_t where) { return ::pread(fd, at, n, where); });
}

bool PwriteFull(int fd, const void* in, size_t length, uint64_t offset) {
    return Whole(static_cast<const char*>(in), length, offset,
                 [fd](const char* at, size_t n, off_t where) { return ::pwrite(fd, at, n, where); });
}

bool ReadUpTo(int fd, size_t limit, std::string& content) {
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        content.append(chunk, static_cast<size_t>(n));
        // Tested after the append, so the limit can be overshot: with limit 100, a first read of
        // 65536 bytes is kept whole.
        if (content.size() > limit) return true;
    }
}

}  // namespace hw
