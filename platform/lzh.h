// Decoder of -lh5- streams (LZ77, 8 KiB dictionary, static Huffman blocks).
#pragma once

#include <cstddef>
#include <cstdint>

// Result of a refused stream (corrupt tables, bad codes or distances).
constexpr uint32_t LZH_DECODE_FAILED = 0xFFFFFFFFu;

// Source: u32 compressed length including this 8-byte header, u32 original
// length, then the stream. Writes the original length into destination.
// Returns it, or LZH_DECODE_FAILED.
uint32_t rom_uncompress(uint8_t* destination, const uint8_t* source);
uint32_t DecompressUafData(uint8_t* destination, const uint8_t* source);

// Bounded form: reads at most sourceSize bytes (missing stream bytes read as
// zeros) and writes at most destinationSize bytes; a destination shorter than
// the original length is refused.
uint32_t rom_uncompress(uint8_t* destination, size_t destinationSize, const uint8_t* source, size_t sourceSize);

// Raw stream without the 8-byte header.
uint32_t LzhDecodeStream(const uint8_t* stream, size_t streamSize, uint8_t* out, size_t originalSize);
