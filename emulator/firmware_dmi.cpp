// Table logic of the DMI functions: finding structures, Set Structure
// commands and rebuilding a structure whose string set changes.
#include "emulator/firmware_dmi.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/le_bytes.h"

namespace emu::dmi {
namespace {

// Type, length and handle. The Change functions refuse fields that start here, because lookup and
// the walk over the table depend on these bytes.
constexpr size_t kHeaderLength = 4;
constexpr uint8_t kBiosCharacteristicsExt = 0x0E;
constexpr size_t kMaxStrings = 255;  // a string number is one byte

// The strings of a whole structure, in order.
std::vector<std::string> StringsOf(std::span<const uint8_t> structure) {
    std::vector<std::string> strings;
    // Byte 1 is the length of the formatted part, so the strings start there. A NUL where a string
    // would begin ends the set; a structure without strings has two NULs there and gives an empty
    // list.
    size_t at = structure[1];
    while (at + 1 < structure.size() && structure[at] != 0) {
        const auto* start = reinterpret_cast<const char*>(structure.data() + at);
        const size_t n = strnlen(start, structure.size() - at);
        strings.emplace_back(start, n);
        at += n + 1;
    }
    return strings;
}

// Every string gets its NUL and one more closes the set: "A" and "BC" become 41 00 42 43 00 00.
// Without strings two NULs are still needed, or a walk would run on into the next structure.
std::vector<uint8_t> Rebuild(std::span<const uint8_t> formatted, const std::vector<std::string>& strings) {
    std::vector<uint8_t> out(formatted.begin(), formatted.end());
    for (const std::string& s : strings) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    if (strings.empty()) out.push_back(0);
    out.push_back(0);
    return out;
}

uint8_t ChangeNumber(std::vector<uint8_t>& structure, const SetStructureRequest& r, size_t width) {
    if (r.fieldOffset < kHeaderLength) return kDmiReadOnly;
    // The whole field has to lie in the formatted part: with length 12h a word may start at 10h
    // but not at 11h.
    if (r.fieldOffset + width > structure[1]) return kDmiBadParameter;
    uint32_t old = 0;
    for (size_t i = 0; i < width; ++i) old |= uint32_t{structure[r.fieldOffset + i]} << (8 * i);
    // Shifting a 32-bit 1 by 32 is undefined, so the four-byte mask is written out.
    const uint32_t widthMask = width == 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1);
    // Mask bits that are 1 keep the old bits, then the value is ORed in: old 5Ah, mask F0h and
    // value 03h give 53h. A mask of 0 replaces the field.
    const uint32_t value = ((old & r.changeMask) | r.changeValue) & widthMask;
    for (size_t i = 0; i < width; ++i) structure[r.fieldOffset + i] = static_cast<uint8_t>(value >> (8 * i));
    return kDmiSuccess;
}

// Overwrites formatted bytes in place, so the structure keeps its length and its string set.
uint8_t ChangeBlock(std::vector<uint8_t>& structure, const SetStructureRequest& r) {
    if (r.fieldOffset < kHeaderLength) return kDmiReadOnly;
    if (r.data.empty() || r.fieldOffset + r.data.size() > structure[1]) return kDmiBadParameter;
    std::copy(r.data.begin(), r.data.end(), structure.begin() + r.fieldOffset);
    return kDmiSuccess;
}

// The field holds a string number, not text. A valid number has its string replaced, which also
// shows in other fields using that number. With 0 or a number past the end, the text is appended
// and the field gets the new number, 3 after two existing strings.
uint8_t ChangeString(std::vector<uint8_t>& structure, const SetStructureRequest& r, bool fixedLength) {
    if (r.fieldOffset < kHeaderLength) return kDmiReadOnly;
    if (r.fieldOffset >= structure[1]) return kDmiBadParameter;
    // The data is one string with its NUL and nothing else.
    if (r.data.size() < 2 || r.data.back() != 0) return kDmiBadParameter;
    const std::string text(reinterpret_cast<const char*>(r.data.data()), r.data.size() - 1);
    // An inner NUL would split the text in two and shift the numbers of the strings behind it.
    if (text.find('\0') != std::string::npos) return kDmiBadParameter;

    std::vector<std::string> strings = StringsOf(structure);
    const uint8_t number = structure[r.fieldOffset];
    const bool present = number >= 1 && number <= strings.size();
    if (fixedLength) {
        // A field without a string counts as length 0, and the text has at least one character
        // here, so firmware with fixed lengths refuses to add strings.
        const size_t current = present ? strings[number - 1].size() : 0;
        if (text.size() != current) return kDmiBadParameter;
    }
    if (present) {
        strings[number - 1] = text;
    } else {
        if (strings.size() >= kMaxStrings) return kDmiBadParameter;
        strings.push_back(text);
        structure[r.fieldOffset] = static_cast<uint8_t>(strings.size());
    }
    const uint8_t formattedLength = structure[1];
    // Rebuild finishes its new vector before the assignment replaces the old one, so the span it
    // reads stays valid.
    structure = Rebuild(std::span<const uint8_t>(structure).first(formattedLength), strings);
    return kDmiSuccess;
}

}  // namespace

