// The emulated board as the firmware model sees it: its settings, its physical
// memory, its SMBIOS store and the table of SMI function handlers.
//
// A firmware model file (emulator/firmware_dmi*.cpp, emulator/firmware_flash*.cpp)
// defines one of the Install... functions at the end of this header; power-on
// calls it, and it registers one handler per SMI function code it answers.
// A handler gets the registers as they were at the port write (AL = function
// code, DX = port) and changes them as the firmware would. A function nobody
// registered leaves the registers untouched, so EAX still equals the function
// code: "not handled".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "base/bulk_bytes.h"

#include "hw/hw.h"

namespace emu {

// ---------------------------------------------------------------------------
// Settings from board.ini (keys, defaults and formats: emulator/README.md).

enum class FirmwareKind {
    Smi,                  // "04." at FF572h: firmware with the SMI interface
    Legacy,               // far jump and a date at the reset vector
    UnknownAnswersProbe,  // neither mark; answers the flash-information probe (25h)
    UnknownIgnoresProbe,  // neither mark; leaves the probe unanswered
};

enum class FadtKind {
    None,   // no FADT below root/
    Acpi1,  // 116-byte ACPI 1.0 FADT
    Full,   // 244-byte FADT
};

// Which SMBIOS entry points power-on places in the F0000h segment.
enum class EntryPoints {
    Store,  // only the one smbios.bin holds
    Both,   // also the other kind ("_SM_" beside "_SM3_", or "_SM3_" beside "_SM_")
};

// One injected firmware fault: the function answers `status` in EAX instead of
// doing its work, for the given handle and field offset (none = any).
struct FaultEntry {
    uint8_t function = 0;
    std::optional<uint16_t> handle;
    std::optional<uint16_t> offset;
    uint32_t status = 0;
};

struct BoardConfig {
    FirmwareKind firmwareKind = FirmwareKind::Smi;
    FadtKind fadt = FadtKind::Full;
    uint16_t smiPort = 0xB2;                // SMI_CMD of the FADT and the chipset's SMI port
    std::optional<uint16_t> owlPort;        // port in the "$OWL" structure; none: no structure
    uint32_t memoryHole = 0;                // answer of function 7Fh; 0 = no reserved buffer
    uint8_t dmiBiosRevision = 0;            // answer of function 50h; 0 = from the store's version
    std::string kernelRelease;              // `uname -r` on the board
    uint32_t flashSize = 0x100000;          // bytes of flash.bin and of the flash window
    uint32_t reservedMemoryDescriptor = 0;  // page of "$LINUXBIOSUPDATE"; 0 = none
    uint32_t reservedMemoryBlock = 0;       // the block address the descriptor names
    bool secureFlashPolicy = true;          // the firmware answers the policy request (26h)
    bool gcc = true;                        // the board has /usr/bin/gcc
    EntryPoints entryPoints = EntryPoints::Store;
    std::vector<FaultEntry> faults;  // every `fault =` line, in file order

    // The value text of every key after defaults and board.ini (for keys that
    // have no typed field above).
    std::map<std::string, std::string, std::less<>> text;
    std::string_view Text(std::string_view key) const;

    // The first fault for this function, handle and offset, if any.
    const FaultEntry* FindFault(uint8_t function, uint16_t handle, uint16_t offset) const;
};

// ---------------------------------------------------------------------------
// The firmware's SMBIOS store, in the format of `dmidecode --dump-bin`: the
// entry point at 0 (its table address field reads 20h), the table at 20h.

// What a walk of a store's table finds: its whole structures (up to the
// first that is not) and the longest of them, strings included.
struct StoreSurvey {
    size_t count = 0;
    size_t largest = 0;
};

class SmbiosStore {
public:
    static constexpr size_t kTableOffset = 0x20;

    // Checks and takes the file's bytes; false with a reason in `error`.
    bool Parse(BulkBytes bytes, std::string& error);
    bool Parse(std::span<const uint8_t> bytes, std::string& error) {
        return Parse(BulkBytes(bytes.begin(), bytes.end()), error);
    }

    bool Is3x() const { return is3x_; }  // "_SM3_" entry point
    uint8_t MajorVersion() const { return bytes_[is3x_ ? 7 : 6]; }
    uint8_t MinorVersion() const { return bytes_[is3x_ ? 8 : 7]; }
    std::span<const uint8_t> EntryPoint() const { return {bytes_.data(), EntryPointLength()}; }
    std::span<const uint8_t> Table() const { return std::span<const uint8_t>(bytes_).subspan(kTableOffset); }
    std::span<const uint8_t> FileBytes() const { return bytes_; }
    size_t EntryPointLength() const { return is3x_ ? 0x18 : 0x1F; }
    // Taken when the table was checked: no lookup walks it again.
    const StoreSurvey& Survey() const { return survey_; }
    // Longest table the store takes: a 2.x entry point's 16-bit length, or
    // what fits a 1 MiB smbios.bin behind a 3.x entry point.
    size_t MaxTableLength() const { return is3x_ ? (size_t{1} << 20) - kTableOffset : 0xFFFF; }

