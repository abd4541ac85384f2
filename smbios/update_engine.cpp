// The structure update engine: checks a user's text against the field,
// fits strings to the firmware's string mode, sends the Set Structure
// request and writes the report lines; and the read-back of a field.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/le_bytes.h"
#include "framework/interrupts.h"
#include "framework/output.h"
#include "framework/strings.h"
#include "smbios/smbios.h"
#include "smbios/smbios_internal.h"

bool bIsTitle = false;

using smbios_detail::AppendUuidEcho;
using smbios_detail::FieldInside;
using smbios_detail::IsChassisSkuRow;
using smbios_detail::IsOemType;
using smbios_detail::WriteTitleOnce;

namespace {

constexpr size_t kOemTextLimit = 64;
constexpr size_t kUuidHexDigits = 32;
constexpr uint8_t kDmiRevisionLongStrings = 0x27;

// Set Structure data buffer layout.
constexpr uint32_t kCmdOffset = 0x00;
constexpr uint32_t kFieldOffset = 0x01;
constexpr uint32_t kMaskOffset = 0x02;
constexpr uint32_t kValueOffset = 0x06;
constexpr uint32_t kLengthOffset = 0x0A;
constexpr uint32_t kHeaderOffset = 0x0C;
constexpr uint32_t kDataOffset = 0x10;
constexpr uint32_t kMaxStringLength = kSetStructureDataSize - kDataOffset - 1;  // 4079
constexpr ENUM_ERR_ID kErrTextTooLong = 0x120104;  // the new string does not fit the data area

enum : uint8_t {
    kCmdByte = 0x00,
    kCmdWord = 0x01,
    kCmdDword = 0x02,
    kCmdString = 0x05,
    kCmdBlock = 0x06,
};

enum class CheckState { Valid, Warning, Invalid };

bool AllHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

bool AllDecimal(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// Decimal string number; saturates far above any possible count.
int32_t DecimalNumber(std::string_view text) {
    int64_t n = 0;
    for (char c : text) n = std::min<int64_t>(n * 10 + (c - '0'), 0x7FFFFFFF);
    return static_cast<int32_t>(n);
}

// Digits after the leading zeros.
size_t SignificantDigitCount(std::string_view text) {
    const size_t first = text.find_first_not_of('0');
    return first == std::string_view::npos ? 0 : text.size() - first;
}

// A number is hexadecimal digits only, never more than a change value holds
// (eight significant digits). A byte takes at most two significant digits;
// a word of more than four characters and a dword of other than eight are
// still sent, with a warning.
CheckState CheckNumber(std::string_view text, int32_t size) {
    if (!AllHex(text) || SignificantDigitCount(text) > 8) return CheckState::Invalid;
    switch (size) {
        case PARA_SIZE_BYTE: return SignificantDigitCount(text) > 2 ? CheckState::Invalid : CheckState::Valid;
        case PARA_SIZE_WORD: return text.size() > 4 ? CheckState::Warning : CheckState::Valid;
        case PARA_SIZE_DWORD: return text.size() != 8 ? CheckState::Warning : CheckState::Valid;
        default: return CheckState::Invalid;
    }
}

CheckState CheckString(std::string_view text) {
    const size_t limit = gbDMIBIOSRevision < kDmiRevisionLongStrings ? 64 : 65535;
    return text.size() > limit ? CheckState::Warning : CheckState::Valid;
}

// The 16 bytes of a UUID value written as hexadecimal digits, pairwise from the left.
std::array<uint8_t, 16> UuidFromHex(std::string_view text) {
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 0; i < bytes.size() && 2 * i < text.size(); ++i) {
        const std::string pair(text.substr(2 * i, 2));
        bytes[i] = static_cast<uint8_t>(A2H(pair.c_str()));
    }
    return bytes;
}

// One Set Structure request: the live header at 0Ch, the change, the call.
class SetStructureRequest {
public:
    std::vector<uint8_t> data = std::vector<uint8_t>(kSetStructureDataSize, 0);

    void Prepare(uint8_t command, uint8_t fieldOffset, uint32_t value, uint16_t length) {
        std::fill(data.begin() + kDataOffset, data.end(), 0);
        data[kCmdOffset] = command;
        data[kFieldOffset] = fieldOffset;
        le::PutDword(data, kMaskOffset, 0);
        le::PutDword(data, kValueOffset, value);
        le::PutWord(data, kLengthOffset, length);
    }

    void PutText(const char* text, size_t length) {
        std::memcpy(&data[kDataOffset], text, length);
        data[kDataOffset + length] = 0;
    }

