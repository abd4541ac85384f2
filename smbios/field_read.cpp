// The read-back of fields into report lines, for one field or a whole
// listing of them.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "smbios/smbios.h"
#include "smbios/smbios_internal.h"

using smbios_detail::FieldInside;
using smbios_detail::IsChassisSkuRow;
using smbios_detail::IsOemType;

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::string_view kDoneLine = "R    Done   \"";
constexpr std::string_view kHexValueEnd = "h\"\r\n";

static_assert(std::endian::native == std::endian::little);

// Text of at most eight bytes as one word, its first byte the lowest.
constexpr uint64_t TextWord(std::string_view text) {
    uint64_t word = 0;
    for (size_t i = text.size(); i-- > 0;) word = word << 8 | static_cast<uint8_t>(text[i]);
    return word;
}

// The eight upper-case hexadecimal digits of value as one word, the first
// digit its lowest byte. Made in a register: digits stored byte by byte and
// read back as a word would stall the copy that follows.
inline uint64_t HexDigitWord(uint32_t value) {
    uint64_t x = value;
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    x = (x | x << 8) & 0x00FF00FF00FF00FFull;
    x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;                                             // byte i holds nibble i
    const uint64_t letters = ((x + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;  // nibbles above 9
    return __builtin_bswap64(x + 0x3030303030303030ull + letters * ('A' - '0' - 10));
}

// digits upper-case hexadecimal digits of value at out.
char* PutHex(char* out, uint32_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value >>= 4) out[i] = kHexDigits[value & 15];
    return out + digits;
}

// A number's digits and the end of its line, where the line is not gathered whole.
void AppendHexValue(std::string& report, uint32_t value, int digits) {
    char text[8 + kHexValueEnd.size()];
    char* end = PutHex(text, value, digits);
    std::memcpy(end, kHexValueEnd.data(), kHexValueEnd.size());
    report.append(text, static_cast<size_t>(end - text) + kHexValueEnd.size());
}

void AppendUuidValue(std::string& report, const uint8_t* bytes) {
    char text[32 + kHexValueEnd.size()];
    char* end = text;
    for (int i = 0; i < 16; ++i) end = PutHex(end, bytes[i], 2);
    std::memcpy(end, kHexValueEnd.data(), kHexValueEnd.size());
    report.append(text, sizeof text);
}

// The line of a handle row names the structure's handle instead of the row.
std::string_view HandleLineLabel(std::string_view option) {
    if (option == "PH") return "SystemPowerSupplyHandle = \"";
    if (option == "PBH") return "PortableBatteryHandle = \"";
    if (option == "BH") return "BaseBoardHandle = \"";
    return {};
}

// Types 11 and 12: one line per string of the set, then one per string the
// count byte claims beyond it.
void AppendOemLines(const char* option, const char* title, uint8_t* structure, std::string& report) {
    if (!structure) {
        AppendFormat(report, "(/%s)%s R  Invalid \r\n", option, title);
        return;
    }
    int number = 1;
    for (; number <= 0xFFFF; ++number) {
        const char* s = GetStrPtr(static_cast<uint16_t>(number), structure);
        if (!s || *s == '\0') break;  // the set has ended
        AppendFormat(report, "(/%s)%s#%d   R    Done   \"%s\"\r\n", option, title, number, PrintableText(s).c_str());
    }
    const int count = DeclaredStringCount(structure);
    for (; number <= count; ++number) AppendFormat(report, "(/%s)%s#%d R  Done  <empty>\r\n", option, title, number);
}

}  // namespace

inline const FieldLineReader::Start& FieldLineReader::LineStart(const ParaMap& row, const char* option,
                                                                const char* title) {
    if (starts_.empty()) starts_.resize(kLineStarts);
    // Rows lie in arrays: neighbours take neighbouring entries.
    Start& start = starts_[reinterpret_cast<uintptr_t>(&row) / sizeof(ParaMap) % kLineStarts];
    if (start.row != &row || start.option != row.Option || start.title != row.Title) {
        MakeLineStart(start, row, option, title);
    }
    return start;
}

void FieldLineReader::MakeLineStart(Start& start, const ParaMap& row, const char* option, const char* title) {
    start.row = &row;
    start.option = row.Option;
    start.title = row.Title;
    std::string text;
    if (const std::string_view label = HandleLineLabel(option); !label.empty()) {
        text.assign(label);
    } else {
        text.append("(/").append(option).append(")").append(title).append(kDoneLine);
    }
    start.size = text.size();
    if (text.size() <= Start::kInPlace) {
        std::memcpy(start.text, text.data(), text.size());
        start.aside.clear();
    } else {
        start.aside = std::move(text);
    }
}

void FieldLineReader::FindStrings(uint8_t* structure) {
    strings_ = Strings{};
    strings_.structure = structure;
    strings_.tableEnd = pArray ? pArray + wLength : nullptr;
    const uint8_t* c = StringSetStart(structure);
    if (!c) {
        strings_.whole = true;
        return;
    }
    const uint8_t* end = strings_.tableEnd;
    while (strings_.count < Strings::kMost) {
        const auto* nul = static_cast<const uint8_t*>(std::memchr(c, 0, static_cast<size_t>(end - c)));
        if (!nul) break;  // this string runs past the table: neither it nor any after it is there
        strings_.text[strings_.count++] =
            std::string_view(reinterpret_cast<const char*>(c), static_cast<size_t>(nul - c));
        c = nul + 1;
        if (c >= end || *c == 0) break;  // the set has ended
    }
    strings_.whole = strings_.count < Strings::kMost;
}

