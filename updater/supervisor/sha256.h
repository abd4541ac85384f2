// SHA-256 of a byte string, as lower-case hexadecimal: the fingerprint the
// supervisor keeps of the part before a flash, of the image and of the saved
// copy. (tarnflash is a static i386 program; no library of the system is
// linked for this.)
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace supervisor {

std::string Sha256Hex(std::span<const uint8_t> bytes);

}  // namespace supervisor
