// The BIOS image as tarnflash sees it: an optional firmware capsule header,
// the payload that goes to the flash part, and the BIOS library somewhere in
// it, marked by "$ZOLTFIRM$" at offset 50h of the library's file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace bios_image {

constexpr size_t kCapsuleHeaderSize = 0x800;
constexpr uint8_t kCapsuleGuid[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                      0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};
constexpr char kSignature[] = "$ZOLTFIRM$";
constexpr size_t kSignatureLength = 10;
constexpr size_t kSignatureOffsetInLibrary = 0x50;
// The search window ends this many bytes before base + flash size.
constexpr size_t kWindowTail = 15;

bool HasCapsuleHeader(std::span<const uint8_t> image);
// The bytes that go to the flash part: the image after its capsule header.
std::span<const uint8_t> Payload(std::span<const uint8_t> image);

// Where the library lies, as offsets into the image.
struct LibraryPlace {
    size_t base = 0;           // where the search began (after a capsule header)
    size_t signature = 0;      // the signature found
    size_t start = 0;          // the library's first byte (signature - 50h)
    size_t length = 0;         // bytes of it inside the window and the file
    bool cutByWindow = false;  // the window, not the file, ended it
};

// The first signature at or after the search base that lies in the window
// (base + romSize - 15) and wholly inside the image, and whose library begins
// inside the image; any byte position counts. nullopt when there is none.
std::optional<LibraryPlace> FindLibrary(std::span<const uint8_t> image, uint32_t romSize);

}  // namespace bios_image