    // The store with a new table: counts, sizes and checksums of the entry
    // point follow it. False when the table does not fit an entry point.
    bool WithTable(std::span<const uint8_t> table, SmbiosStore& out, std::string& error) const;

private:
    BulkBytes bytes_;
    bool is3x_ = false;
    StoreSurvey survey_;
};

// Walks a structure table: {offset, whole length including strings} of each
// structure, stopping at the first one that does not fit.
struct StructureSpan {
    size_t offset;
    size_t length;
};
std::vector<StructureSpan> WalkStructures(std::span<const uint8_t> table);

// ---------------------------------------------------------------------------
// Physical memory layout at power-on (addresses the firmware model may use).

namespace layout {
constexpr uint64_t kPhysicalSize = 0x100000000ull;  // 4 GiB
constexpr uint32_t kBiosSegment = 0xF0000;          // F0000h-FFFFFh
constexpr uint32_t kEntryPoint3 = 0xF4A40;          // "_SM3_" when present
constexpr uint32_t kEntryPoint2 = 0xF4A63;          // "_SM_": deliberately not 16-byte aligned
constexpr uint32_t kPnpHeader = 0xF6B30;            // "$PnP" installation header
constexpr uint32_t kOwlStructure = 0xF7C10;         // "$OWL" structure; its data area at +10h
constexpr uint32_t kProbeByte = 0xFF479;            // first probe byte
constexpr uint32_t kFirmwareMark = 0xFF572;         // "04." on SMI-interface firmware
constexpr uint32_t kTableArea = 0xE0000;            // structure table, up to 64 KiB
constexpr uint32_t kTableAreaSize = 0x10000;
constexpr uint32_t kLargeTableArea = 0x7E000000;  // the table above 64 KiB, or on UEFI-style boards
constexpr uint32_t kLargeTableAreaSize = 0x100000;
constexpr uint32_t kEfiEntryPoint3 = 0x7E100000;  // entry points in high memory (EFI system table)
constexpr uint32_t kEfiEntryPoint2 = 0x7E100040;
constexpr uint32_t kDmaRegionStart = 0x00100000;  // emulated driver allocations
constexpr uint32_t kDmaRegionEnd = 0x01000000;    // (the ISA DMA zone ends at 16 MiB)
constexpr uint64_t kResetVector = 0xFFFFFFF0;
}  // namespace layout

// ---------------------------------------------------------------------------

class Board;
class PhysImage;
using SmiHandler = std::function<void(Board&, hw::Registers&)>;

class Board {
public:
    Board(std::string dir, BoardConfig config, SmbiosStore store, int physmemFd);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    const std::string& Dir() const { return dir_; }
    std::string IniPath() const { return dir_ + "/board.ini"; }
    std::string SmbiosPath() const { return dir_ + "/smbios.bin"; }
    std::string SparePath() const { return dir_ + "/smbios.bin.spare"; }  // the next table, then the last one
    std::string FlashPath() const { return dir_ + "/flash.bin"; }
    std::string CmosPath() const { return dir_ + "/cmos.bin"; }
    std::string RootPath() const { return dir_ + "/root"; }
    std::string PhysmemPath() const { return dir_ + "/physmem"; }

    const BoardConfig& Config() const { return config_; }

    // Physical memory (the physmem file): false when the range leaves 4 GiB
    // or the file refuses.
    bool ReadPhys(uint64_t address, void* dst, size_t length) const;
    bool WritePhys(uint64_t address, const void* src, size_t length);
    // `bytes` at the start of an area of `areaLength` bytes, zeros after them.
    // While drawing, the bytes are not copied: they must stay as they are
    // until the image is applied (the board's own table does).
    bool WritePhysArea(uint64_t address, std::span<const uint8_t> bytes, size_t areaLength);
    int PhysmemFd() const { return physmemFd_; }
    // While an image is set, WritePhys goes to it instead of physmem:
    // power-on draws its layout there first (emulator/phys_image.h).
    void DrawInto(PhysImage* image) { drawing_ = image; }

    const SmbiosStore& Smbios() const { return store_; }
    uint32_t TableAddress() const;  // where power-on put the table (entry_point_placement.cpp)

    // Replaces the structure table as firmware that rebuilds it does, whole or
    // not at all: the new smbios.bin is written into the spare beside it and
    // synced, then the spare and smbios.bin exchange names (the old table is
    // the next spare); the table and the entry points in physical memory
    // follow. On failure smbios.bin and memory are unchanged and `error` says
    // why.
    bool CommitSmbiosTable(std::span<const uint8_t> table, std::string& error);

    // CMOS (256 bytes: 70h/71h reach 00h-7Fh, 72h/73h reach 80h-FFh). Writes
    // are kept in cmos.bin, as the battery keeps them.
    uint8_t ReadCmos(uint8_t index) const { return cmos_[index]; }
    void WriteCmos(uint8_t index, uint8_t value);
    void LoadCmos(const std::array<uint8_t, 256>& image) { cmos_ = image; }

    // SMI function handlers, by the function code written to the SMI port.
    void RegisterSmiHandler(uint8_t function, SmiHandler handler);
    // Runs the handler for AL; false (registers untouched) when there is none.
    bool RaiseSmi(hw::Registers& regs);

private:
    std::string dir_;
    BoardConfig config_;
    SmbiosStore store_;
    int physmemFd_;
    PhysImage* drawing_ = nullptr;
    std::array<uint8_t, 256> cmos_{};
    std::map<uint8_t, SmiHandler> handlers_;
};

// Writes the table and the entry points of the store into physical memory.
bool PlaceSmbios(Board& board, const SmbiosStore& store);

// Firmware model parts, defined in their own files; power-on calls each that
// is linked in.
void InstallDmiFirmware(Board& board);    // emulator/firmware_dmi*.cpp: 7Fh, 50h-52h, 24h-26h
void InstallFlashFirmware(Board& board);  // emulator/firmware_flash*.cpp: the flash protocol

}  // namespace emu
