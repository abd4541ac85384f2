// SMBIOS access for quillon: the table copy and its walk, the SMI DMI
// interface to the firmware, the structure update engine and the UUID
// generator. Everything that reads or changes an SMBIOS field goes through
// the declarations below.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/le_bytes.h"
#include "framework/framework.h"
#include "framework/strings.h"

// ---------------------------------------------------------------------------
// Option-table rows
// ---------------------------------------------------------------------------

// Size kinds of a ParaMap row.
enum : int32_t {
    PARA_SIZE_STRING = 0,
    PARA_SIZE_BYTE = 1,
    PARA_SIZE_WORD = 2,
    PARA_SIZE_DWORD = 4,
    PARA_SIZE_UUID = 16,
};

// One editable field. The command modules own the tables of rows, except
// the chassis tables, which ParseDMI relocates (below).
struct ParaMap {
    const char* Option;   // option word without the leading "/", e.g. "SM"
    int32_t Type;         // SMBIOS structure type
    int32_t Offset;       // field offset in the formatted area (unused for types 11/12)
    int32_t Size;         // PARA_SIZE_*
    const char* Title;    // space-padded display name
    const char* Section;  // configuration-file section, e.g. "[System]"
    const char* Key;      // configuration-file key with " = "
};

// Chassis tables of the type 3 command module, defined in chassis_rows.cpp
// because ParseDMI rewrites the Offset of the "CSK" row (Type3Array) or the
// "CSKH" row (Type3_2Array, while isType3 is set) for every type 3 structure
// it matches.
inline constexpr int kType3ArrayRows = 7;
inline constexpr int kType3_2ArrayRows = 8;
extern ParaMap Type3Array[kType3ArrayRows];
extern ParaMap Type3_2Array[kType3_2ArrayRows];

// Offset of the chassis SKU field before relocation, and the relocation:
// the field of a type 3 structure sits after its contained element records
// (count at 13h, record length at 14h) when the structure has them. A null
// structure gives the base offset.
inline constexpr int32_t kChassisSkuBaseOffset = 0x15;
int32_t ChassisSkuOffset(const uint8_t* chassis);

// ---------------------------------------------------------------------------
// Table copy and walk
// ---------------------------------------------------------------------------

inline constexpr uint32_t kEntryPointLength = 31;   // bytes of pHeader ("_SM_" entry point length)
inline constexpr uint32_t kEntryPoint3Length = 24;  // "_SM3_" entry point; pHeader holds it zero-padded
inline constexpr uint32_t kStructureHeaderLength = 4;

// Copies taken once by GetDMI; valid until the process ends.
extern uint8_t* pHeader;  // kEntryPointLength bytes of the entry point
extern uint8_t* pArray;   // the structure table, wLength bytes
extern uint32_t wLength;  // table length (16-bit in the 2.x entry point; kept 32-bit)
extern int32_t iStrType;  // 1: fixed-length string mode; 0: strings may change length

// Selection state read by ParseDMI (set by the command modules and the
// configuration-file reader before a lookup).
extern uint16_t psHandle;  // handle wanted
extern int32_t curcnt;     // zero-based ordinal wanted when isAll or isDMS is set
extern bool isAll;
extern bool isDMS;
extern bool isType2;  // type 2 chosen by handle/ordinal instead of the first one
extern bool isType3;  // type 3 chosen by handle/ordinal instead of the first one

// A handle typed as text (an option's handle word, a configuration file's
// Handle key): hexadecimal digits read from the last character towards the
// first; other characters add nothing but take a digit position. Only the
// last four positions count.
inline uint16_t HandleFromText(std::string_view text) { return static_cast<uint16_t>(HexValue(text)); }

// Finds the "_SM_" entry point, copies it and the structure table and sets
// iStrType. 0, or ERR_DMI_GET_DATA. Without "_SM_" in the F0000h segment the
// entry point is looked for, in this order, as "_SM3_" in the segment, at the
// SMBIOS3= and then the SMBIOS= address of /sys/firmware/efi/systab, and in
// the files /sys/firmware/dmi/tables/smbios_entry_point and DMI; a candidate
// with a wrong anchor, length or checksum, or whose table cannot be read,
// passes on to the next.
ENUM_ERR_ID GetDMI();

