// The DMI firmware's request handling over arbitrary tables and Set
// Structure buffers. Input: two length bytes, the table, then the request.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/le_bytes.h"
#include "emulator/firmware_dmi.h"

using namespace emu::dmi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    size_t tableLength = le::Word({data, size}, 0);
    std::span<const uint8_t> rest(data + 2, size - 2);
    if (tableLength > rest.size()) tableLength = rest.size();
    const std::vector<uint8_t> table(rest.begin(), rest.begin() + static_cast<ptrdiff_t>(tableLength));
    const std::vector<uint8_t> request(rest.begin() + static_cast<ptrdiff_t>(tableLength), rest.end());

    (void)FixedLengthStrings(table);
    const auto before = emu::WalkStructures(table);
    for (const emu::StructureSpan& s : before) {
        const uint16_t handle = le::Word(table, s.offset + 2);
        (void)GetStructure(table, handle);
    }
    (void)GetStructure(table, 0);

    SetStructureRequest decoded;
    if (!DecodeSetStructure(request, decoded)) return 0;
    for (bool apply : {false, true}) {
        std::vector<uint8_t> result;
        if (ApplySetStructure(table, decoded, apply, result) != kDmiSuccess) continue;
        // A change rebuilds one structure: the table keeps its whole structures.
        if (emu::WalkStructures(result).size() != before.size()) __builtin_trap();
        if (!apply && result != table) __builtin_trap();
    }
    return 0;
}
