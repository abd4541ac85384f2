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

// A signature covering probe starts in [probe - 9, probe]; the first one
// that lies wholly before end, or null.
const uint8_t* SignatureAround(const uint8_t* probe, const uint8_t* end) {
    for (const uint8_t* s = probe - (kSignatureLength - 1);
         s <= probe && end - s >= static_cast<ptrdiff_t>(kSignatureLength); ++s) {
        if (*s == '$' && std::memcmp(s, kSignature, kSignatureLength) == 0) return s;
    }
    return nullptr;
}

// The first "$ZOLTFIRM$" wholly inside [from, end), or null. Ten consecutive
// positions hold exactly one probe (every tenth byte from from + 9), so every
// occurrence covers one probe, and that probe holds a byte of the signature:
// only such probes are looked around, in order, which finds the first
// occurrence while reading a tenth of the bytes.
const uint8_t* FindSignature(const uint8_t* from, const uint8_t* end) {
    if (end - from < static_cast<ptrdiff_t>(kSignatureLength)) return nullptr;
    const uint8_t* probe = from + (kSignatureLength - 1);
    while (end - probe > static_cast<ptrdiff_t>(3 * kStride)) {
        if (kInSignature[probe[0]] | kInSignature[probe[kStride]] | kInSignature[probe[2 * kStride]] |
            kInSignature[probe[3 * kStride]]) {
            for (size_t k = 0; k < 4; ++k) {
                if (!kInSignature[probe[k * kStride]]) continue;
                if (const uint8_t* hit = SignatureAround(probe + k * kStride, end)) return hit;
            }
        }
        probe += 4 * kStride;
    }
    for (; probe < end; probe += kStride) {
        if (!kInSignature[*probe]) continue;
        if (const uint8_t* hit = SignatureAround(probe, end)) return hit;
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