// Where GetDMI found the entry point.
enum class DmiSource {
    None,        // GetDMI has not succeeded
    Segment,     // "_SM_" in the F0000h segment
    Segment3,    // "_SM3_" in the F0000h segment
    EfiSmbios3,  // the SMBIOS3= address of the EFI system table
    EfiSmbios,   // the SMBIOS= address of the EFI system table
    Sysfs,       // the kernel's copies in /sys/firmware/dmi/tables
};
struct DmiOrigin {
    DmiSource source = DmiSource::None;
    uint64_t address = 0;  // physical address of the entry point (0 for Sysfs)
};
DmiOrigin DmiEntryPointOrigin();
// One line naming the origin for the dump's entry-point section; empty for
// None and for Segment, whose report stays as it always was.
std::string DmiOriginText(const DmiOrigin& origin);

// First byte offset of the signature (NUL-terminated) in physical F0000h-FFFFEh,
// any alignment. The segment stays mapped for the rest of the run.
uint8_t* SearchPort(const char* signature);

// The structure after the one at p, or nullptr when p is not a whole
// structure inside [p, end) (formatted length below 4, formatted area or
// string set running past end). A whole structure that is the last one
// returns end.
const uint8_t* NextStructure(const uint8_t* p, const uint8_t* end);

// Structure types the editor treats apart.
inline constexpr uint8_t kTypeBaseboard = 2;
inline constexpr uint8_t kTypeChassis = 3;
inline constexpr uint8_t kTypeOemStrings = 11;
inline constexpr uint8_t kTypeConfigOptions = 12;
inline constexpr uint8_t kTypePortableBattery = 22;
inline constexpr uint8_t kTypePowerSupply = 39;

// Offset of the string count of a type 11 or 12 structure, and the count
// (0 when the formatted area ends before it).
inline constexpr uint8_t kStringCountOffset = 0x04;
inline uint8_t DeclaredStringCount(const uint8_t* structure) {
    return structure[1] > kStringCountOffset ? structure[kStringCountOffset] : 0;
}

// Handle of a structure the walk has found (bytes 2-3 of its header).
inline uint16_t StructureHandle(const uint8_t* structure) { return le::Word({structure, kStructureHeaderLength}, 2); }

// The selected structure of the given type in the table (selection rules
// above), or nullptr. The walk stops at the first malformed structure.
uint8_t* ParseDMI(uint8_t* table, uint32_t length, uint8_t type);

// What the selection state means for one type: the first structure of it,
// the one at an ordinal, or the first with a handle. ParseDMI chooses the
// same structure of a table for equal selections (and relocates the chassis
// SKU row each time it chooses a type 3 structure).
struct Selection {
    enum class Rule : uint8_t { First, Ordinal, Handle };
    uint8_t type = 0;
    Rule rule = Rule::First;
    int32_t which = 0;  // the ordinal or the handle
    friend bool operator==(const Selection&, const Selection&) = default;
};
inline Selection CurrentSelection(uint8_t type) {
    bool ordinalOrHandle = false;  // else the first of the type
    switch (type) {
        case kTypePortableBattery:
        case kTypePowerSupply: ordinalOrHandle = true; break;
        case kTypeBaseboard: ordinalOrHandle = isType2; break;
        case kTypeChassis: ordinalOrHandle = isType3; break;
        default: break;
    }
    if (!ordinalOrHandle) return {type, Selection::Rule::First, 0};
    if (isAll || isDMS) return {type, Selection::Rule::Ordinal, curcnt};
    return {type, Selection::Rule::Handle, psHandle};
}

// Number of whole structures of the type in the table, no selection rule.
uint32_t StructureCount(const uint8_t* table, uint32_t length, uint8_t type);

// Set Structure names its structure by handle alone, so a write is sent
// only when the table copy holds exactly one structure with the handle and
// it is of the type being written. Empty when so; otherwise what the copy
// holds there, for a message ("handle 0001h is carried by 2 structures
// (types 1 and 3)", "handle 0001h is a type 1 structure, not type 3").
std::string HandleAddressProblem(uint16_t handle, uint8_t type);

