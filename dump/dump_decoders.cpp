// Field decoders. Each reads its field from the structure in r.pTemp at the
// offset its name gives and appends readable lines under the field's value.
#include "dump/dump_decoders.h"

#include <initializer_list>

#include "dump/dump_format.h"
#include "dump/dump_text.h"
#include "framework/strings.h"

namespace dump {

void Write_blank(DumpReport& r) { r.pBuffer.append("            -- "); }

namespace {

void Line(DumpReport& r, const char* text) {
    Write_blank(r);
    r.pBuffer.append(text);
    r.pBuffer.append("\r\n");
}

// Row v of a table when v is below the bound, else the default row.
void Enum(DumpReport& r, const char* const* table, unsigned bound, unsigned fallback, unsigned v) {
    Line(r, table[v < bound ? v : fallback]);
}

// One line per set bit below namedBits, then one reserved line when any bit
// of reservedMask is set (reservedText may be null: not reported).
void Flags(DumpReport& r, uint64_t v, const char* const* table, unsigned namedBits, uint64_t reservedMask,
           const char* reservedText) {
    for (unsigned bit = 0; bit < namedBits; ++bit)
        if (v >> bit & 1) Line(r, table[bit]);
    if (reservedText && (v & reservedMask)) Line(r, reservedText);
}

uint64_t Qword(const DumpReport& r, size_t offset) {
    return uint64_t(r.Dword(offset)) | uint64_t(r.Dword(offset + 4)) << 32;
}

// Row of a value in a table of ranges: {first, last, row of first}.
struct Range {
    unsigned first, last, row;
};

int RangeRow(unsigned v, std::initializer_list<Range> ranges) {
    for (const Range& range : ranges)
        if (v >= range.first && v <= range.last) return int(range.row + (v - range.first));
    return -1;
}

void RangeEnum(DumpReport& r, const char* const* table, unsigned v, std::initializer_list<Range> ranges,
               unsigned fallback) {
    int row = RangeRow(v, ranges);
    Line(r, table[row < 0 ? fallback : unsigned(row)]);
}

void ProcessorFamily(DumpReport& r, unsigned v, bool wordDecoder) {
    int row = ProcessorFamilyRow(v, wordDecoder);
    Line(r, row < 0 ? "Avaliable for assignment" : T4_06h[row]);
}

// Memory size byte: 2^n MB computed in 32 bits, with the special sizes.
void ModuleSize(DumpReport& r, uint8_t v) {
    unsigned n = v & 0x7F;
    int32_t size = int32_t(n < 32 ? uint32_t(1) << n : 0);
    Write_blank(r);
    Appendf(r.pBuffer, "%d MB\r\n", size);
    if (v == 0x7D) {
        Write_blank(r);
        Appendf(r.pBuffer, "%d MB [Not determinable]\r\n", size);
    } else if (v == 0x7E) {
        Write_blank(r);
        Appendf(r.pBuffer, "%d MB [Module is installed, but no memory has been enbaled]\r\n", size);
    } else if (v == 0x7F) {
        Write_blank(r);
        Appendf(r.pBuffer, "%d [Not installed]\r\n", size);
    }
    Line(r, v & 0x80 ? "double-bank connection" : "single-bank connection");
}

void CacheSize(DumpReport& r, uint16_t v) {
    Write_blank(r);
    Appendf(r.pBuffer, "%s%d]\r\n", T7_07h[v & 0x8000 ? 0 : 1], v & 0x7FFF);
}

void DeviceType(DumpReport& r, uint8_t v) {
    Line(r, T10_03h[v >> 7]);
    unsigned t = v & 0x7F;
    Line(r, T10_03h[t >= 1 && t <= 10 ? t + 2 : 2]);
}

void ProbeStatus(DumpReport& r, uint8_t v) {
    unsigned s = v >> 5;
    Line(r, T28_05h[s >= 1 && s <= 6 ? 15 + s : 0]);
}

void Speed(DumpReport& r, size_t offset) {
    Write_blank(r);
    Appendf(r.pBuffer, "%d MHz\r\n", r.Word(offset));
}

}  // namespace

int ProcessorFamilyRow(unsigned v, bool wordDecoder) {
    int row = RangeRow(v, {{0x00, 0x15, 0},
                           {0x18, 0x2B, 22},
                           {0x30, 0x58, 42},
                           {0x60, 0x65, 83},
                           {0x70, 0x70, 89},
                           {0x78, 0x7A, 90},
                           {0x80, 0x80, 93},
                           {0x82, 0x96, 94},
                           {0xA0, 0xCE, 115},
                           {0xD2, 0xDB, 162},
                           {0xDD, 0xE0, 172},
                           {0xE4, 0xEF, 176},
                           {0xFA, 0xFB, 188}});
    if (row >= 0 || !wordDecoder) return row;
    return RangeRow(v, {{0xFE, 0xFF, 190},
                        {0x104, 0x105, 192},
                        {0x118, 0x119, 194},
                        {0x12C, 0x12E, 196},
                        {0x140, 0x140, 199},
                        {0x15E, 0x15E, 200},
                        {0x1F4, 0x1F4, 201}});
}

// Plain enumerations.
void Func_T1_18h(DumpReport& r) { Enum(r, T1_18h, 9, 9, r.Byte(0x18)); }
void Func_T2_0Dh(DumpReport& r) { Enum(r, T2_0Dh, 14, 0, r.Byte(0x0D)); }
void Func_T3_05h(DumpReport& r) { Enum(r, T3_05h, 30, 0, r.Byte(0x05)); }
void Func_T3_09h(DumpReport& r) { Enum(r, T3_09h, 7, 0, r.Byte(0x09)); }
void Func_T3_0Ah(DumpReport& r) { Enum(r, T3_09h, 7, 0, r.Byte(0x0A)); }
void Func_T3_0Bh(DumpReport& r) { Enum(r, T3_09h, 7, 0, r.Byte(0x0B)); }
void Func_T3_0Ch(DumpReport& r) { Enum(r, T3_0Ch, 6, 0, r.Byte(0x0C)); }
void Func_T4_05h(DumpReport& r) { Enum(r, T4_05h, 7, 0, r.Byte(0x05)); }
void Func_T4_19h(DumpReport& r) { Enum(r, T4_19h, 45, 0, r.Byte(0x19)); }
void Func_T5_04h(DumpReport& r) { Enum(r, T5_04h, 9, 0, r.Byte(0x04)); }
void Func_T5_06h(DumpReport& r) { Enum(r, T5_06h, 8, 0, r.Byte(0x06)); }
void Func_T5_07h(DumpReport& r) { Enum(r, T5_06h, 8, 0, r.Byte(0x07)); }
void Func_T7_10h(DumpReport& r) { Enum(r, T7_10h, 7, 0, r.Byte(0x10)); }
void Func_T7_11h(DumpReport& r) { Enum(r, T7_11h, 6, 0, r.Byte(0x11)); }
void Func_T7_12h(DumpReport& r) { Enum(r, T7_12h, 15, 0, r.Byte(0x12)); }
void Func_T9_06h(DumpReport& r) { Enum(r, T9_06h, 15, 0, r.Byte(0x06)); }
void Func_T9_07h(DumpReport& r) { Enum(r, T9_07h, 5, 0, r.Byte(0x07)); }
void Func_T9_08h(DumpReport& r) { Enum(r, T9_08h, 5, 0, r.Byte(0x08)); }
void Func_T16_05h(DumpReport& r) { Enum(r, T16_05h, 8, 0, r.Byte(0x05)); }
void Func_T16_06h(DumpReport& r) { Enum(r, T16_06h, 8, 0, r.Byte(0x06)); }
void Func_T17_0Eh(DumpReport& r) { Enum(r, T17_0Eh, 16, 0, r.Byte(0x0E)); }
void Func_T17_12h(DumpReport& r) { Enum(r, T17_12h, 26, 0, r.Byte(0x12)); }
void Func_T18_04h(DumpReport& r) { Enum(r, T18_04h, 15, 0, r.Byte(0x04)); }
void Func_T18_05h(DumpReport& r) { Enum(r, T18_05h, 5, 0, r.Byte(0x05)); }
void Func_T18_06h(DumpReport& r) { Enum(r, T18_06h, 6, 0, r.Byte(0x06)); }
void Func_T21_04h(DumpReport& r) { Enum(r, T21_04h, 10, 0, r.Byte(0x04)); }
void Func_T22_09h(DumpReport& r) { Enum(r, T22_09h, 9, 0, r.Byte(0x09)); }
void Func_T34_05h(DumpReport& r) { Enum(r, T34_05h, 14, 0, r.Byte(0x05)); }
void Func_T34_0Ah(DumpReport& r) { Enum(r, T34_0Ah, 6, 0, r.Byte(0x0A)); }
void Func_T37_04h(DumpReport& r) { Enum(r, T37_04h, 5, 0, r.Byte(0x04)); }
void Func_T38_04h(DumpReport& r) { Enum(r, T38_04h, 4, 0, r.Byte(0x04)); }

// Enumerations by value ranges.
void Func_T8_05h(DumpReport& r) {
    uint8_t v = r.Byte(0x05);
    RangeEnum(r, T8_05h, v, {{0x00, 0x22, 0}, {0xA0, 0xA4, 35}, {0xFF, 0xFF, 40}}, 41);
}
void Func_T8_07h(DumpReport& r) {
    uint8_t v = r.Byte(0x07);
    RangeEnum(r, T8_05h, v, {{0x00, 0x22, 0}, {0xA0, 0xA4, 35}, {0xFF, 0xFF, 40}}, 41);
}
void Func_T8_08h(DumpReport& r) {
    uint8_t v = r.Byte(0x08);
    RangeEnum(r, T8_08h, v, {{0x00, 0x21, 0}, {0xA0, 0xA1, 34}, {0xFF, 0xFF, 36}}, 37);
}
void Func_T9_05h(DumpReport& r) { RangeEnum(r, T9_05h, r.Byte(0x05), {{0x00, 0x13, 0}, {0xA0, 0xB6, 20}}, 0); }
void Func_T16_04h(DumpReport& r) { RangeEnum(r, T16_04h, r.Byte(0x04), {{0x00, 0x0A, 0}, {0xA0, 0xA3, 11}}, 0); }
void Func_T21_05h(DumpReport& r) { RangeEnum(r, T21_05h, r.Byte(0x05), {{0x00, 0x08, 0}, {0xA0, 0xA2, 9}}, 0); }
void Func_T32_0Ah(DumpReport& r) {
    // 9-127 reserved, 128-191 vendor/OEM, 192-255 product specific.
    uint8_t v = r.Byte(0x0A);
    Line(r, T32_0Ah[v <= 8 ? v : v <= 127 ? 9 : v <= 191 ? 10 : 11]);
}
void Func_T4_06h(DumpReport& r) { ProcessorFamily(r, r.Byte(0x06), false); }
void Func_T4_28h(DumpReport& r) { ProcessorFamily(r, r.Word(0x28), true); }

// Bit flags.
void Func_T0_0Ah(DumpReport& r) {
    uint64_t v = Qword(r, 0x0A);
    Flags(r, v, T0_0Ah, 32, 0x0000FFFF00000000ull, T0_0Ah[32]);
    if (v >> 48) Line(r, T0_0Ah[33]);
}
void Func_T0_12h(DumpReport& r) { Flags(r, r.Word(0x12), T0_12h, 13, 0xE000, T0_12h[13]); }
void Func_T2_09h(DumpReport& r) { Flags(r, r.Byte(0x09), T2_09h, 5, 0xE0, T2_09h[5]); }
void Func_T4_26h(DumpReport& r) { Flags(r, r.Word(0x26), T4_26h, 8, 0xFF00, T4_26h[8]); }
void Func_T5_05h(DumpReport& r) { Flags(r, r.Byte(0x05), T5_05h, 6, 0xC0, T5_05h[0]); }
void Func_T5_XXh(DumpReport& r) {
    // The field follows the handle list, whose count is at 0Eh.
    Flags(r, r.Byte(0x0F + 2 * size_t(r.Byte(0x0E))), T5_05h, 6, 0xC0, T5_05h[0]);
}
void Func_T5_09h(DumpReport& r) { Flags(r, r.Word(0x09), T5_09h, 5, 0xFFE0, T5_09h[5]); }
void Func_T5_0Bh(DumpReport& r) { Flags(r, r.Word(0x0B), T5_0Bh, 11, 0xF800, T5_0Bh[11]); }
void Func_T5_0Dh(DumpReport& r) { Flags(r, r.Byte(0x0D), T5_0Dh, 3, 0, nullptr); }
void Func_T6_07h(DumpReport& r) { Flags(r, r.Word(0x07), T6_07h, 11, 0xF800, T5_0Bh[11]); }
void Func_T6_0Bh(DumpReport& r) { Flags(r, r.Byte(0x0B), T6_0Bh, 3, 0xF8, T6_0Bh[3]); }
void Func_T7_0Bh(DumpReport& r) { Flags(r, r.Word(0x0B), T7_0Bh, 7, 0xFF80, T7_0Bh[7]); }
void Func_T7_0Dh(DumpReport& r) { Flags(r, r.Word(0x0D), T7_0Bh, 7, 0xFF80, T7_0Bh[7]); }
void Func_T9_0Bh(DumpReport& r) { Flags(r, r.Byte(0x0B), T9_0Bh, 8, 0, nullptr); }
void Func_T9_0Ch(DumpReport& r) { Flags(r, r.Byte(0x0C), T9_0Ch, 3, 0xF8, T9_0Ch[3]); }
void Func_T17_13h(DumpReport& r) { Flags(r, r.Word(0x13), T17_13h, 16, 0, nullptr); }

// Composite fields.
void Func_T4_11h(DumpReport& r) {
    uint8_t v = r.Byte(0x11);
    if (v & 0x80) {
        Line(r, T4_11h[8]);
        Write_blank(r);
        Appendf(r.pBuffer, "Current voltage = %d.%d V\r\n", (v & 0x7F) / 10, (v & 0x7F) % 10);
        return;
    }
    Line(r, T4_11h[7]);
    Flags(r, v, T4_11h, 7, 0, nullptr);
}

void Func_T4_18h(DumpReport& r) {
    uint8_t v = r.Byte(0x18);
    Line(r, T4_18h[v & 0x40 ? 8 : 9]);
    Line(r, T4_18h[v & 7]);
}

void Func_T7_05h(DumpReport& r) {
    uint16_t v = r.Word(0x05);
    Write_blank(r);
    Appendf(r.pBuffer, "%s%d\r\n", T7_05h[0], (v & 7) + 1);
    Line(r, T7_05h[v & 0x08 ? 1 : 2]);
    Line(r, T7_05h[3 + (v >> 5 & 3)]);
    Line(r, T7_05h[v & 0x80 ? 7 : 8]);
    Line(r, T7_05h[9 + (v >> 8 & 3)]);
    if (v & 0xFC10) Line(r, T7_05h[13]);
}

void Func_T7_07h(DumpReport& r) { CacheSize(r, r.Word(0x07)); }
void Func_T7_09h(DumpReport& r) { CacheSize(r, r.Word(0x09)); }

void Func_T10_04h(DumpReport& r) { DeviceType(r, r.Byte(size_t(r.iiField))); }
void Func_T41_05h(DumpReport& r) { DeviceType(r, r.Byte(0x05)); }

void Func_T13_05h(DumpReport& r) { Line(r, T13_05h[r.Byte(0x05) & 1 ? 0 : 1]); }

void Func_T23_04h(DumpReport& r) {
    uint8_t v = r.Byte(0x04);
    Line(r, T23_04h[v & 1]);
    if (v >> 1 & 3) Line(r, T23_04h[1 + (v >> 1 & 3)]);
    if (v >> 3 & 3) Line(r, T23_04h[4 + (v >> 3 & 3)]);
    Line(r, T23_04h[8 + (v >> 5 & 1)]);
}

void Func_T24_04h(DumpReport& r) {
    uint8_t v = r.Byte(0x04);
    for (unsigned part = 0; part < 4; ++part) Line(r, T24_04h[4 * part + (v >> (2 * part) & 3)]);
}

void Func_T26_05h(DumpReport& r) {
    uint8_t v = r.Byte(0x05);
    unsigned l = v & 0x1F;
    Line(r, T28_05h[l >= 1 && l <= 11 ? l : 0]);
    ProbeStatus(r, v);
}

void Func_T28_05h(DumpReport& r) {
    uint8_t v = r.Byte(0x05);
    unsigned l = v & 0x1F;
    Line(r, T28_05h[l >= 1 && l <= 15 ? l : 0]);
    ProbeStatus(r, v);
}

void Func_T27_06h(DumpReport& r) {
    uint8_t v = r.Byte(0x06);
    unsigned l = v & 0x1F;
    unsigned row = 0;
    if (l >= 1 && l <= 9)
        row = l;
    else if (l == 0x10 || l == 0x11)
        row = l - 6;
    Line(r, T27_06h[row]);
    unsigned s = v >> 5;
    Line(r, T27_06h[s >= 1 && s <= 6 ? 11 + s : 0]);
}

void Func_T39_0Eh(DumpReport& r) {
    uint16_t v = r.Word(0x0E);
    for (unsigned bit = 0; bit < 3; ++bit)
        if (v >> bit & 1) Line(r, T39_0Eh[bit]);
    if (unsigned range = v >> 3 & 0xF) Line(r, T39_0Eh[range + 2]);
    if (unsigned status = v >> 7 & 7) Line(r, T39_0Eh[status + 8]);
    if (unsigned type = v >> 10 & 0xF) Line(r, T39_0Eh[type <= 9 ? type + 13 : 22]);
    if (v & 0xC000) Line(r, T39_0Eh[22]);
}

void Func_T9_10h(DumpReport& r) {
    uint8_t v = r.Byte(0x10);
    Write_blank(r);
    Appendf(r.pBuffer, "Device Number:%02X\r\n", v >> 3);
    Write_blank(r);
    Appendf(r.pBuffer, "Function Number:%02X\r\n", v & 7);
}

void Func_T22_12h(DumpReport& r) {
    uint16_t v = r.Word(0x12);
    Write_blank(r);
    Appendf(r.pBuffer, "%d/%d/%d\r\n", v >> 5 & 0xF, v & 0x1F, 1980 + (v >> 9));
}

// Sizes and speeds.
void Func_T0_09h(DumpReport& r) {
    Write_blank(r);
    Appendf(r.pBuffer, "%d KB\r\n", (r.Byte(0x09) + 1) * 64);
}
void Func_T4_12h(DumpReport& r) { Speed(r, 0x12); }
void Func_T4_14h(DumpReport& r) { Speed(r, 0x14); }
void Func_T4_16h(DumpReport& r) { Speed(r, 0x16); }

void Func_T5_08h(DumpReport& r) {
    uint8_t v = r.Byte(0x08);
    Write_blank(r);
    Appendf(r.pBuffer, "%d MB\r\n", int32_t(v < 32 ? uint32_t(1) << v : 0));
}
void Func_T6_09h(DumpReport& r) { ModuleSize(r, r.Byte(0x09)); }
void Func_T6_0Ah(DumpReport& r) { ModuleSize(r, r.Byte(0x0A)); }

// Sub-record lists; each stops where the table ends.
void Func_T3_15h(DumpReport& r) {
    unsigned count = r.Byte(0x13), length = r.Byte(0x14);
    for (unsigned i = 0; i < count; ++i) {
        size_t at = 0x15 + size_t(i) * length;
        if (!r.Has(at, 3)) return;
        for (unsigned part = 0; part < 3; ++part) {
            Write_blank(r);
            Appendf(r.pBuffer, "%.2X.%s : %.2Xh\r\n", i, T3_15h[part], r.Byte(at + part));
        }
    }
}

void Func_T37_07h(DumpReport& r) {
    unsigned count = r.Byte(0x06);
    for (unsigned i = 0; i < count; ++i) {
        size_t at = 0x07 + 3 * size_t(i);
        if (!r.Has(at, 3)) return;
        Write_blank(r);
        Appendf(r.pBuffer, "%.2X.%s : %.2Xh\r\n", i, T37_07h[0], r.Byte(at));
        Write_blank(r);
        Appendf(r.pBuffer, "%.2X.%s : %.4Xh\r\n", i, T37_07h[1], r.Word(at + 1));
    }
}

void Func_T40_04h(DumpReport& r) {
    unsigned count = r.Byte(0x04);
    if (count == 0) return;
    r.pBuffer.append("\r\n");
    size_t at = 0x05;
    for (unsigned i = 0; i < count; ++i) {
        if (!r.Has(at, 5)) return;
        unsigned entryLength = r.Byte(at);
        WriteNameLine(r.pBuffer, "    Name  : ", T40Entry[0], "BYTE", "    Data  : ");
        Appendf(r.pBuffer, "%.2Xh\r\n\r\n", entryLength);
        WriteNameLine(r.pBuffer, "    Name  : ", T40Entry[1], "WORD", "    Data  : ");
        Appendf(r.pBuffer, "%.4Xh\r\n\r\n", r.Word(at + 1));
        WriteNameLine(r.pBuffer, "    Name  : ", T40Entry[2], "BYTE", "    Data  : ");
        Appendf(r.pBuffer, "%.2Xh\r\n\r\n", r.Byte(at + 3));
        WriteNameLine(r.pBuffer, "    Name  : ", T40Entry[3], "STRING", "    Data  : ");
        unsigned stringNumber = r.Byte(at + 4);
        std::string_view text;
        if (stringNumber == 0) {
            r.pBuffer.append("NULL\r\n");
        } else {
            if (!StructureString(r, stringNumber, text)) text = {};
            r.pBuffer.append("\"").append(PrintableText(text)).append("\"\r\n");
        }
        r.pBuffer.append("\r\n");
        WriteNameLine(r.pBuffer, "    Name  : ", T40Entry[4], "VARIES", "    Data  : ");
        at += 5;
        for (unsigned j = 5; j < entryLength && r.Has(at, 1); ++j, ++at) Appendf(r.pBuffer, "%.2Xh ", r.Byte(at));
        r.pBuffer.append("\r\n");
        if (i + 1 < count) r.pBuffer.append("\r\n");
    }
}

// OEM revisions-and-IDs structure.
void Func_T208_0Dh(DumpReport& r) {
    uint8_t v = r.Byte(0x0D);
    unsigned row = v == 0 ? 0 : v <= 4 ? v : v == 255 ? 6 : 5;
    Line(r, T208_0Dh[row]);
}
void Func_T208_0Eh(DumpReport& r) { Line(r, T208_0Eh[r.Word(0x0E) & 1]); }

}  // namespace dump
