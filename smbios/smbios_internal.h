// Helpers shared by the smbios units; not part of the public interface.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace smbios_detail {

inline uint16_t GetWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetDword(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutDword(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Offset of the first occurrence of sig in the first `limit` offsets of hay, or -1.
inline long FindSignature(std::span<const uint8_t> hay, const char* sig, size_t limit) {
    size_t n = std::strlen(sig);
    if (n == 0 || hay.size() < n) return -1;
    size_t last = hay.size() - n;  // highest offset where sig still fits
    for (size_t i = 0; i < limit && i <= last; ++i) {
        if (std::memcmp(hay.data() + i, sig, n) == 0) return static_cast<long>(i);
    }
    return -1;
}

// The 64 KiB BIOS segment at F0000h, mapped once on first use (empty when it
// cannot be mapped) and released by CleanBiosInfo through ReleaseBiosSegment.
std::span<uint8_t> BiosSegment();
void ReleaseBiosSegment();

// Relocates the chassis SKU row that the current selection state uses.
void RelocateChassisSku(const uint8_t* chassis);

}  // namespace smbios_detail
