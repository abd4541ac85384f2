// The decoded fields of one structure: a table with one row per field (type,
// offset, width, key, kind and its decoding), read from the structure's own
// length. The keys and kinds are documented once in the man page; they are
// never derived from the text report's names.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dump/json_writer.h"

namespace dump {

// Damage found while walking the table: where (table offset) and what.
struct Problem {
    size_t Offset = 0;
    std::string What;
};

// One structure of a table.
struct StructureView {
    std::span<const uint8_t> Bytes;  // from the structure's first byte to the table end
    size_t TableOffset = 0;          // where it starts in the table
    uint16_t Version = 0;            // SMBIOS version as major << 8 | minor; 0 when unknown
};

// The SMBIOS name of a structure type ("BIOS Information", ...; "OEM-specific"
// for 128-255 and "Unknown" for other unassigned types).
const char* SmbiosTypeName(int type);

// The strings of a structure as stored, in order; cutShort is set when the
// table ends before the string set does.
std::vector<std::string_view> StructureStrings(std::span<const uint8_t> structure, bool* cutShort = nullptr);

// Text as a JSON value: a string when the bytes are UTF-8, otherwise an
// object {"hex": "..."} holding the bytes.
nlohmann::ordered_json TextValue(std::string_view bytes);

// The structure's fields as an object keyed by field key, each
// {"offset", "raw", "kind", "value"}; for type 10 the devices go to *devices.
// A string number with no string is added to *problems (when given).
nlohmann::ordered_json DecodeFields(const StructureView& s, nlohmann::ordered_json* devices,
                                    std::vector<Problem>* problems);

// The fixed text of "fields" objects as they stand `indent` blanks deep in
// a document (each member's name and the names of its parts), made once for
// the document.
class FieldsLayout {
public:
    explicit FieldsLayout(unsigned indent);
    ~FieldsLayout();
    FieldsLayout(const FieldsLayout&) = delete;
    FieldsLayout& operator=(const FieldsLayout&) = delete;
    struct Texts;
    const Texts& Get() const { return *texts_; }

private:
    std::unique_ptr<Texts> texts_;
};

// The text of DecodeFields(s, devices, nullptr) as it stands in the
// document, given the structure's strings (StructureStrings).
void WriteFieldsJson(JsonWriter& w, const FieldsLayout& layout, const StructureView& s,
                     std::vector<std::string_view> strings, nlohmann::ordered_json* devices);

// Every field row as (type, offset, key, kind), for the documentation test.
struct FieldKey {
    int Type;
    int Offset;
    const char* Key;
    const char* Kind;
};
std::vector<FieldKey> FieldKeys();

// Why a write of the string field at `offset` of `structure` (in the table
// copy) must not be sent: another string field of the structure names the
// same string. Empty when none does.
std::string SharedStringProblem(const uint8_t* structure, int32_t offset);

}  // namespace dump

namespace dump {

// The damage of a table, in table order: bytes after the end-of-table
// structure, bytes that are no structure, a structure cut short by the table
// end, a handle carried twice, a string number with no string.
// haveEntryPoint as for IndexStructures. lengthIsMaximum (a 3.x entry point,
// which gives the table's maximum size): the table ends with its end-of-table
// structure, and the bytes after it are none of its business.
std::vector<Problem> FindProblems(std::span<const uint8_t> table, bool haveEntryPoint, bool lengthIsMaximum = false);

// Whether the entry point is the 3.x one, whose table length is a maximum.
bool TableLengthIsMaximum(std::span<const uint8_t> entryPoint);

// The structures the JSON report lists, in table order: IndexStructures's,
// up to the end-of-table structure when the entry point is the 3.x one.
std::vector<size_t> ReportedStructures(std::span<const uint8_t> entryPoint, std::span<const uint8_t> table);

}  // namespace dump
