// The dump as JSON: every structure with its SMBIOS name, handle, place,
// strings as stored and its decoded fields keyed by stable names (the layout
// is in docs/quillon-output.schema.json, the keys in the man page). The
// pieces render one structure at a time, so that a writer can stream them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dump/dump_fields.h"

namespace dump {

// The SMBIOS version an entry point states (major << 8 | minor), 0 if none.
uint16_t EntryPointVersion(std::span<const uint8_t> entryPoint);

// The "entry_point" member.
nlohmann::ordered_json EntryPointJson(std::span<const uint8_t> entryPoint);

// One item of "structures": the structure that starts at table offset `at`.
nlohmann::ordered_json StructureJson(std::span<const uint8_t> table, size_t at, uint16_t version);

// One item of "problems".
nlohmann::ordered_json ProblemJson(const Problem& problem);

// Members "entry_point" (whole table with an entry point), "structures",
// with a type list "absent_types", and "problems". Arguments as for
// RenderDump.
nlohmann::ordered_json RenderDumpJson(std::span<const uint8_t> entryPoint, std::span<const uint8_t> table,
                                      std::span<const uint8_t> types);

// The same members one piece at a time, for a document written while it is
// produced: the entry point first (whole table with an entry point), then
// each structure in order, then the absent types (with a type list), then
// the problems.
struct DumpJsonParts {
    std::function<void(nlohmann::ordered_json&&)> EntryPoint;
    std::function<void(nlohmann::ordered_json&&)> Structure;
    // When set, each structure is written as its text instead, into the
    // sink this gives (none: it is left out), as it stands StructureIndent
    // blanks deep in the document (long reports). Nothing else writes to
    // that sink until the structure is written.
    std::function<TextSink*()> StructureSink;
    unsigned StructureIndent = 0;
    std::function<void(nlohmann::ordered_json&&)> AbsentTypes;
    std::function<void(nlohmann::ordered_json&&)> Problems;
};
// The text of StructureJson(table, at, version) as it stands `indent` blanks
// deep in a document, appended to out.
void AppendStructureJson(std::string& out, std::span<const uint8_t> table, size_t at, uint16_t version,
                         unsigned indent);
// The fixed text of structures as they stand `indent` blanks deep in a
// document, made once for the document.
struct StructureLayout {
    explicit StructureLayout(unsigned indent);
    unsigned Indent;
    // Each member's opening, from the comma (or the brace, for the first)
    // to its name and ": ", in the members' order.
    std::string Type, Name, Handle, HandleText, Length, Offset, Raw, Strings, Fields, Devices;
    std::string FirstString, NextString, StringsEnd;  // the openings and closing of "strings"' elements
    std::string End;
    FieldsLayout FieldsText;
};
void WriteStructureJson(JsonWriter& w, const StructureLayout& layout, std::span<const uint8_t> table, size_t at,
                        uint16_t version);
void RenderDumpJsonParts(std::span<const uint8_t> entryPoint, std::span<const uint8_t> table,
                         std::span<const uint8_t> types, const DumpJsonParts& parts);

}  // namespace dump
