#include "emulator/sparse_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace emu {
namespace {

constexpr uint64_t kBlock = 4096;
constexpr uint64_t kChunk = 256 * 1024;  // bytes compared per read
// More data than any layout and run put in physical memory: a file that
// reports this much has no holes to speak of and is renewed whole.
constexpr uint64_t kTrackedLimit = 512ull << 20;

bool ReadAt(int fd, uint8_t* out, uint64_t length, uint64_t offset) {
    while (length > 0) {
        const ssize_t n = ::pread(fd, out, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        out += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

bool WriteAt(int fd, const uint8_t* in, uint64_t length, uint64_t offset) {
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, in, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        in += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

// Zeros over [offset, offset + length): a hole where the file system makes
// one, written zeros otherwise.
bool Clear(int fd, uint64_t offset, uint64_t length) {
    if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                    static_cast<off_t>(length)) == 0)
        return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
    static const uint8_t zeros[kBlock] = {};
    for (uint64_t done = 0; done < length; done += kBlock) {
        if (!WriteAt(fd, zeros, std::min(kBlock, length - done), offset + done)) return false;
    }
    return true;
}

// Ranges widened to whole blocks and merged.
std::vector<FileRange> ToBlocks(const std::vector<FileRange>& ranges, uint64_t size) {
    std::vector<FileRange> out;
    for (const FileRange& r : ranges) {
        const uint64_t start = r.offset / kBlock * kBlock;
        const uint64_t end = std::min(size, (r.offset + r.length + kBlock - 1) / kBlock * kBlock);
        if (!out.empty() && start <= out.back().offset + out.back().length) {
            out.back().length = std::max(out.back().offset + out.back().length, end) - out.back().offset;
        } else {
            out.push_back({start, end - start});
        }
    }
    return out;
}

// Writes the blocks of `want` that differ from `have` (both `length` bytes
// of the file at `offset`), a run of neighbouring blocks at a time.
bool WriteDifferences(int to, const uint8_t* want, const uint8_t* have, uint64_t length, uint64_t offset) {
    uint64_t at = 0;
    while (at < length) {
        const uint64_t n = std::min(kBlock, length - at);
        if (std::memcmp(want + at, have + at, n) == 0) {
            at += n;
            continue;
        }
        uint64_t end = at + n;
        while (end < length) {
            const uint64_t m = std::min(kBlock, length - end);
            if (std::memcmp(want + end, have + end, m) == 0) break;
            end += m;
        }
        if (!WriteAt(to, want + at, end - at, offset + at)) return false;
        at = end;
    }
    return true;
}

}  // namespace

bool DataRanges(int fd, uint64_t size, uint64_t limit, std::vector<FileRange>& out) {
    out.clear();
    uint64_t total = 0;
    for (uint64_t at = 0; at < size;) {
        const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // no data from here on
            return false;
        }
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0) return false;
        const uint64_t start = static_cast<uint64_t>(data);
        const uint64_t end = std::min(size, static_cast<uint64_t>(hole));
        if (start >= end) break;
        total += end - start;
        if (total > limit) return false;
        out.push_back({start, end - start});
        at = end;
    }
    return true;
}

bool SyncSparseFile(int from, int to, uint64_t size) {
    std::vector<FileRange> want, have;
    if (!DataRanges(from, size, kTrackedLimit, want)) return false;
    want = ToBlocks(want, size);
    if (!DataRanges(to, size, kTrackedLimit, have)) {
        // Nothing tells where the old contents lie: start from an empty file.
        if (::ftruncate(to, 0) != 0 || ::ftruncate(to, static_cast<off_t>(size)) != 0) return false;
        have.clear();
    }
    have = ToBlocks(have, size);

    // Old data outside the new: cleared without reading it.
    size_t w = 0;
    for (const FileRange& h : have) {
        uint64_t at = h.offset;
        const uint64_t end = h.offset + h.length;
        while (at < end) {
            while (w < want.size() && want[w].offset + want[w].length <= at) ++w;
            const uint64_t next = w < want.size() ? std::max(at, want[w].offset) : end;
            const uint64_t stop = std::min(end, next);
            if (stop > at && !Clear(to, at, stop - at)) return false;
            if (stop >= end) break;
            at = std::min(end, want[w].offset + want[w].length);  // inside new data: compared below
        }
    }

    // New data: compared block by block, only differences written.
    std::vector<uint8_t> wantBytes(kChunk), haveBytes(kChunk);
    for (const FileRange& r : want) {
        for (uint64_t at = r.offset; at < r.offset + r.length; at += kChunk) {
            const uint64_t n = std::min(kChunk, r.offset + r.length - at);
            if (!ReadAt(from, wantBytes.data(), n, at) || !ReadAt(to, haveBytes.data(), n, at)) return false;
            if (!WriteDifferences(to, wantBytes.data(), haveBytes.data(), n, at)) return false;
        }
    }
    return true;
}

}  // namespace emu
