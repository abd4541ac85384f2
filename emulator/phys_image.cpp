#include "emulator/phys_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

#include "hw/fd_io.h"
#include "hw/file_view.h"

namespace emu {
namespace {

struct FileRange {
    uint64_t offset;
    uint64_t length;
    uint64_t End() const { return offset + length; }
};

constexpr uint64_t kBlock = 4096;
constexpr uint64_t kChunk = 64 * 1024;  // bytes compared per read
// More data than any layout and run put in physical memory: a file that
// reports this much has no holes to speak of and is renewed whole.
constexpr uint64_t kTrackedLimit = 512ull << 20;

// Zeros over [offset, offset + length): a hole where the file system makes
// one, written zeros otherwise.
bool Clear(int fd, uint64_t offset, uint64_t length) {
    if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                    static_cast<off_t>(length)) == 0)
        return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
    static const uint8_t zeros[kBlock] = {};
    for (uint64_t done = 0; done < length; done += kBlock) {
        if (!hw::PwriteFull(fd, zeros, std::min(kBlock, length - done), offset + done)) return false;
    }
    return true;
}

// The ranges of fd[0, size) that hold data (SEEK_DATA/SEEK_HOLE), in order.
// False when the file cannot tell them apart or they add up to more than
// kTrackedLimit (a file system without holes reports the whole file).
bool DataRanges(int fd, uint64_t size, std::vector<FileRange>& out) {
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
        if (total > kTrackedLimit) return false;
        out.push_back({start, end - start});
        at = end;
    }
    return true;
}

// Sorted ranges widened to whole blocks and merged.
std::vector<FileRange> ToBlocks(const std::vector<FileRange>& ranges, uint64_t size) {
    std::vector<FileRange> out;
    for (const FileRange& r : ranges) {
        const uint64_t start = r.offset / kBlock * kBlock;
        const uint64_t end = std::min(size, (r.End() + kBlock - 1) / kBlock * kBlock);
        if (start >= end) continue;
        if (!out.empty() && start <= out.back().End()) {
            out.back().length = std::max(out.back().End(), end) - out.back().offset;
        } else {
            out.push_back({start, end - start});
        }
    }
    return out;
}

// Whether one of the file's data ranges (sorted, merged) covers `r`.
bool HoldsData(const std::vector<FileRange>& data, const FileRange& r) {
    const auto it = std::upper_bound(data.begin(), data.end(), r.offset,
                                     [](uint64_t offset, const FileRange& d) { return offset < d.offset; });
    return it != data.begin() && std::prev(it)->End() >= r.End();
}

// Writes the blocks of `want` that differ from `have` (both `length` bytes
// of the file at `offset`), a run of neighbouring blocks at a time.
bool WriteDifferences(int fd, const uint8_t* want, const uint8_t* have, uint64_t length, uint64_t offset) {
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
        if (!hw::PwriteFull(fd, want + at, end - at, offset + at)) return false;
        at = end;
    }
    return true;
}

}  // namespace

void PhysImage::Write(uint64_t address, const void* src, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(src);
    auto owned = std::make_shared<const std::vector<uint8_t>>(bytes, bytes + length);
    Put(address, Segment{owned->data(), length, owned, nullptr});
}

void PhysImage::Borrow(uint64_t address, std::span<const uint8_t> bytes, std::string source) {
    // The address borrowed at goes with the source: together with a part's
    // own address and length it tells which of the source's bytes it holds.
    if (!source.empty()) source = std::to_string(address) + "@" + source;
    Put(address, Segment{bytes.data(), bytes.size(), nullptr, std::make_shared<const std::string>(std::move(source))});
}

void PhysImage::Hold(uint64_t address, std::span<const uint8_t> bytes) {
    Put(address, Segment{bytes.data(), bytes.size(), nullptr, nullptr, true});
}

void PhysImage::Zero(uint64_t address, uint64_t length) { Put(address, Segment{nullptr, length, nullptr, nullptr}); }

std::optional<uint64_t> PhysImage::Fingerprint() const {
    const std::hash<std::string_view> hash;
    uint64_t print = 0x9E3779B97F4A7C15ull;
    auto mix = [&print](uint64_t v) { print = (print ^ v) * 0x100000001B3ull + (print >> 29); };
    for (const auto& [address, segment] : segments_) {
        mix(address);
        mix(segment.length);
        if (segment.bytes == nullptr) {
            mix(0);  // zeros
        } else if (segment.owned || segment.held) {
            mix(hash(std::string_view(reinterpret_cast<const char*>(segment.bytes), segment.length)));
        } else if (segment.source && !segment.source->empty()) {
            mix(hash(*segment.source));
        } else {
            return std::nullopt;
        }
    }
    return print;
}