    ENUM_ERR_ID Send() {
        return gbIsSMI ? SMIFunc52h(data.data(), nullptr, 1, gwDMISelector, gwBIOSSelector)
                       : PnPFunc52h(data.data(), nullptr, 1, gwDMISelector, gwBIOSSelector);
    }
};

// Calls CleanSMIIfc on the way out when the SMI path is not in use.
struct CleanWhenNoSmi {
    ~CleanWhenNoSmi() {
        if (!gbIsSMI) CleanSMIIfc();
    }
};

}  // namespace

ENUM_ERR_ID ReplaceData(const char* data, uint16_t handle, int32_t offset, int32_t size) {
    CleanWhenNoSmi cleanup;
    SetStructureRequest request;
    const ENUM_ERR_ID fetched =
        GetSMBStruc(&request.data[kHeaderOffset], kSetStructureDataSize - kHeaderOffset, handle);
    if (fetched != ERR_SUCCESS) {
        WriteOut("SMIFun51h failed:0x%X\n", fetched);
        return fetched;
    }
    if (!data) data = "";
    const auto fieldOffset = static_cast<uint8_t>(offset);
    if (size == PARA_SIZE_UUID) {
        request.Prepare(kCmdBlock, fieldOffset, 0, 16);
        std::memcpy(&request.data[kDataOffset], data, 16);
    } else {
        const size_t length = std::strlen(data);
        if (length > kMaxStringLength) return kErrTextTooLong;
        switch (size) {
            case PARA_SIZE_BYTE: request.Prepare(kCmdByte, fieldOffset, A2H(data), 1); break;
            case PARA_SIZE_WORD: request.Prepare(kCmdWord, fieldOffset, A2H(data), 2); break;
            case PARA_SIZE_DWORD: request.Prepare(kCmdDword, fieldOffset, A2H(data), 4); break;
            default: request.Prepare(kCmdString, fieldOffset, 0, static_cast<uint16_t>(length + 1)); break;
        }
        request.PutText(data, length);
    }
    const bool viaSmi = gbIsSMI;
    const ENUM_ERR_ID sent = request.Send();
    if (viaSmi && dwStatus52 != 0) return DMI_ErrorHandler(static_cast<uint16_t>(dwStatus52 & 0xFFFF));
    return sent;
}

ENUM_ERR_ID SetOEM(const char* text, uint16_t handle, int32_t n) {
    CleanWhenNoSmi cleanup;
    SetStructureRequest request;
    const ENUM_ERR_ID fetched =
        GetSMBStruc(&request.data[kHeaderOffset], kSetStructureDataSize - kHeaderOffset, handle);
    if (fetched != ERR_SUCCESS) return fetched;
    if (!text) text = "";
    const uint8_t count = request.data[kHeaderOffset + kStringCountOffset];
    if (count < n) return ERR_DMI_GET_DATA;
    const size_t length = std::strlen(text);
    if (length > kMaxStringLength) return kErrTextTooLong;

    // The string change replaces the string the count byte names: point it at n first.
    request.Prepare(kCmdByte, kStringCountOffset, static_cast<uint32_t>(n), 1);
    ENUM_ERR_ID result = request.Send();
    if (result == ERR_SUCCESS) {
        // Only when the count names string n, or another string would be replaced.
        request.Prepare(kCmdString, kStringCountOffset, 0, static_cast<uint16_t>(length + 1));
        request.PutText(text, length);
        result = request.Send();
    }
    request.Prepare(kCmdByte, kStringCountOffset, count, 1);
    const ENUM_ERR_ID restored = request.Send();
    return result != ERR_SUCCESS ? result : restored;
}

ENUM_ERR_ID SetSMBIOSStructureField(const char* data, int32_t type, uint16_t handle, int32_t n, int32_t size) {
    // The firmware finds the structure by handle alone.
    if (!HandleAddressProblem(handle, static_cast<uint8_t>(type)).empty()) return ERR_DMI_WRITE_FAILED;
    if (IsOemType(type)) return SetOEM(data, handle, n);
    return ReplaceData(data, handle, n, size);
}

