// The run's JSON document and its writer.
#include "commands/json_report.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/config_file.h"
#include "dump/dump_fields.h"
#include "dump/json_writer.h"
#include "framework/output.h"
#include "framework/report_stream.h"

namespace {

using Json = nlohmann::ordered_json;

// The text of the records of "fields" that one row gives in one section,
// before and after the handle, and what it was made from.
struct RecordHead {
    const ParaMap* Row;
    const char* Option;
    const char* Title;
    const char* Key;
    const char* Section;
    int32_t Type;
    std::string BeforeHandle;
    std::string AfterHandle;
};

// A document on its way out: the members written so far, and the array
// member still open.
struct JsonStream {
    ReportStream out;
    size_t membersWritten = 0;  // of the document, in its order
    bool anyMember = false;     // the text holds a member
    std::string openArray;      // its name; empty when none is open
    bool openArrayEmpty = true;
    std::vector<RecordHead> heads;  // of the streamed "fields"
    size_t nextHead = 0;
};

struct JsonOutput {
    bool enabled = false;
    std::optional<std::string> file;
    Json document;
    bool written = false;
    std::unique_ptr<JsonStream> stream;
};

Json NewDocument() {
    Json d;
    d["format"] = "quillon";
    d["version"] = kJsonSchemaVersion;
    d["producer"] = "quillon 2.12";
    return d;
}

JsonOutput& State() {
    static JsonOutput state{false, std::nullopt, NewDocument(), false, nullptr};
    return state;
}

// "[System]" -> "System", "Manufacturer = " -> "Manufacturer", padded titles trimmed.
std::string_view TrimmedView(std::string_view text, std::string_view cut) {
    const auto cutOff = [&](char ch) {
        for (char c : cut)
            if (c == ch) return true;
        return false;
    };
    while (!text.empty() && cutOff(text.front())) text.remove_prefix(1);
    while (!text.empty() && cutOff(text.back())) text.remove_suffix(1);
    return text;
}
std::string Trimmed(std::string_view text, std::string_view cut) { return std::string(TrimmedView(text, cut)); }

bool IsHandleRow(const ParaMap& row) { return std::string_view(row.Key) == "Handle = "; }

std::string Dumped(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

// value's text as it stands nested `indent` blanks deep in the whole
// document (a JSON text holds line breaks only between its tokens).
std::string Nested(const Json& value, size_t indent) {
    const std::string text = Dumped(value);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::string breakAndIndent(indent + 1, ' ');
    breakAndIndent[0] = '\n';
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; from = at + 1, at = text.find('\n', from))
        out.append(text, from, at - from).append(breakAndIndent);
    out.append(text, from, std::string::npos);
    return out;
}

void MemberStart(JsonStream& s, const std::string& name) {
    s.out.Write(s.anyMember ? ",\n  " : "\n  ");
    s.anyMember = true;
    s.out.Write(Json(name).dump(-1, ' ', false, Json::error_handler_t::replace));
    s.out.Write(": ");
}

void CloseArray(JsonStream& s) {
    if (s.openArray.empty()) return;
    s.out.Write(s.openArrayEmpty ? "]" : "\n  ]");
    s.openArray.clear();
}

// Writes the members added to the document since the last call.
void WritePendingMembers(JsonStream& s, const Json& document) {
    size_t i = 0;
    for (const auto& [name, value] : document.items()) {
        if (i++ < s.membersWritten) continue;
        CloseArray(s);
        MemberStart(s, name);
        s.out.Write(Nested(value, 2));
    }
    s.membersWritten = i;
}

}  // namespace

bool JsonOutputEnabled() { return State().enabled; }

void EnableJsonOutput() {
    State().enabled = true;
    WriteOut = VLKPrintfToStderr;
}

Json& JsonDocument() { return State().document; }

void SetJsonOutputFile(const char* path) { State().file = path; }

