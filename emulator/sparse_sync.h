// Bringing one sparse file to the bytes of another while touching only what
// differs: how power-on renews physmem without rewriting the 4 GiB file.
#pragma once

#include <cstdint>
#include <vector>

namespace emu {

struct FileRange {
    uint64_t offset;
    uint64_t length;
};

// The ranges of fd[0, size) that hold data (SEEK_DATA/SEEK_HOLE), in order.
// False when the file cannot tell them apart or they add up to more than
// `limit` bytes (a file system without holes reports the whole file).
bool DataRanges(int fd, uint64_t size, uint64_t limit, std::vector<FileRange>& out);

// Makes `to` read exactly as `from` over [0, size): data of `to` outside the
// data of `from` becomes a hole (or zeros), and within the data of `from` only
// the 4 KiB blocks that differ are written. Both files must be `size` bytes.
// False (errno set) when a read or write fails.
bool SyncSparseFile(int from, int to, uint64_t size);

}  // namespace emu
