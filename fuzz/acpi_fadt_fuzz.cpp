// The FADT reading behind the SMI command port over arbitrary tables. The
// table is copied into a block of exactly its size so that any read past its
// end is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> fadt(data, data + size);
    constexpr uint16_t kUntouched = 0xEEEE;
    uint16_t port = kUntouched;
    const uint32_t result = ParseAcpiFadtSmiPort(fadt.data(), fadt.size(), &port);
    // A short table changes nothing; a whole one gives the low half of SMI_CMD.
    if (size < 244) {
        if (result != 0xFF || port != kUntouched) __builtin_trap();
    } else if (result != 0 || port != (fadt[48] | fadt[49] << 8)) {
        __builtin_trap();
    }
    if (ParseAcpiFadtSmiPort(fadt.data(), fadt.size(), nullptr) != result) __builtin_trap();
    return 0;
}