void PhysImage::Put(uint64_t address, Segment segment) {
    if (segment.length == 0) return;
    const uint64_t end = address + segment.length;
    // What the new bytes cover is cut out of earlier segments; a cut keeps
    // their memory, only the view shrinks.
    auto tailFrom = [end](uint64_t start, const Segment& s) {
        return Segment{s.bytes ? s.bytes + (end - start) : nullptr, start + s.length - end, s.owned, s.source, s.held};
    };
    auto it = segments_.lower_bound(address);
    if (it != segments_.begin()) {
        auto before = std::prev(it);
        const uint64_t beforeEnd = before->first + before->second.length;
        if (beforeEnd > address) {
            if (beforeEnd > end) segments_.emplace(end, tailFrom(before->first, before->second));
            before->second.length = address - before->first;
        }
    }
    while (it != segments_.end() && it->first < end) {
        if (it->first + it->second.length > end) segments_.emplace(end, tailFrom(it->first, it->second));
        it = segments_.erase(it);
    }
    segments_.insert_or_assign(address, std::move(segment));
}

const uint8_t* PhysImage::View(uint64_t offset, uint64_t length, uint8_t* scratch) const {
    const uint64_t end = offset + length;
    auto it = segments_.upper_bound(offset);
    if (it != segments_.begin()) --it;
    if (it != segments_.end() && it->first <= offset && it->first + it->second.length >= end &&
        it->second.bytes != nullptr)
        return it->second.bytes + (offset - it->first);
    std::memset(scratch, 0, length);
    for (; it != segments_.end() && it->first < end; ++it) {
        const uint64_t from = std::max(offset, it->first);
        const uint64_t to = std::min(end, it->first + it->second.length);
        if (from < to && it->second.bytes != nullptr)
            std::memcpy(scratch + (from - offset), it->second.bytes + (from - it->first), to - from);
    }
    return scratch;
}

bool PhysImage::Apply(int fd, uint64_t size) const {
    std::vector<FileRange> want, have;
    for (const auto& [address, segment] : segments_) {
        if (address < size) want.push_back({address, std::min<uint64_t>(segment.length, size - address)});
    }
    want = ToBlocks(want, size);
    if (!DataRanges(fd, size, have)) {
        // Nothing tells where the old contents lie: start from an empty file.
        if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) return false;
        have.clear();
    }
    have = ToBlocks(have, size);

    // Old data outside the image's writes: cleared without reading it.
    size_t w = 0;
    for (const FileRange& h : have) {
        for (uint64_t at = h.offset; at < h.End();) {
            while (w < want.size() && want[w].End() <= at) ++w;
            const uint64_t stop = w < want.size() ? std::min(h.End(), std::max(at, want[w].offset)) : h.End();
            if (stop > at && !Clear(fd, at, stop - at)) return false;
            if (stop >= h.End()) break;
            at = std::min(h.End(), want[w].End());  // inside the writes: compared below
        }
    }

    // The writes: compared block by block, only differences written. Where
    // the file holds data all along a range it is read through a view (no
    // copy of megabytes that mostly match); a hole is read a chunk at a time,
    // as a fault on it would need room that a full file system does not have.
    const auto scratch = std::make_unique_for_overwrite<uint8_t[]>(kChunk);
    std::unique_ptr<uint8_t[]> held;
    for (const FileRange& r : want) {
        const hw::FileView view = HoldsData(have, r) ? hw::FileView(fd, r.offset, r.length) : hw::FileView();
        if (!view.ok() && !held) held = std::make_unique_for_overwrite<uint8_t[]>(kChunk);
        for (uint64_t at = r.offset; at < r.End(); at += kChunk) {
            const uint64_t n = std::min(kChunk, r.End() - at);
            const uint8_t* have = view.ok() ? view.data() + (at - r.offset) : held.get();
            if (!view.ok() && !hw::PreadFull(fd, held.get(), n, at)) return false;
            if (!WriteDifferences(fd, View(at, n, scratch.get()), have, n, at)) return false;
        }
    }
    return true;
}

}  // namespace emu
