// The places GetDMI looks at when the F0000h segment holds no "_SM_":
// "_SM3_" in the segment, the EFI system table's addresses, the kernel's
// sysfs copies. Internal to the smbios units, the tests and the fuzz target.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>
#include "base/bulk_bytes.h"

#include "smbios/smbios.h"

namespace smbios_detail {

// Largest table a fallback source may name; a bigger one is taken for garbage.
inline constexpr uint64_t kMaxFallbackTableLength = 16u << 20;

// An entry point and its structure table as one source gave them.
struct FoundSmbios {
    std::vector<uint8_t> entryPoint;  // kEntryPoint3Length or kEntryPointLength bytes
    BulkBytes table;
    DmiOrigin origin;
};

// Anchor, length byte and checksum(s) of a 3.x ("_SM3_") or 2.x ("_SM_" with
// "_DMI_") entry point that starts at the first byte of `bytes`.
bool IsEntryPoint3(std::span<const uint8_t> bytes);
bool IsEntryPoint2(std::span<const uint8_t> bytes);

// Table address and length named by a checked entry point of either kind.
struct TableLocation {
    uint64_t address = 0;
    uint64_t length = 0;
};
std::optional<TableLocation> LocateTable(std::span<const uint8_t> entryPoint);

// The hexadecimal address after "KEY=" at the start of a line of the EFI
// system table text, e.g. key "SMBIOS3".
std::optional<uint64_t> SystabAddress(std::string_view text, std::string_view key);

// Reads physical memory through the memory device; false when any of the
// range cannot be read (beyond the end of a board's memory file included).
bool ReadPhysical(uint64_t address, uint64_t length, BulkBytes& out);

// The first fallback source, in the order above, that yields a checked entry
// point and its whole table.
bool FindFallbackSmbios(FoundSmbios& found);

}  // namespace smbios_detail
