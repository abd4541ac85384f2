// The DMI firmware's request handling over arbitrary tables and Set
// Structure buffers. Input: two length bytes, the table, then the request.
// The table is cut to 4 KiB and the request to 512 bytes: a few dozen
// structures reach every path, and each run walks the table once per handle.
// libFuzzer options: -max_len=4610 (lengths, table, request)
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/le_bytes.h"
#include "emulator/firmware_dmi.h"

using namespace emu::dmi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    constexpr size_t kMaxTable = 4096, kMaxRequest = 512;
    size_t tableLength = le::Word({data, size}, 0);
    std::span<const uint8_t> rest(data + 2, size - 2);
    if (tableLength > rest.size()) tableLength = rest.size();
    std::span<const uint8_t> tableBytes = rest.first(tableLength), requestBytes = rest.subspan(tableLength);
    if (tableBytes.size() > kMaxTable) tableBytes = tableBytes.first(kMaxTable);
    if (requestBytes.size() > kMaxRequest) requestBytes = requestBytes.first(kMaxRequest);
    const std::vector<uint8_t> table(tableBytes.begin(), tableBytes.end());
    const std::vector<uint8_t> request(requestBytes.begin(), requestBytes.end());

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
