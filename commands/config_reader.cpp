// The configuration-file reader. A keyword table classifies each line,
// the main map sends a section header to its section handler, and each
// section's map sends a key line to the handler that writes one field.
//
// A replay walks the file twice through the same state machine: first
// without writing, to refuse a file with a line nobody accepts before the
// firmware has been touched, then for real. /CHECK walks it a second time
// like the writing pass, fitting every value as a write would, but compares
// instead of writing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/le_bytes.h"
#include "commands/commands.h"
#include "commands/config_file.h"
#include "commands/json_report.h"
#include "dump/dump_fields.h"
#include "framework/flow.h"
#include "framework/interrupts.h"
#include "framework/strings.h"
#include "hw/fd_io.h"
#include "hw/hw.h"
#include "hw/unique_fd.h"

namespace {

// Keyword table: a line's token is the index of the first keyword it begins with.
constexpr std::array<const char*, 50> gcTokenStr = {
    "[BIOS]",          "[System]",
    "[BaseBoard]",     "[BaseBoardWithHandle]",
    "[Chassis]",       "[ChassisWithHandle]",
    "[Processor]",     "[OemString]",
    "[Configuration]", "[PortableBattery]",
    "[PowerSupply]",   "Manufacturer",
    "Product",         "Version",
    "SerialNum",       "TagNum",
    "String",          "UUID",
    "SKUNum",          "Family",
    "ChassisType",     "ChassisOEM",
    "ChassisSKU",      "Date",
    "AssetTag",        "LocInChassis",
    "PartNum",         "Handle",
    "Location",        "ManuDate",
    "DeviceName",      "DeviceChem",
    "DesignCapa",      "DesignVolt",
    "SBDSVerNum",      "MaxmumError",
    "SBDSSerialNum",   "SBDSManuDate",
    "SBDSDevChem",     "DesignCapMulti",
    "OEMSpecific",     "UnitGroup",
    "PowerAssetTag",   "ModelPartNum",
    "RevisionLevel",   "MaxPowerCap",
    "Characteristic",  "VolProbeHandle",
    "CoolDevHandle",   "CurProbeHandle",
};

constexpr uint32_t gcSectionCount = 11;  // the first keywords are the section headers

enum : uint32_t {
    TOKEN_STRING = 16,
    TOKEN_HANDLE = 27,
    TOKEN_UNKNOWN = 50,
    TOKEN_BLANK = 51,
};

// The separator /DMS writes; a value after it is taken exactly, leading
// blanks included. Any other spacing around "=" is all separator.
constexpr std::string_view kSeparator = " = ";
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The reader's state for one pass over one text.
struct ConfigReader {
    std::string_view content;
    size_t fileOffset = 0;
    uint32_t lineNumber = 0;
    std::string gcLineBuf;  // current line, NUL and CR bytes included
    bool lineTooLong = false;
    size_t valueAt = 0;        // where the current key line's value starts
    std::string lineProblem;   // why the current line cannot be taken, when known
    bool lineRefused = false;  // a handler refused the current line's value: the pass stops
    int32_t absentType = -1;   // the section in force lacks its structure of this type
    uint32_t giCurToken = TOKEN_BLANK;
    bool giCurTokenValid = false;
    uint8_t* g_pData = nullptr;
    bool writing = false;                                  // the writing pass (writes, progress lines)
    bool comparing = false;                                // the compare pass (/CHECK): compares, prints nothing
    bool keyFailed = false;                                // a key could not be written
    const char* section = "";                              // the section header in force
    std::vector<ConfigDifference>* differences = nullptr;  // compare pass: keys that differ
    std::vector<ConfigDifference>* refusals = nullptr;     // compare pass: keys a replay would refuse