namespace {

// The user's text checked against the field: what is to be written, or why
// nothing is.
struct CheckedValue {
    CheckState state = CheckState::Valid;
    int32_t stringNumber = 0;        // types 11 and 12
    std::string text;                // text to write, before it is fitted
    std::array<uint8_t, 16> uuid{};  // size 16
    bool generatedUuid = false;      // a new UUID: the echo shows its bytes
};

// Types 11 and 12: a decimal string number from 1 up, and the new string.
CheckedValue CheckOemValue(const std::string& number, const std::string& text) {
    CheckedValue value;
    // Strings are numbered from 1: 0 (or no number at all) names none.
    if (number.empty() || number.size() > kMaxValueLength || text.size() > kMaxValueLength || !AllDecimal(number) ||
        DecimalNumber(number) == 0) {
        value.state = CheckState::Invalid;
        return value;
    }
    value.stringNumber = DecimalNumber(number);
    value.text = text;
    return value;
}

CheckedValue CheckUuidValue(const char* option, const std::string& text) {
    CheckedValue value;
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (std::strcmp(option, "U") == 0 || upper == "AUTO") {
        value.uuid = CreateUUID();
        value.generatedUuid = true;
    } else if (!AllHex(text) || text.size() > kUuidHexDigits) {
        value.state = CheckState::Invalid;
    } else {
        value.uuid = UuidFromHex(text);
    }
    return value;
}

// Every other type: the text by the field's size.
CheckedValue CheckFieldValue(const ParaMap& row, const char* option, const std::string& text) {
    CheckedValue value;
    if (text.size() > kMaxValueLength) {
        value.state = CheckState::Invalid;
    } else if (row.Size == PARA_SIZE_STRING) {
        value.state = CheckString(text);
    } else if (row.Size == PARA_SIZE_UUID) {
        value = CheckUuidValue(option, text);
    } else {
        value.state = CheckNumber(text, row.Size);
    }
    value.text = text;
    return value;
}

// A new OEM or configuration string as the firmware is to store it: at most
// 64 characters, never empty, and in fixed-length mode at least as long as
// the string it replaces.
std::string FitOemText(uint8_t* structure, const CheckedValue& value) {
    std::string text = value.text;
    if (text.size() > kOemTextLimit) text.resize(kOemTextLimit);
    if (text.empty()) text.assign(1, ' ');
    if (iStrType == 1) {
        const std::string_view current =
            StructureString(structure, static_cast<uint16_t>(std::clamp(value.stringNumber, 1, 0xFFFF)));
        if (text.size() < current.size()) text = FitToWidth(text, current.size());
    }
    return text;
}

// A string field's new text: never empty, and in fixed-length mode exactly
// as long as the string the field names now.
std::string FitStringText(uint8_t* structure, int32_t offset, std::string text) {
    if (text.empty()) text.assign(1, ' ');
    if (iStrType == 1) text = FitToWidth(text, StructureString(structure, structure[offset]).size());
    return text;
}

// What became of a checked value.
struct FieldOutcome {
    ENUM_ERR_ID result = ERR_DMI_WRITE_FAILED;  // returned to the caller
    bool written = false;                       // the firmware took the change
    const char* failedStatus = "Failed  ";
    bool refused = false;  // the structure cannot be addressed safely: "Invalid ", nothing sent
};

FieldOutcome Sent(ENUM_ERR_ID written) {
    if (written != ERR_SUCCESS) return FieldOutcome{};
    return FieldOutcome{ERR_SUCCESS, true};
}

// Why nothing was sent, on standard error: the report line has no room for it.
void ExplainRefusal(const char* option, const std::string& why) {
    std::fprintf(stderr, "(/%s) %s; nothing was written\n", option, why.c_str());
    std::fflush(stderr);
}

// The structure of the type the selection state picks in the table copy,
// when a write can be addressed to it; null after the outcome is set.
uint8_t* LocateStructure(const char* option, int32_t type, FieldOutcome& outcome) {
    uint8_t* structure = ParseDMI(pArray, wLength, static_cast<uint8_t>(type));
    if (!structure) return nullptr;
    const std::string problem = HandleAddressProblem(StructureHandle(structure), static_cast<uint8_t>(type));
    if (problem.empty()) return structure;
    ExplainRefusal(option, problem);
    outcome.refused = true;
    return nullptr;
}

FieldOutcome WriteOemString(const char* option, int32_t type, const CheckedValue& value) {
    FieldOutcome outcome;
    uint8_t* structure = LocateStructure(option, type, outcome);
    if (!structure) return outcome;
    // A count byte may claim strings the set does not hold: the firmware would
    // then store the new one under another number.
    const uint32_t count = DeclaredStringCount(structure);
    const uint32_t present = PresentStringCount(structure);
    if (static_cast<uint32_t>(value.stringNumber) > std::min(count, present)) {
        std::string why;
        AppendFormat(why, "string %d does not exist: the type %d structure holds %u", value.stringNumber, type,
                     present);
        if (count != present) AppendFormat(why, " (its count byte says %u)", count);
        ExplainRefusal(option, why);
        return outcome;
    }
    const std::string text = FitOemText(structure, value);
    return Sent(SetSMBIOSStructureField(text.c_str(), type, StructureHandle(structure), value.stringNumber, 0));
}

FieldOutcome WriteField(const ParaMap& row, const char* option, int32_t type, const CheckedValue& value,
                        SharedStringRule sharedString) {
    FieldOutcome outcome;
    uint8_t* structure = LocateStructure(option, type, outcome);
    if (!structure) return outcome;
    int32_t offset = row.Offset;
    if (type == kTypeChassis && (offset == kChassisSkuBaseOffset || IsChassisSkuRow(row))) {
        offset = ChassisSkuOffset(structure);
    }
    if (!FieldInside(structure, offset, row.Size)) return FieldOutcome{ERR_DMI_WRITE_FAILED, false, "Failed   "};
    if (row.Size == PARA_SIZE_STRING && sharedString != nullptr) {
        const std::string problem = sharedString(structure, offset);
        if (!problem.empty()) {
            ExplainRefusal(option, problem);
            return outcome;
        }
    }
    const uint16_t handle = StructureHandle(structure);
    if (row.Size == PARA_SIZE_UUID) {
        return Sent(
            SetSMBIOSStructureField(reinterpret_cast<const char*>(value.uuid.data()), type, handle, offset, row.Size));
    }
    const std::string text = row.Size == PARA_SIZE_STRING ? FitStringText(structure, offset, value.text) : value.text;
    return Sent(SetSMBIOSStructureField(text.c_str(), type, handle, offset, row.Size));
}

void ReportPrefix(std::string& report, int32_t type, const char* option, const char* title) {
    if (!IsOemType(type)) {
        AppendFormat(report, "(/%s)%sW   ", option, title);
    } else if (type == kTypeOemStrings && std::strcmp(option, "O") == 0) {
        AppendFormat(report, "(/%s)%s       W   ", option, title);
    } else {
        AppendFormat(report, "(/%s)%s     W   ", option, title);
    }
}

// A write the firmware took shows the check's verdict; a refused one fails
// even when the value only drew a warning.
void ReportStatus(std::string& report, CheckState state, const FieldOutcome& outcome) {
    if (!outcome.written) {
        report += outcome.failedStatus;
    } else {
        report += state == CheckState::Warning ? "Warning " : " Done   ";
    }
}

// The Information column: the values as typed, or the generated UUID's bytes.
void ReportEcho(std::string& report, int32_t type, bool hasSecondValue, const std::string& first,
                const std::string& second, const CheckedValue& value) {
    if (IsOemType(type)) {
        if (hasSecondValue) {
            AppendFormat(report, "\"%s\" \"%s\" \n", PrintableText(first).c_str(), PrintableText(second).c_str());
        } else {
            AppendFormat(report, "\"%s\"\n", PrintableText(first).c_str());
        }
    } else if (value.generatedUuid) {
        AppendUuidEcho(report, value.uuid, "\"\n");
    } else {
        AppendFormat(report, "\"%s\" \n", PrintableText(first).c_str());
    }
}

}  // namespace

