// Helpers shared by the smbios units; not part of the public interface.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace smbios_detail {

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