    // The key being written: left unchanged, or why it was not written.
    bool keyUnchanged = false;
    std::string keyProblem;
    // What this replay has written (WrittenSlot): the table copy still shows
    // the old values, so a later key for the same slot is always sent.
    std::set<std::tuple<uint16_t, int32_t, int32_t>> written;
    uint32_t changed = 0;
    uint32_t unchanged = 0;  // keys that change nothing (writing and compare passes)
    uint32_t failed = 0;
};

// The passes that look up structures and fit values (the grammar check does neither).
bool Acting(const ConfigReader& r) { return r.writing || r.comparing; }

using ConfigHandler = ENUM_ERR_ID (*)(ConfigReader&);

struct ParseMapRow {
    uint32_t Token;
    ConfigHandler Handler;
    const char* Message;
};

// ---------------------------------------------------------------------------
// Lines and tokens
// ---------------------------------------------------------------------------

// A line ends in LF or CR LF; a last line without either still counts, so
// an editor that leaves off the final line end loses no key.
bool ReadLine(ConfigReader& r) {
    if (r.fileOffset >= r.content.size()) return false;
    size_t end = r.content.find('\n', r.fileOffset);
    if (end == std::string_view::npos) end = r.content.size();
    std::string_view line = r.content.substr(r.fileOffset, end - r.fileOffset);
    r.fileOffset = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    ++r.lineNumber;
    r.lineTooLong = line.size() > kMaxConfigLineLength;
    r.gcLineBuf.assign(line);
    return true;
}

bool IsBlank(std::string_view line) {
    for (char c : line) {
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// A byte no line of the format holds. A NUL would end the line for every
// reader that stops there (a line beginning with one would read as blank and
// hide the header behind it), and a CR that ends no line joins what an editor
// shows as two lines into one value.
std::string ForeignByteProblem(std::string_view line) {
    std::string problem;
    if (const size_t at = line.find('\0'); at != std::string_view::npos) {
        AppendFormat(problem, "a NUL byte at column %zu", at + 1);
    } else if (const size_t cr = line.find('\r'); cr != std::string_view::npos) {
        AppendFormat(problem, "a CR at column %zu that ends no line (lines end in LF or CR LF)", cr + 1);
    }
    return problem;
}

// A section header is the whole line (trailing blanks aside); a key line is
// a whole key, optional blanks, "=", optional blanks and the value. Sets
// the token, the value's position, or why the line is none of these.
void Classify(ConfigReader& r) {
    const std::string_view line = r.gcLineBuf;
    r.giCurToken = TOKEN_UNKNOWN;
    r.lineProblem = ForeignByteProblem(line);
    if (!r.lineProblem.empty()) return;
    if (r.lineNumber == 1 && line.starts_with(kByteOrderMark)) {
        r.lineProblem = "the file begins with a UTF-8 byte-order mark (bytes EF BB BF); save it without one";
        return;
    }
    if (kBlanks.find(line.front()) != std::string_view::npos) {
        r.lineProblem = "the line begins with a blank";
        return;
    }
    for (uint32_t i = 0; i < gcSectionCount; ++i) {
        if (!line.starts_with(gcTokenStr[i])) continue;
        if (line.find_first_not_of(kBlanks, std::strlen(gcTokenStr[i])) == std::string_view::npos) {
            r.giCurToken = i;
        } else {
            r.lineProblem = "text after the section header";
        }
        return;
    }
    const size_t nameEnd = std::min(line.find_first_of(" \t="), line.size());
    const std::string_view name = line.substr(0, nameEnd);
    const std::string_view rest = line.substr(nameEnd);
    for (uint32_t i = gcSectionCount; i < gcTokenStr.size(); ++i) {
        if (name != gcTokenStr[i]) continue;
        if (rest.starts_with(kSeparator)) {
            r.valueAt = nameEnd + kSeparator.size();
        } else {
            const size_t equals = rest.find_first_not_of(kBlanks);
            if (equals == std::string_view::npos || rest[equals] != '=') {
                AppendFormat(r.lineProblem, "no \"=\" after the key \"%s\"", gcTokenStr[i]);
                return;
            }
            r.valueAt = std::min(line.find_first_not_of(kBlanks, nameEnd + equals + 1), line.size());
        }
        r.giCurToken = i;
        return;
    }
    if (line.front() == '[') {
        r.lineProblem = "not a section header of this file format";
    } else if (rest.find('=') == std::string_view::npos) {
        r.lineProblem = "neither a section header nor a key line";
    }
}

bool GetToken(ConfigReader& r) {
    if (r.lineRefused) return false;
    if (r.giCurTokenValid) return true;
    if (!ReadLine(r)) return false;
    r.lineProblem.clear();
    if (r.lineTooLong) {
        r.giCurToken = TOKEN_UNKNOWN;
    } else if (IsBlank(r.gcLineBuf)) {
        r.giCurToken = TOKEN_BLANK;  // consumed at once
        return true;
    } else {
        Classify(r);
    }
    r.giCurTokenValid = true;
    return true;
}

// Why the line the main map did not take fits nowhere.
std::string RejectionReason(const ConfigReader& r) {
    if (!r.lineProblem.empty()) return r.lineProblem;
    const std::string_view line = r.gcLineBuf;
    const std::string name(line.substr(0, std::min(line.find_first_of(" \t="), line.size())));
    std::string reason;
    if (*r.section == '\0') {
        reason = "a key line before the first section";
    } else if (r.absentType >= 0) {
        const bool byHandle = (r.absentType == kTypeBaseboard && isType2) || (r.absentType == kTypeChassis && isType3);
        if (byHandle) {
            AppendFormat(reason, "no type %d structure has handle %04Xh (the last Handle given), so %s takes no keys",
                         r.absentType, psHandle, r.section);
        } else {
            AppendFormat(reason, "the table has no type %d structure, so %s takes no keys", r.absentType, r.section);
        }
    } else if (r.giCurToken == TOKEN_STRING &&
               (std::strcmp(r.section, "[OemString]") == 0 || std::strcmp(r.section, "[Configuration]") == 0)) {
        AppendFormat(reason, "a String line after the strings of %s ended (a blank line ends them)", r.section);
    } else {
        AppendFormat(reason, "\"%s\" is not a key of %s", name.c_str(), r.section);
    }
    return reason;
}

// The status of one key after its progress text; a reason for a failure
// goes to standard error.
void ReportKey(ConfigReader& r, ENUM_ERR_ID result) {
    if (result != ERR_SUCCESS) {
        WriteOut("Failed\r\n");
        ++r.failed;
        r.keyFailed = true;
        if (!r.keyProblem.empty()) {
            std::fflush(stdout);
            std::fprintf(stderr, "line %u: %s; nothing was written\n", r.lineNumber, r.keyProblem.c_str());
            std::fflush(stderr);
        }
    } else if (r.keyUnchanged) {
        WriteOut("Unchanged\r\n");
        ++r.unchanged;
    } else {
        WriteOut("Done\r\n");
        ++r.changed;
    }
    r.keyUnchanged = false;
    r.keyProblem.clear();
}

bool ProcessToken(ConfigReader& r, std::span<const ParseMapRow> map) {
    if (r.giCurToken == TOKEN_BLANK) return true;
    for (const ParseMapRow& row : map) {
        if (row.Token != r.giCurToken) continue;
        r.giCurTokenValid = false;
        if (row.Token < gcSectionCount) {
            r.section = gcTokenStr[row.Token];
            r.absentType = -1;
        }
        // Sections, Handle lines and the passes that write nothing report nothing.
        if (row.Message == nullptr || row.Token == TOKEN_HANDLE || !r.writing) {
            row.Handler(r);
            return true;
        }
        // A key's write and its status line are one step for an interrupt.
        interrupts::SignalHold hold;
        WriteOut("%s", row.Message);
        ReportKey(r, row.Handler(r));
        std::fflush(stdout);
        return true;
    }
    return false;
}

// The value of the current key line: after the key and the separator.
std::string Value(const ConfigReader& r) {
    return r.valueAt < r.gcLineBuf.size() ? r.gcLineBuf.substr(r.valueAt) : std::string();
}

// A value whose form no field of its kind takes refuses the whole file.
bool RefuseLine(ConfigReader& r, std::string problem) {
    if (problem.empty()) return false;
    r.lineProblem = std::move(problem);
    r.lineRefused = true;
    return true;
}

void LoopOverMap(ConfigReader& r, std::span<const ParseMapRow> map) {
    while (GetToken(r) && ProcessToken(r, map)) {}
}

// ---------------------------------------------------------------------------
// Key handlers
// ---------------------------------------------------------------------------

// Structure of a key in a handle-selected section: the one the current
// psHandle (and the section's flag) picks.
void LookUpByHandle(ConfigReader& r, uint8_t type) { r.g_pData = ParseDMI(pArray, wLength, type); }

bool IsStringsType(int32_t type) { return type == kTypeOemStrings || type == kTypeConfigOptions; }

// What a write of the field changes, as (handle, type, slot): a string field
// changes the string it names (slot -k for string k), which other fields of
// the structure may name too; a field that names no string, and any other
// field, changes its own bytes (slot = its offset).
std::tuple<uint16_t, int32_t, int32_t> WrittenSlot(const uint8_t* structure, uint16_t handle,
                                                   const ConfigField& field) {
    if (IsStringsType(field.Type)) return {handle, field.Type, -field.N};
    if (field.Size == PARA_SIZE_STRING && structure != nullptr && field.N >= 0 && field.N < structure[1] &&
        structure[field.N] != 0) {
        return {handle, field.Type, -static_cast<int32_t>(structure[field.N])};
    }
    return {handle, field.Type, field.N};
}

// Another string field of the structure that names the same string as the
// field at `offset` (the firmware changes a string, not a field, so a write
// to one would change both), or empty. The fields are those the dump decodes
// from this structure's own layout.
std::string SharedStringProblem(const uint8_t* structure, int32_t offset) {
    const uint8_t length = structure[1];
    if (offset < 0 || offset >= length || structure[offset] == 0) return {};
    const uint8_t* tableEnd = pArray + wLength;
    if (structure < pArray || structure >= tableEnd) return {};
    dump::StructureView view;
    view.Bytes = std::span<const uint8_t>(structure, static_cast<size_t>(tableEnd - structure));
    const nlohmann::ordered_json fields = dump::DecodeFields(view, nullptr, nullptr);
    // A string field names its string by one byte and shows that string; the
    // texts the dump computes from wider fields are no string references.
    const nlohmann::ordered_json shared =
        dump::TextValue(StructureString(const_cast<uint8_t*>(structure), structure[offset]));
    for (const auto& [key, f] : fields.items()) {
        if (f.value("kind", "") != "string" || f.value("raw", "").size() != 2 || f["value"] != shared) continue;
        const int other = f.value("offset", -1);
        if (other == offset || other < 0 || other >= length || structure[other] != structure[offset]) continue;
        std::string problem;
        AppendFormat(problem, "string %u is also the field at offset %02Xh (%s); a write would change both",
                     structure[offset], other, key.c_str());
        return problem;
    }
    return {};
}

// What a replay does with one key: sends nothing (the value leaves the
// field as the table holds it), sends the fitted value, or refuses it.
struct KeyVerdict {
    enum Kind { Unchanged, Change, Refused } kind = Unchanged;
    ConfigWrite write;
    uint16_t handle = 0;  // the structure written to (the handle asked for when none carries it)
    std::string reason;   // Refused: why nothing is sent
};

// The one funnel of every check a write of the key runs before it is sent;
// the writing pass and the compare pass (/CHECK) both judge through it.
KeyVerdict JudgeKey(const ConfigReader& r, const ConfigField& field, const std::string& value) {
    KeyVerdict v;
    v.write = FitConfigValue(r.g_pData, field, value);
    if (!v.write.Change) return v;
    v.kind = KeyVerdict::Refused;
    if (r.g_pData == nullptr) {
        v.handle = psHandle;
        AppendFormat(v.reason, "no type %d structure has handle %04Xh", field.Type, psHandle);
        return v;
    }
    v.handle = StructureHandle(r.g_pData);
    // The table copy still shows the old value of a field written in this run.
    if (!r.written.contains(WrittenSlot(r.g_pData, v.handle, field)) && ConfigValueUnchanged(r.g_pData, field, value)) {
        v.kind = KeyVerdict::Unchanged;
        return v;
    }
    v.reason = HandleAddressProblem(v.handle, static_cast<uint8_t>(field.Type));
    if (!v.reason.empty()) return v;
    if (IsStringsType(field.Type)) {
        const uint32_t present = PresentStringCount(r.g_pData);
        const uint32_t declared = DeclaredStringCount(r.g_pData);
        if (static_cast<uint32_t>(field.N) > std::min(present, declared)) {
            AppendFormat(v.reason, "string %d does not exist: the type %d structure holds %u", field.N, field.Type,
                         present);
            if (declared != present) AppendFormat(v.reason, " (its count byte says %u)", declared);
            return v;
        }
    } else if (const int32_t width = field.Size == PARA_SIZE_STRING ? 1 : field.Size;
               field.N < 0 || field.N + width > r.g_pData[1]) {
        AppendFormat(v.reason, "the field at offset %02Xh lies beyond the type %d structure's %u bytes", field.N,
                     field.Type, r.g_pData[1]);
        return v;
    }
    if (field.Size == PARA_SIZE_STRING && !IsStringsType(field.Type)) {
        v.reason = SharedStringProblem(r.g_pData, field.N);
        if (!v.reason.empty()) return v;
    }
    if (field.Size == PARA_SIZE_STRING && v.write.Data.empty()) {
        v.reason = "the firmware keeps strings at a fixed length and the field names no string to take the value";
        return v;
    }
    v.kind = KeyVerdict::Change;
    return v;
}

// The compare pass (/CHECK): a key whose value would change the table, or
// that a replay would refuse, is listed.
void CompareKey(ConfigReader& r, const ConfigField& field, const std::string& value, const KeyVerdict& v) {
    if (v.kind == KeyVerdict::Unchanged) {
        ++r.unchanged;
        return;
    }
    ConfigDifference d;
    d.LineNumber = r.lineNumber;
    d.Section = r.section;
    d.Key = gcTokenStr[r.giCurToken];
    d.Handle = v.handle;
    d.StringNumber = IsStringsType(field.Type) ? static_cast<uint32_t>(field.N) : 0;
    d.Current = CurrentFieldText(r.g_pData, field.Type, field.N, field.Size);
    if (v.kind == KeyVerdict::Refused) {
        d.Wanted = value;
        d.Reason = v.reason;
        r.refusals->push_back(std::move(d));
        return;
    }
    d.Wanted = FieldValueText(v.write.Data.c_str(), field.Size);
    r.differences->push_back(std::move(d));
    // As the replay, which then sends a later key for the field again.
    r.written.insert(WrittenSlot(r.g_pData, v.handle, field));
}

// Sends one key's value to the structure r.g_pData, unless the value leaves
// the field as the table holds it (then r.keyUnchanged) or the write is
// refused (then r.keyProblem says why). The compare pass only compares; a
// value of a form the field cannot take refuses the line in every pass.
ENUM_ERR_ID WriteKey(ConfigReader& r, const ConfigField& field, const std::string& value) {
    if (RefuseLine(r, ConfigValueProblem(gcTokenStr[r.giCurToken], field.Size, value))) return ERR_SUCCESS;
    if (!Acting(r)) return ERR_SUCCESS;
    const KeyVerdict v = JudgeKey(r, field, value);
    if (r.comparing) {
        CompareKey(r, field, value, v);
        return ERR_SUCCESS;
    }
    if (v.kind == KeyVerdict::Unchanged) {
        r.keyUnchanged = true;
        return ERR_SUCCESS;
    }
    if (v.kind == KeyVerdict::Refused) {
        r.keyProblem = v.reason;
        return r.g_pData == nullptr ? ENUM_ERR_ID{ERR_DMI_STRUCTURE_NOT_FOUND} : ENUM_ERR_ID{ERR_DMI_WRITE_FAILED};
    }
    const ENUM_ERR_ID result = SetSMBIOSStructureField(v.write.Data.c_str(), field.Type, v.handle, field.N, field.Size);
    if (result == ERR_SUCCESS) r.written.insert(WrittenSlot(r.g_pData, v.handle, field));
    return result;
}

ENUM_ERR_ID WriteString(ConfigReader& r, uint8_t type, int32_t offset) {
    return WriteKey(r, ConfigField{type, offset, PARA_SIZE_STRING}, Value(r));
}

ENUM_ERR_ID WriteNumber(ConfigReader& r, uint8_t type, int32_t offset, int32_t size) {
    return WriteKey(r, ConfigField{type, offset, size}, Value(r));
}

// Sets psHandle from the Handle key's value.
void trans(std::string_view text) { psHandle = HandleFromText(text); }

ENUM_ERR_ID HandleKey(ConfigReader& r) {
    const std::string value = Value(r);
    if (RefuseLine(r, ConfigHandleProblem(value)) || value.empty()) return ERR_SUCCESS;
    trans(value);
    if (r.writing) WriteOut("Device Handle:%x\n", psHandle);
    return ERR_SUCCESS;
}

// Field of the structure the section chose.
template <uint8_t Type, int32_t Offset>
ENUM_ERR_ID StringKey(ConfigReader& r) {
    return WriteString(r, Type, Offset);
}
template <uint8_t Type, int32_t Offset, int32_t Size>
ENUM_ERR_ID NumberKey(ConfigReader& r) {
    return WriteNumber(r, Type, Offset, Size);
}
// Field of the structure the current handle chooses.
template <uint8_t Type, int32_t Offset>
ENUM_ERR_ID StringKeyByHandle(ConfigReader& r) {
    if (Acting(r)) LookUpByHandle(r, Type);
    return WriteString(r, Type, Offset);
}
template <uint8_t Type, int32_t Offset, int32_t Size>
ENUM_ERR_ID NumberKeyByHandle(ConfigReader& r) {
    if (Acting(r)) LookUpByHandle(r, Type);
    return WriteNumber(r, Type, Offset, Size);
}

ENUM_ERR_ID ParseSysUUID(ConfigReader& r) { return WriteKey(r, ConfigField{1, 0x08, PARA_SIZE_UUID}, Value(r)); }

ENUM_ERR_ID ParseChsSKU(ConfigReader& r) { return WriteString(r, kTypeChassis, ChassisSkuOffset(r.g_pData)); }

ENUM_ERR_ID ParseChsSKUWithHandle(ConfigReader& r) {
    if (Acting(r)) LookUpByHandle(r, kTypeChassis);
    return WriteString(r, kTypeChassis, ChassisSkuOffset(r.g_pData));
}

constexpr ConfigHandler ParseBIOSVer = StringKey<0, 0x05>;
constexpr ConfigHandler ParseBIOSDate = StringKey<0, 0x08>;

constexpr ConfigHandler ParseSysMfr = StringKey<1, 0x04>;
constexpr ConfigHandler ParseSysProd = StringKey<1, 0x05>;
constexpr ConfigHandler ParseSysVer = StringKey<1, 0x06>;
constexpr ConfigHandler ParseSysSerNum = StringKey<1, 0x07>;
constexpr ConfigHandler ParseSysSKUNum = StringKey<1, 0x19>;
constexpr ConfigHandler ParseSysFamily = StringKey<1, 0x1A>;

constexpr ConfigHandler ParseBaseMfr = StringKey<2, 0x04>;
constexpr ConfigHandler ParseBaseProd = StringKey<2, 0x05>;
constexpr ConfigHandler ParseBaseVer = StringKey<2, 0x06>;
constexpr ConfigHandler ParseBaseSerNum = StringKey<2, 0x07>;
constexpr ConfigHandler ParseBaseAssetTag = StringKey<2, 0x08>;
constexpr ConfigHandler ParseBaseLocationInChassis = StringKey<2, 0x0A>;

constexpr ConfigHandler ParseBaseHan = HandleKey;
constexpr ConfigHandler ParseBaseMfrWithHandle = StringKeyByHandle<2, 0x04>;
constexpr ConfigHandler ParseBaseProdWithHandle = StringKeyByHandle<2, 0x05>;
constexpr ConfigHandler ParseBaseVerWithHandle = StringKeyByHandle<2, 0x06>;
constexpr ConfigHandler ParseBaseSerNumWithHandle = StringKeyByHandle<2, 0x07>;
constexpr ConfigHandler ParseBaseAssetTagWithHandle = StringKeyByHandle<2, 0x08>;
constexpr ConfigHandler ParseBaseLocationInChassisWithHandle = StringKeyByHandle<2, 0x0A>;

constexpr ConfigHandler ParseChsMfr = StringKey<3, 0x04>;
constexpr ConfigHandler ParseChsVer = StringKey<3, 0x06>;
constexpr ConfigHandler ParseChsSerNum = StringKey<3, 0x07>;
constexpr ConfigHandler ParseChsTagNum = StringKey<3, 0x08>;
constexpr ConfigHandler ParseChsType = NumberKey<3, 0x05, PARA_SIZE_BYTE>;
constexpr ConfigHandler ParseChsOem = NumberKey<3, 0x0D, PARA_SIZE_DWORD>;

constexpr ConfigHandler ParseChsHan = HandleKey;
constexpr ConfigHandler ParseChsMfrWithHandle = StringKeyByHandle<3, 0x04>;
constexpr ConfigHandler ParseChsVerWithHandle = StringKeyByHandle<3, 0x06>;
constexpr ConfigHandler ParseChsSerNumWithHandle = StringKeyByHandle<3, 0x07>;
constexpr ConfigHandler ParseChsTagNumWithHandle = StringKeyByHandle<3, 0x08>;
constexpr ConfigHandler ParseChsTypeWithHandle = NumberKeyByHandle<3, 0x05, PARA_SIZE_BYTE>;
constexpr ConfigHandler ParseChsOemWithHandle = NumberKeyByHandle<3, 0x0D, PARA_SIZE_DWORD>;

constexpr ConfigHandler ParseProcessorInfoSerialNum = StringKey<4, 0x20>;
constexpr ConfigHandler ParseProcessorInfoAssetTag = StringKey<4, 0x21>;
constexpr ConfigHandler ParseProcessorInfoPartNum = StringKey<4, 0x22>;

constexpr ConfigHandler PortableBatteryHan = HandleKey;
constexpr ConfigHandler PortableBatteryLocation = StringKeyByHandle<22, 0x04>;
constexpr ConfigHandler PortableBatteryManufacturer = StringKeyByHandle<22, 0x05>;
constexpr ConfigHandler PortableBatteryManuDate = StringKeyByHandle<22, 0x06>;
constexpr ConfigHandler PortableBatterySerialNum = StringKeyByHandle<22, 0x07>;
constexpr ConfigHandler PortableBatteryDeviceName = StringKeyByHandle<22, 0x08>;
constexpr ConfigHandler PortableBatteryDeviceChem = NumberKeyByHandle<22, 0x09, PARA_SIZE_BYTE>;
constexpr ConfigHandler PortableBatteryDesignCapa = NumberKeyByHandle<22, 0x0A, PARA_SIZE_WORD>;
constexpr ConfigHandler PortableBatteryDesignVolt = NumberKeyByHandle<22, 0x0C, PARA_SIZE_WORD>;
constexpr ConfigHandler PortableBatterySBDSVerNum = StringKeyByHandle<22, 0x0E>;
constexpr ConfigHandler PortableBatteryMaxmumError = NumberKeyByHandle<22, 0x0F, PARA_SIZE_BYTE>;
constexpr ConfigHandler PortableBatterySBDSSerialNum = NumberKeyByHandle<22, 0x10, PARA_SIZE_WORD>;
constexpr ConfigHandler PortableBatterySBDSManuDate = NumberKeyByHandle<22, 0x12, PARA_SIZE_WORD>;
constexpr ConfigHandler PortableBatterySBDSDevChem = StringKeyByHandle<22, 0x14>;
constexpr ConfigHandler PortableBatteryDesignCapMulti = NumberKeyByHandle<22, 0x15, PARA_SIZE_BYTE>;
constexpr ConfigHandler PortableBatteryOEMSpecific = NumberKeyByHandle<22, 0x16, PARA_SIZE_DWORD>;

constexpr ConfigHandler ParsePowerSuppHan = HandleKey;
constexpr ConfigHandler ParsePowerSuppUnitGroup = NumberKeyByHandle<39, 0x04, PARA_SIZE_BYTE>;
constexpr ConfigHandler ParsePowerSuppLocation = StringKeyByHandle<39, 0x05>;
constexpr ConfigHandler ParsePowerSuppDeviceName = StringKeyByHandle<39, 0x06>;
constexpr ConfigHandler ParsePowerSuppManufacturer = StringKeyByHandle<39, 0x07>;
constexpr ConfigHandler ParsePowerSuppSerialNum = StringKeyByHandle<39, 0x08>;
constexpr ConfigHandler ParsePowerSuppAssetTagNum = StringKeyByHandle<39, 0x09>;
constexpr ConfigHandler ParsePowerSuppModelPartNum = StringKeyByHandle<39, 0x0A>;
constexpr ConfigHandler ParsePowerSuppRevisionLevel = StringKeyByHandle<39, 0x0B>;
constexpr ConfigHandler ParsePowerSuppMaxPowerCap = NumberKeyByHandle<39, 0x0C, PARA_SIZE_WORD>;
constexpr ConfigHandler ParsePowerSuppCharacteristic = NumberKeyByHandle<39, 0x0E, PARA_SIZE_WORD>;
constexpr ConfigHandler ParsePowerSuppVolProbeHan = NumberKeyByHandle<39, 0x10, PARA_SIZE_WORD>;
constexpr ConfigHandler ParsePowerCoolDevHan = NumberKeyByHandle<39, 0x12, PARA_SIZE_WORD>;
constexpr ConfigHandler ParsePowerSuppCurProbeHan = NumberKeyByHandle<39, 0x14, PARA_SIZE_WORD>;

// ---------------------------------------------------------------------------
// Section maps
// ---------------------------------------------------------------------------

constexpr ParseMapRow BIOSParseMap[] = {
    {13, ParseBIOSVer, "Updating BIOS version..."},
    {23, ParseBIOSDate, "Updating BIOS release date..."},
};

constexpr ParseMapRow SysParseMap[] = {
    {11, ParseSysMfr, "Updating system manufacturer..."}, {12, ParseSysProd, "Updating system name..."},
    {13, ParseSysVer, "Updating system version..."},      {14, ParseSysSerNum, "Updating system serial number..."},
    {17, ParseSysUUID, "Updating system UUID..."},        {18, ParseSysSKUNum, "Updating system SKU number..."},
    {19, ParseSysFamily, "Updating system family..."},
};

constexpr ParseMapRow BaseParseMap[] = {
    {11, ParseBaseMfr, "Updating baseboard manufacturer..."},
    {12, ParseBaseProd, "Updating baseboard name..."},
    {13, ParseBaseVer, "Updating baseboard version..."},
    {14, ParseBaseSerNum, "Updating baseboard serial number..."},
    {24, ParseBaseAssetTag, "Updating baseboard asset tag..."},
    {25, ParseBaseLocationInChassis, "Updating baseboard Location in Chassis..."},
};

constexpr ParseMapRow BaseWithHandleParseMap[] = {
    {27, ParseBaseHan, "Updating baseboard Handle..."},
    {11, ParseBaseMfrWithHandle, "Updating baseboard manufacturer..."},
    {12, ParseBaseProdWithHandle, "Updating baseboard name..."},
    {13, ParseBaseVerWithHandle, "Updating baseboard version..."},
    {14, ParseBaseSerNumWithHandle, "Updating baseboard serial number..."},
    {24, ParseBaseAssetTagWithHandle, "Updating baseboard asset tag..."},
    {25, ParseBaseLocationInChassisWithHandle, "Updating baseboard Location in Chassis..."},
};

constexpr ParseMapRow ChsParseMap[] = {
    {11, ParseChsMfr, "Updating chassis manufacturer..."},
    {13, ParseChsVer, "Updating chassis version..."},
    {14, ParseChsSerNum, "Updating chassis serial number..."},
    {15, ParseChsTagNum, "Updating chassis tag number..."},
    {20, ParseChsType, "Updating chassis type..."},
    {21, ParseChsOem, "Updating chassis OEM value..."},
    {22, ParseChsSKU, "Updating chassis SKU Number..."},
};

constexpr ParseMapRow ChsWithHandleParseMap[] = {
    {27, ParseChsHan, "Updating baseboard Handle..."},
    {11, ParseChsMfrWithHandle, "Updating chassis manufacturer..."},
    {13, ParseChsVerWithHandle, "Updating chassis version..."},
    {14, ParseChsSerNumWithHandle, "Updating chassis serial number..."},
    {15, ParseChsTagNumWithHandle, "Updating chassis tag number..."},
    {20, ParseChsTypeWithHandle, "Updating chassis type..."},
    {21, ParseChsOemWithHandle, "Updating chassis OEM value..."},
    {22, ParseChsSKUWithHandle, "Updating chassis SKU Number..."},
};

constexpr ParseMapRow ProcessInfoParseMap[] = {
    {14, ParseProcessorInfoSerialNum, "Updating processor info serial number..."},
    {24, ParseProcessorInfoAssetTag, "Updating processor info asset tag..."},
    {26, ParseProcessorInfoPartNum, "Updating processor info part number..."},
};

constexpr ParseMapRow PortableBatteryParseMap[] = {
    {27, PortableBatteryHan, "Updating PortableBattery Handle..."},
    {28, PortableBatteryLocation, "Updating PortableBattery Location..."},
    {11, PortableBatteryManufacturer, "Updating PortableBattery Manufacturer..."},
    {29, PortableBatteryManuDate, "Updating PortableBattery ManuDate..."},
    {14, PortableBatterySerialNum, "Updating PortableBattery Serial Number..."},
    {30, PortableBatteryDeviceName, "Updating PortableBattery Device Name..."},
    {31, PortableBatteryDeviceChem, "Updating PortableBattery DeviceChem..."},
    {32, PortableBatteryDesignCapa, "Updating PortableBattery DesignCapa..."},
    {33, PortableBatteryDesignVolt, "Updating PortableBattery DesignVolt..."},
    {34, PortableBatterySBDSVerNum, "Updating PortableBattery SBDSVerNum..."},
    {35, PortableBatteryMaxmumError, "Updating PortableBattery MaxmumError..."},
    {36, PortableBatterySBDSSerialNum, "Updating PortableBattery SBDSSerialNum..."},
    {37, PortableBatterySBDSManuDate, "Updating PortableBattery SBDSManuDate..."},
    {38, PortableBatterySBDSDevChem, "Updating PortableBattery Device Name..."},
    {39, PortableBatteryDesignCapMulti, "Updating PortableBattery SBDSDevChem..."},
    {40, PortableBatteryOEMSpecific, "Updating PortableBattery OEMSpecific..."},
};

constexpr ParseMapRow PowerSuppParseMap[] = {
    {27, ParsePowerSuppHan, "Updating PowerSupply Handle..."},
    {41, ParsePowerSuppUnitGroup, "Updating PowerSupply Unit Group..."},
    {28, ParsePowerSuppLocation, "Updating PowerSupply Location..."},
    {30, ParsePowerSuppDeviceName, "Updating PowerSupply Device Name..."},
    {11, ParsePowerSuppManufacturer, "Updating PowerSupply Manufacturer..."},
    {14, ParsePowerSuppSerialNum, "Updating PowerSupply Serial Number..."},
    {42, ParsePowerSuppAssetTagNum, "Updating PowerSupply Asset Tag Number..."},
    {43, ParsePowerSuppModelPartNum, "Updating PowerSupply Model Part Number..."},
    {44, ParsePowerSuppRevisionLevel, "Updating PowerSupply Revision Level..."},
    {45, ParsePowerSuppMaxPowerCap, "Updating PowerSupply Max Power Capacity..."},
    {46, ParsePowerSuppCharacteristic, "Updating PowerSupply Characteristic..."},
    {47, ParsePowerSuppVolProbeHan, "Updating PowerSupply Input Voltage Probe Handle..."},
    {48, ParsePowerCoolDevHan, "Updating PowerSupply Cooling Device Handle..."},
    {49, ParsePowerSuppCurProbeHan, "Updating PowerSupply Input Current Probe Handle..."},
};

// ---------------------------------------------------------------------------
// Section handlers
// ---------------------------------------------------------------------------

// A section whose keys write the one structure its lookup chooses. When the
// structure is absent its key lines are left for the main map, which
// accepts none of them.
ENUM_ERR_ID SingleStructureSection(ConfigReader& r, uint8_t type, std::span<const ParseMapRow> map) {
    r.g_pData = ParseDMI(pArray, wLength, type);
    if (r.g_pData == nullptr) {
        r.absentType = type;
        return ERR_DMI_STRUCTURE_NOT_FOUND;
    }
    LoopOverMap(r, map);
    return ERR_SUCCESS;
}

ENUM_ERR_ID ParseBIOS(ConfigReader& r) { return SingleStructureSection(r, 0, BIOSParseMap); }
ENUM_ERR_ID ParseSys(ConfigReader& r) { return SingleStructureSection(r, 1, SysParseMap); }
ENUM_ERR_ID ParseBaseBoard(ConfigReader& r) { return SingleStructureSection(r, 2, BaseParseMap); }
ENUM_ERR_ID ParseChassis(ConfigReader& r) { return SingleStructureSection(r, 3, ChsParseMap); }
ENUM_ERR_ID ParseProcessorInfo(ConfigReader& r) { return SingleStructureSection(r, 4, ProcessInfoParseMap); }

// The flags stay set for the rest of the file: later "[BaseBoard]" and
// "[Chassis]" sections then also choose by the last handle given.
ENUM_ERR_ID BaseBoardWithHandle(ConfigReader& r) {
    isType2 = true;
    LoopOverMap(r, BaseWithHandleParseMap);
    return ERR_SUCCESS;
}

ENUM_ERR_ID ChassisWithHandle(ConfigReader& r) {
    isType3 = true;
    LoopOverMap(r, ChsWithHandleParseMap);
    return ERR_SUCCESS;
}

ENUM_ERR_ID ParsePortableBattery(ConfigReader& r) {
    LoopOverMap(r, PortableBatteryParseMap);
    return ERR_SUCCESS;
}

ENUM_ERR_ID ParsePowerSupply(ConfigReader& r) {
    LoopOverMap(r, PowerSuppParseMap);
    return ERR_SUCCESS;
}

// One "String" line per string number, in order, until the first other
// line; a blank line ends the section too.
ENUM_ERR_ID StringsSection(ConfigReader& r, uint8_t type, const char* progress) {
    r.g_pData = ParseDMI(pArray, wLength, type);
    if (r.g_pData == nullptr) {
        r.absentType = type;
        return ERR_DMI_STRUCTURE_NOT_FOUND;
    }
    for (int32_t n = 1; GetToken(r) && r.giCurToken == TOKEN_STRING; ++n) {
        if (r.comparing) WriteKey(r, ConfigField{type, n, PARA_SIZE_STRING}, Value(r));
        if (r.writing) {
            interrupts::SignalHold hold;
            WriteOut(progress, n);
            std::fflush(stdout);
            ReportKey(r, WriteKey(r, ConfigField{type, n, PARA_SIZE_STRING}, Value(r)));
            std::fflush(stdout);
        }
        r.giCurTokenValid = false;
    }
    return ERR_SUCCESS;
}

ENUM_ERR_ID ParseOemString(ConfigReader& r) { return StringsSection(r, 11, "Updating OEM string #%d....."); }

ENUM_ERR_ID ParseConfiguration(ConfigReader& r) {
    return StringsSection(r, 12, "Updating Configuration Option #%d.....");
}

constexpr ParseMapRow MainParseMap[] = {
    {0, ParseBIOS, nullptr},          {1, ParseSys, nullptr},
    {2, ParseBaseBoard, nullptr},     {3, BaseBoardWithHandle, nullptr},
    {4, ParseChassis, nullptr},       {5, ChassisWithHandle, nullptr},
    {6, ParseProcessorInfo, nullptr}, {7, ParseOemString, nullptr},
    {8, ParseConfiguration, nullptr}, {9, ParsePortableBattery, nullptr},
    {10, ParsePowerSupply, nullptr},
};

// One pass over the text; false at the first line nobody accepts.
bool RunPass(ConfigReader& r, ConfigRejection& rejection) {
    while (GetToken(r)) {
        if (!ProcessToken(r, MainParseMap)) break;
    }
    if (!r.lineRefused && !r.giCurTokenValid) return true;
    rejection.LineNumber = r.lineNumber;
    rejection.Line = r.gcLineBuf;
    rejection.TooLong = r.lineTooLong;
    rejection.Reason = r.lineRefused ? r.lineProblem : RejectionReason(r);
    return false;
}

// The selection state a pass changes, put back when the guard ends.
class SelectionStateGuard {
public:
    SelectionStateGuard() : handle_(psHandle), type2_(isType2), type3_(isType3) {}
    ~SelectionStateGuard() {
        psHandle = handle_;
        isType2 = type2_;
        isType3 = type3_;
    }
    SelectionStateGuard(const SelectionStateGuard&) = delete;
    SelectionStateGuard& operator=(const SelectionStateGuard&) = delete;

private:
    uint16_t handle_;
    bool type2_;
    bool type3_;
};

// Bytes of a line shown on one terminal line: control bytes and a
// byte-order mark (invisible on a terminal) escaped.
std::string Printable(std::string_view line) {
    std::string out;
    if (line.starts_with(kByteOrderMark)) {
        out = "\\xEF\\xBB\\xBF";
        line.remove_prefix(kByteOrderMark.size());
    }
    for (unsigned char c : line) {
        if (c < 0x20 || c == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Ends the run after a refused file: nothing was written, nothing more to say
// on standard output; the clean-up still releases the driver and mappings.
[[noreturn]] void EndRunAfterRejectedFile() {
    interrupts::SignalHold hold;
    CleanAll();
    hw::Current().SetIoPrivilegeLevel(0);
    std::fflush(nullptr);
    _exit(ERR_UNDEFINED);
}

}  // namespace

bool HasLineEnds(std::string_view text) { return text.empty() || text.find('\n') != std::string_view::npos; }

bool CheckConfigText(std::string_view text, ConfigRejection& rejection) {
    if (!HasLineEnds(text)) {
        rejection = {};
        rejection.NoLineEnds = true;
        return false;
    }
    SelectionStateGuard keep;
    ConfigReader r;
    r.content = text;
    r.writing = false;
    return RunPass(r, rejection);
}

ENUM_ERR_ID ReplayConfigText(std::string_view text, ConfigRejection& rejection, bool& rejected) {
    rejected = !CheckConfigText(text, rejection);
    if (rejected) return ERR_UNDEFINED;
    ConfigReader r;
    r.content = text;
    r.writing = true;
    if (!RunPass(r, rejection)) {
        // The check pass saw the same lines under the same lookups.
        rejected = true;
        return ERR_UNDEFINED;
    }
    WriteOut("Replay: %u changed, %u unchanged, %u failed\r\n", r.changed, r.unchanged, r.failed);
    std::fflush(stdout);
    return r.keyFailed ? ERR_DMI_WRITE_FAILED : ERR_SUCCESS;
}

namespace {

// Why a configuration file is not read at all, or empty when it may be.
std::string RefusedInput(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::string("cannot be examined (") + std::strerror(errno) + ")";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    if (static_cast<uint64_t>(st.st_size) > kMaxConfigFileSize) {
        return std::to_string(st.st_size) + " bytes, more than the " + std::to_string(kMaxConfigFileSize >> 20) +
               " MiB a configuration file may hold";
    }
    return {};
}

}  // namespace

ENUM_ERR_ID LoadConfigFile(const char* fileName, std::string& content) {
    content.clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer before it is refused.
    hw::UniqueFd fd(::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    std::string refusal;
    ENUM_ERR_ID result = ERR_READ_FILE;
    if (fd.get() < 0) {
        refusal = std::string("cannot be opened (") + std::strerror(errno) + ")";
        result = ERR_OPEN_FILE_READ;
        WriteOut("Error opening  %s\r\n", fileName);
        std::fflush(stdout);
    } else if (refusal = RefusedInput(fd.get()); refusal.empty()) {
        errno = 0;
        if (!hw::ReadUpTo(fd.get(), kMaxConfigFileSize, content)) {
            refusal = std::string("cannot be read (") + std::strerror(errno != 0 ? errno : EIO) + ")";
        } else if (content.size() > kMaxConfigFileSize) {
            refusal = "grew past the limit while it was read";
        } else {
            return ERR_SUCCESS;
        }
    }
    std::fprintf(stderr, "%s: %s; not read, nothing was written\n", fileName, refusal.c_str());
    std::fflush(stderr);
    content.clear();
    return result;
}

std::string DescribeRejection(const char* fileName, const ConfigRejection& rejection) {
    if (rejection.NoLineEnds) {
        return std::string(fileName) +
               ": no line ends (lines must end in LF or CR LF; CR alone is not one); nothing was written";
    }
    std::string text = std::string(fileName) + ": line " + std::to_string(rejection.LineNumber) + ": ";
    if (rejection.TooLong) {
        text += "line longer than " + std::to_string(kMaxConfigLineLength) + " characters: \"" +
                Printable(std::string_view(rejection.Line).substr(0, 40)) + "...\"";
    } else {
        text += "line not accepted here: \"" + Printable(rejection.Line) + "\"";
        if (!rejection.Reason.empty()) text += " (" + rejection.Reason + ")";
    }
    text += "; nothing was written";
    return text;
}

ENUM_ERR_ID ParseScrFile(const char* fileName) {
    std::string content;
    if (ENUM_ERR_ID loaded = LoadConfigFile(fileName, content)) return loaded;
    ConfigRejection rejection;
    bool rejected = false;
    const ENUM_ERR_ID result = ReplayConfigText(content, rejection, rejected);
    if (rejected) {
        std::fprintf(stderr, "%s\n", DescribeRejection(fileName, rejection).c_str());
        std::fflush(stderr);
        EndRunAfterRejectedFile();
    }
    return result;
}

bool FieldAlreadyHolds(const uint8_t* structure, int32_t type, int32_t n, int32_t size, const char* value) {
    if (structure == nullptr || value == nullptr) return false;
    if (size == PARA_SIZE_UUID) {
        if (n < 0 || n + 16 > structure[1]) return false;
        return std::memcmp(structure + n, value, 16) == 0;
    }
    const std::optional<std::string> current = CurrentFieldText(structure, type, n, size);
    if (!current) return false;
    if (size == PARA_SIZE_STRING) return *current == value;
    // A write stores the digits read by A2H, cut to the field's width.
    const uint64_t mask = size >= 4 ? 0xFFFFFFFFu : (uint64_t{1} << (8 * size)) - 1;
    return (A2H(value) & mask) == (A2H(current->c_str()) & mask);
}

std::optional<std::string> CurrentFieldText(const uint8_t* structure, int32_t type, int32_t n, int32_t size) {
    if (structure == nullptr) return std::nullopt;
    if (type == kTypeOemStrings || type == kTypeConfigOptions) {
        // A string the count byte claims but the set lacks holds nothing.
        if (n < 1 || n > DeclaredStringCount(structure) || n > PresentStringCount(const_cast<uint8_t*>(structure)))
            return std::nullopt;
        return std::string(StructureString(const_cast<uint8_t*>(structure), static_cast<uint16_t>(n)));
    }
    const int32_t width = size == PARA_SIZE_STRING ? 1 : size;
    if (n < 0 || n + width > structure[1]) return std::nullopt;
    const std::span<const uint8_t> formatted(structure, structure[1]);
    std::string text;
    switch (size) {
        case PARA_SIZE_STRING: return std::string(StructureString(const_cast<uint8_t*>(structure), structure[n]));
        case PARA_SIZE_BYTE: AppendFormat(text, "%.2X", structure[n]); break;
        case PARA_SIZE_WORD: AppendFormat(text, "%.4x", le::Word(formatted, static_cast<size_t>(n))); break;
        case PARA_SIZE_DWORD: AppendFormat(text, "%.8X", le::Dword(formatted, static_cast<size_t>(n))); break;
        case PARA_SIZE_UUID:
            for (int i = 0; i < 16; ++i) AppendFormat(text, "%.2X", structure[n + i]);
            break;
        default: return std::nullopt;
    }
    return text;
}

std::string FieldValueText(const char* value, int32_t size) {
    if (value == nullptr) return {};
    std::string text;
    // Numbers in the form the writer gives them.
    switch (size) {
        case PARA_SIZE_STRING: return value;
        case PARA_SIZE_BYTE: AppendFormat(text, "%.2X", A2H(value) & 0xFF); return text;
        case PARA_SIZE_WORD: AppendFormat(text, "%.4x", A2H(value) & 0xFFFF); return text;
        case PARA_SIZE_DWORD: AppendFormat(text, "%.8X", A2H(value)); return text;
        default: break;
    }
    for (int i = 0; i < 16; ++i) AppendFormat(text, "%.2X", static_cast<uint8_t>(value[i]));
    return text;
}

void CompareConfigText(std::string_view text, std::vector<ConfigDifference>& differences,
                       std::vector<ConfigDifference>& refusals, uint32_t& unchanged) {
    SelectionStateGuard keep;
    ConfigReader r;
    r.content = text;
    r.comparing = true;
    r.differences = &differences;
    r.refusals = &refusals;
    ConfigRejection rejection;
    RunPass(r, rejection);
    unchanged = r.unchanged;
}

namespace {

// "[System] Manufacturer", "[OemString] String #2", "[PowerSupply] Location of handle 0027".
std::string KeyName(const ConfigDifference& d) {
    std::string name = d.Section + " " + d.Key;
    if (d.StringNumber != 0) return name + " #" + std::to_string(d.StringNumber);
    const bool byHandle = d.Section.find("WithHandle") != std::string::npos || d.Section == "[PortableBattery]" ||
                          d.Section == "[PowerSupply]";
    if (byHandle) AppendFormat(name, " of handle %.4x", d.Handle);
    return name;
}

struct CheckResult {
    std::vector<ConfigDifference> differences;
    std::vector<ConfigDifference> refusals;
    uint32_t unchanged = 0;
};

void PrintCheck(const char* fileName, const CheckResult& c) {
    WriteOut("Checking \"%s\" against the table:\n", fileName);
    for (const ConfigDifference& d : c.differences) {
        WriteOut("line %u: %s: table %s%s%s, file \"%s\"\n", d.LineNumber, KeyName(d).c_str(), d.Current ? "\"" : "",
                 d.Current ? d.Current->c_str() : "(none)", d.Current ? "\"" : "", d.Wanted.c_str());
    }
    for (const ConfigDifference& d : c.refusals) {
        WriteOut("line %u: %s: refused: %s\n", d.LineNumber, KeyName(d).c_str(), d.Reason.c_str());
    }
    if (c.refusals.empty()) {
        WriteOut("%zu key(s) differ, %u unchanged: %s\n", c.differences.size(), c.unchanged,
                 c.differences.empty() ? "a replay would write nothing" : "a replay would change the table");
    } else {
        WriteOut("%zu key(s) differ, %u unchanged, %zu refused: a replay would fail on the refused key(s)\n",
                 c.differences.size(), c.unchanged, c.refusals.size());
    }
}

nlohmann::ordered_json KeyRecord(const ConfigDifference& d) {
    nlohmann::ordered_json j;
    j["line"] = d.LineNumber;
    j["section"] = d.Section.substr(1, d.Section.size() - 2);
    j["key"] = d.Key;
    j["handle"] = d.Handle;
    if (d.StringNumber != 0) j["index"] = d.StringNumber;
    // Values are any bytes: text that is not UTF-8 goes as its bytes in hex.
    if (d.Current)
        j["current"] = dump::TextValue(*d.Current);
    else
        j["current"] = nullptr;
    j["file"] = dump::TextValue(d.Wanted);
    if (!d.Reason.empty()) j["reason"] = d.Reason;
    return j;
}

void AddCheckToJson(const char* fileName, const CheckResult& c) {
    nlohmann::ordered_json differences = nlohmann::ordered_json::array();
    for (const ConfigDifference& d : c.differences) differences.push_back(KeyRecord(d));
    nlohmann::ordered_json refusals = nlohmann::ordered_json::array();
    for (const ConfigDifference& d : c.refusals) refusals.push_back(KeyRecord(d));
    nlohmann::ordered_json& check = JsonDocument()["check"];
    check["file"] = fileName;
    check["differences"] = std::move(differences);
    check["differing"] = c.differences.size();
    check["unchanged"] = c.unchanged;
    check["refusals"] = std::move(refusals);
}

}  // namespace

ENUM_ERR_ID CheckScrFile(const char* fileName) {
    std::string content;
    if (ENUM_ERR_ID loaded = LoadConfigFile(fileName, content)) return loaded;
    ConfigRejection rejection;
    if (!CheckConfigText(content, rejection)) {
        std::fprintf(stderr, "%s\n", DescribeRejection(fileName, rejection).c_str());
        std::fflush(stderr);
        EndRunAfterRejectedFile();
    }
    CheckResult c;
    CompareConfigText(content, c.differences, c.refusals, c.unchanged);
    if (JsonOutputEnabled()) {
        AddCheckToJson(fileName, c);
        // Written now: a difference ends the pass before the run's last module.
        if (ENUM_ERR_ID written = WriteJsonDocument()) return written;
    } else {
        PrintCheck(fileName, c);
    }
    if (!c.refusals.empty()) return ERR_CHECK_REFUSED;
    return c.differences.empty() ? ERR_SUCCESS : ERR_CHECK_DIFFERS;
}
