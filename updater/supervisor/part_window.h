// The supervisor's own read of the flash part: through the part's window
// just below 4 GiB in physical memory (the memory device maps it; on a
// board, its physical memory, whose window follows flash.bin). Nothing the
// library says or does in its process takes part in this read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace supervisor {

constexpr uint32_t kMaxPartSize = 16u << 20;

// Where the window of a part of `size` bytes begins.
uint64_t WindowBase(uint32_t size);

// The part's `size` bytes, or false with why.
bool ReadPart(uint32_t size, std::vector<uint8_t>& out, std::string& why);

}  // namespace supervisor
