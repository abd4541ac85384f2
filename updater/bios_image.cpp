#include "updater/bios_image.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace bios_image {
namespace {

constexpr size_t kStride = kSignatureLength;

// Bytes that occur in the signature.
constexpr std::array<uint8_t, 256> kInSignature = [] {
    std::array<uint8_t, 256> member{};
    for (size_t i = 0; i < kSignatureLength; ++i) member[static_cast<uint8_t>(kSignature[i])] = 1;
    return member;
}();

// Two neighbouring bytes (the first in the low half), as a signature
// covering a probe could hold them: for the probe and the byte after it,
// the places j of the probe in the signature that fit (bit j); likewise for
// the byte before the probe and the probe. A probe is looked around only
// when one place fits on both sides, which text rich in the signature's
// letters seldom offers.
struct PairPlaces {
    std::array<uint16_t, 65536> fromProbe{};
    std::array<uint16_t, 65536> toProbe{};
};
constexpr PairPlaces kPairs = [] {
    PairPlaces pairs{};
    for (size_t j = 0; j < kSignatureLength; ++j) {
        const auto here = static_cast<uint8_t>(kSignature[j]);
        for (unsigned other = 0; other < 256; ++other) {
            const bool nextFits = j + 1 == kSignatureLength || other == static_cast<uint8_t>(kSignature[j + 1]);
            const bool previousFits = j == 0 || other == static_cast<uint8_t>(kSignature[j - 1]);
            if (nextFits) pairs.fromProbe[here | other << 8] |= static_cast<uint16_t>(1u << j);
            if (previousFits) pairs.toProbe[other | here << 8] |= static_cast<uint16_t>(1u << j);
        }
    }
    return pairs;
}();

uint16_t Pair(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Whether a signature may cover the probe, judged by the bytes on both sides
// of it (the probe is never the first byte searched, nor the last).
bool MayCover(const uint8_t* probe) { return (kPairs.fromProbe[Pair(probe)] & kPairs.toProbe[Pair(probe - 1)]) != 0; }

// For each byte, the places it holds in the signature, highest first (so the
// candidate starts probe - place come in rising order); at most two.
struct Places {
    uint8_t count = 0;
    uint8_t at[2] = {};
};
constexpr std::array<Places, 256> kPlaces = [] {
    std::array<Places, 256> places{};
    for (size_t i = kSignatureLength; i-- > 0;) {
        Places& p = places[static_cast<uint8_t>(kSignature[i])];
        p.at[p.count++] = static_cast<uint8_t>(i);
    }
    return places;
}();

// A signature covering probe, starting in [probe - 9, probe] where the
// probe's byte sits at its place; the first one that lies wholly before
// end, or null. Only the starts the probe's byte allows are compared, so
// text rich in the signature's letters costs at most two compares a probe.
const uint8_t* SignatureAround(const uint8_t* probe, const uint8_t* end, const uint8_t* from) {
    const Places& p = kPlaces[*probe];
    for (uint8_t k = 0; k < p.count; ++k) {
        const uint8_t* s = probe - p.at[k];
        if (s < from || end - s < static_cast<ptrdiff_t>(kSignatureLength)) continue;
        if (s[0] == '$' && s[9] == '$' && std::memcmp(s, kSignature, kSignatureLength) == 0) return s;
    }
    return nullptr;
}

// The first "$ZOLTFIRM$" wholly inside [from, end), or null. Ten consecutive
// positions hold exactly one probe (every tenth byte from from + 9), so every
// occurrence covers one probe, and the probe with its neighbours are bytes
// the signature can hold there: only such probes are looked around, in
// order, which finds the first occurrence while reading three bytes in ten.
const uint8_t* FindSignature(const uint8_t* from, const uint8_t* end) {
    if (end - from < static_cast<ptrdiff_t>(kSignatureLength)) return nullptr;
    const uint8_t* probe = from + (kSignatureLength - 1);
    // Four probes at a time, each read with its neighbours.
    while (end - probe > static_cast<ptrdiff_t>(3 * kStride + 1)) {
        const bool may[4] = {MayCover(probe), MayCover(probe + kStride), MayCover(probe + 2 * kStride),
                             MayCover(probe + 3 * kStride)};
        if (may[0] | may[1] | may[2] | may[3]) {
            for (size_t k = 0; k < 4; ++k) {
                if (!may[k]) continue;
                if (const uint8_t* hit = SignatureAround(probe + k * kStride, end, from)) return hit;
            }
        }
        probe += 4 * kStride;
    }
    for (; probe < end; probe += kStride) {
        if (!kInSignature[*probe]) continue;
        if (const uint8_t* hit = SignatureAround(probe, end, from)) return hit;
    }
    return nullptr;
}

}  // namespace

bool HasCapsuleHeader(std::span<const uint8_t> image) {
    return image.size() >= sizeof(kCapsuleGuid) && std::memcmp(image.data(), kCapsuleGuid, sizeof(kCapsuleGuid)) == 0;
}

std::span<const uint8_t> Payload(std::span<const uint8_t> image) {
    if (!HasCapsuleHeader(image)) return image;
    return image.subspan(std::min(kCapsuleHeaderSize, image.size()));
}

std::optional<LibraryPlace> FindLibrary(std::span<const uint8_t> image, uint32_t romSize) {
    LibraryPlace place;
    place.base = HasCapsuleHeader(image) ? std::min(kCapsuleHeaderSize, image.size()) : 0;
    if (romSize <= kWindowTail) return std::nullopt;
    const uint8_t* start = image.data();
    const uint8_t* fileEnd = start + image.size();
    const uint8_t* base = start + place.base;
    // A signature may begin below windowEnd; all of it must lie in the file.
    const size_t window = std::min<size_t>(romSize - kWindowTail, image.size() - place.base);
    const uint8_t* windowEnd = base + window;
    const uint8_t* searchEnd = std::min(windowEnd + kSignatureLength - 1, fileEnd);
    for (const uint8_t* from = base;;) {
        const uint8_t* hit = FindSignature(from, searchEnd);
        if (hit == nullptr || hit >= windowEnd) return std::nullopt;
        // The library must begin inside the file.
        if (static_cast<size_t>(hit - start) >= kSignatureOffsetInLibrary) {
            place.signature = static_cast<size_t>(hit - start);
            break;
        }
        from = hit + 1;
    }
    place.start = place.signature - kSignatureOffsetInLibrary;
    const uint8_t* library = start + place.start;
    const uint8_t* copyEnd = std::min({windowEnd, library + romSize, fileEnd});
    place.length = static_cast<size_t>(copyEnd - library);
    place.cutByWindow = copyEnd < fileEnd;
    return place;
}

}  // namespace bios_image
