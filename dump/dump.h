// The SMBIOS dump: a table-driven renderer of the entry point and the
// structure table as text. The renderer is a pure function of its input bytes
// so that it can be tested and fuzzed without a machine.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/le_bytes.h"
#include "framework/framework.h"

namespace dump {

// Where one rendered field lies: its bytes in pTemp and its text in pBuffer,
// for renderers that take the fields apart (the JSON report).
struct FieldSpan {
    const char* Name = nullptr;
    const char* Style = nullptr;
    size_t Offset = 0;      // first byte within pTemp
    size_t End = 0;         // one past its last byte
    size_t ValueBegin = 0;  // the value text in pBuffer, up to its line end
    size_t ValueEnd = 0;
    size_t DecodedEnd = 0;  // the decoder lines, from ValueEnd to here
};

// State of one report while it is being built.
struct DumpReport {
    std::string pBuffer;                       // the report; it grows as needed and its end is the write position
    std::span<const uint8_t> pTemp;            // the structure being rendered, up to the table end
    int32_t iiField = 0;                       // offset of the field being rendered, within pTemp
    std::vector<FieldSpan>* Fields = nullptr;  // when set, every rendered field is recorded here

    // Bytes of pTemp that exist; every read below checks against them (0 when outside).
    bool Has(size_t offset, size_t count) const { return le::Fits(pTemp, offset, count); }
    uint8_t Byte(size_t offset) const { return le::Read<uint8_t>(pTemp, offset); }
    uint16_t Word(size_t offset) const { return le::Word(pTemp, offset); }
    uint32_t Dword(size_t offset) const { return le::Dword(pTemp, offset); }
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

// Receives a report piece by piece, in order.
using ReportSink = std::function<void(std::string_view piece)>;
// The same report handed to sink as it is built: after each structure once
// flushAt bytes are waiting, and the rest at the end. A piece holds whole
// structures, so memory stays bounded by flushAt and the largest structure.
void RenderDumpTo(std::span<const uint8_t> entryPoint, std::span<const uint8_t> table, std::span<const uint8_t> types,
                  size_t flushAt, const ReportSink& sink);

// Builds the report and writes it to outputPath (nullptr: the console pager).
// Returns 0 or the file writer's error.
ENUM_ERR_ID ParseType(std::span<const uint8_t> entryPoint, std::span<const uint8_t> table,
                      std::span<const uint8_t> types, const char* outputPath);

}  // namespace dump
