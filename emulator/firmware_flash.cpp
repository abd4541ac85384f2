// The board firmware's flash protocol (emulator/FLASH_PROTOCOL.md): one SMI
// function that erases, writes, reads and describes the flash part through a
// request block in physical memory. The flash window below 4 GiB is the live
// part; every change is also written to the board's flash.bin, as the part
// keeps it across power cycles.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <vector>

#include "emulator/firmware.h"
#include "emulator/firmware_flash.h"
#include "hw/unique_fd.h"

namespace emu {
namespace {

using namespace flashproto;

struct Request {
    uint32_t command = 0;
    uint32_t status = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t buffer = 0;
    uint32_t flashSize = 0;
    uint32_t blockSize = 0;
    uint32_t reserved = 0;
};
static_assert(sizeof(Request) == kRequestSize);

uint64_t WindowBase(const Board& board) { return layout::kPhysicalSize - board.Config().flashSize; }

// Writes [offset, offset + length) of the window to flash.bin; a missing
// flash.bin is created whole from the window first.
bool Persist(const Board& board, uint32_t offset, uint32_t length) {
    const uint32_t size = board.Config().flashSize;
    // Never through a link: power-on refused one, and one planted since is not followed.
    hw::UniqueFd fd(::open(board.FlashPath().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    std::vector<uint8_t> bytes;
    if (fd.get() < 0) {
        if (errno != ENOENT) return false;
        hw::UniqueFd created(
            ::open(board.FlashPath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        bytes.resize(size);
        if (created.get() < 0 || !board.ReadPhys(WindowBase(board), bytes.data(), size)) {
            return false;
        }
        return ::pwrite(created.get(), bytes.data(), size, 0) == static_cast<ssize_t>(size);
    }
    bytes.resize(length);
    if (!board.ReadPhys(WindowBase(board) + offset, bytes.data(), length)) {
        return false;
    }
    return ::pwrite(fd.get(), bytes.data(), length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
}

bool InFlash(const Board& board, uint32_t offset, uint32_t length) {
    return length != 0 && uint64_t{offset} + length <= board.Config().flashSize;
}

bool InMemory(uint32_t address, uint32_t length) {
    return address != 0 && uint64_t{address} + length <= layout::kPhysicalSize;
}

uint32_t Erase(Board& board, const Request& rq) {
    const uint32_t block = BlockSizeFor(board.Config().flashSize);
    if (!InFlash(board, rq.offset, rq.length) || rq.offset % block != 0 || rq.length % block != 0) {
        return kStatusBadRange;
    }
    const std::vector<uint8_t> erased(rq.length, 0xFF);
    if (!board.WritePhys(WindowBase(board) + rq.offset, erased.data(), erased.size()) ||
        !Persist(board, rq.offset, rq.length)) {
        return kStatusDeviceError;
    }
    return kStatusOk;
}

// NOR flash: programming only clears bits, so a write over unerased cells
// leaves old zeros in place (the library's verify then catches it).
uint32_t Write(Board& board, const Request& rq) {
    if (!InFlash(board, rq.offset, rq.length)) {
        return kStatusBadRange;
    }
    if (!InMemory(rq.buffer, rq.length)) {
        return kStatusBadBuffer;
    }
    std::vector<uint8_t> data(rq.length);
    std::vector<uint8_t> cells(rq.length);
    const uint64_t at = WindowBase(board) + rq.offset;
    if (!board.ReadPhys(rq.buffer, data.data(), data.size()) || !board.ReadPhys(at, cells.data(), cells.size())) {
        return kStatusBadBuffer;
    }
    for (size_t i = 0; i < cells.size(); ++i) {
        cells[i] &= data[i];
    }
    if (!board.WritePhys(at, cells.data(), cells.size()) || !Persist(board, rq.offset, rq.length)) {
        return kStatusDeviceError;
    }
    return kStatusOk;
}

uint32_t Read(Board& board, const Request& rq) {
    if (!InFlash(board, rq.offset, rq.length)) {
        return kStatusBadRange;
    }
    if (!InMemory(rq.buffer, rq.length)) {
        return kStatusBadBuffer;
    }
    std::vector<uint8_t> cells(rq.length);
    if (!board.ReadPhys(WindowBase(board) + rq.offset, cells.data(), cells.size())) {
        return kStatusBadBuffer;
    }
    // The part itself is flash.bin (the window follows it).
    hw::UniqueFd part(::open(board.FlashPath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (part.get() < 0 && errno != ENOENT) return kStatusDeviceError;
    if (part.get() >= 0 && ::pread(part.get(), cells.data(), cells.size(), static_cast<off_t>(rq.offset)) !=
                               static_cast<ssize_t>(cells.size())) {
        return kStatusDeviceError;
    }
    if (!board.WritePhys(rq.buffer, cells.data(), cells.size())) {
        return kStatusBadBuffer;
    }
    return kStatusOk;
}

// A `fault = E1h handle=N status=S` line makes the first erase or write that
// touches block N answer S; the retry succeeds, as a part that was busy.
struct FaultState {
    std::set<uint32_t> spent;
};

const FaultEntry* PendingFault(const Board& board, const Request& rq, FaultState& state) {
    const uint32_t block = BlockSizeFor(board.Config().flashSize);
    for (const FaultEntry& f : board.Config().faults) {
        if (f.function != kSmiFunction || !f.handle.has_value()) continue;
        const uint64_t start = uint64_t{*f.handle} * block;
        const bool touches = start < uint64_t{rq.offset} + rq.length && rq.offset < start + block;
        if (touches && state.spent.insert(*f.handle).second) return &f;
    }
    return nullptr;
}

void Handle(Board& board, hw::Registers& regs, FaultState& state) {
    const uint32_t address = regs.ebx;
    Request rq;
    if (!InMemory(address, kRequestSize) || !board.ReadPhys(address, &rq, sizeof(rq))) {
        regs.eax = kStatusBadBuffer;
        return;
    }
    uint32_t status = kStatusBadCommand;
    const bool changes = rq.command == kCommandErase || rq.command == kCommandWrite;
    if (const FaultEntry* f = changes ? PendingFault(board, rq, state) : nullptr) {
        status = f->status;
    } else {
        switch (rq.command) {
            case kCommandInfo:
                rq.flashSize = board.Config().flashSize;
                rq.blockSize = BlockSizeFor(rq.flashSize);
                status = kStatusOk;
                break;
            case kCommandErase: status = Erase(board, rq); break;
            case kCommandWrite: status = Write(board, rq); break;
            case kCommandRead: status = Read(board, rq); break;
            default: break;
        }
    }
    rq.status = status;
    board.WritePhys(address, &rq, sizeof(rq));
    regs.eax = status;
}

}  // namespace

uint32_t flashproto::BlockSizeFor(uint32_t flashSize) { return flashSize % 0x10000 == 0 ? 0x10000 : 0x1000; }

void InstallFlashFirmware(Board& board) {
    auto state = std::make_shared<FaultState>();
    board.RegisterSmiHandler(flashproto::kSmiFunction,
                             [state](Board& b, hw::Registers& regs) { Handle(b, regs, *state); });
}

}  // namespace emu
