// The SMBIOS dump: a table-driven renderer of the entry point and the
// structure table as text. The renderer is a pure function of its input bytes
// so that it can be tested and fuzzed without a machine.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "framework/framework.h"

namespace dump {

// State of one report while it is being built.
struct DumpReport {
    std::string pBuffer;             // the report; it grows as needed and its end is the write position
    std::span<const uint8_t> pTemp;  // the structure being rendered, up to the table end
    int32_t iiField = 0;             // offset of the field being rendered, within pTemp

    // Bytes of pTemp that exist; every read below checks against them.
    bool Has(size_t offset, size_t count) const { return offset <= pTemp.size() && count <= pTemp.size() - offset; }
    uint8_t Byte(size_t offset) const { return Has(offset, 1) ? pTemp[offset] : 0; }
    uint16_t Word(size_t offset) const { return Has(offset, 2) ? uint16_t(pTemp[offset] | pTemp[offset + 1] << 8) : 0; }
    uint32_t Dword(size_t offset) const {
        return Has(offset, 4) ? uint32_t(Word(offset)) | uint32_t(Word(offset + 2)) << 16 : 0;
    }
};

using DecoderFn = void (*)(DumpReport&);

// One field descriptor of a structure row.
struct DMI_PARA_ENTRY {
    const char* Name;
    const char* Style;
    DecoderFn Decoder;
};

inline constexpr int kDescriptorsPerRow = 30;
inline constexpr int kRowCount = 60;
inline constexpr int kTypeTitleCount = 48;

extern const DMI_PARA_ENTRY DMIPara[kRowCount][kDescriptorsPerRow];
extern const DMI_PARA_ENTRY header[14];
extern const char* const TypeRow[kTypeTitleCount];

// Row of DMIPara for a structure type, and the title shown for it.
int RowForType(int type);
const char* TitleForType(int type);  // nullptr for a type without a title

// The decoder line prefix.
void Write_blank(DumpReport& r);

// Renders the report. entryPoint empty: no entry-point section, and the
// whole-table walk stops after the end-of-table structure. types empty: the
// entry point (if any) and every structure; else the listed types in order.
std::string RenderDump(std::span<const uint8_t> entryPoint, std::span<const uint8_t> table,
                       std::span<const uint8_t> types);

// Builds the report and writes it to outputPath (nullptr: the console pager).
// Returns 0 or the file writer's error.
ENUM_ERR_ID ParseType(std::span<const uint8_t> entryPoint, std::span<const uint8_t> table,
                      std::span<const uint8_t> types, const char* outputPath);

}  // namespace dump
