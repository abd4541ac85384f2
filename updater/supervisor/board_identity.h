// Which board a BIOS image is for: the text of the "ZOLT_mb" export of the
// library it carries, read from the file's bytes (the library is parsed,
// never loaded or run). The supervisor compares the image's board with the
// board of the firmware now in the part before the first erase.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace supervisor {

// The board the image's library names; empty when the image carries no
// library or its library names no board.
std::string BoardNamedBy(std::span<const uint8_t> image, uint32_t searchWindow);

// Both names, worked out in a child process of their own (the parser meets
// bytes nobody vouches for); false when that process did not answer.
bool BoardNames(std::span<const uint8_t> image, std::span<const uint8_t> part, uint32_t searchWindow,
                std::string& imageBoard, std::string& partBoard);

}  // namespace supervisor
