#include <algorithm>
#include <cstring>

#include "base/double_nul.h"
#include "base/le_bytes.h"
#include "emulator/firmware.h"

namespace emu {
namespace {

// The sum wraps modulo 256 (F0h + 20h gives 10h). A region that includes its own checksum byte is
// valid when the result is 0.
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
// when there is none.
size_t StringSetEnd(std::span<const uint8_t> table, size_t from) {
    if (from >= table.size()) return table.size();
    const uint8_t* pair = FindDoubleNul(table.data() + from, table.data() + table.size());
    return pair ? static_cast<size_t>(pair - table.data()) : table.size();
}

// Every structure up to the end-of-table one must be whole: a formatted area
// of at least 4 bytes and a string set ended by a double NUL inside the
// table. The whole structures a walk visits (up to the first that is not
// whole, past the end-of-table one too) are counted in `survey` in the same
// pass, as WalkStructures would find them.
bool SurveyStructures(std::span<const uint8_t> table, StoreSurvey& survey, std::string& error) {
    survey = {};
    bool pastEnd = false;
    size_t pos = 0;
    while (pos < table.size()) {
        if (table.size() - pos < 4) {
            if (pastEnd) break;
            error = "structure at table offset " + Hex(pos) + " is cut short";
            return false;
        }
        const size_t formatted = table[pos + 1];
        if (formatted < 4 || formatted > table.size() - pos) {
            if (pastEnd) break;
            error = "structure at table offset " + Hex(pos) + " has a bad length byte";
            return false;
        }
        const size_t cursor = StringSetEnd(table, pos + formatted);
        if (cursor + 1 >= table.size()) {
            if (pastEnd) break;
            error = "strings of the structure at table offset " + Hex(pos) + " have no end";
            return false;
        }
        ++survey.count;
        survey.largest = std::max(survey.largest, cursor + 2 - pos);
        pastEnd = pastEnd || table[pos] == 127;
        pos = cursor + 2;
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

bool SmbiosStore::Parse(BulkBytes bytes, std::string& error) {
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
    if (!SurveyStructures(std::span<const uint8_t>(bytes).subspan(kTableOffset), survey_, error)) return false;
    bytes_ = std::move(bytes);
    return true;
}

bool SmbiosStore::WithTable(std::span<const uint8_t> table, SmbiosStore& out, std::string& error) const {
    if (table.size() > MaxTableLength()) {
        error = "a table of " + std::to_string(table.size()) + " bytes is longer than the entry point allows";
        return false;
    }
    StoreSurvey survey;
    if (!SurveyStructures(table, survey, error)) return false;

    BulkBytes bytes;
    bytes.reserve(kTableOffset + table.size());
    bytes.assign(bytes_.begin(), bytes_.begin() + kTableOffset);
    bytes.insert(bytes.end(), table.begin(), table.end());
    if (is3x_) {
        le::PutDword(bytes, 0x0C, static_cast<uint32_t>(table.size()));
        bytes[5] = 0;
        bytes[5] = static_cast<uint8_t>(-Checksum(std::span<const uint8_t>(bytes).first(0x18)));
    } else {
        le::PutWord(bytes, 0x08, static_cast<uint16_t>(survey.largest));
        le::PutWord(bytes, 0x16, static_cast<uint16_t>(table.size()));
        le::PutWord(bytes, 0x1C, static_cast<uint16_t>(survey.count));
        bytes[0x15] = 0;
        bytes[0x15] = static_cast<uint8_t>(-Checksum(std::span<const uint8_t>(bytes).subspan(0x10, 0x0F)));
        bytes[4] = 0;
        bytes[4] = static_cast<uint8_t>(-Checksum(std::span<const uint8_t>(bytes).first(bytes[5])));
    }
    out.bytes_ = std::move(bytes);
    out.is3x_ = is3x_;
    out.survey_ = survey;
    return true;
}

}  // namespace emu
