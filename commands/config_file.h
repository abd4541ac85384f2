// The configuration file: the row walk shared by the listing and the file
// writer, the writer itself, and the reader that replays a file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/framework.h"
#include "smbios/smbios.h"

// Default name of the file written by /DMS.
inline constexpr const char* kDefaultConfigFileName = "Config.dms";

// Longest line the reader takes (its line buffer holds 512 bytes with the
// terminating zero); longer lines are refused like unrecognised text.
inline constexpr size_t kMaxConfigLineLength = 511;

// Module globals of the whole-table commands.
extern char* gCmdFilename;  // the file UPDATE replays
extern char* pFileName;     // output file of ALL, null for the screen
extern char* pFileNameDMS;  // output file of DMS, null for kDefaultConfigFileName
extern bool isUpdate;

// Every editable row in listing order (BIOS, system, baseboards, chassis,
// processor, OEM and configuration strings, batteries, power supplies),
// with the selection state (curcnt, isType2, isType3) set for each row.
// section() is called before the rows of each section with its header.
// Needs isAll or isDMS set so that the multi-instance types are counted.
void WalkEditableRows(const std::function<void(const char* section)>& section,
                      const std::function<void(ParaMap& row)>& row);

// The value(s) of one row in configuration-file form, for the structure the
// current selection state picks: every string of types 11 and 12, one value
// otherwise (none when the field lies beyond the structure). Returns that
// structure, or null when it is absent.
uint8_t* ConfigFileValues(const ParaMap& row, int32_t type, std::vector<std::string>& values);

// Appends the configuration-file line(s) of one row for the structure the
// current selection state picks; nothing when it is absent. Values are kept
// exactly; when one cannot be read back by a replay (a CR or LF in it, or a
// line longer than kMaxConfigLineLength) and unsaved is given and empty, it
// is described there ("[System] Manufacturer: the value holds a line break").
void DefaultFile(const ParaMap& row, int32_t type, std::string& out, std::string* unsaved = nullptr);

// One warning line on standard error for each handle that several
// structures of the table copy carry (/ALL and /DMS list them all, but no
// write to them is sent).
void WarnRepeatedHandles();

// The whole configuration file for the table copy (sets isDMS). Returns the
// description of the first value a replay could not read back, or empty.
std::string BuildConfigFile(std::string& out);

// The field a configuration key writes: structure type, field offset (the
// string number for types 11 and 12) and PARA_SIZE_* size.
struct ConfigField {
    int32_t Type;
    int32_t N;
    int32_t Size;
};

// What a replay sends for one key's value. Change false: the value means
// "leave the field" (an empty number or UUID). Otherwise Data is the text
// for SetSMBIOSStructureField: a string fitted as the firmware keeps it (an
// empty one as one blank; in fixed-length mode cut or padded to the string
// the field names now), a number's hexadecimal digits without leading
// zeros, or the 16 raw bytes of a UUID. The value's form has been checked
// (ConfigValueProblem) before.
struct ConfigWrite {
    bool Change = false;
    std::string Data;
};
ConfigWrite FitConfigValue(uint8_t* structure, const ConfigField& field, std::string_view value);

// The one rule a replay (which then sends nothing for the key) and /CHECK
// (which then lists no difference) share. Whether replaying `value` into
// the field of the structure (in the table copy) would change nothing: the value, fitted as FitConfigValue fits it,
// equals what the field holds. An empty number or UUID changes nothing; an
// empty string over a field that names no string keeps it so. A field
// outside the structure, a string number beyond the count, or a value that
// a fixed-length field cannot hold at all is never unchanged.
bool ConfigValueUnchanged(uint8_t* structure, const ConfigField& field, std::string_view value);

// Why a value cannot be taken for a field of that size at all (empty when
// it can): numbers are hexadecimal digits only and must fit the field
// (leading zeros aside), a UUID is 32 hexadecimal digits; an empty number
// or UUID means "leave the field". key names the key in the text.
std::string ConfigValueProblem(std::string_view key, int32_t size, std::string_view value);
// The same for the value of a Handle key: at most four significant digits.
std::string ConfigHandleProblem(std::string_view value);

// Largest configuration file a replay reads.
inline constexpr uint64_t kMaxConfigFileSize = 16u << 20;

