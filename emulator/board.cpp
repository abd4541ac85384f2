#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "emulator/firmware.h"

namespace emu {
namespace {

uint8_t Checksum(std::span<const uint8_t> bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    return sum;
}

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, static_cast<uint16_t>(v));
    Put16(p + 2, static_cast<uint16_t>(v >> 16));
}
void Put64(uint8_t* p, uint64_t v) {
    Put32(p, static_cast<uint32_t>(v));
    Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The 2.x entry point as the firmware shows it: the store's own, or one made
// for a 3.x store (firmware offering both anchors).
std::array<uint8_t, 0x1F> EntryPoint2(const SmbiosStore& store, uint32_t tableAddress) {
    std::array<uint8_t, 0x1F> ep{};
    const auto table = store.Table();
    if (!store.Is3x()) {
        std::memcpy(ep.data(), store.EntryPoint().data(), store.EntryPointLength());
    } else {
        size_t largest = 0, count = 0;
        for (const StructureSpan& s : WalkStructures(table)) {
            largest = std::max(largest, s.length);
            ++count;
        }
        std::memcpy(ep.data(), "_SM_", 4);
        ep[5] = 0x1F;
        ep[6] = store.MajorVersion();
        ep[7] = store.MinorVersion();
        Put16(&ep[8], static_cast<uint16_t>(largest));
        std::memcpy(&ep[0x10], "_DMI_", 5);
        Put16(&ep[0x16], static_cast<uint16_t>(table.size()));
        Put16(&ep[0x1C], static_cast<uint16_t>(count));
        ep[0x1E] = static_cast<uint8_t>((store.MajorVersion() << 4) | (store.MinorVersion() & 0x0F));
    }
    Put32(&ep[0x18], tableAddress);
    ep[0x15] = 0;
    ep[0x15] = static_cast<uint8_t>(-Checksum(std::span<const uint8_t>(ep).subspan(0x10, 0x0F)));
    ep[4] = 0;
    ep[4] = static_cast<uint8_t>(-Checksum(std::span<const uint8_t>(ep).first(ep[5])));
    return ep;
}

std::array<uint8_t, 0x18> EntryPoint3(const SmbiosStore& store, uint64_t tableAddress) {
    std::array<uint8_t, 0x18> ep{};
    if (store.Is3x()) {
        std::memcpy(ep.data(), store.EntryPoint().data(), ep.size());
    } else {
        std::memcpy(ep.data(), "_SM3_", 5);
        ep[6] = 0x18;
        ep[7] = store.MajorVersion();
        ep[8] = store.MinorVersion();
        ep[0x0A] = 1;
        Put32(&ep[0x0C], static_cast<uint32_t>(store.Table().size()));
    }
    Put64(&ep[0x10], tableAddress);
    ep[5] = 0;
    ep[5] = static_cast<uint8_t>(-Checksum(ep));
    return ep;
}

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

bool PlaceSmbios(Board& board, const SmbiosStore& store) {
    std::vector<uint8_t> area(layout::kTableAreaSize, 0);
    const auto table = store.Table();
    std::memcpy(area.data(), table.data(), table.size());
    if (!board.WritePhys(layout::kTableArea, area.data(), area.size())) return false;

    const bool both = board.Config().entryPoints == EntryPoints::Both;
    const std::array<uint8_t, 0x20> blank{};
    bool ok = board.WritePhys(layout::kEntryPoint3, blank.data(), 0x18) &&
              board.WritePhys(layout::kEntryPoint2, blank.data(), 0x1F);
    if (store.Is3x() || both) {
        const auto ep = EntryPoint3(store, layout::kTableArea);
        ok = ok && board.WritePhys(layout::kEntryPoint3, ep.data(), ep.size());
    }
    if (!store.Is3x() || both) {
        const auto ep = EntryPoint2(store, layout::kTableArea);
        ok = ok && board.WritePhys(layout::kEntryPoint2, ep.data(), ep.size());
    }
    return ok;
}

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

void Board::RegisterSmiHandler(uint8_t function, SmiHandler handler) {
    handlers_[function] = std::move(handler);
}

bool Board::RaiseSmi(hw::Registers& regs) {
    const auto it = handlers_.find(static_cast<uint8_t>(regs.eax & 0xFF));
    if (it == handlers_.end() || !it->second) return false;
    it->second(*this, regs);
    return true;
}

}  // namespace emu