// The same text for every handle that more than one structure of the table
// carries, in table order; empty when every handle is unique.
std::vector<std::string> RepeatedHandles(const uint8_t* table, uint32_t length);

// String n (1-based; 0 and 1 both give the first) of a structure in the
// table copy, or nullptr when the set has fewer strings or the structure does
// not lie inside the copy. Never reads past the copy.
char* GetStrPtr(uint16_t n, uint8_t* structure);
// The same for a structure in any buffer that ends at end.
char* GetStrPtr(uint16_t n, uint8_t* structure, const uint8_t* end);
// Where the string set of a structure in the table copy starts; nullptr when
// the structure does not lie inside the copy or its formatted area does not
// end inside it (no string of it is found then).
const uint8_t* StringSetStart(const uint8_t* structure);
// String `number` of a structure in the table copy as text; empty for number
// 0 and for a string the set does not have.
std::string_view StructureString(uint8_t* structure, uint16_t number);
// Number of strings the string set of a structure in the table copy holds
// (a type 11 or 12 count byte may claim more).
uint16_t PresentStringCount(uint8_t* structure);

// Live structure with that handle from the firmware (function 51h); at most
// capacity bytes are stored. 0, or ERR_DMI_STRUCTURE_NOT_FOUND.
ENUM_ERR_ID GetSMBStruc(uint8_t* buffer, uint32_t capacity, uint16_t handle);

// ---------------------------------------------------------------------------
// SMI DMI interface
// ---------------------------------------------------------------------------

inline constexpr uint32_t kSmiBufferSize = 0x10000;
inline constexpr uint32_t kSetStructureDataSize = 4096;

// Firmware kinds in bIsEFI.
enum : uint32_t {
    BIOS_KIND_UNDETECTED = 0,
    BIOS_KIND_SMI = 1,
    BIOS_KIND_UNSUPPORTED = 2,
    BIOS_KIND_UNKNOWN = 3,
};

extern uint32_t bIsEFI;
extern bool gbIsSMI;
extern uint8_t gbDMIBIOSRevision;
extern uint16_t gwNumStructures;
extern uint16_t gwMaxStructureSize;
extern uint32_t gdwDMIStorageBase;
extern uint16_t gwDMIStorageSize;
extern uint16_t gwDMISelector;
extern uint16_t gwBIOSSelector;
extern uint32_t dwStatus52;
extern uint8_t* g_OWLData;

// Secure-flash policy state (filled by the SecureFlash module).
inline constexpr uint32_t kFlashPolicyInfoSize = 259;
inline constexpr uint32_t kFlashSessionBlockSize = 34;
using FLASH_POLICY_INFO_BLOCK = std::array<uint8_t, kFlashPolicyInfoSize>;
extern FLASH_POLICY_INFO_BLOCK FlashPolicyBlock;
extern std::array<uint8_t, kFlashSessionBlockSize> FlashSessionBlock;
extern bool IsSecureFlashSupported;
extern bool IsRomImageLoaded;
extern bool IsFlashSessionOpened;

// FLRQ request format (secure-flash policy query).
inline constexpr uint32_t FLRQ_FS_SECURE_FLASH = 0x40;
inline constexpr uint16_t FLRQ_OS_LINUX = 4;
inline constexpr uint8_t FLRQ_EXT_TC_SECURE_FLASH = 0x70;
inline constexpr uint32_t FLRQ_EXT_TBL_END = 0xFFFF55AA;
inline constexpr uint16_t FLRQ_DESC_HEADER_SIZE = 0x12;
inline constexpr uint8_t FLRQ_SF_GET_SUPPORTED_POLICY = 4;
inline constexpr uint32_t FLRQ_REPLY_OFFSET = 0x1C;

// Module registrations (BIOS information first, secure flash second).
extern RegisterFn RegisterInitBiosInfoQueueItem;
extern RegisterFn RegisterSecureFlashQueueItem;

// SMI command port: FADT, else the "$OWL" structure, else B2h.
uint16_t GetSystemSmiPort();

