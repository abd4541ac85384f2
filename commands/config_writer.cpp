// The walk over every editable row shared by /ALL and /DMS, and the
// configuration-file writer.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/le_bytes.h"
#include "commands/commands.h"
#include "commands/config_file.h"
#include "commands/editable_rows.h"
#include "framework/strings.h"

namespace {

// One "Key = value" line. A value that a replay could not read back (a line
// break in it, or a line longer than the reader takes) is still written
// here, and the first such value is described in *unsaved.
void AppendStringLine(std::string& out, const ParaMap& row, std::string_view value, std::string* unsaved) {
    const std::string_view key = row.Key;
    const char* why = nullptr;
    if (value.find_first_of("\r\n") != std::string_view::npos) {
        why = "the value holds a line break";
    } else if (key.size() + value.size() > kMaxConfigLineLength) {
        why = "the line would be longer than the 511 characters a replay reads";
    }
    if (why != nullptr && unsaved != nullptr && unsaved->empty()) {
        const std::string_view name = key.substr(0, key.find(" = "));
        AppendFormat(*unsaved, "%s %.*s: %s", row.Section, static_cast<int>(name.size()), name.data(), why);
    }
    out.append(key).append(value).append("\r\n");
}

}  // namespace

void WalkEditableRows(const std::function<void(const char* section)>& section,
                      const std::function<void(ParaMap& row)>& row) {
    ForEachEditableRow(section, row);
}

uint8_t* ConfigFileValues(const ParaMap& row, int32_t type, std::vector<std::string>& values) {
    values.clear();
    uint8_t* structure = ParseDMI(pArray, wLength, static_cast<uint8_t>(type));
    if (structure == nullptr) return nullptr;
    if (type == kTypeOemStrings || type == kTypeConfigOptions) {
        for (uint32_t n = 1; n <= 0xFFFF; ++n) {
            const char* s = GetStrPtr(static_cast<uint16_t>(n), structure);
            if (s == nullptr || *s == '\0') break;
            values.emplace_back(s);
        }
        return structure;
    }
    // Read after the lookup: it places the chassis SKU row behind the
    // contained elements of the structure found.
    const int32_t offset = row.Offset;
    const int32_t width = row.Size == PARA_SIZE_STRING ? 1 : row.Size;
    if (offset < 0 || offset + width > structure[1]) return structure;
    const uint8_t* field = structure + offset;
    const std::span<const uint8_t> formatted(structure, structure[1]);
    std::string value;
    switch (row.Size) {
        case PARA_SIZE_STRING: {
            const char* s = field[0] != 0 ? GetStrPtr(field[0], structure) : nullptr;
            value = s ? s : "";
            break;
        }
        // Digits appended, not formatted: /ALL reads every field of a long table.
        case PARA_SIZE_BYTE: AppendHexDigits(value, field[0], 2); break;
        case PARA_SIZE_WORD: {
            // Words in lower case, as the configuration files have them.
            static constexpr char kLower[] = "0123456789abcdef";
            const uint16_t word = le::Word(formatted, offset);
            for (int shift = 12; shift >= 0; shift -= 4) value.push_back(kLower[word >> shift & 15]);
            break;
        }
        case PARA_SIZE_DWORD: AppendHexDigits(value, le::Dword(formatted, offset), 8); break;
        case PARA_SIZE_UUID:
            for (int i = 0; i < 16; ++i) AppendHexDigits(value, field[i], 2);
            break;
        default: return structure;
    }
    values.push_back(std::move(value));
    return structure;
}

void DefaultFile(const ParaMap& row, int32_t type, std::string& out, std::string* unsaved) {
    std::vector<std::string> values;
    ConfigFileValues(row, type, values);
    for (const std::string& value : values) AppendStringLine(out, row, value, unsaved);
}

std::string BuildConfigFile(std::string& out) {
    isDMS = true;
    bool first = true;
    std::string unsaved;
    WalkEditableRows(
        [&](const char* section) {
            // One empty line between sections; none before the first.
            AppendFormat(out, first ? "%s\r\n" : "\r\n%s\r\n", section);
            first = false;
        },
        [&](ParaMap& row) { DefaultFile(row, row.Type, out, &unsaved); });
    return unsaved;
}

void WarnRepeatedHandles() {
    for (const std::string& line : RepeatedHandles(pArray, wLength)) {
        std::fprintf(stderr, "warning: %s: a write addressed to it could land in either, so it is refused\n",
                     line.c_str());
    }
    std::fflush(stderr);
}
