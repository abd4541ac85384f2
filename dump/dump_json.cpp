// The JSON form of the dump, built from the field table: each structure is
// rendered alone, and the document is a loop over them.
#include "dump/dump_json.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "dump/dump_engine.h"
#include "dump/dump_format.h"
#include "smbios/smbios.h"

namespace dump {

namespace {

using Json = nlohmann::ordered_json;

std::string HexText(std::span<const uint8_t> bytes) {
    std::string out;
    for (uint8_t b : bytes) AppendHex2(out, b);
    return out;
}

std::string HandleText(uint16_t handle) {
    char text[8];
    std::snprintf(text, sizeof text, "%04Xh", handle);
    return text;
}

// The same quoted, as the document writes it.
std::string_view QuotedHandleText(uint16_t handle, std::array<char, 8>& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    text = {'"', kDigits[handle >> 12], kDigits[handle >> 8 & 15], kDigits[handle >> 4 & 15], kDigits[handle & 15], 'h',
            '"'};
    return {text.data(), 7};
}

bool IsV3(std::span<const uint8_t> ep) { return TableLengthIsMaximum(ep); }

// One entry-point field: bytes [offset, offset + width) with a value.
void EntryField(Json& fields, std::span<const uint8_t> ep, const char* key, size_t offset, size_t width,
                const char* kind, Json value) {
    if (offset + width > ep.size()) return;
    Json f;
    f["offset"] = offset;
    f["raw"] = HexText(ep.subspan(offset, width));
    f["kind"] = kind;
    f["value"] = std::move(value);
    fields[key] = std::move(f);
}

}  // namespace

uint16_t EntryPointVersion(std::span<const uint8_t> ep) {
    if (IsV3(ep) && ep.size() >= 9) return uint16_t(ep[7] << 8 | ep[8]);
    if (ep.size() >= 8 && std::memcmp(ep.data(), "_SM_", 4) == 0) return uint16_t(ep[6] << 8 | ep[7]);
    return 0;
}

Json EntryPointJson(std::span<const uint8_t> ep) {
    Json out;
    const bool v3 = IsV3(ep);
    out["anchor"] = TextValue({reinterpret_cast<const char*>(ep.data()), std::min<size_t>(ep.size(), v3 ? 5 : 4)});
    out["raw"] = HexText(ep);
    Json fields = Json::object();
    const auto byte = [&](size_t at) { return at < ep.size() ? ep[at] : 0; };
    if (v3) {
        EntryField(fields, ep, "checksum", 5, 1, "integer", byte(5));
        EntryField(fields, ep, "length", 6, 1, "integer", byte(6));
        EntryField(fields, ep, "version", 7, 3, "string",
                   std::to_string(byte(7)) + "." + std::to_string(byte(8)) + "." + std::to_string(byte(9)));
        EntryField(fields, ep, "entry_point_revision", 10, 1, "integer", byte(10));
        EntryField(fields, ep, "table_maximum_size", 12, 4, "quantity",
                   Json{{"value", le::Dword(ep, 12)}, {"unit", "bytes"}});
        EntryField(fields, ep, "table_address", 16, 8, "integer",
                   uint64_t(le::Dword(ep, 20)) << 32 | le::Dword(ep, 16));
    } else {
        EntryField(fields, ep, "checksum", 4, 1, "integer", byte(4));
        EntryField(fields, ep, "length", 5, 1, "integer", byte(5));
        EntryField(fields, ep, "version", 6, 2, "string", std::to_string(byte(6)) + "." + std::to_string(byte(7)));
        EntryField(fields, ep, "maximum_structure_size", 8, 2, "quantity",
                   Json{{"value", le::Word(ep, 8)}, {"unit", "bytes"}});
        EntryField(fields, ep, "entry_point_revision", 10, 1, "integer", byte(10));
        EntryField(fields, ep, "formatted_area", 11, 5, "bytes",
                   HexText(ep.subspan(std::min<size_t>(11, ep.size()), ep.size() >= 16 ? 5 : 0)));
        if (ep.size() >= 21)
            EntryField(fields, ep, "intermediate_anchor", 16, 5, "string",
                       TextValue({reinterpret_cast<const char*>(ep.data()) + 16, 5}));
        EntryField(fields, ep, "intermediate_checksum", 21, 1, "integer", byte(21));
        EntryField(fields, ep, "table_length", 22, 2, "quantity", Json{{"value", le::Word(ep, 22)}, {"unit", "bytes"}});
        EntryField(fields, ep, "table_address", 24, 4, "integer", le::Dword(ep, 24));
        EntryField(fields, ep, "structure_count", 28, 2, "integer", le::Word(ep, 28));
        EntryField(fields, ep, "bcd_revision", 30, 1, "string",
                   std::to_string(byte(30) >> 4) + "." + std::to_string(byte(30) & 15));
    }
    out["fields"] = std::move(fields);
    const std::string origin = DmiOriginText(DmiEntryPointOrigin());
    if (!origin.empty()) out["source"] = origin;
    return out;
}

Json StructureJson(std::span<const uint8_t> table, size_t at, uint16_t version) {
    const std::span<const uint8_t> s = table.subspan(at);
    const uint8_t type = s[0];
    const uint16_t handle = le::Word(s, 2);
    Json out;
    out["type"] = type;
    out["name"] = SmbiosTypeName(type);
    out["handle"] = handle;
    out["handle_text"] = HandleText(handle);
    out["length"] = s[1];
    out["offset"] = at;
    out["raw"] = HexText(s.first(std::min<size_t>(s[1], s.size())));
    Json strings = Json::array();
    for (std::string_view text : StructureStrings(s)) strings.push_back(TextValue(text));
    out["strings"] = std::move(strings);
    Json devices;
    out["fields"] = DecodeFields({s, at, version}, type == 10 ? &devices : nullptr, nullptr);
    if (type == 10) out["devices"] = std::move(devices);
    return out;
}

namespace {

// `bracket` (when not 0), then Line(indent, first, text).
std::string Opening(unsigned indent, bool first, std::string_view text, char bracket = 0) {
    std::string made;
    StringSink sink(made);
    JsonWriter w(sink);
    if (bracket != 0) w.Char(bracket);
    w.Line(indent, first, text);
    return made;
}

}  // namespace

StructureLayout::StructureLayout(unsigned indent)
    : Indent(indent),
      Type(Opening(indent + 2, true, "\"type\": ", '{')),
      Name(Opening(indent + 2, false, "\"name\": ")),
      Handle(Opening(indent + 2, false, "\"handle\": ")),
      HandleText(Opening(indent + 2, false, "\"handle_text\": ")),
      Length(Opening(indent + 2, false, "\"length\": ")),
      Offset(Opening(indent + 2, false, "\"offset\": ")),
      Raw(Opening(indent + 2, false, "\"raw\": ")),
      Strings(Opening(indent + 2, false, "\"strings\": ")),
      Fields(Opening(indent + 2, false, "\"fields\": ")),
      Devices(Opening(indent + 2, false, "\"devices\": ")),
      FirstString(Opening(indent + 4, true, "", '[')),
      NextString(Opening(indent + 4, false, "")),
      StringsEnd(Opening(indent + 2, true, "]")),
      End(Opening(indent, true, "}")),
      FieldsText(indent + 2) {}

void WriteStructureJson(JsonWriter& w, const StructureLayout& layout, std::span<const uint8_t> table, size_t at,
                        uint16_t version) {
    const std::span<const uint8_t> s = table.subspan(at);
    const uint8_t type = s[0];
    const uint16_t handle = le::Word(s, 2);
    w.Raw(layout.Type);
    w.Number(type);
    w.Raw(layout.Name);
    w.String(SmbiosTypeName(type));
    w.Raw(layout.Handle);
    w.Number(handle);
    w.Raw(layout.HandleText);
    std::array<char, 8> handleText;
    w.Raw(QuotedHandleText(handle, handleText));
    w.Raw(layout.Length);
    w.Number(s[1]);
    w.Raw(layout.Offset);
    w.Number(at);
    w.Raw(layout.Raw);
    w.Hex(s.first(std::min<size_t>(s[1], s.size())));
    w.Raw(layout.Strings);
    std::vector<std::string_view> strings = StructureStrings(s);
    if (strings.empty()) {
        w.Raw("[]");
    } else {
        for (size_t i = 0; i < strings.size(); ++i) {
            w.Raw(i == 0 ? layout.FirstString : layout.NextString);
            w.Text(strings[i], layout.Indent + 4);
        }
        w.Raw(layout.StringsEnd);
    }
    w.Raw(layout.Fields);
    Json devices;
    WriteFieldsJson(w, layout.FieldsText, {s, at, version}, std::move(strings), type == 10 ? &devices : nullptr);
    if (type == 10) {
        w.Raw(layout.Devices);
        w.Value(devices, layout.Indent + 2);
    }
    w.Raw(layout.End);
}

void AppendStructureJson(std::string& out, std::span<const uint8_t> table, size_t at, uint16_t version,
                         unsigned indent) {
    const StructureLayout layout(indent);
    StringSink sink(out);
    JsonWriter w(sink);
    WriteStructureJson(w, layout, table, at, version);
}

Json ProblemJson(const Problem& p) {
    Json out;
    out["offset"] = p.Offset;
    out["what"] = p.What;
    return out;
}

namespace {

// Each structure as its value, or as its text when the parts take text.
void EmitStructure(const DumpJsonParts& parts, const std::optional<StructureLayout>& layout,
                   std::span<const uint8_t> table, size_t at, uint16_t version) {
    if (!layout) {
        parts.Structure(StructureJson(table, at, version));
        return;
    }
    if (TextSink* sink = parts.StructureSink()) {
        JsonWriter w(*sink);
        WriteStructureJson(w, *layout, table, at, version);
    }
}

}  // namespace

void RenderDumpJsonParts(std::span<const uint8_t> entryPoint, std::span<const uint8_t> table,
                         std::span<const uint8_t> types, const DumpJsonParts& parts) {
    const bool haveEntryPoint = !entryPoint.empty();
    // Behind a 3.x table's end-of-table structure lies no structure of it.
    const std::vector<size_t> index = ReportedStructures(entryPoint, table);
    const uint16_t version = EntryPointVersion(entryPoint);
    std::optional<StructureLayout> layout;
    if (parts.StructureSink) layout.emplace(parts.StructureIndent);
    if (!types.empty()) {
        Json absent = Json::array();
        for (uint8_t type : types) {
            bool found = false;
            for (size_t at : index) {
                if (table[at] != type) continue;
                found = true;
                EmitStructure(parts, layout, table, at, version);
            }
            if (!found) absent.push_back(type);
        }
        parts.AbsentTypes(std::move(absent));
    } else {
        if (haveEntryPoint) parts.EntryPoint(EntryPointJson(entryPoint));
        for (size_t at : index) EmitStructure(parts, layout, table, at, version);
    }
    Json problems = Json::array();
    for (const Problem& p : FindProblems(table, haveEntryPoint, TableLengthIsMaximum(entryPoint)))
        problems.push_back(ProblemJson(p));
    parts.Problems(std::move(problems));
}

Json RenderDumpJson(std::span<const uint8_t> entryPoint, std::span<const uint8_t> table,
                    std::span<const uint8_t> types) {
    // Room for every member first: a member added to a full object copies
    // the ones before it (the whole structure list among them).
    Json out = Json::object();
    out.get_ref<Json::object_t&>().reserve(4);
    Json structures = Json::array();
    Json absent, problems;
    DumpJsonParts parts;
    parts.EntryPoint = [&](Json&& ep) { out["entry_point"] = std::move(ep); };
    parts.Structure = [&](Json&& s) { structures.push_back(std::move(s)); };
    parts.AbsentTypes = [&](Json&& a) { absent = std::move(a); };
    parts.Problems = [&](Json&& p) { problems = std::move(p); };
    RenderDumpJsonParts(entryPoint, table, types, parts);
    out["structures"] = std::move(structures);
    if (!types.empty()) out["absent_types"] = std::move(absent);
    out["problems"] = std::move(problems);
    return out;
}

}  // namespace dump
