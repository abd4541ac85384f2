#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "emulator/firmware.h"
#include "emulator/phys_image.h"
#include "hw/fd_io.h"

namespace emu {
namespace {

// The spare beside smbios.bin that receives the next table: a plain file of
// its own (never a link, never smbios.bin itself), opened for writing in
// place so that a spare of the right size costs no new blocks.
int OpenSpare(const std::string& spare, const std::string& live) {
    int fd = ::open(spare.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != ELOOP) return -1;
    if (fd >= 0) {
        struct stat st {
        }, liveSt{};
        const bool own =
            ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
            !(::stat(live.c_str(), &liveSt) == 0 && liveSt.st_dev == st.st_dev && liveSt.st_ino == st.st_ino);
        if (own) return fd;
        ::close(fd);
    }
    if (::unlink(spare.c_str()) != 0) return -1;
    return ::open(spare.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// The bytes in the spare, whole and on disk. fdatasync writes the data and
// only the metadata needed to read it back: over a spare of the same size
// that is the data alone, with no journal commit.
bool WriteSpare(int fd, std::span<const uint8_t> bytes) {
    if (!hw::PwriteFull(fd, bytes.data(), bytes.size(), 0)) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (static_cast<uint64_t>(st.st_size) != bytes.size() && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
        return false;
    return ::fdatasync(fd) == 0;
}

// smbios.bin takes the spare's content in one step: the two names are
// exchanged, so the old table becomes the next spare; where the file system
// cannot exchange, the spare is renamed over smbios.bin.
bool Swap(const std::string& spare, const std::string& live) {
    if (::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, live.c_str(), RENAME_EXCHANGE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOENT) return false;
    return ::rename(spare.c_str(), live.c_str()) == 0;
}

}  // namespace

Board::Board(std::string dir, BoardConfig config, SmbiosStore store, int physmemFd)
    : dir_(std::move(dir)), config_(std::move(config)), store_(std::move(store)), physmemFd_(physmemFd) {}

Board::~Board() {
    if (physmemFd_ >= 0) ::close(physmemFd_);
}

bool Board::ReadPhys(uint64_t address, void* dst, size_t length) const {
    if (address > layout::kPhysicalSize || length > layout::kPhysicalSize - address) return false;
    auto* out = static_cast<uint8_t*>(dst);
    while (length > 0) {
        const ssize_t n = ::pread(physmemFd_, out, length, static_cast<off_t>(address));
        if (n <= 0) return false;
        out += n;
        address += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool Board::WritePhys(uint64_t address, const void* src, size_t length) {
    if (address > layout::kPhysicalSize || length > layout::kPhysicalSize - address) return false;
    if (drawing_ != nullptr) {
        drawing_->Write(address, src, length);
        return true;
    }
    const auto* in = static_cast<const uint8_t*>(src);
    while (length > 0) {
        const ssize_t n = ::pwrite(physmemFd_, in, length, static_cast<off_t>(address));
        if (n <= 0) return false;
        in += n;
        address += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool Board::WritePhysArea(uint64_t address, std::span<const uint8_t> bytes, size_t areaLength) {
    if (bytes.size() > areaLength) return false;
    if (drawing_ != nullptr) {
        // Drawn zeros take no memory: the image knows them by their range.
        if (address > layout::kPhysicalSize || areaLength > layout::kPhysicalSize - address) return false;
        drawing_->Zero(address + bytes.size(), areaLength - bytes.size());
        drawing_->Hold(address, bytes);
        return true;
    }
    std::vector<uint8_t> area(areaLength, 0);
    if (!bytes.empty()) std::memcpy(area.data(), bytes.data(), bytes.size());
    return WritePhys(address, area.data(), area.size());
}

// PlaceSmbios and Board::TableAddress: emulator/entry_point_placement.cpp.

bool Board::CommitSmbiosTable(std::span<const uint8_t> table, std::string& error) {
    SmbiosStore next;
    if (!store_.WithTable(table, next, error)) return false;
    const std::string path = SmbiosPath();
    const std::string spare = SparePath();
    const int fd = OpenSpare(spare, path);
    if (fd < 0 || !WriteSpare(fd, next.FileBytes())) {
        error = spare + ": " + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(spare.c_str());  // half written: no spare at all
        }
        return false;
    }
    if (::close(fd) != 0 || !Swap(spare, path)) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    store_ = std::move(next);
    if (!PlaceSmbios(*this, store_)) {
        error = PhysmemPath() + ": cannot update the table in physical memory";
        return false;
    }
    return true;
}

void Board::WriteCmos(uint8_t index, uint8_t value) {
    cmos_[index] = value;
    const int fd = ::open(CmosPath().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // The whole image, so a new cmos.bin is complete.
    [[maybe_unused]] ssize_t n = ::pwrite(fd, cmos_.data(), cmos_.size(), 0);
    ::close(fd);
}

void Board::RegisterSmiHandler(uint8_t function, SmiHandler handler) { handlers_[function] = std::move(handler); }

bool Board::RaiseSmi(hw::Registers& regs) {
    const auto it = handlers_.find(static_cast<uint8_t>(regs.eax & 0xFF));
    if (it == handlers_.end() || !it->second) return false;
    it->second(*this, regs);
    return true;
}

}  // namespace emu