ENUM_ERR_ID SMISetCompositeTypes(const ParaMap& row, int32_t type, bool hasSecondValue, const char* value1,
                                 const char* value2, std::string& report, SharedStringRule sharedString) {
    WriteTitleOnce(report);
    const char* option = row.Option ? row.Option : "";
    const std::string first = value1 ? value1 : "";
    const std::string second = (hasSecondValue && value2) ? value2 : "";
    ReportPrefix(report, type, option, row.Title ? row.Title : "");

    const CheckedValue value = IsOemType(type) ? CheckOemValue(first, second) : CheckFieldValue(row, option, first);
    if (value.state == CheckState::Invalid) {
        report += "Invalid ";
        return ERR_DMI_WRITE_FAILED;
    }
    // The write and its report line are one step for an interrupt.
    interrupts::SignalHold hold;
    const FieldOutcome outcome =
        IsOemType(type) ? WriteOemString(option, type, value) : WriteField(row, option, type, value, sharedString);
    if (outcome.refused) {
        report += "Invalid ";
        return ERR_DMI_WRITE_FAILED;
    }
    ReportStatus(report, value.state, outcome);
    ReportEcho(report, type, hasSecondValue, first, second, value);
    return outcome.written ? ERR_SUCCESS : outcome.result;
}

namespace smbios_detail {

void WriteTitle(std::string& out) {
    bIsTitle = true;
    out += "          Name              R/W  Status  Information\r\n";
    out += "--------------------------  ---  ------  ----------------------------------\r\n";
}

void AppendUuidEcho(std::string& out, const std::array<uint8_t, 16>& b, const char* suffix) {
    AppendFormat(out, "\"%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%s", b[0], b[1], b[2], b[3],
                 b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15], suffix);
}

}  // namespace smbios_detail
