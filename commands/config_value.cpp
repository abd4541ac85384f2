// A configuration value against the field it is replayed into: what the
// replay sends, and whether the table already holds it.
#include <algorithm>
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
            value = value.substr(0, kUuidDigits);
            write.Data.assign(16, '\0');
            for (size_t i = 0; 2 * i < value.size(); ++i) {
                write.Data[i] = static_cast<char>(HexValue(value.substr(2 * i, 2)));
            }
            break;
        }
        default:
            if (value.empty()) break;
            write.Change = true;
            write.Data = std::string(value.substr(0, static_cast<size_t>(field.Size) * 2));
            break;
    }
    return write;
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