bool DecodeSetStructure(std::span<const uint8_t> buffer, SetStructureRequest& out) {
    if (buffer.size() < kSetHeaderSize) return false;
    out.command = buffer[0x00];
    out.fieldOffset = buffer[0x01];
    out.changeMask = le::Dword(buffer, 0x02);
    out.changeValue = le::Dword(buffer, 0x06);
    out.dataLength = le::Word(buffer, 0x0A);
    out.type = buffer[0x0C];
    out.length = buffer[0x0D];
    out.handle = le::Word(buffer, 0x0E);
    // The size check at the top keeps the subtraction from wrapping. Bytes after the declared data
    // are ignored. On false, the header fields of out have already been overwritten.
    if (out.dataLength > kMaxSetData || buffer.size() - kSetHeaderSize < out.dataLength) return false;
    out.data.assign(buffer.begin() + kSetHeaderSize, buffer.begin() + kSetHeaderSize + out.dataLength);
    return true;
}

// The first match wins when a handle occurs twice. The walk stops at a structure that does not
// fit, so nothing behind it is found.
std::optional<StructureSpan> FindStructure(std::span<const uint8_t> table, uint16_t handle) {
    for (const StructureSpan& s : WalkStructures(table)) {
        if (le::Word(table, s.offset + 2) == handle) return s;
    }
    return std::nullopt;
}

bool FixedLengthStrings(std::span<const uint8_t> table) {
    for (const StructureSpan& s : WalkStructures(table)) {
        if (table[s.offset] != 0) continue;
        const uint8_t formatted = table[s.offset + 1];
        // Strings are fixed when the first type 0 structure is too short to have byte 0Eh (length
        // 0Eh or less) or has bit 0 clear there. A table without type 0 counts as not fixed.
        return formatted <= kBiosCharacteristicsExt || (table[s.offset + kBiosCharacteristicsExt] & 1) == 0;
    }
    return false;
}

// Works on a copy of the structure, so table itself stays as it was. With apply false the request
// passes the same checks, but result is the unchanged table; on an error status result is not
// touched.
uint8_t ApplySetStructure(std::span<const uint8_t> table, const SetStructureRequest& request, bool apply,
                          std::vector<uint8_t>& result) {
    const auto found = FindStructure(table, request.handle);
    if (!found) return kDmiInvalidHandle;
    std::vector<uint8_t> structure(table.begin() + found->offset, table.begin() + found->offset + found->length);
    // The request has to repeat the type and length found in the table, so one built from an
    // outdated view is refused.
    if (request.type != structure[0] || request.length != structure[1]) return kDmiBadParameter;

    uint8_t status = kDmiSuccess;
    switch (request.command) {
        case kSetByte: status = ChangeNumber(structure, request, 1); break;
        case kSetWord: status = ChangeNumber(structure, request, 2); break;
        case kSetDword: status = ChangeNumber(structure, request, 4); break;
        case kSetString: status = ChangeString(structure, request, FixedLengthStrings(table)); break;
        case kSetBlock: status = ChangeBlock(structure, request); break;
        case kAddStructure:
        case kDeleteStructure: return kDmiFunctionNotSupported;
        default: return kDmiInvalidSubfunction;
    }
    if (status != kDmiSuccess) return status;

    result.assign(table.begin(), table.end());
    if (!apply) return kDmiSuccess;
    // Erased and inserted rather than overwritten, because a new string can change the length:
    // "ABC" replaced by "ABCDE" moves everything behind it by two bytes.
    result.erase(result.begin() + static_cast<ptrdiff_t>(found->offset),
                 result.begin() + static_cast<ptrdiff_t>(found->offset + found->length));
    result.insert(result.begin() + static_cast<ptrdiff_t>(found->offset), structure.begin(), structure.end());
    return kDmiSuccess;
}

DmiInformation DescribeStore(const SmbiosStore& store, uint8_t configuredRevision, uint32_t tableAddress) {
    DmiInformation info;
    const auto table = store.Table();
    info.revision = configuredRevision != 0 ? configuredRevision
                                            : static_cast<uint8_t>((std::min<uint8_t>(store.MajorVersion(), 15) << 4) |
                                                                   std::min<uint8_t>(store.MinorVersion(), 15));
    info.numStructures = static_cast<uint16_t>(std::min<size_t>(store.Survey().count, 0xFFFF));
    info.maxStructureSize = static_cast<uint16_t>(std::min<size_t>(store.Survey().largest, 0xFFFF));
    info.storageBase = tableAddress;
    info.storageSize = static_cast<uint16_t>(std::min<size_t>(table.size(), 0xFFFF));
    return info;
}

std::optional<StructureAnswer> GetStructure(std::span<const uint8_t> table, uint16_t handle) {
    const auto spans = WalkStructures(table);
    for (size_t i = 0; i < spans.size(); ++i) {
        const bool match = le::Word(table, spans[i].offset + 2) == handle;
        if (!match) continue;
        StructureAnswer answer;
        answer.bytes.assign(table.begin() + spans[i].offset, table.begin() + spans[i].offset + spans[i].length);
        // The next handle follows table order, not numeric order; for the last structure
        // nextHandle keeps its initial value.
        if (i + 1 < spans.size()) answer.nextHandle = le::Word(table, spans[i + 1].offset + 2);
        return answer;
    }
    // Reached with 0 only when no structure has that handle. It then means the first structure, so
    // a caller can start a walk without knowing a handle; a real handle 0 wins even if it is not
    // first.
    if (handle == 0 && !spans.empty()) {
        StructureAnswer answer;
        answer.bytes.assign(table.begin() + spans[0].offset, table.begin() + spans[0].offset + spans[0].length);
        if (spans.size() > 1) answer.nextHandle = le::Word(table, spans[1].offset + 2);
        return answer;
    }
    return std::nullopt;
}

}  // namespace emu::dmi
