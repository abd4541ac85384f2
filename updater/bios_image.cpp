#include "updater/bios_image.h"

#include <algorithm>
#include <cstring>

namespace bios_image {
namespace {

// The first "$ZOLTFIRM$" wholly inside [from, end), or null.
const uint8_t* FindSignature(const uint8_t* from, const uint8_t* end) {
    if (end - from < static_cast<ptrdiff_t>(kSignatureLength)) return nullptr;
    return static_cast<const uint8_t*>(::memmem(from, static_cast<size_t>(end - from), kSignature, kSignatureLength));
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