inline void FieldLineReader::AppendStart(std::string& report, const Start& start) {
    if (start.size <= Start::kInPlace) {
        report.append(start.text, start.size);
    } else {
        report.append(start.aside);
    }
}

inline void FieldLineReader::AppendHexLine(std::string& report, const Start& start, uint32_t value, int digits) {
    if (start.size > Start::kInPlace) {
        AppendStart(report, start);
        AppendHexValue(report, value, digits);
        return;
    }
    // The line gathered on the stack and appended at once; the line start
    // copied whole, a copy of fixed length needing no call.
    constexpr uint64_t kEnd = TextWord(kHexValueEnd);
    char line[Start::kInPlace + 2 * sizeof(uint64_t)];
    std::memcpy(line, start.text, sizeof start.text);
    const uint64_t all = HexDigitWord(value);
    if (digits == 8) {
        std::memcpy(line + start.size, &all, sizeof all);
        std::memcpy(line + start.size + 8, &kEnd, sizeof kEnd);
    } else {
        const uint64_t shown = all >> (8 * (8 - digits)) | kEnd << (8 * digits);
        std::memcpy(line + start.size, &shown, sizeof shown);
    }
    report.append(line, start.size + static_cast<size_t>(digits) + kHexValueEnd.size());
}

inline void FieldLineReader::AppendStringLine(std::string& report, const Start& start, std::string_view value) {
    constexpr std::string_view kEnd = "\"\r\n";
    constexpr size_t kShortValue = 64;
    if (start.size > Start::kInPlace || value.size() > kShortValue) {
        AppendStart(report, start);
        AppendPrintable(report, value);
        report.append(kEnd);
        return;
    }
    char line[Start::kInPlace + kShortValue + kEnd.size()];
    std::memcpy(line, start.text, sizeof start.text);
    char* text = line + start.size;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        *text++ = byte < 0x20 || byte == 0x7F ? '.' : c;  // as AppendPrintable shows them
    }
    std::memcpy(text, kEnd.data(), kEnd.size());
    report.append(line, static_cast<size_t>(text - line) + kEnd.size());
}

std::string_view FieldLineReader::StringOf(uint8_t* structure, uint16_t number) {
    if (number == 0) return {};
    if (structure != strings_.structure || strings_.tableEnd != (pArray ? pArray + wLength : nullptr)) {
        FindStrings(structure);
    }
    if (number <= strings_.count) return strings_.text[number - 1];
    return strings_.whole ? std::string_view() : StructureString(structure, number);
}

inline uint8_t* FieldLineReader::StructureFor(uint8_t type) {
    const Selection selection = CurrentSelection(type);
    // Choosing a type 3 structure relocates the chassis SKU row: done each time.
    if (type == kTypeChassis || !chosen_ || chosen_->selection != selection || chosen_->table != pArray ||
        chosen_->length != wLength) {
        Choose(selection);
    }
    return chosen_->structure;
}

void FieldLineReader::Choose(const Selection& selection) {
    chosen_ = Chosen{selection, pArray, wLength, ParseDMI(pArray, wLength, selection.type)};
}

ENUM_ERR_ID FieldLineReader::Read(const ParaMap& row, int32_t type, std::string& report) {
    smbios_detail::WriteTitleOnce(report);
    const char* option = row.Option ? row.Option : "";
    const char* title = row.Title ? row.Title : "";
    uint8_t* structure = StructureFor(static_cast<uint8_t>(type));
    if (IsOemType(type)) {
        AppendOemLines(option, title, structure, report);
        return ERR_SUCCESS;
    }
    if (!structure) {
        AppendFormat(report, "(/%s)%sR  Invalid \n", option, title);
        return ERR_DMI_READ_FAILED;
    }
    int32_t offset = row.Offset;
    if (type == kTypeChassis && IsChassisSkuRow(row)) offset = ChassisSkuOffset(structure);
    if (!FieldInside(structure, offset, row.Size)) {
        AppendFormat(report, "(/%s)%sR  Invalid \r\n", option, title);
        return ERR_SUCCESS;
    }

    const Start& start = LineStart(row, option, title);
    const uint8_t* field = structure + offset;
    const std::span<const uint8_t> formatted(structure, structure[1]);
    switch (row.Size) {
        case PARA_SIZE_BYTE: AppendHexLine(report, start, field[0], 2); break;
        case PARA_SIZE_WORD: AppendHexLine(report, start, le::Word(formatted, offset), 4); break;
        case PARA_SIZE_DWORD: AppendHexLine(report, start, le::Dword(formatted, offset), 8); break;
        case PARA_SIZE_UUID:
            AppendStart(report, start);
            AppendUuidValue(report, field);
            break;
        default: AppendStringLine(report, start, StringOf(structure, field[0])); break;
    }
    return ERR_SUCCESS;
}

ENUM_ERR_ID ReadDMIMM(const ParaMap& row, int32_t type, const char*, std::string& report) {
    return FieldLineReader().Read(row, type, report);
}
