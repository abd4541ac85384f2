// -lh5- decoder on arbitrary streams: the first 8 bytes are the decoder's
// header (stream length + 8, original length), the rest the stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/lzh.h"

namespace {
constexpr uint32_t kMaxOutput = 1u << 14;  // twice the window: every path, and a short run
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) {
        uint8_t out[1];
        if (rom_uncompress(out, sizeof out, data, size) != LZH_DECODE_FAILED) __builtin_trap();
        return 0;
    }
    std::vector<uint8_t> source(data, data + size);
    uint32_t original;
    std::memcpy(&original, source.data() + 4, 4);
    original %= kMaxOutput + 1;
    std::memcpy(source.data() + 4, &original, 4);

    // Exactly the room it needs; anything written beyond is an ASan report.
    std::vector<uint8_t> out(original);
    const uint32_t r = rom_uncompress(out.data(), out.size(), source.data(), source.size());
    if (r != original && r != LZH_DECODE_FAILED) __builtin_trap();
    return 0;
}