// The shared 64 KiB buffer for the SMI calls, run by the DMIEdit
// registration: settles gSmiPort (FADT again when 0, else B2h), takes the
// firmware's reserved buffer (7Fh) or driver memory. 0,
// ERR_SYSTEM_NOT_SUPPORTED (Xen kernel) or ERR_ALLOCATE_BIOS_BUFFER.
ENUM_ERR_ID SetupSmiBuffer();

// Firmware kind detection into bIsEFI. 0 or ERR_DMI_MAPPING_FAILED.
ENUM_ERR_ID GetROMLast16BYTES();
// Flash-information probe; settles bIsEFI 3 to 1 or 2. Always 0.
ENUM_ERR_ID InitFlash();
// Function 50h; sets gbIsSMI. 0, 0x50 or ERR_DMI_INIT_SMBIOS.
ENUM_ERR_ID InitSMBIfc();

ENUM_ERR_ID SMIFunc50h(uint8_t& revision, uint16_t& numStructures, uint16_t& maxSize, uint32_t& storageBase,
                       uint16_t& storageSize, uint16_t biosSelector);
ENUM_ERR_ID SMIFunc51h(uint16_t& handle, uint8_t* destination, uint32_t capacity, uint16_t dmiSelector,
                       uint16_t biosSelector);
ENUM_ERR_ID SMIFunc52h(const uint8_t* data, const uint8_t* workBuffer, uint8_t control, uint16_t dmiSelector,
                       uint16_t biosSelector);
ENUM_ERR_ID PnPFunc50h(uint8_t& revision, uint16_t& numStructures, uint16_t& maxSize, uint32_t& storageBase,
                       uint16_t& storageSize, uint16_t biosSelector);
ENUM_ERR_ID PnPFunc51h(uint16_t& handle, uint8_t* destination, uint32_t capacity, uint16_t dmiSelector,
                       uint16_t biosSelector);
ENUM_ERR_ID PnPFunc52h(const uint8_t* data, const uint8_t* workBuffer, uint8_t control, uint16_t dmiSelector,
                       uint16_t biosSelector);

// Clean-up hooks.
void CleanSMIIfc();
void CleanBiosInfo();

// Flash-interface commands 25h, 24h and 26h (with the "$OWL" hand-over).
void SMI_GetFlashInfo();
void SMI_DisableFlash();
void SWSMI_SECFLASH();
void ShadowFlash();

// FLRQ request builders on a buffer of at least kSmiBufferSize bytes; the
// running offset lives at byte 06h of the request. Flrq_Desc_Header and
// Flrq_TC_End_Header return the running offset after what they wrote;
// Flrq_Ext_Header reserves its count x size data records behind the
// extension header and returns the offset of the first record.
uint16_t Flrq_Desc_Header(uint8_t* buffer, uint32_t functionSelect);
uint16_t Flrq_Ext_Header(uint8_t* buffer, uint8_t typeCode, uint8_t count, uint16_t recordSize);
uint16_t Flrq_TC_End_Header(uint8_t* buffer);
uint8_t* FLRQHeaderGen(uint8_t subFunction);
int FLRQ_GetSupportedPolicy(FLASH_POLICY_INFO_BLOCK& block);
int FLASH_InitialSecureFlashPolicy();

// ---------------------------------------------------------------------------
// Structure update engine
// ---------------------------------------------------------------------------

// Longest value text accepted by SMISetCompositeTypes (its work buffers hold 512).
inline constexpr size_t kMaxValueLength = 511;

extern bool bIsTitle;  // the report title has been written in this run

// Report lines are appended to `report` (the module's report buffer).
// Writes one field from the user's text: 0 or ERR_DMI_WRITE_FAILED (214).
// Nothing is sent when the value is refused ("Invalid ": a malformed value,
// an OEM string number 0 or none, a structure whose handle the table copy
// does not hold exactly once for that type) or the field cannot be reached
// ("Failed  ": no such structure, an OEM string number beyond the count, a
// string field whose string another field names, as `sharedString` judges;
// "Failed   ": the field lies outside the structure). Refusals that the
// report line cannot explain put one line on standard error.
// `sharedString` (structure in the table copy, field offset) tells why a
// string write would change another field too, or returns empty; the rule
// needs the structures' layouts, which this layer does not hold.
using SharedStringRule = std::string (*)(const uint8_t* structure, int32_t offset);
ENUM_ERR_ID SMISetCompositeTypes(const ParaMap& row, int32_t type, bool hasSecondValue, const char* value1,
                                 const char* value2, std::string& report, SharedStringRule sharedString = nullptr);
