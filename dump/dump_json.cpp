// The JSON form of the dump: each structure rendered by the text engine with
// its fields recorded, then taken apart into name, bytes, value and decoder
// lines, so both forms always say the same.
#include "dump/dump_json.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "dump/dump_engine.h"
#include "dump/dump_format.h"
#include "smbios/smbios.h"

namespace dump {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kDecoderPrefix = "            -- ";

std::string HexText(std::span<const uint8_t> bytes) {
    std::string out;
    for (uint8_t b : bytes) AppendHex2(out, b);
    return out;
}

// The lines of a text range, without line ends and empty lines.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty()) lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

Json FieldJson(const DumpReport& r, const FieldSpan& f) {
    const std::string_view buffer = r.pBuffer;
    std::string_view value = buffer.substr(f.ValueBegin, f.ValueEnd - f.ValueBegin);
    while (value.ends_with('\n') || value.ends_with('\r')) value.remove_suffix(1);
    Json field;
    field["name"] = f.Name;
    field["offset"] = f.Offset;
    field["style"] = f.Style;
    const size_t begin = std::min(f.Offset, r.pTemp.size());
    const size_t end = std::min(std::max(f.End, begin), r.pTemp.size());
    field["raw"] = HexText(r.pTemp.subspan(begin, end - begin));
    if (std::string_view(f.Style) == "STRING") {
        // String number 0 names no string; otherwise the text without its quotes.
        if (value == "NULL") {
            field["value"] = nullptr;
        } else {
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            field["value"] = value;
        }
    } else {
        field["value"] = value;
    }
    Json decoded = Json::array();
    for (std::string_view line : Lines(buffer.substr(f.ValueEnd, f.DecodedEnd - f.ValueEnd))) {
        if (line.starts_with(kDecoderPrefix)) line.remove_prefix(kDecoderPrefix.size());
        decoded.push_back(line);
    }
    field["decoded"] = std::move(decoded);
    return field;
}

Json StructureJson(std::span<const uint8_t> structure) {
    DumpReport r;
    std::vector<FieldSpan> fields;
    r.Fields = &fields;
    r.pTemp = structure;
    const int type = structure[0];
    ParseData(r, type);

    Json s;
    s["type"] = type;
    s["handle"] = r.Word(2);
    s["length"] = r.Byte(1);
    const char* title = TitleForType(type);
    s["title"] = title ? title : "Unknown Type";
    Json list = Json::array();
    for (const FieldSpan& f : fields) list.push_back(FieldJson(r, f));
    s["fields"] = std::move(list);
    Json strings = Json::array();
    std::string_view text;
    for (unsigned n = 1; n <= 255 && StructureString(r, n, text); ++n) strings.push_back(text);
    s["strings"] = std::move(strings);
    return s;
}

Json EntryPointJson(std::span<const uint8_t> entryPoint) {
    DumpReport r;
    std::vector<FieldSpan> fields;
    r.Fields = &fields;
    r.pTemp = entryPoint;
    EntryPointSection(r);
    Json ep;
    const bool v3 =
        entryPoint.size() >= 5 && std::string_view(reinterpret_cast<const char*>(entryPoint.data()), 5) == "_SM3_";
    ep["anchor"] =
        std::string(reinterpret_cast<const char*>(entryPoint.data()), std::min<size_t>(entryPoint.size(), v3 ? 5 : 4));
    Json list = Json::array();
    for (const FieldSpan& f : fields) {
        Json field = FieldJson(r, f);
        field.erase("decoded");
        list.push_back(std::move(field));
    }
    ep["fields"] = std::move(list);
    const std::string origin = DmiOriginText(DmiEntryPointOrigin());
    if (!origin.empty()) ep["source"] = origin;
    return ep;
}

}  // namespace

void RenderDumpJsonParts(std::span<const uint8_t> entryPoint, std::span<const uint8_t> table,
                         std::span<const uint8_t> types, const DumpJsonParts& parts) {
    const std::vector<size_t> index = IndexStructures(table, !entryPoint.empty());
    if (!types.empty()) {
        Json absent = Json::array();
        for (uint8_t type : types) {
            bool found = false;
            for (size_t at : index) {
                if (table[at] != type) continue;
                found = true;
                parts.Structure(StructureJson(table.subspan(at)));
            }
            if (!found) absent.push_back(type);
        }
        parts.AbsentTypes(std::move(absent));
        return;
    }
    if (!entryPoint.empty()) parts.EntryPoint(EntryPointJson(entryPoint));
    for (size_t at : index) parts.Structure(StructureJson(table.subspan(at)));
}

Json RenderDumpJson(std::span<const uint8_t> entryPoint, std::span<const uint8_t> table,
                    std::span<const uint8_t> types) {
    Json out;
    Json structures = Json::array();
    Json absent;
    DumpJsonParts parts;
    parts.EntryPoint = [&](Json&& ep) { out["entry_point"] = std::move(ep); };
    parts.Structure = [&](Json&& s) { structures.push_back(std::move(s)); };
    parts.AbsentTypes = [&](Json&& a) { absent = std::move(a); };
    RenderDumpJsonParts(entryPoint, table, types, parts);
    out["structures"] = std::move(structures);
    if (!types.empty()) out["absent_types"] = std::move(absent);
    return out;
}

}  // namespace dump