// A line that no map in force accepts.
struct ConfigRejection {
    uint32_t LineNumber = 0;  // 1-based, counting every line
    std::string Line;         // the line as read
    bool TooLong = false;     // longer than kMaxConfigLineLength
    bool NoLineEnds = false;  // a non-empty text without any LF (CR alone, or one unended line)
    std::string Reason;       // what is wrong with the line ("\"Colour\" is not a key of [System]")
};

// Lines end in LF or CR LF. A non-empty text without any LF cannot be told
// apart into lines and is refused as a whole.
bool HasLineEnds(std::string_view text);

// Walks the whole text through the reader's state machine and structure
// lookups without writing or printing. True when every line is accepted;
// otherwise the first rejected line is described. The selection state
// (psHandle, isType2, isType3) is left as it was.
bool CheckConfigText(std::string_view text, ConfigRejection& rejection);

// One key of a configuration file whose value differs from the table.
struct ConfigDifference {
    uint32_t LineNumber = 0;
    std::string Section;                 // "[System]"
    std::string Key;                     // "Manufacturer"
    uint16_t Handle = 0;                 // the structure the key writes
    uint32_t StringNumber = 0;           // OemString and Configuration strings; 0 otherwise
    std::optional<std::string> Current;  // the table's value; none when it has no such field or string
    std::string Wanted;                  // the value a replay would write, fitted as it would be
    std::string Reason;                  // a refused key: why a replay would not send it; empty otherwise
};

// Does the table copy's field already hold what a write of value would
// store? value is fitted as the write fits it (string fixed length, number
// digits cut); n is the field offset, or the string number of types 11 and
// 12; for PARA_SIZE_UUID value holds the 16 bytes. A field or string the
// structure lacks holds nothing.
bool FieldAlreadyHolds(const uint8_t* structure, int32_t type, int32_t n, int32_t size, const char* value);
// The table's value of that field in configuration-file form, or none.
std::optional<std::string> CurrentFieldText(const uint8_t* structure, int32_t type, int32_t n, int32_t size);
// The value handed to a write, in configuration-file form.
std::string FieldValueText(const char* value, int32_t size);

// The compare pass of /CHECK, after the check pass accepted the text: every
// key whose value differs from the table (in file order), every key a
// replay would refuse to send (with its reason), and the number of keys
// that would change nothing. It judges each key through the same funnel as
// the replay's writing pass, so the two cannot disagree. Nothing is written.
void CompareConfigText(std::string_view text, std::vector<ConfigDifference>& differences,
                       std::vector<ConfigDifference>& refusals, uint32_t& unchanged);

// /CHECK: compares the file with the table and reports every difference and
// every refused key (text, or the JSON document's "check"). 0 when nothing
// differs, ERR_CHECK_DIFFERS when a replay would change something,
// ERR_CHECK_REFUSED when it would refuse a key; a file that is not read ends
// as LoadConfigFile says, a refused file like a refused replay (status 255,
// nothing written).
ENUM_ERR_ID CheckScrFile(const char* fileName);

// Replays a configuration text: the check pass, then, only when every line
// was accepted, the writing pass with its progress lines ("Done", "Failed",
// or "Unchanged" for a key whose value the table already holds, which is
// not sent) and a summary line of the three counts. rejected tells the
// caller that nothing was written. 0, or ERR_DMI_WRITE_FAILED when a key
// could not be written (after the whole text was processed).
ENUM_ERR_ID ReplayConfigText(std::string_view text, ConfigRejection& rejection, bool& rejected);

// Reads the whole file: 0; ERR_OPEN_FILE_READ after printing
// "Error opening  %s\r\n" when it cannot be opened; ERR_READ_FILE when it
// is not a regular file, is larger than kMaxConfigFileSize (both refused
// before anything is read) or cannot be read. Each failure also names the
// reason in one line on standard error.
ENUM_ERR_ID LoadConfigFile(const char* fileName, std::string& content);

// One line for standard error naming the file, the line number and the line.
std::string DescribeRejection(const char* fileName, const ConfigRejection& rejection);

// Replays the file. A line that no map accepts ends the process with
// status 255 after one line on standard error; nothing is written then.
ENUM_ERR_ID ParseScrFile(const char* fileName);

// Parse of /ALL and /DMS: the option must be the first option word still
// unclaimed, followed by at most one word, the output file name (which
// becomes fileName and the item's value). 0, or ERR_UNKNOWN_COMMAND when
// more words follow.
uint32_t ParseWholeTableOption(ArgvList& args, VLK_QUEUE_ITEM* module, const char* optionWord, InputList& items,
                               char*& fileName);
