// Whole transfers on a file descriptor: the loops over short reads and
// writes and EINTR that every caller would otherwise repeat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hw {

// Reads exactly `length` bytes at `offset`. False when the file ends first
// (errno EIO) or a read fails (errno set).
bool PreadFull(int fd, void* out, size_t length, uint64_t offset);

// Writes exactly `length` bytes at `offset`. False when a write fails (errno
// set, EIO when it writes nothing).
bool PwriteFull(int fd, const void* in, size_t length, uint64_t offset);

// Appends what `fd` holds from its position to its end, but stops once more
// than `limit` bytes are read (content.size() > limit then tells), so a file
// that is larger or grows meanwhile is never read whole. False (errno set)
// when a read fails.
bool ReadUpTo(int fd, size_t limit, std::string& content);

}  // namespace hw
