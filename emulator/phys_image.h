// Physical memory as power-on lays it out: writes over zeros, kept in memory
// and then given to the physmem file, which takes on only what differs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace emu {

class PhysImage {
public:
    // Bytes at an address, copied; a later write over the same bytes wins.
    void Write(uint64_t address, const void* src, size_t length);
    // The same without a copy: the bytes must stay as they are until Apply.
    // `source` names where they come from so that the same name always means
    // the same bytes (a file's identity and change times); empty when no
    // such name can be given.
    void Borrow(uint64_t address, std::span<const uint8_t> bytes, std::string source);
    // Bytes that stay as they are until Apply, taken without a copy and
    // fingerprinted by their contents as written bytes are.
    void Hold(uint64_t address, std::span<const uint8_t> bytes);
    // Zeros over a range, held as the range alone.
    void Zero(uint64_t address, uint64_t length);

    // A fingerprint of the whole image: every address and length, the bytes
    // written, and the sources of the borrowed bytes. None when a borrowed
    // part has no source.
    std::optional<uint64_t> Fingerprint() const;

    // Makes the file `fd` of `size` bytes read exactly as this image (zeros
    // wherever nothing was written): data of the file outside the image's
    // writes becomes a hole (or zeros), and within them only the 4 KiB
    // blocks that differ are written. False (errno set) when the file fails.
    bool Apply(int fd, uint64_t size) const;

private:
    struct Segment {
        const uint8_t* bytes;  // into `owned`, or borrowed; null: zeros
        uint64_t length;
        std::shared_ptr<const std::vector<uint8_t>> owned;
        std::shared_ptr<const std::string> source;  // of borrowed bytes (empty: unknown)
        bool held = false;                          // borrowed, known by its contents
    };

    void Put(uint64_t address, Segment segment);
    // The image's bytes of [offset, offset + length): straight from a segment
    // that holds them all, else assembled in `scratch`.
    const uint8_t* View(uint64_t offset, uint64_t length, uint8_t* scratch) const;

    std::map<uint64_t, Segment> segments_;  // by address, never overlapping
};

}  // namespace emu