// Appends the read-back line(s) of one field. 0 or ERR_DMI_READ_FAILED (213).
ENUM_ERR_ID ReadDMIMM(const ParaMap& row, int32_t type, const char* fileName, std::string& report);

// ReadDMIMM's lines, for a listing of many fields: one reader used for every
// row makes each row's fixed line start once and finds the strings of a
// structure once for all its rows. Rows are known by their address, option
// and title, structures by their place in the table copy: neither may change
// while the reader is in use (a listing only reads).
class FieldLineReader {
public:
    ENUM_ERR_ID Read(const ParaMap& row, int32_t type, std::string& report);

private:
    // The strings of the structure read last, as StructureString finds them.
    struct Strings {
        static constexpr size_t kMost = 16;
        const uint8_t* structure = nullptr;
        const uint8_t* tableEnd = nullptr;
        std::array<std::string_view, kMost> text{};
        size_t count = 0;    // text[0 .. count) are strings 1 .. count
        bool whole = false;  // no string follows them
    };
    std::string_view StringOf(uint8_t* structure, uint16_t number);
    void FindStrings(uint8_t* structure);
    Strings strings_;
    // The structure chosen last, for the selection and table it was chosen in.
    struct Chosen {
        Selection selection;
        const uint8_t* table = nullptr;
        uint32_t length = 0;
        uint8_t* structure = nullptr;
    };
    uint8_t* StructureFor(uint8_t type);
    void Choose(const Selection& selection);
    std::optional<Chosen> chosen_;
    // A row's "Done" line up to the value's opening quote, in one cache line
    // pair with the row it belongs to (a longer one is kept aside).
    struct alignas(64) Start {
        static constexpr size_t kInPlace = 64;
        const ParaMap* row = nullptr;
        const char* option = nullptr;
        const char* title = nullptr;
        size_t size = 0;
        char text[kInPlace]{};
        std::string aside;  // the text when longer than kInPlace
    };
    static constexpr size_t kLineStarts = 128;
    const Start& LineStart(const ParaMap& row, const char* option, const char* title);
    static void MakeLineStart(Start& start, const ParaMap& row, const char* option, const char* title);
    // A "Done" line from its start: the start alone, or with a number's
    // digits (2, 4 or 8) or a string's text, and the line end.
    static void AppendStart(std::string& report, const Start& start);
    static void AppendHexLine(std::string& report, const Start& start, uint32_t value, int digits);
    static void AppendStringLine(std::string& report, const Start& start, std::string_view value);
    std::vector<Start> starts_;  // made on first use
};

// The firmware write of one field. For size PARA_SIZE_UUID `data` holds 16
// raw bytes; otherwise a NUL-terminated text. n is the field offset, or the
// string number for types 11 and 12.
ENUM_ERR_ID SetSMBIOSStructureField(const char* data, int32_t type, uint16_t handle, int32_t n, int32_t size);
ENUM_ERR_ID ReplaceData(const char* data, uint16_t handle, int32_t offset, int32_t size);
ENUM_ERR_ID SetOEM(const char* text, uint16_t handle, int32_t n);

// ---------------------------------------------------------------------------
// UUID generator
// ---------------------------------------------------------------------------

extern uint64_t time_now;
extern uint16_t clock_seq;
extern uint32_t rand_m, rand_ia, rand_ib, rand_irand;

// A version 1 UUID in the SMBIOS field layout (first three fields
// little-endian). Sleeps up to about 1.1 s.
std::array<uint8_t, 16> CreateUUID();
void uuid_init();
void get_system_time(uint64_t& result);
void mult32(uint32_t a, uint32_t b, uint64_t& product);
