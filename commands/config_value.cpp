// A configuration value against the field it is replayed into: what the
// replay sends, and whether the table already holds it.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include "commands/config_file.h"
#include "framework/strings.h"

namespace {

constexpr size_t kUuidDigits = 32;

bool IsStringsStructure(int32_t type) { return type == kTypeOemStrings || type == kTypeConfigOptions; }

// Whether a field of the size at offset N lies inside the formatted area.
bool FieldInside(const uint8_t* structure, const ConfigField& field) {
    const int32_t width = field.Size == PARA_SIZE_STRING ? 1 : field.Size;
    return field.N >= 0 && field.N + width <= structure[1];
}

// The string the field names now: string N of a type 11 or 12 structure,
// else the one the field's byte names; empty when there is none.
std::string_view CurrentString(uint8_t* structure, const ConfigField& field) {
    if (IsStringsStructure(field.Type)) {
        return field.N > 0 && field.N <= 0xFFFF ? StructureString(structure, static_cast<uint16_t>(field.N)) : "";
    }
    return FieldInside(structure, field) ? StructureString(structure, structure[field.N]) : "";
}

bool AllHexDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// The digits without leading zeros; "0" for zero.
std::string SignificantDigits(std::string_view digits) {
    const size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string("0") : std::string(digits.substr(first));
}

}  // namespace

ConfigWrite FitConfigValue(uint8_t* structure, const ConfigField& field, std::string_view value) {
    ConfigWrite write;
    switch (field.Size) {
        case PARA_SIZE_STRING:
            write.Change = true;
            write.Data = value.empty() ? std::string(1, ' ') : std::string(value);
            if (iStrType == 1 && structure != nullptr) {
                write.Data = FitToWidth(write.Data, CurrentString(structure, field).size());
            }
            break;
        case PARA_SIZE_UUID: {
            if (value.empty()) break;
            write.Change = true;
            write.Data.assign(16, '\0');
            for (size_t i = 0; 2 * i < value.size(); ++i) {
                write.Data[i] = static_cast<char>(HexValue(value.substr(2 * i, 2)));
            }
            break;
        }
        default:
            if (value.empty()) break;
            write.Change = true;
            write.Data = SignificantDigits(value);
            break;
    }
    return write;
}

std::string ConfigValueProblem(std::string_view key, int32_t size, std::string_view value) {
    if (size == PARA_SIZE_STRING || value.empty()) return {};
    std::string problem;
    if (size == PARA_SIZE_UUID) {
        if (value.size() != kUuidDigits || !AllHexDigits(value)) {
            AppendFormat(problem, "%.*s takes 32 hexadecimal digits", static_cast<int>(key.size()), key.data());
        }
        return problem;
    }
    const size_t digits = static_cast<size_t>(size) * 2;
    if (!AllHexDigits(value) || SignificantDigits(value).size() > digits) {
        AppendFormat(problem, "%.*s takes a hexadecimal number of at most %zu digits", static_cast<int>(key.size()),
                     key.data(), digits);
    }
    return problem;
}

std::string ConfigHandleProblem(std::string_view value) {
    if (value.empty() || (AllHexDigits(value) && SignificantDigits(value).size() <= 4)) return {};
    return "Handle takes a hexadecimal handle of at most 4 digits";
}

bool ConfigValueUnchanged(uint8_t* structure, const ConfigField& field, std::string_view value) {
    if (structure == nullptr) return false;
    const ConfigWrite write = FitConfigValue(structure, field, value);
    if (!write.Change) return true;
    if (field.Size == PARA_SIZE_STRING) {
        const std::optional<std::string> current = CurrentFieldText(structure, field.Type, field.N, field.Size);
        if (!current) return false;
        if (value.empty() && current->empty()) return true;
        // Fitted to nothing: a fixed-length field that names no string cannot take the value.
        if (write.Data.empty()) return false;
    }
    return FieldAlreadyHolds(structure, field.Type, field.N, field.Size, write.Data.c_str());
}
