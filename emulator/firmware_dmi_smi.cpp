// The DMI firmware's SMI handlers: parameter blocks in physical memory,
// fault injection from board.ini, and the store update on a successful
// Set Structure.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/le_bytes.h"
#include "emulator/firmware.h"
#include "emulator/firmware_dmi.h"

namespace emu {
namespace {

using namespace emu::dmi;

// These numbers serve twice: InstallDmiFirmware registers the handlers under them, and the
// handlers that take a parameter block expect the same number in its first word.
constexpr uint8_t kFuncMemoryHole = 0x7F;
constexpr uint8_t kFuncGetInfo = 0x50;
constexpr uint8_t kFuncGetStructure = 0x51;
constexpr uint8_t kFuncSetStructure = 0x52;
constexpr uint8_t kFuncFlashDisable = 0x24;
constexpr uint8_t kFuncFlashInfo = 0x25;
constexpr uint8_t kFuncSecureFlash = 0x26;

constexpr uint32_t kFlrqFsSecureFlash = 0x40;
constexpr uint8_t kFlrqExtSecureFlash = 0x70;
constexpr uint8_t kFlrqGetSupportedPolicy = 4;
constexpr size_t kPolicyBlockSize = 259;
constexpr size_t kSharedBufferSize = 0x10000;

// The width comes from T, so a word answer changes exactly two bytes of physical memory and leaves
// its neighbours alone.
template <typename T>
bool WritePhysLe(Board& board, uint32_t address, T value) {
    std::array<uint8_t, sizeof(T)> bytes{};
    le::Write(bytes, 0, value);
    return board.WritePhys(address, bytes.data(), bytes.size());
}
bool WriteWord(Board& board, uint32_t address, uint16_t v) { return WritePhysLe(board, address, v); }
bool WriteDword(Board& board, uint32_t address, uint32_t v) { return WritePhysLe(board, address, v); }

// Reads the parameter block at EBX; false answers "bad parameter". A block
// for another function answers "unknown function".
bool ReadBlock(Board& board, hw::Registers& regs, uint8_t function, uint8_t* block, size_t size) {
    // The whole block must be readable before its function word is looked at, so a block that runs
    // out of memory answers "bad parameter" whatever function it names.
    if (!board.ReadPhys(regs.ebx, block, size)) {
        regs.eax = kDmiBadParameter;
        return false;
    }
    // The full 16-bit word is compared, so 0150h is refused for function 50h although its low byte
    // matches.
    if (le::Word({block, size}, 0) != function) {
        regs.eax = kDmiUnknownFunction;
        return false;
    }
    return true;
}

// An injected fault answers its status instead of the work.
bool Faulted(const Board& board, hw::Registers& regs, uint8_t function, uint16_t handle, uint16_t offset) {
    // EAX is set only when a fault matches, and the caller must then return at once. Handlers
    // without a handle or field offset pass 0 for them.
    const FaultEntry* fault = board.Config().FindFault(function, handle, offset);
    if (!fault) return false;
    regs.eax = fault->status;
    return true;
}

// The answer travels in EBX; EAX is left alone, no parameter block is read and injected faults are
// not consulted.
void MemoryHole(Board& board, hw::Registers& regs) { regs.ebx = board.Config().memoryHole; }

// The block holds addresses, not values: each answer goes to the physical address stored at 02h,
// 06h, 0Ah, 0Eh and 12h. The fault check comes first, so an injected status is answered even for
// an unreadable block.
void GetDmiInformation(Board& board, hw::Registers& regs) {
    if (Faulted(board, regs, kFuncGetInfo, 0, 0)) return;
    uint8_t block[0x18];
    if (!ReadBlock(board, regs, kFuncGetInfo, block, sizeof block)) return;
    const DmiInformation info = DescribeStore(board.Smbios(), board.Config().dmiBiosRevision, board.TableAddress());
    // The chain stops at the first address that cannot be written; answers before it stay in
    // memory although the call reports a bad parameter.
    const bool ok = board.WritePhys(le::Dword(block, 0x02), &info.revision, 1) &&
                    WriteWord(board, le::Dword(block, 0x06), info.numStructures) &&
                    WriteWord(board, le::Dword(block, 0x0A), info.maxStructureSize) &&
                    WriteDword(board, le::Dword(block, 0x0E), info.storageBase) &&
                    WriteWord(board, le::Dword(block, 0x12), info.storageSize);
    regs.eax = ok ? kDmiSuccess : kDmiBadParameter;
}

// The handle word is both input and output: it names the structure wanted and is overwritten with
// the next handle. A caller can therefore walk the table by starting at 0 and repeating the call
// until it finds FFFFh there.
void GetStructureFunction(Board& board, hw::Registers& regs) {
    uint8_t block[0x0E];
    if (!ReadBlock(board, regs, kFuncGetStructure, block, sizeof block)) return;
    const uint32_t handleAddress = le::Dword(block, 0x02);
    uint8_t handleBytes[2];
    if (!board.ReadPhys(handleAddress, handleBytes, sizeof handleBytes)) {
        regs.eax = kDmiBadParameter;
        return;
    }
    const uint16_t handle = le::Word(handleBytes, 0);
    // This check has to wait until the handle is read, because a fault can be tied to one handle.
    if (Faulted(board, regs, kFuncGetStructure, handle, 0)) return;
    const auto answer = GetStructure(board.Smbios().Table(), handle);
    if (!answer) {
        regs.eax = kDmiInvalidHandle;
        return;
    }
    // The structure is written before the handle, so when its buffer cannot be written the handle
    // still names the same structure.
    const bool ok = board.WritePhys(le::Dword(block, 0x06), answer->bytes.data(), answer->bytes.size()) &&
                    WriteWord(board, handleAddress, answer->nextHandle);
    regs.eax = ok ? kDmiSuccess : kDmiBadParameter;
}

void SetStructureFunction(Board& board, hw::Registers& regs) {
    uint8_t block[0x0F];
    if (!ReadBlock(board, regs, kFuncSetStructure, block, sizeof block)) return;
    std::vector<uint8_t> buffer(kSetBufferSize);
    SetStructureRequest request;
    // All 4096 bytes are read whatever data length the request announces, so the caller's buffer
    // must be readable to its full size.
    if (!board.ReadPhys(le::Dword(block, 0x02), buffer.data(), buffer.size()) || !DecodeSetStructure(buffer, request)) {
        regs.eax = kDmiBadParameter;
        return;
    }
    if (Faulted(board, regs, kFuncSetStructure, request.handle, request.fieldOffset)) return;
    // Bit 0 of byte 0Ah separates a real update from a trial run, which gets the same status
    // checks but never reaches the commit below.
    const bool apply = (block[0x0A] & 1) != 0;
    const auto table = board.Smbios().Table();
    std::vector<uint8_t> next;
    const uint8_t status = ApplySetStructure(table, request, apply, next);
    if (status != kDmiSuccess) {
        regs.eax = status;
        return;
    }
    // A request that leaves the table byte for byte the same succeeds without a commit.
    if (apply && !std::equal(next.begin(), next.end(), table.begin(), table.end())) {
        std::string error;
        // The caller only sees "bad parameter" when storing fails; the actual reason goes to
        // stderr.
        if (!board.CommitSmbiosTable(next, error)) {
            std::fprintf(stderr, "board firmware: set structure not stored: %s\n", error.c_str());
            regs.eax = kDmiBadParameter;
            return;
        }
    }
    regs.eax = kDmiSuccess;
}

// No flash state changes here: the call just reports 0 unless a fault is injected.
void FlashDisable(Board& board, hw::Registers& regs) {
    if (Faulted(board, regs, kFuncFlashDisable, 0, 0)) return;
    regs.eax = 0;
}

// Flash-information probe: byte 04h of the request is cleared once served.
void FlashInformation(Board& board, hw::Registers& regs) {
    if (Faulted(board, regs, kFuncFlashInfo, 0, 0)) return;
    uint8_t head[0x0C];
    // An unreadable request returns without touching EAX, so no status of this handler's own is
    // reported.
    if (!board.ReadPhys(regs.ebx, head, sizeof head)) return;
    head[0x04] = 0;     // served
    head[0x05] = 0x0C;  // interface revision of this firmware
    const uint32_t size = board.Config().flashSize;
    // The size goes out low byte first at 08h to 0Bh: 01000000h becomes 00 00 00 01. All 12 bytes
    // are then written back, so the ones not set here return as they came.
    for (int i = 0; i < 4; ++i) head[0x08 + i] = static_cast<uint8_t>(size >> (8 * i));
    board.WritePhys(regs.ebx, head, sizeof head);
    regs.eax = 0;
}

// Secure-flash policy request (FLRQ, sub-function 4): fills the policy block
// behind the request and clears its status byte.
void SecureFlashPolicy(Board& board, hw::Registers& regs) {
    if (Faulted(board, regs, kFuncSecureFlash, 0, 0)) return;
    std::vector<uint8_t> request(0x100);
    if (!board.ReadPhys(regs.ebx, request.data(), request.size())) return;
    // A request that fails this or a later check is left as it was, and EAX keeps its value.
    if (std::memcmp(request.data(), "FLRQ", 4) != 0 || (le::Dword(request, 0x08) & kFlrqFsSecureFlash) == 0) return;
    const uint16_t ext = le::Word(request, 0x0E);
    const uint16_t reply = le::Word(request, 0x06);
    // The bounds test must stay first, since it guards both index reads. The largest offset
    // accepted is FBh, whose last byte read is FFh, the end of the 256-byte request.
    if (ext + 5u > request.size() || request[ext] != kFlrqExtSecureFlash ||
        request[ext + 4] != kFlrqGetSupportedPolicy) {
        return;
    }
    // The reply offset counts from the start of the request, and the block must end within 64 KiB:
    // FEFDh is the last offset that fits 259 bytes.
    if (reply + kPolicyBlockSize > kSharedBufferSize) return;
    std::array<uint8_t, kPolicyBlockSize> policy{};
    policy[0] = 1;                     // policy block version
    policy[1] = 0x03;                  // signed images required, rollback protected
    policy[kPolicyBlockSize - 1] = 0;  // filled
    board.WritePhys(static_cast<uint64_t>(regs.ebx) + reply, policy.data(), policy.size());
    // The status is cleared only after the policy is in place, and as a word, so byte 0Dh becomes
    // zero too.
    WriteWord(board, regs.ebx + 0x0C, 0);
    regs.eax = 0;
}

}  // namespace

void InstallDmiFirmware(Board& board) {
    board.RegisterSmiHandler(kFuncMemoryHole, MemoryHole);
    board.RegisterSmiHandler(kFuncGetInfo, GetDmiInformation);
    board.RegisterSmiHandler(kFuncGetStructure, GetStructureFunction);
    board.RegisterSmiHandler(kFuncSetStructure, SetStructureFunction);
    board.RegisterSmiHandler(kFuncFlashDisable, FlashDisable);
    // The configuration is read once, at installation; a later change of firmware kind or policy
    // setting adds or removes no handler.
    const FirmwareKind kind = board.Config().firmwareKind;
    if (kind == FirmwareKind::Smi || kind == FirmwareKind::UnknownAnswersProbe) {
        board.RegisterSmiHandler(kFuncFlashInfo, FlashInformation);
    }
    if (board.Config().secureFlashPolicy) board.RegisterSmiHandler(kFuncSecureFlash, SecureFlashPolicy);
}

}  // namespace emu
