// The dump engine: indexes the structure table, then renders the entry point
// and the structures field by field against their rows.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "dump/dump.h"
#include "dump/dump_engine.h"
#include "dump/dump_format.h"
#include "framework/strings.h"
#include "smbios/smbios.h"

namespace dump {

namespace {

constexpr std::string_view kRule =
    "===============================================================================\r\n";
// Twelve characters, so a field name starts at column 12 and WriteNameLine pads from its end to
// column 56. The entry point sections pass the shorter " Name : " instead.
constexpr std::string_view kNamePrefix = "    Name  : ";
constexpr std::string_view kDataPrefix = "    Data  : ";

// Notes a field just rendered (its decoder lines end at the buffer's end).
void Record(DumpReport& r, const char* name, const char* style, size_t offset, size_t end, size_t valueBegin,
            size_t valueEnd) {
    // The call has to come after the decoder and before the blank line that closes a field, or
    // that line would count as decoder text. A field without a decoder passes the buffer's size as
    // valueEnd, which leaves its decoder range empty. Without a Fields list nothing is noted.
    if (r.Fields) r.Fields->push_back({name, style, offset, end, valueBegin, valueEnd, r.pBuffer.size()});
}

}  // namespace

// Start offsets of the structures in table order. Without an entry point the
// walk ends after the end-of-table structure; a structure that runs past the
// table end is the last one, and the walk stops at bytes that cannot be a
// structure header.
std::vector<size_t> IndexStructures(std::span<const uint8_t> table, bool haveEntryPoint) {
    std::vector<size_t> pPtrType;
    const size_t size = table.size();
    size_t p = 0;
    // A structure has at least its four header bytes; what is shorter, or
    // claims a shorter length, is left out (the damage list names it).
    while (p + 4 <= size && table[p + 1] >= 4) {
        pPtrType.push_back(p);
        if (!haveEntryPoint && table[p] == 127) break;
        p += table[p + 1];
        // String set: strings one after the other, ended by two zero bytes.
        for (;;) {
            if (p + 1 >= size) return pPtrType;
            if (table[p] == 0 && table[p + 1] == 0) break;
            if (table[p] == 0) ++p;
            const void* nul = std::memchr(table.data() + p, 0, size - p);
            if (!nul) return pPtrType;
            p = size_t(static_cast<const uint8_t*>(nul) - table.data());
        }
        p += 2;
    }
    return pPtrType;
}

namespace {

void printTitle(DumpReport& r, int type) {
    AppendTypeTitleStart(r.pBuffer, type);
    const char* title = TitleForType(type);
    r.pBuffer.append(title ? title : "Unknown Type").append("\r\n");
    r.pBuffer.append(kRule);
}

// Hex bytes [from, to) as "XX " each, clipped to the bytes that exist.
void HexBytes(DumpReport& r, size_t from, size_t to) {
    // The end can lie beyond the table: a length byte goes up to 255, and count times record
    // length up to 65025. If from is already past the end, nothing is printed.
    to = std::min(to, r.pTemp.size());
    for (size_t i = from; i < to; ++i) {
        AppendHex2(r.pBuffer, r.pTemp[i]);
        r.pBuffer.push_back(' ');
    }
}

// Bytes of the fixed-width styles; 0 for the variable and unknown ones.
size_t FixedWidth(std::string_view style) {
    // ParseData asks for this many bytes before it calls FieldValue, which then reads them
    // unchecked. ENTRYS counts as 1 because just its first byte is printed. The names have to
    // match the Style texts of the field rows exactly.
    if (style == "BYTE" || style == "STRING" || style == "ENTRYS") return 1;
    if (style == "WORD") return 2;
    if (style == "DWORD") return 4;
    if (style == "QWORD") return 8;
    if (style == "6 BYTEs") return 6;
    if (style == "10 BYTEs") return 10;
    if (style == "15 BYTEs") return 15;
    if (style == "16 BYTEs") return 16;
    return 0;
}

// Here length is the end offset within the structure, not a byte count: a = 10 and length = 14
// print four bytes. The caller leaves its loop afterwards, since this takes everything that
// remains.
void UnknownField(DumpReport& r, size_t a, size_t length) {
    WriteNameLine(r.pBuffer, kNamePrefix, "Unknown Field", "BYTEs", kDataPrefix);
    const size_t valueBegin = r.pBuffer.size();
    HexBytes(r, a, length);
    r.pBuffer.append("\r\n");
    Record(r, "Unknown Field", "BYTEs", a, std::min(length, r.pTemp.size()), valueBegin, r.pBuffer.size());
}

// Number 0 gives NULL without quotes, while a number with no matching string gives an empty pair
// of quotes. FieldJson relies on that difference to choose between null and a string.
void StringValue(DumpReport& r, unsigned n) {
    if (n == 0) {
        r.pBuffer.append("NULL\r\n");
        return;
    }
    std::string_view text;
    if (!StructureString(r, n, text)) text = {};
    r.pBuffer.append("\"").append(PrintableText(text)).append("\"\r\n");
}

// Writes the value of one field at offset a and returns the offset after it.
size_t FieldValue(DumpReport& r, int type, std::string_view style, size_t a, size_t length) {
    // The caller has made sure that the bytes of a fixed-width style exist at a. The variable
    // styles limit their own reads to the bytes that are present.
    const auto s = r.pTemp;
    if (style == "BYTE") {
        AppendHex2(r.pBuffer, s[a]);
        r.pBuffer.append("h\r\n");
        return a + 1;
    }
    if (style == "WORD") {
        AppendHex(r.pBuffer, r.Word(a), 4);
        r.pBuffer.append("h\r\n");
        return a + 2;
    }
    if (style == "DWORD") {
        AppendHex(r.pBuffer, r.Dword(a), 8);
        r.pBuffer.append("h\r\n");
        return a + 4;
    }
    if (style == "QWORD") {
        // Goes from the highest byte down, with a space after each pair: the stored bytes 01 02 03
        // 04 05 06 07 08 become "0807 0605 0403 0201h". The decrement sits in the condition
        // because an unsigned index can't go below 0.
        for (size_t i = 8; i-- > 0;) {
            AppendHex2(r.pBuffer, s[a + i]);
            if (i % 2 == 0 && i != 0) r.pBuffer.push_back(' ');
        }
        r.pBuffer.append("h\r\n");
        return a + 8;
    }
    if (style == "6 BYTEs" || style == "10 BYTEs" || style == "15 BYTEs" || style == "16 BYTEs") {
        size_t width = FixedWidth(style);
        // Widths 6 and 10 are printed as one little-endian number, highest byte first, so 01 to 06
        // come out as "06 05 04 03 02 01h". Widths 15 and 16 keep their stored order.
        bool highestFirst = width <= 10;
        for (size_t i = 0; i < width; ++i) {
            if (i) r.pBuffer.push_back(' ');
            AppendHex2(r.pBuffer, s[a + (highestFirst ? width - 1 - i : i)]);
        }
        r.pBuffer.append("h\r\n");
        return a + width;
    }
    if (style == "STRING") {
        StringValue(r, s[a]);
        return a + 1;
    }
    // One byte is shown, yet the whole rest of the structure counts as consumed, which ends the
    // field loop. The entries themselves are left to the field's decoder, which starts from
    // r.iiField.
    if (style == "ENTRYS") {
        AppendHex2(r.pBuffer, s[a]);
        r.pBuffer.append("h\r\n");
        return length;
    }
    if (style == "BYTEs") {
        if (type == 3 && a == 0x15) {
            // Contained elements: count x record length bytes, or none.
            size_t count = r.Byte(0x13), recordLength = r.Byte(0x14);
            if (count == 0) {
                r.pBuffer.append("None\r\n");
                // No bytes were consumed, so the next entry of the row is read at this same
                // offset.
                return a;
            }
            // Two records of 3 bytes cover offsets 15h to 1Ah. HexBytes clips at the end of the
            // table, not at the structure's length.
            HexBytes(r, a, a + count * recordLength);
            r.pBuffer.append("\r\n");
            return length;
        }
        HexBytes(r, a, length);
        r.pBuffer.append("\r\n");
        return length;
    }
    if (style == "WORDs") {
        // Handle list; its count is at 0Eh in both structures that have one.
        size_t count = r.Byte(0x0E);
        // Printing stops at the end of the table, but the returned offset follows the stated
        // count: three handles from 0Fh give 15h. ParseData clamps the recorded end to the bytes
        // available.
        for (size_t i = 0; i < count && r.Has(a + 2 * i, 2); ++i) {
            AppendHex(r.pBuffer, r.Word(a + 2 * i), 4);
            r.pBuffer.push_back(' ');
        }
        r.pBuffer.append("\r\n");
        return a + 2 * count;
    }
    // A style without a branch writes no value and consumes nothing. The caller still moves to the
    // next row entry, so its loop ends at the latest when the row runs out.
    return a;
}

}  // namespace

// r.pTemp must start at the structure and run to the end of the table, not just to the structure's
// length, because the strings follow the fields. Offset a and row index b advance together, one
// row entry per field; a starts at 1 because the title already shows the type byte.
void ParseData(DumpReport& r, int type) {
    printTitle(r, type);
    const DMI_PARA_ENTRY* row = DMIPara[RowForType(type)];
    const size_t length = r.Byte(1);
    const size_t available = r.pTemp.size();
    size_t a = 1;
    int b = 0;
    while (a < length) {
        if (a >= available) break;  // the table ends inside this structure
        // Must be set before FieldValue moves a on, since decoders find their field through it.
        r.iiField = int32_t(a);
        // Devices are two-byte pairs from offset 4 on. With one-byte entries at 4 and 5, offset 6
        // is reached with b = 4, which goes back to 2, so the same two row entries serve each
        // device. The length and handle are printed and recorded again for each block.
        if (type == 10 && a > 5 && a % 2 == 0) {
            // A further on-board device: its own titled block.
            printTitle(r, 10);
            b = b >= 2 ? b - 2 : 0;
            WriteNameLine(r.pBuffer, kNamePrefix, row[0].Name, row[0].Style, kDataPrefix);
            size_t valueBegin = r.pBuffer.size();
            Appendf(r.pBuffer, "%.2Xh\r\n", r.Byte(1));
            Record(r, row[0].Name, row[0].Style, 1, 2, valueBegin, r.pBuffer.size());
            r.pBuffer.append("\r\n");
            WriteNameLine(r.pBuffer, kNamePrefix, row[1].Name, row[1].Style, kDataPrefix);
            valueBegin = r.pBuffer.size();
            Appendf(r.pBuffer, "%.4Xh\r\n", r.Word(2));
            Record(r, row[1].Name, row[1].Style, 2, 4, valueBegin, r.pBuffer.size());
            r.pBuffer.append("\r\n");
        }
        // A null Name marks the end of a shorter row; the index test covers a row that is full.
        const DMI_PARA_ENTRY* d = b < kDescriptorsPerRow && row[b].Name ? &row[b] : nullptr;
        if (!d || !r.Has(a, FixedWidth(d->Style))) {
            // Past the row, or the field's bytes are cut off by the table end.
            UnknownField(r, a, length);
            break;
        }
        WriteNameLine(r.pBuffer, kNamePrefix, d->Name, d->Style, kDataPrefix);
        const size_t offset = a, valueBegin = r.pBuffer.size();
        // The old offset is kept apart because a now points at the next field, while the record
        // needs both ends.
        a = FieldValue(r, type, d->Style, a, length);
        const size_t valueEnd = r.pBuffer.size();
        if (d->Decoder) d->Decoder(r);
        // An empty list returns a unchanged and is recorded as an empty byte range. The clamp
        // keeps the end inside the table when a stated count reaches beyond it.
        Record(r, d->Name, d->Style, offset, std::min(std::max(a, offset), available), valueBegin, valueEnd);
        ++b;
        r.pBuffer.append("\r\n");
    }

    // These lines are written after the last field and are not recorded as fields; the JSON form
    // takes its strings from StructureString instead.
    if (type == 11 || type == 12) {
        // The strings, taken from offset 5 on.
        const unsigned count = r.Byte(4);
        size_t p = 5;
        unsigned i = 1;
        for (; i <= count && p < available; ++i) {
            const void* nul = std::memchr(r.pTemp.data() + p, 0, available - p);
            size_t end = nul ? size_t(static_cast<const uint8_t*>(nul) - r.pTemp.data()) : available;
            Appendf(r.pBuffer, "    String#%d  : ", i);
            r.pBuffer.append(PrintableText({reinterpret_cast<const char*>(r.pTemp.data()) + p, end - p}));
            r.pBuffer.append("\r\n");
            p = end + 1;
            // A zero right after a terminator closes the set. Because break skips the loop's own
            // increment, i is raised by hand: with a count of 3 and the strings "A" and "B", i
            // leaves as 3 and the line below reports String#3 as empty.
            if (p >= available || r.pTemp[p] == 0) {
                ++i;
                break;
            }
        }
        for (; i <= count; ++i) Appendf(r.pBuffer, "    String#%d  : <empty>\r\n", i);
    }
}

namespace {

// The 64-bit ("_SM3_") entry point, laid out like the 2.x one.
void EntryPoint3Section(DumpReport& r) {
    static constexpr DMI_PARA_ENTRY kFields[8] = {
        {"SMBIOS Signature", "5 BYTEs", nullptr},     {"SMBIOS Checksum", "BYTE", nullptr},
        {"SMBIOS Table Length", "BYTE", nullptr},     {"SMBIOS Version", "3 BYTEs", nullptr},
        {"SMBIOS Point Revision", "BYTE", nullptr},   {"SMBIOS Reserved", "BYTE", nullptr},
        {"SMBIOS Max. Table Size", "DWORD", nullptr}, {"SMBIOS Table Address", "QWORD", nullptr},
    };
    // Runs parallel to kFields and the switch below, so all three must change together. The widths
    // add up to 24 bytes and place the fields at offsets 0, 5, 6, 7, 10, 11, 12 and 16.
    static constexpr size_t kWidths[8] = {5, 1, 1, 3, 1, 1, 4, 8};
    const auto ep = r.pTemp;
    size_t at = 0;
    for (int field = 0; field < 8; ++field) {
        // A short entry point ends at its first incomplete field, and the fields before it stay in
        // the report.
        if (!r.Has(at, kWidths[field])) break;
        WriteNameLine(r.pBuffer, " Name : ", kFields[field].Name, kFields[field].Style, " Data : ");
        const size_t valueBegin = r.pBuffer.size();
        const uint8_t* v = ep.data() + at;
        switch (field) {
            case 0: Appendf(r.pBuffer, "%c%c%c%c%c\r\n\r\n", v[0], v[1], v[2], v[3], v[4]); break;
            case 1:
            case 4:
            case 5: Appendf(r.pBuffer, "%.2Xh\r\n\r\n", v[0]); break;
            case 2: Appendf(r.pBuffer, "%d bytes\r\n\r\n", v[0]); break;
            case 3: Appendf(r.pBuffer, "%X.%X.%X\r\n\r\n", v[0], v[1], v[2]); break;
            case 6: Appendf(r.pBuffer, "%u bytes\r\n\r\n", r.Dword(at)); break;
            // The higher double word lies at the later offset and is printed first, which gives
            // sixteen digits in reading order.
            case 7: Appendf(r.pBuffer, "%.8X%.8Xh\r\n\r\n", r.Dword(at + 4), r.Dword(at)); break;
        }
        Record(r, kFields[field].Name, kFields[field].Style, at, at + kWidths[field], valueBegin, r.pBuffer.size());
        at += kWidths[field];
    }
}

}  // namespace

void EntryPointSection(DumpReport& r) {
    const auto ep = r.pTemp;
    // The size test has to come before memcmp, as the span may hold fewer than five bytes. Any
    // other signature is rendered with the 2.x layout.
    if (r.Has(0, 5) && std::memcmp(ep.data(), "_SM3_", 5) == 0) {
        r.pBuffer.append("[").append(header[0].Name).append("]\r\n");
        r.pBuffer.append(kRule);
        EntryPoint3Section(r);
        return;
    }
    r.pBuffer.append("[").append(header[0].Name).append("]\r\n");
    r.pBuffer.append(kRule);
    // One width per case of the switch, 31 bytes together, with the second signature at offset 16.
    // The names come from header, shifted by one because header[0] is the section title.
    static constexpr size_t kWidths[13] = {4, 1, 1, 2, 2, 1, 5, 5, 1, 2, 4, 2, 1};
    size_t at = 0;
    for (int field = 0; field < 13; ++field) {
        const size_t width = kWidths[field];
        if (!r.Has(at, width)) break;
        const DMI_PARA_ENTRY& d = header[field + 1];
        WriteNameLine(r.pBuffer, " Name : ", d.Name, d.Style, " Data : ");
        const size_t valueBegin = r.pBuffer.size();
        const uint8_t* v = ep.data() + at;
        switch (field) {
            case 0: Appendf(r.pBuffer, "%c%c%c%c\r\n\r\n", v[0], v[1], v[2], v[3]); break;
            case 1:
            case 5:
            case 8: Appendf(r.pBuffer, "%.2Xh\r\n\r\n", v[0]); break;
            case 2: Appendf(r.pBuffer, "%d bytes\r\n\r\n", v[0]); break;
            case 3: Appendf(r.pBuffer, "%X.%X\r\n\r\n", v[0], v[1]); break;
            case 4:
            case 9: Appendf(r.pBuffer, "%d bytes\r\n\r\n", r.Word(at)); break;
            // The five bytes are shown highest first, as one number.
            case 6: Appendf(r.pBuffer, "%.2X %.2X %.2X %.2X %.2Xh\r\n\r\n", v[4], v[3], v[2], v[1], v[0]); break;
            case 7: Appendf(r.pBuffer, "%c%c%c%c%c\r\n\r\n", v[0], v[1], v[2], v[3], v[4]); break;
            case 10: Appendf(r.pBuffer, "%.8Xh\r\n\r\n", r.Dword(at)); break;
            case 11: Appendf(r.pBuffer, "%d\r\n\r\n", r.Word(at)); break;
            // Each half of the byte is one part of the version: 27h prints as "2.7".
            case 12: Appendf(r.pBuffer, "%X.%X\r\n\r\n", v[0] >> 4, v[0] & 15); break;
        }
        Record(r, d.Name, d.Style, at, at + width, valueBegin, r.pBuffer.size());
        at += width;
    }
}

namespace {

// Requested types that occur nowhere in the table end up here. This line replaces the whole block,
// so no rule and no fields follow it.
void AbsentType(DumpReport& r, int type) {
    AppendTypeTitleStart(r.pBuffer, type);
    if (const char* title = TitleForType(type))
        r.pBuffer.append(title).append("\r\nThe type doesn't exist in SMBIOS\r\n\r\n");
    else
        r.pBuffer.append("Unknown Type\r\n");
}

}  // namespace

void RenderDumpTo(std::span<const uint8_t> entryPoint, std::span<const uint8_t> table, std::span<const uint8_t> types,
                  size_t flushAt, const ReportSink& sink) {
    DumpReport r;
    const std::vector<size_t> pPtrType = IndexStructures(table, !entryPoint.empty());
    // The text goes out between structures, whenever flushAt bytes are waiting.
    const auto handOn = [&](bool last) {
        if (r.pBuffer.empty() || (!last && r.pBuffer.size() < flushAt)) return;
        sink(r.pBuffer);
        r.pBuffer.clear();
    };

    if (!types.empty()) {
        for (uint8_t type : types) {
            bool found = false;
            for (size_t at : pPtrType) {
                if (table[at] != type) continue;
                found = true;
                r.pTemp = table.subspan(at);
                ParseData(r, type);
                handOn(false);
            }
            if (!found) AbsentType(r, type);
        }
        handOn(true);
        return;
    }

    if (!entryPoint.empty()) {
        r.pTemp = entryPoint;
        EntryPointSection(r);
        // Where the entry point came from, unless it was the BIOS segment's "_SM_".
        const std::string origin = DmiOriginText(DmiEntryPointOrigin());
        if (!origin.empty()) {
            WriteNameLine(r.pBuffer, " Name : ", "Entry Point Source", "TEXT", " Data : ");
            r.pBuffer.append(origin).append("\r\n\r\n");
        }
    }
    for (size_t at : pPtrType) {
        r.pTemp = table.subspan(at);
        ParseData(r, table[at]);
        handOn(false);
    }
    handOn(true);
}

std::string RenderDump(std::span<const uint8_t> entryPoint, std::span<const uint8_t> table,
                       std::span<const uint8_t> types) {
    std::string report;
    report.reserve(64 * 1024 + table.size() * 24);
    RenderDumpTo(entryPoint, table, types, 64 * 1024, [&](std::string_view piece) { report.append(piece); });
    return report;
}

}  // namespace dump
