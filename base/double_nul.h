// The end of a structure's string set: the first two NUL bytes in a row. A
// table runs to a megabyte of short strings, so this scans 16 bytes a step
// instead of calling memchr once per string.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The first p in [from, end - 1) with p[0] == p[1] == 0, or nullptr.
inline const uint8_t* FindDoubleNul(const uint8_t* from, const uint8_t* end) {
    const uint8_t* p = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto nuls = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero)));
        // Bit i: bytes i and i + 1 of the block are both NUL (i < 15); a pair
        // that starts at byte 15 is seen by the next block, which starts there.
        const unsigned pairs = nuls & (nuls >> 1);
        if (pairs != 0) return p + __builtin_ctz(pairs);
        p += nuls == 0 ? 16 : 15;
    }
#endif
    for (; end - p >= 2; ++p) {
        if (p[0] == 0 && p[1] == 0) return p;
    }
    return nullptr;
}
