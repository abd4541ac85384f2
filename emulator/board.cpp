#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "emulator/firmware.h"
#include "emulator/phys_image.h"

namespace emu {
namespace {

bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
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

// PlaceSmbios and Board::TableAddress: emulator/entry_point_placement.cpp.

bool Board::CommitSmbiosTable(std::span<const uint8_t> table, std::string& error) {
    SmbiosStore next;
    if (!store_.WithTable(table, next, error)) return false;
    const std::string path = SmbiosPath();
    const std::string fresh = path + ".new";
    if (!WriteWholeFile(fresh, next.FileBytes())) {
        ::unlink(fresh.c_str());
        error = fresh + ": " + std::strerror(errno);
        return false;
    }
    if (::rename(fresh.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        ::unlink(fresh.c_str());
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
    const int fd = ::open(CmosPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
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
