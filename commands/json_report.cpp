// The run's JSON document and its writer.
#include "commands/json_report.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/config_file.h"
#include "framework/output.h"

namespace {

using Json = nlohmann::ordered_json;

struct JsonOutput {
    bool enabled = false;
    std::optional<std::string> file;
    Json document;
    bool written = false;
};

Json NewDocument() {
    Json d;
    d["format"] = "quillon";
    d["version"] = kJsonSchemaVersion;
    d["producer"] = "quillon 2.12";
    return d;
}

JsonOutput& State() {
    static JsonOutput state{false, std::nullopt, NewDocument(), false};
    return state;
}

// "[System]" -> "System", "Manufacturer = " -> "Manufacturer", padded titles trimmed.
std::string Trimmed(std::string_view text, std::string_view cut) {
    while (!text.empty() && cut.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
    while (!text.empty() && cut.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return std::string(text);
}

bool IsHandleRow(const ParaMap& row) { return std::string_view(row.Key) == "Handle = "; }

}  // namespace

bool JsonOutputEnabled() { return State().enabled; }

void EnableJsonOutput() {
    State().enabled = true;
    WriteOut = VLKPrintfToStderr;
}

Json& JsonDocument() { return State().document; }

void SetJsonOutputFile(const char* path) { State().file = path; }

bool AddJsonFieldRecords(const ParaMap& row, const char* section) {
    std::vector<std::string> values;
    const uint8_t* structure = ConfigFileValues(row, row.Type, values);
    if (structure == nullptr) return false;
    Json& fields = JsonDocument()["fields"];
    if (!fields.is_array()) fields = Json::array();
    const bool numbered = row.Type == kTypeOemStrings || row.Type == kTypeConfigOptions;
    for (size_t i = 0; i < values.size(); ++i) {
        Json f;
        // The handle rows select a structure; no option reads them alone.
        if (IsHandleRow(row))
            f["option"] = nullptr;
        else
            f["option"] = std::string("/") + row.Option;
        f["title"] = Trimmed(row.Title, " ");
        f["type"] = row.Type;
        f["handle"] = StructureHandle(structure);
        f["section"] = Trimmed(section != nullptr ? section : row.Section, "[]");
        f["key"] = Trimmed(row.Key, " =");
        if (numbered) f["index"] = i + 1;
        f["value"] = values[i];
        fields.push_back(std::move(f));
    }
    return true;
}

ENUM_ERR_ID WriteJsonDocument() {
    if (State().written) return ERR_SUCCESS;
    State().written = true;
    // Text that is not UTF-8 (firmware strings may be any bytes) has its
    // invalid bytes replaced, so the document always parses.
    const std::string text =
        JsonDocument().dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    if (!State().file) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return ERR_SUCCESS;
    }
    // The one writer of output files: whole or not at all, never through a link.
    return WriteBufferToFile(State().file->c_str(), text.data(), static_cast<uint32_t>(text.size()));
}

void ResetJsonOutput() {
    if (State().enabled) WriteOut = VLKPrintf;
    State() = {false, std::nullopt, NewDocument(), false};
}
