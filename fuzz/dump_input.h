// The input layout shared by the dump targets: one flag byte (bit 0: an
// entry point follows, bit 1: a type list follows), the entry point (up to
// 31 bytes), the type count and types, then the table. Each part is copied
// into a block of exactly its size so that a read past its end is caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct DumpInput {
    std::vector<uint8_t> entryPoint;
    std::vector<uint8_t> types;
    std::vector<uint8_t> table;
};

// maxTable bounds the table: a few dozen structures reach every path of the
// engine, and a run stays short enough for thousands a second.
inline DumpInput SplitDumpInput(std::span<const uint8_t> in, size_t maxTable) {
    DumpInput out;
    if (in.empty()) return out;
    const uint8_t flags = in[0];
    in = in.subspan(1);
    if (flags & 1) {
        const size_t n = in.size() < 31 ? in.size() : 31;
        out.entryPoint.assign(in.begin(), in.begin() + n);
        in = in.subspan(n);
    }
    if ((flags & 2) && !in.empty()) {
        size_t n = in[0] % 8;
        in = in.subspan(1);
        if (n > in.size()) n = in.size();
        out.types.assign(in.begin(), in.begin() + n);
        in = in.subspan(n);
    }
    if (in.size() > maxTable) in = in.first(maxTable);
    out.table.assign(in.begin(), in.end());
    return out;
}