namespace {

// The text of a record of "fields" around its handle, the same for every
// record of one row in one section, made once per document.
RecordHead MakeRecordHead(const ParaMap& row, const char* section) {
    RecordHead head{&row, row.Option, row.Title, row.Key, section, row.Type, {}, {}};
    {
        StringSink sink(head.BeforeHandle);
        dump::JsonWriter w(sink);
        w.Raw("{\n      \"option\": ");
        // The handle rows select a structure; no option reads them alone.
        if (IsHandleRow(row))
            w.Raw("null");
        else
            w.String(std::string("/") + row.Option);
        w.Line(6, false, "\"title\": ");
        w.String(TrimmedView(row.Title, " "));
        w.Line(6, false, "\"type\": ");
        w.Signed(row.Type);
        w.Line(6, false, "\"handle\": ");
    }
    StringSink sink(head.AfterHandle);
    dump::JsonWriter w(sink);
    w.Line(6, false, "\"section\": ");
    w.String(TrimmedView(section, "[]"));
    w.Line(6, false, "\"key\": ");
    w.String(TrimmedView(row.Key, " ="));
    return head;
}

bool SameRow(const RecordHead& head, const ParaMap& row, const char* section) {
    return head.Row == &row && head.Option == row.Option && head.Title == row.Title && head.Key == row.Key &&
           head.Section == section && head.Type == row.Type;
}

// The head of the row's records; rows come round in the same order, so the
// one after the last found is tried first.
const RecordHead& HeadOf(JsonStream& s, const ParaMap& row, const char* section) {
    if (s.nextHead < s.heads.size() && SameRow(s.heads[s.nextHead], row, section)) return s.heads[s.nextHead++];
    for (size_t i = 0; i < s.heads.size(); ++i) {
        if (!SameRow(s.heads[i], row, section)) continue;
        s.nextHead = i + 1;
        return s.heads[i];
    }
    s.heads.push_back(MakeRecordHead(row, section));
    s.nextHead = s.heads.size();
    return s.heads.back();
}

// One record of "fields", written where it stands in the streamed
// document (an element of a member's array: four blanks deep).
void WriteFieldRecord(dump::JsonWriter& w, const RecordHead& head, uint16_t handle, size_t index,
                      std::string_view value) {
    w.Raw(head.BeforeHandle);
    w.Number(handle);
    w.Raw(head.AfterHandle);
    if (index != 0) {
        w.Raw(",\n      \"index\": ");
        w.Number(index);
    }
    w.Raw(",\n      \"value\": ");
    // The bytes as /DMS saves them: text that is not UTF-8 as its bytes.
    w.Text(value, 6);
    w.Raw("\n    }");
}

}  // namespace

bool AddJsonFieldRecords(const ParaMap& row, const char* section) {
    thread_local std::vector<std::string> values;  // its room kept from row to row
    const uint8_t* structure = ConfigFileValues(row, row.Type, values);
    if (structure == nullptr) return false;
    // While /ALL streams its "fields", later reads join them there.
    JsonStream* stream = State().stream.get();
    const bool streamed =
        stream != nullptr && stream->openArray == "fields" && stream->membersWritten == JsonDocument().size();
    Json* fields = nullptr;
    if (!streamed) {
        fields = &JsonDocument()["fields"];
        if (!fields->is_array()) *fields = Json::array();
    }
    const bool numbered = row.Type == kTypeOemStrings || row.Type == kTypeConfigOptions;
    if (streamed) {
        // The long listing: each record goes out as text, with no document node made for it.
        const RecordHead& head = HeadOf(*stream, row, section != nullptr ? section : row.Section);
        const uint16_t handle = StructureHandle(structure);
        for (size_t i = 0; i < values.size(); ++i) {
            dump::JsonWriter w(*NextJsonArrayText());
            WriteFieldRecord(w, head, handle, numbered ? i + 1 : 0, values[i]);
        }
        return true;
    }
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
        f["value"] = dump::TextValue(values[i]);  // the bytes as /DMS saves them
        if (streamed)
            AddJsonArrayElement(f);
        else
            fields->push_back(std::move(f));
    }
    return true;
}

ENUM_ERR_ID BeginJsonArray(const char* name) {
    JsonOutput& state = State();
    if (!state.stream) {
        auto stream = std::make_unique<JsonStream>();
        if (state.file) {
            if (ENUM_ERR_ID opened = stream->out.OpenFile(state.file->c_str())) return opened;
        } else {
            stream->out.Plain();
        }
        stream->out.Write("{");
        state.stream = std::move(stream);
    }
    JsonStream& s = *state.stream;
    WritePendingMembers(s, state.document);
    CloseArray(s);
    MemberStart(s, name);
    s.out.Write("[");
    s.openArray = name;
    s.openArrayEmpty = true;
    return ERR_SUCCESS;
}

void AddJsonArrayElement(const Json& element) {
    JsonStream* s = State().stream.get();
    if (s == nullptr || s->openArray.empty()) return;
    s->out.Write(s->openArrayEmpty ? "\n    " : ",\n    ");
    s->openArrayEmpty = false;
    s->out.Write(Nested(element, 4));
}

TextSink* NextJsonArrayText() {
    JsonStream* s = State().stream.get();
    if (s == nullptr || s->openArray.empty()) return nullptr;
    s->out.Write(s->openArrayEmpty ? "\n    " : ",\n    ");
    s->openArrayEmpty = false;
    return &s->out;
}

void AbandonJsonDocument() { State().stream.reset(); }

bool LastJsonContributor(QueueList& queue, const VLK_QUEUE_ITEM* self) {
    bool after = false;
    for (uint64_t i = 0; i < queue.size(); ++i) {
        const VLK_QUEUE_ITEM* module = queue[i];
        if (after && module->Enabled && module->ModuleTag != kUsageFootModuleTag) return false;
        if (module == self) after = true;
    }
    return after;
}

ENUM_ERR_ID WriteJsonDocument() {
    if (State().written) return ERR_SUCCESS;
    State().written = true;
    if (JsonStream* s = State().stream.get()) {
        WritePendingMembers(*s, JsonDocument());
        CloseArray(*s);
        s->out.Write(s->anyMember ? "\n}\n" : "}\n");
        return s->out.Finish();
    }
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
    State() = {false, std::nullopt, NewDocument(), false, nullptr};
}
