// Helpers shared by the smbios units; not part of the public interface.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "smbios/smbios.h"

class TableIndex;

namespace smbios_detail {

// Offset of the first occurrence of sig in the first `limit` offsets of hay, or -1.
inline long FindSignature(std::span<const uint8_t> hay, const char* sig, size_t limit) {
    size_t n = std::strlen(sig);
    if (n == 0 || hay.size() < n) return -1;
    const size_t last = hay.size() - n;  // highest offset where sig still fits
    const size_t stop = std::min(limit, last + 1);
    // Candidates by their first byte, then the whole signature.
    for (size_t i = 0; i < stop;) {
        const void* first = std::memchr(hay.data() + i, sig[0], stop - i);
        if (!first) break;
        i = static_cast<size_t>(static_cast<const uint8_t*>(first) - hay.data());
        if (std::memcmp(hay.data() + i, sig, n) == 0) return static_cast<long>(i);
        ++i;
    }
    return -1;
}

// The 64 KiB BIOS segment at F0000h, mapped once on first use (empty when it
// cannot be mapped) and released by CleanBiosInfo through ReleaseBiosSegment.
std::span<uint8_t> BiosSegment();
void ReleaseBiosSegment();

// Relocates the chassis SKU row that the current selection state uses.
void RelocateChassisSku(const uint8_t* chassis);

// The index of the table copy GetDMI took, made on first use, when table and
// length are that copy; nullptr for any other table.
const TableIndex* CopyIndex(const uint8_t* table, uint32_t length);

// The report's column heads, before the first line of the run.
void WriteTitle(std::string& out);
inline void WriteTitleOnce(std::string& out) {
    if (!bIsTitle) WriteTitle(out);
}

// A UUID's 16 bytes as the report shows them: a quote, 32 digits, suffix.
void AppendUuidEcho(std::string& out, const std::array<uint8_t, 16>& bytes, const char* suffix);

// Types 11 and 12: numbered strings rather than fields.
inline bool IsOemType(int32_t type) { return type == kTypeOemStrings || type == kTypeConfigOptions; }

// Whether a field of that size at that offset lies inside the formatted area.
inline bool FieldInside(const uint8_t* structure, int32_t offset, int32_t size) {
    const int32_t width = size == PARA_SIZE_STRING ? 1 : size;
    return offset >= 0 && offset + width <= structure[1];
}

inline bool IsChassisSkuRow(const ParaMap& row) {
    return row.Type == kTypeChassis && row.Option &&
           (std::strcmp(row.Option, "CSK") == 0 || std::strcmp(row.Option, "CSKH") == 0);
}

}  // namespace smbios_detail
