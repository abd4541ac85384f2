#include <cstring>

#include "base/le_bytes.h"
#include "emulator/firmware.h"

namespace emu {
namespace {

uint8_t Checksum(std::span<const uint8_t> bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    return sum;
}

std::string Hex(size_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%zXh", v);
    return buf;
}

// Where the first pair of NULs at or after `from` starts, or the table's size
// when there is none: every NUL with a byte after it, found with memchr, is a
// candidate (the tables run to a megabyte, a byte loop shows at start-up).
size_t StringSetEnd(std::span<const uint8_t> table, size_t from) {
    size_t cursor = from;
    while (cursor + 1 < table.size()) {
        const auto* nul = static_cast<const uint8_t*>(std::memchr(table.data() + cursor, 0, table.size() - 1 - cursor));
        if (!nul) return table.size();
        cursor = static_cast<size_t>(nul - table.data());
        if (table[cursor + 1] == 0) return cursor;
        ++cursor;
    }
    return table.size();
}

// Every structure must be whole: a formatted area of at least 4 bytes and a
// string set ended by a double NUL inside the table.
bool CheckStructures(std::span<const uint8_t> table, std::string& error) {
    size_t pos = 0;
    while (pos < table.size()) {
        if (table.size() - pos < 4) {
            error = "structure at table offset " + Hex(pos) + " is cut short";
            return false;
        }
        const size_t formatted = table[pos + 1];
        if (formatted < 4 || formatted > table.size() - pos) {
            error = "structure at table offset " + Hex(pos) + " has a bad length byte";
            return false;
        }
        const size_t cursor = StringSetEnd(table, pos + formatted);
        if (cursor + 1 >= table.size()) {
            error = "strings of the structure at table offset " + Hex(pos) + " have no end";
            return false;
        }
        const bool endOfTable = table[pos] == 127;
        pos = cursor + 2;
        if (endOfTable) break;
    }
    return true;
}

}  // namespace

std::vector<StructureSpan> WalkStructures(std::span<const uint8_t> table) {
    std::vector<StructureSpan> spans;
    size_t pos = 0;
    while (table.size() - pos >= 4) {
        const size_t formatted = table[pos + 1];
        if (formatted < 4 || formatted > table.size() - pos) break;
        const size_t cursor = StringSetEnd(table, pos + formatted);
        if (cursor + 1 >= table.size()) break;
        spans.push_back({pos, cursor + 2 - pos});
        pos = cursor + 2;
    }
    return spans;
}

bool SmbiosStore::Parse(std::vector<uint8_t> bytes, std::string& error) {
    if (bytes.size() < kTableOffset) {
        error = "too short for an SMBIOS entry point (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    const std::span<const uint8_t> b(bytes);
    size_t tableLength = 0;
    if (std::memcmp(b.data(), "_SM3_", 5) == 0) {
        is3x_ = true;
        if (b[6] != 0x18 || Checksum(b.first(0x18)) != 0) {
            error = "the _SM3_ entry point has a bad length or checksum";
            return false;
        }
        if (le::Qword(b, 0x10) != kTableOffset) {
            error = "the entry point's table address is not 20h (not a dmidecode --dump-bin file)";
            return false;
        }
        tableLength = le::Dword(b, 0x0C);
    } else if (std::memcmp(b.data(), "_SM_", 4) == 0) {
        is3x_ = false;
        if (b[5] < 0x1E || b[5] > 0x1F || Checksum(b.first(b[5])) != 0 ||
            std::memcmp(b.data() + 0x10, "_DMI_", 5) != 0 || Checksum(b.subspan(0x10, 0x0F)) != 0) {
            error = "the _SM_ entry point has a bad length, checksum or _DMI_ part";
            return false;
        }
        if (le::Dword(b, 0x18) != kTableOffset) {
            error = "the entry point's table address is not 20h (not a dmidecode --dump-bin file)";
            return false;
        }
        tableLength = le::Word(b, 0x16);
    } else {
        error = "no _SM_ or _SM3_ entry point at offset 0";
        return false;
    }
    if (tableLength > bytes.size() - kTableOffset) {
        error = "the entry point names a table of " + std::to_string(tableLength) + " bytes, the file holds " +
                std::to_string(bytes.size() - kTableOffset);
        return false;
    }
    if (tableLength > MaxTableLength()) {
        error = "a table of " + std::to_string(tableLength) + " bytes is longer than the entry point allows";
        return false;
    }
    bytes.resize(kTableOffset + tableLength);
    if (!CheckStructures(std::span<const uint8_t>(bytes).subspan(kTableOffset), error)) return false;
    bytes_ = std::move(bytes);
    return true;
}

bool SmbiosStore::WithTable(std::span<const uint8_t> table, SmbiosStore& out, std::string& error) const {
    if (table.size() > MaxTableLength()) {
        error = "a table of " + std::to_string(table.size()) + " bytes is longer than the entry point allows";
        return false;
    }
    if (!CheckStructures(table, error)) return false;

    std::vector<uint8_t> bytes(bytes_.begin(), bytes_.begin() + kTableOffset);
    bytes.insert(bytes.end(), table.begin(), table.end());
    if (is3x_) {
        le::PutDword(bytes, 0x0C, static_cast<uint32_t>(table.size()));
        bytes[5] = 0;
        bytes[5] = static_cast<uint8_t>(-Checksum(std::span<const uint8_t>(bytes).first(0x18)));
    } else {
        size_t largest = 0, count = 0;
        for (const StructureSpan& s : WalkStructures(table)) {
            largest = std::max(largest, s.length);
            ++count;
        }
        le::PutWord(bytes, 0x08, static_cast<uint16_t>(largest));
        le::PutWord(bytes, 0x16, static_cast<uint16_t>(table.size()));
        le::PutWord(bytes, 0x1C, static_cast<uint16_t>(count));
        bytes[0x15] = 0;
        bytes[0x15] = static_cast<uint8_t>(-Checksum(std::span<const uint8_t>(bytes).subspan(0x10, 0x0F)));
        bytes[4] = 0;
        bytes[4] = static_cast<uint8_t>(-Checksum(std::span<const uint8_t>(bytes).first(bytes[5])));
    }
    out.bytes_ = std::move(bytes);
    out.is3x_ = is3x_;
    return true;
}

}  // namespace emu
