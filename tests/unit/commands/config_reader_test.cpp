// The configuration-file reader: which texts are accepted (the check pass on
// a crafted table), what a replay writes on an emulated board, and the text
// the writer produces.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/config_file.h"
#include "tests/support/board_session.h"

using support::AddStructure;
using support::StoredBytes;
using support::StoredString;
using support::StoredTable;

namespace {

// The sample table of the smbios tests plus a type 12 and two power
// supplies (0027h, 0127h); no type 4. byte0E bit 0 clear: fixed-length strings.
std::vector<uint8_t> ConfigTable(uint8_t byte0E = 0x01) {
    std::vector<uint8_t> t = support::SampleTable(byte0E);
    t.resize(t.size() - 6);  // the end-of-table structure goes last again below
    AddStructure(t, 12, 0x000C, {2}, {"Jumper A", "Jumper B"});
    for (uint16_t handle : {uint16_t{0x0027}, uint16_t{0x0127}}) {
        AddStructure(t, 39, handle,
                     {1, 1, 2, 0, 0, 0, 0, 0, 0xEE, 0x02, 0xA2, 0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                     {"Bay", "PSU"});
    }
    AddStructure(t, 127, 0x00FF, {});
    return t;
}

// The strings of the structure with this handle, in order.
std::vector<std::string> StoredStrings(std::vector<uint8_t> table, uint16_t handle) {
    std::vector<std::string> strings;
    uint8_t* end = table.data() + table.size();
    for (uint8_t* p = table.data(); p && p < end;) {
        const uint8_t* next = NextStructure(p, end);
        if (!next) break;
        if (StructureHandle(p) == handle) {
            for (uint16_t n = 1; const char* s = GetStrPtr(n, p, end); ++n) {
                if (*s == '\0') break;
                strings.emplace_back(s);
            }
        }
        p = const_cast<uint8_t*>(next);
    }
    return strings;
}

// Installs a table copy for the check pass (no board needed).
class TableCopy {
public:
    explicit TableCopy(std::vector<uint8_t> table) : table_(std::move(table)) {
        pArray = table_.data();
        wLength = static_cast<uint32_t>(table_.size());
    }
    ~TableCopy() {
        pArray = nullptr;
        wLength = 0;
        psHandle = 0;
        isType2 = isType3 = false;
    }

private:
    std::vector<uint8_t> table_;
};

struct GrammarCase {
    const char* name;
    std::string text;
    uint32_t rejectedLine;  // 0: accepted
    const char* reason;     // what the rejection says is wrong (rejected lines only)
};

TEST(ConfigCheck, AcceptsOrNamesTheFirstRefusedLineAndWhy) {
    TableCopy copy(ConfigTable());
    const std::string longValue(kMaxConfigLineLength - 9, 'x');  // "String = " + value: 511
    const char* notKey = "\"Manufacturer\" is not a key of [BIOS]";
    const GrammarCase cases[] = {
        {"empty file", "", 0, ""},
        {"LF lines", "[BIOS]\nVersion = 1\n\n[System]\nFamily = f\n", 0, ""},
        {"LF lines are checked like CR LF lines", "[BIOS]\nnonsense\n", 2, "neither a section header nor a key line"},
        {"mixed line ends", "[BIOS]\r\nVersion = 1\n[System]\r\nnonsense\n", 4,
         "neither a section header nor a key line"},
        {"a last line without a line end is read", "[BIOS]\r\nVersion = 1\r\nnonsense", 3,
         "neither a section header nor a key line"},
        {"a last key without a line end", "[BIOS]\nVersion = 1", 0, ""},
        {"a CR inside a header", "[BIOS\r]\nVersion = 1\n", 1,
         "a CR at column 6 that ends no line (lines end in LF or CR LF)"},
        {"a CR that joins two lines into one value", "[System]\r\nManufacturer = A\rProduct = B\r\n", 2,
         "a CR at column 17 that ends no line (lines end in LF or CR LF)"},
        {"a NUL byte inside a value", std::string("[System]\r\nManufacturer = A\0B\r\n", 30), 2,
         "a NUL byte at column 17"},
        {"a NUL byte before a header",
         std::string("[System]\r\nProduct = X\r\n\0[Chassis]\r\nManufacturer = Y\r\n", 53), 3,
         "a NUL byte at column 1"},
        {"every section once",
         "[BIOS]\r\nVersion = 1\r\n\r\n[System]\r\nUUID = \r\n[BaseBoard]\r\n"
         "[BaseBoardWithHandle]\r\nHandle = 0102\r\n[Chassis]\r\nChassisSKU = s\r\n"
         "[ChassisWithHandle]\r\n[Processor]\r\n[OemString]\r\nString = a\r\n"
         "[Configuration]\r\n[PortableBattery]\r\n[PowerSupply]\r\n",
         0, ""},
        {"blank lines of blanks and tabs", "[BIOS]\r\n \t \r\n\r\nDate = x\r\n", 0, ""},
        {"blanks after a header", "[BIOS]  \r\nDate = x\r\n", 0, ""},
        {"text after a header", "[BIOS]x\r\n", 1, "text after the section header"},
        {"leading blank before a header", " [BIOS]\r\n", 1, "the line begins with a blank"},
        {"leading blank before a key", "[BIOS]\r\n Version = 1\r\n", 2, "the line begins with a blank"},
        {"key before any section", "Version = 1\r\n[BIOS]\r\n", 1, "a key line before the first section"},
        {"comment", "[BIOS]\r\n# comment\r\n", 2, "neither a section header nor a key line"},
        {"key of another section", "[BIOS]\r\nVersion = 1\r\nManufacturer = x\r\n", 3, notKey},
        // A key is matched whole: a longer or shorter word is no key.
        {"key that begins like another", "[System]\r\nSerialNumber = ABC\r\n", 2,
         "\"SerialNumber\" is not a key of [System]"},
        {"key with a suffix", "[System]\r\nManufacturerX = v\r\n", 2, "\"ManufacturerX\" is not a key of [System]"},
        {"shortened key", "[System]\r\nSerial = v\r\n", 2, "\"Serial\" is not a key of [System]"},
        {"key without a separator", "[System]\r\nManufacturer Quillon\r\n", 2,
         "no \"=\" after the key \"Manufacturer\""},
        {"key with another separator", "[System]\r\nManufacturer: Quillon\r\n", 2,
         "neither a section header nor a key line"},
        {"key with = inside the word", "[System]\r\nManu=facturer = x\r\n", 2, "\"Manu\" is not a key of [System]"},
        {"blanks of any number around =", "[System]\r\nManufacturer=a\r\nProduct  =  b\r\nFamily\t= c\r\n", 0, ""},
        {"byte-order mark", "\xEF\xBB\xBF[BIOS]\r\nVersion = 1\r\n", 1,
         "the file begins with a UTF-8 byte-order mark (bytes EF BB BF); save it without one"},
        {"header of an absent structure alone", "[Processor]\r\n\r\n[BIOS]\r\n", 0, ""},
        {"key under an absent structure", "[Processor]\r\nSerialNum = x\r\n", 2,
         "the table has no type 4 structure, so [Processor] takes no keys"},
        {"blank line ends the OEM strings", "[OemString]\r\nString = a\r\n\r\nString = b\r\n", 4,
         "a String line after the strings of [OemString] ended (a blank line ends them)"},
        {"OEM strings end at the next header", "[OemString]\r\nString = a\r\n[BIOS]\r\nDate = d\r\n", 0, ""},
        {"baseboard by an existing handle",
         "[BaseBoardWithHandle]\r\nHandle = 0102\r\n[BaseBoard]\r\n"
         "Product = p\r\n",
         0, ""},
        {"baseboard by a missing handle",
         "[BaseBoardWithHandle]\r\nHandle = 0777\r\n[BaseBoard]\r\n"
         "Product = p\r\n",
         4, "no type 2 structure has handle 0777h (the last Handle given), so [BaseBoard] takes no keys"},
        {"chassis flag survives sections",
         "[ChassisWithHandle]\r\nHandle = 0999\r\n[BIOS]\r\n[Chassis]\r\n"
         "TagNum = t\r\n",
         5, "no type 3 structure has handle 0999h (the last Handle given), so [Chassis] takes no keys"},
        {"511 characters", "[OemString]\r\nString = " + longValue + "\r\n", 0, ""},
        {"512 characters", "[OemString]\r\nString = " + longValue + "y\r\n", 2, ""},
        {"a long blank line", "[BIOS]\r\n" + std::string(600, ' ') + "\r\n", 2, ""},
        {"handle key outside its sections", "[System]\r\nHandle = 0002\r\n", 2, "\"Handle\" is not a key of [System]"},
        // Numbers: hexadecimal digits that fit the field, leading zeros aside.
        {"numbers that fit",
         "[Chassis]\r\nChassisType = 0003\r\nChassisOEM = 0000000012345678\r\nChassisType = fF\r\n"
         "[PowerSupply]\r\nHandle = 00127\r\nMaxPowerCap = 0ffff\r\n",
         0, ""},
        {"byte too large", "[Chassis]\r\nChassisType = 103\r\n", 2,
         "ChassisType takes a hexadecimal number of at most 2 digits"},
        {"byte with a letter", "[Chassis]\r\nChassisType = 1G\r\n", 2,
         "ChassisType takes a hexadecimal number of at most 2 digits"},
        {"number with a prefix", "[Chassis]\r\nChassisOEM = 0x12\r\n", 2,
         "ChassisOEM takes a hexadecimal number of at most 8 digits"},
        {"number with a trailing blank", "[PowerSupply]\r\nHandle = 0027\r\nMaxPowerCap = 12 \r\n", 3,
         "MaxPowerCap takes a hexadecimal number of at most 4 digits"},
        {"word too large", "[PowerSupply]\r\nHandle = 0027\r\nMaxPowerCap = 12345\r\n", 3,
         "MaxPowerCap takes a hexadecimal number of at most 4 digits"},
        {"short UUID", "[System]\r\nUUID = 0011\r\n", 2, "UUID takes 32 hexadecimal digits"},
        {"UUID with a dash", "[System]\r\nUUID = 10111213-1415-1617-1819-1A1B1C1D1E1F\r\n", 2,
         "UUID takes 32 hexadecimal digits"},
        {"handle too large", "[PowerSupply]\r\nHandle = 12345\r\n", 2,
         "Handle takes a hexadecimal handle of at most 4 digits"},
        {"handle with a letter", "[PortableBattery]\r\nHandle = 00G6\r\n", 2,
         "Handle takes a hexadecimal handle of at most 4 digits"},
    };
    for (const GrammarCase& c : cases) {
        ConfigRejection rejection;
        const bool accepted = CheckConfigText(c.text, rejection);
        EXPECT_EQ(accepted, c.rejectedLine == 0) << c.name;
        if (!accepted) {
            EXPECT_EQ(rejection.LineNumber, c.rejectedLine) << c.name;
            if (!rejection.TooLong) {
                EXPECT_EQ(rejection.Reason, c.reason) << c.name;
            }
        }
    }
}

TEST(ConfigCheck, RefusesATextWithoutLineEnds) {
    TableCopy copy(ConfigTable());
    for (const std::string text : {"[BIOS]\rVersion = 1\r", "[BIOS]", "\r\r"}) {
        ConfigRejection rejection;
        EXPECT_FALSE(CheckConfigText(text, rejection)) << text;
        EXPECT_TRUE(rejection.NoLineEnds) << text;
        EXPECT_EQ(DescribeRejection("cr.dms", rejection),
                  "cr.dms: no line ends (lines must end in LF or CR LF; CR alone is not one); nothing was written");
    }
}

TEST(ConfigCheck, LeavesTheSelectionStateAndDescribesTheLine) {
    TableCopy copy(ConfigTable());
    psHandle = 0x1111;
    ConfigRejection rejection;
    EXPECT_FALSE(
        CheckConfigText("[BaseBoardWithHandle]\r\nHandle = 0102\r\n[ChassisWithHandle]\r\n"
                        "Bad\tline\r\n",
                        rejection));
    EXPECT_EQ(psHandle, 0x1111);
    EXPECT_FALSE(isType2);
    EXPECT_FALSE(isType3);
    EXPECT_EQ(DescribeRejection("my.dms", rejection),
              "my.dms: line 4: line not accepted here: \"Bad\\x09line\" (neither a section header nor a key "
              "line); nothing was written");
    EXPECT_FALSE(CheckConfigText("\xEF\xBB\xBF[BIOS]\r\n", rejection));
    EXPECT_EQ(DescribeRejection("bom.dms", rejection),
              "bom.dms: line 1: line not accepted here: \"\\xEF\\xBB\\xBF[BIOS]\" (the file begins with a UTF-8 "
              "byte-order mark (bytes EF BB BF); save it without one); nothing was written");

    EXPECT_FALSE(CheckConfigText("[BIOS]\r\n" + std::string(700, 'V') + "\r\n", rejection));
    EXPECT_TRUE(rejection.TooLong);
    EXPECT_EQ(DescribeRejection("f", rejection),
              "f: line 2: line longer than 511 characters: \"" + std::string(40, 'V') + "...\"; nothing was written");
}

// ---------------------------------------------------------------------------
// Replays on an emulated board
// ---------------------------------------------------------------------------

class ReplayTest : public support::BoardSession {
protected:
    // Replays the text; returns the result, output in out_.
    ENUM_ERR_ID Replay(const std::string& text) {
        ConfigRejection rejection;
        bool rejected = false;
        testing::internal::CaptureStdout();
        const ENUM_ERR_ID result = ReplayConfigText(text, rejection, rejected);
        out_ = testing::internal::GetCapturedStdout();
        rejected_ = rejected;
        return result;
    }
    std::vector<uint8_t> Stored() { return StoredTable(*board_); }

    std::string out_;
    bool rejected_ = false;
};

TEST_F(ReplayTest, ValuesOfEveryKind) {
    Boot(ConfigTable());
    ASSERT_EQ(initResult_, 0u);
    EXPECT_EQ(Replay("[BIOS]\r\nVersion=1.05\r\n"  // "=" without blanks
                     "Date = \r\n"                 // empty string: one blank
                     "\r\n[System]\r\nUUID = 0011" +
                     std::string(28, '0') +
                     "\r\n"  // pairwise
                     "SerialNum = Serial With Blanks  \r\n"
                     "[Chassis]\r\nChassisType = 0011\r\n"  // leading zeros aside
                     "ChassisOEM = \r\n"                    // empty number: no change
                     "ChassisSKU = NewSKU\r\n"
                     "[PortableBattery]\r\nHandle = 00116\r\n"  // leading zeros aside
                     "DesignCapa = abcd\r\n"
                     "[PowerSupply]\r\nHandle = 127\r\nCurProbeHandle = 1234\r\n"
                     "[OemString]\r\nString = first\r\nString = \r\n"
                     "[Configuration]\r\nString = Jumper Z\r\n"),
              0u)
        << out_;
    EXPECT_FALSE(rejected_);
    const auto t = Stored();
    EXPECT_EQ(StoredString(t, 0, 0, 5), "1.05");
    EXPECT_EQ(StoredString(t, 0, 0, 8), " ");
    EXPECT_EQ(StoredBytes(t, 1, 8, 16), (std::vector<uint8_t>{0x00, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(StoredString(t, 1, 1, 7), "Serial With Blanks  ");
    EXPECT_EQ(StoredBytes(t, 3, 5, 1), std::vector<uint8_t>{0x11});
    EXPECT_EQ(StoredBytes(t, 3, 0x0D, 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(StoredString(t, 3, 3, 0x15 + 9), "NewSKU");
    EXPECT_EQ(StoredBytes(t, 0x0116, 0x0A, 2), (std::vector<uint8_t>{0xCD, 0xAB}));
    EXPECT_EQ(StoredBytes(t, 0x0016, 0x0A, 2), (std::vector<uint8_t>{0x10, 0x27}));
    EXPECT_EQ(StoredBytes(t, 0x0127, 0x14, 2), (std::vector<uint8_t>{0x34, 0x12}));
    EXPECT_EQ(StoredBytes(t, 0x0027, 0x14, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(StoredStrings(t, 0x0B), (std::vector<std::string>{"first", " "}));
    EXPECT_EQ(StoredStrings(t, 0x0C), (std::vector<std::string>{"Jumper Z", "Jumper B"}));
    EXPECT_EQ(StoredBytes(t, 0x0C, 4, 1), std::vector<uint8_t>{2}) << "count restored";

    EXPECT_NE(out_.find("Updating BIOS version...Done\r\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("Updating chassis OEM value...Unchanged\r\n"), std::string::npos);
    EXPECT_NE(out_.find("Device Handle:116\n"), std::string::npos);
    EXPECT_NE(out_.find("Device Handle:127\n"), std::string::npos);
    EXPECT_EQ(out_.find("Updating PortableBattery Handle"), std::string::npos);
    EXPECT_NE(out_.find("Updating OEM string #2.....Done\r\n"), std::string::npos);
    EXPECT_NE(out_.find("Updating Configuration Option #1.....Done\r\n"), std::string::npos);
    EXPECT_TRUE(out_.ends_with("Replay: 11 changed, 1 unchanged, 0 failed\r\n")) << out_;
}

TEST_F(ReplayTest, EmptyNumbersUuidAndHandlesChangeNothing) {
    Boot(ConfigTable());
    const auto before = Stored();
    EXPECT_EQ(Replay("[System]\r\nUUID = \r\n[Chassis]\r\nChassisType = \r\n"
                     "[PowerSupply]\r\nHandle = 0127\r\nHandle = \r\nMaxPowerCap = \r\nUnitGroup = 07\r\n"),
              0u)
        << out_;
    const auto t = Stored();
    EXPECT_EQ(StoredBytes(t, 1, 8, 16), StoredBytes(before, 1, 8, 16));
    EXPECT_EQ(StoredBytes(t, 3, 5, 1), std::vector<uint8_t>{0x03});
    EXPECT_EQ(StoredBytes(t, 0x0127, 0x0C, 2), (std::vector<uint8_t>{0xEE, 0x02}));
    EXPECT_EQ(StoredBytes(t, 0x0127, 4, 1), std::vector<uint8_t>{0x07}) << "the empty Handle kept 0127h";
    EXPECT_EQ(StoredBytes(t, 0x0027, 4, 1), std::vector<uint8_t>{0x01});
    EXPECT_NE(out_.find("Updating system UUID...Unchanged\r\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("Updating PowerSupply Max Power Capacity...Unchanged\r\n"), std::string::npos);
    EXPECT_EQ(out_.find("Device Handle:0\n"), std::string::npos);
}

TEST_F(ReplayTest, BaseBoardAfterAHandleSectionWritesTheLastHandle) {
    Boot(ConfigTable());
    EXPECT_EQ(Replay("[BaseBoardWithHandle]\r\nHandle = 0102\r\nVersion = v-second\r\n"
                     "[BaseBoard]\r\nProduct = P-by-handle\r\n"),
              0u)
        << out_;
    const auto t = Stored();
    EXPECT_EQ(StoredString(t, 2, 0x0102, 5), "P-by-handle");
    EXPECT_EQ(StoredString(t, 2, 0x0102, 6), "v-second");
    EXPECT_EQ(StoredString(t, 2, 0x0002, 5), "B1");
}

TEST_F(ReplayTest, FixedLengthStringsAreFitted) {
    Boot(ConfigTable(0x00));
    EXPECT_EQ(Replay("[System]\r\nManufacturer = Abc\r\nProduct = Much Longer Text\r\n"
                     "[OemString]\r\nString = oem\r\n"),
              0u)
        << out_;
    const auto t = Stored();
    EXPECT_EQ(StoredString(t, 1, 1, 4), "Abc  ");                                         // over "Maker"
    EXPECT_EQ(StoredString(t, 1, 1, 5), "Much Lo");                                       // over "Product"
    EXPECT_EQ(StoredStrings(t, 0x0B), (std::vector<std::string>{"oem    ", "oem two"}));  // over "oem one"
}

TEST_F(ReplayTest, FailedKeysGoOnAndEndWith214) {
    Boot(ConfigTable());
    EXPECT_EQ(Replay("[PortableBattery]\r\nHandle = 0999\r\nLocation = nowhere\r\n"
                     "[Configuration]\r\nString = a\r\nString = b\r\nString = c\r\n"
                     "[BIOS]\r\nVersion = still-written\r\n"),
              ERR_DMI_WRITE_FAILED)
        << out_;
    EXPECT_FALSE(rejected_);
    EXPECT_NE(out_.find("Updating PortableBattery Location...Failed\r\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("Updating Configuration Option #3.....Failed\r\n"), std::string::npos);
    EXPECT_EQ(StoredString(Stored(), 0, 0, 5), "still-written");
}

TEST_F(ReplayTest, RefusedTextWritesNothingAndLfTextReplays) {
    Boot(ConfigTable());
    const auto before = support::ReadBytes(board_->Smbios());
    EXPECT_EQ(Replay("[BIOS]\r\nVersion = changed\r\n[System]\r\nProduct = x\r\n[Processor]\r\n"
                     "SerialNum = absent\r\n"),
              ERR_UNDEFINED);
    EXPECT_TRUE(rejected_);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(Replay("[BIOS]\rVersion = changed\r"), ERR_UNDEFINED);  // CR alone ends no line
    EXPECT_TRUE(rejected_);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(support::ReadBytes(board_->Smbios()), before);
    EXPECT_EQ(Replay("[BIOS]\nVersion = changed\n"), 0u);
    EXPECT_FALSE(rejected_);
    EXPECT_EQ(out_, "Updating BIOS version...Done\r\nReplay: 1 changed, 0 unchanged, 0 failed\r\n");
    EXPECT_EQ(StoredString(Stored(), 0, 0, 5), "changed");
}

// ---------------------------------------------------------------------------
// Compare pass (/CHECK)
// ---------------------------------------------------------------------------

// Each key is compared after the fitting a write would do: a value that a
// write would cut or pad to what the table holds differs in nothing. A key
// the replay would refuse is listed apart, with the reason.
TEST(ConfigCompare, FitsLikeAWriteAndNamesEachDifferenceAndRefusal) {
    TableCopy copy(ConfigTable(0x00));
    iStrType = 1;  // fixed-length strings, as the table copy finds them
    std::vector<ConfigDifference> differences;
    std::vector<ConfigDifference> refusals;
    uint32_t unchanged = 0;
    CompareConfigText(
        "[System]\nManufacturer = Maker\nProduct = Product and more\nSerialNum = SN-2\n"
        "UUID = 101112131415161718191A1B1C1D1E1F\nUUID = 00000000000000000000000000000000\nVersion = v\n\n"
        "[PowerSupply]\nHandle = 0027\nMaxPowerCap = 2ee\nMaxPowerCap = 02EF\nUnitGroup = 0002\n"
        "Handle = 0999\nLocation = nowhere\n\n"
        "[OemString]\nString = oem one\nString = oem\nString = x\n",
        differences, refusals, unchanged);
    iStrType = 0;
    struct Expected {
        uint32_t line;
        std::string name;
        std::optional<std::string> current;
        std::string wanted;
        std::string reason;
    };
    const Expected expected[] = {
        {4, "[System] SerialNum", "SN-1", "SN-2", ""},
        {6, "[System] UUID", "101112131415161718191A1B1C1D1E1F", "00000000000000000000000000000000", ""},
        {12, "[PowerSupply] MaxPowerCap", "02ee", "02ef", ""},  // in the writer's form
        {13, "[PowerSupply] UnitGroup", "01", "02", ""},
        {19, "[OemString] String", "oem two", "oem    ", ""},
    };
    const Expected refused[] = {
        {7, "[System] Version", "", "v",
         "the firmware keeps strings at a fixed length and the field names no string to take the value"},
        {15, "[PowerSupply] Location", std::nullopt, "nowhere", "no type 39 structure has handle 0999h"},
        // The count byte claims 4 strings; the set holds 2.
        {20, "[OemString] String", std::nullopt, "x",
         "string 3 does not exist: the type 11 structure holds 2 (its count byte says 4)"},
    };
    auto same = [](const std::vector<ConfigDifference>& got, std::span<const Expected> want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const ConfigDifference& d = got[i];
            EXPECT_EQ(d.LineNumber, want[i].line) << i;
            EXPECT_EQ(d.Section + " " + d.Key, want[i].name) << i;
            EXPECT_EQ(d.Current, want[i].current) << i;
            EXPECT_EQ(d.Wanted, want[i].wanted) << i;
            EXPECT_EQ(d.Reason, want[i].reason) << i;
        }
    };
    same(differences, expected);
    same(refusals, refused);
    EXPECT_EQ(differences[2].Handle, 0x0027);
    EXPECT_EQ(differences[4].StringNumber, 2u);
    EXPECT_EQ(refusals[1].Handle, 0x0999);
    EXPECT_EQ(refusals[2].StringNumber, 3u);
    // Manufacturer, Product (cut to "Product"), the first UUID, MaxPowerCap 2ee, string 1.
    EXPECT_EQ(unchanged, 5u);
}

TEST_F(ReplayTest, AnUnchangedSaveReplaysWithoutSendingAnything) {
    // Every Set Structure would be refused: a key that reached the firmware would fail.
    for (const uint8_t byte0E : {uint8_t{0x00}, uint8_t{0x01}}) {
        Boot(ConfigTable(byte0E), "fault = 52h status=8D\n");
        std::string text;
        EXPECT_EQ(BuildConfigFile(text), "");
        isDMS = false;
        const auto before = support::ReadBytes(board_->Smbios());
        EXPECT_EQ(Replay(text), 0u) << out_;
        EXPECT_EQ(out_.find("Done"), std::string::npos) << out_;
        EXPECT_EQ(out_.find("Failed"), std::string::npos) << out_;
        EXPECT_NE(out_.find("Updating system version...Unchanged\r\n"), std::string::npos) << "names no string";
        EXPECT_NE(out_.find("Replay: 0 changed, "), std::string::npos) << out_;
        EXPECT_EQ(support::ReadBytes(board_->Smbios()), before) << "fixed-length strings: " << (byte0E == 0);
        TearDown();
    }
}

TEST_F(ReplayTest, AFieldWrittenEarlierInTheRunIsSentAgain) {
    Boot(ConfigTable());
    // The table copy still shows "Maker" after the first key changed it.
    EXPECT_EQ(Replay("[System]\r\nManufacturer = Other\r\nManufacturer = Maker\r\nProduct = Product\r\n"), 0u) << out_;
    EXPECT_EQ(StoredString(Stored(), 1, 1, 4), "Maker");
    EXPECT_TRUE(out_.ends_with("Replay: 2 changed, 1 unchanged, 0 failed\r\n")) << out_;
}

// Manufacturer and product name one string (as firmware that shares equal
// strings builds them): the firmware changes the string, so a write to one
// field would change the other too. It is refused; a key that leaves the
// string as it is stays unchanged.
TEST_F(ReplayTest, AStringThatTwoFieldsNameIsNotWritten) {
    std::vector<uint8_t> table = ConfigTable();
    support::SetStructureByte(table, 0x0001, 0x05, 1);
    Boot(table);
    const auto before = support::ReadBytes(board_->Smbios());
    testing::internal::CaptureStderr();
    EXPECT_EQ(Replay("[System]\r\nManufacturer = Other\r\nProduct = Maker\r\nVersion = v2\r\n"), ERR_DMI_WRITE_FAILED)
        << out_;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "line 2: string 1 is also the field at offset 05h (product_name); a write would change both; nothing "
              "was written\n");
    EXPECT_NE(out_.find("Updating system manufacturer...Failed\r\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("Updating system name...Unchanged\r\n"), std::string::npos) << out_;
    EXPECT_TRUE(out_.ends_with("Replay: 1 changed, 1 unchanged, 1 failed\r\n")) << out_;
    EXPECT_EQ(StoredString(Stored(), 1, 1, 4), "Maker");
    EXPECT_EQ(StoredString(Stored(), 1, 1, 5), "Maker");
}

TEST_F(ReplayTest, RepeatedHandlesAreRefusedWithTheReason) {
    // The chassis carries the system structure's handle 0001h.
    std::vector<uint8_t> table = ConfigTable();
    support::SetStructureHandle(table, 0x0003, 0x0001);
    Boot(table);
    const auto before = support::ReadBytes(board_->Smbios());
    testing::internal::CaptureStderr();
    EXPECT_EQ(Replay("[Chassis]\r\nManufacturer = Moved\r\nSerialNum = CS1\r\n"
                     "[System]\r\nProduct = P2\r\n[BIOS]\r\nVersion = 2.00\r\n"),
              ERR_DMI_WRITE_FAILED)
        << out_;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(out_.find("Updating chassis manufacturer...Failed\r\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("Updating chassis serial number...Unchanged\r\n"), std::string::npos) << "not sent anyway";
    EXPECT_NE(out_.find("Updating system name...Failed\r\n"), std::string::npos) << out_;
    EXPECT_TRUE(out_.ends_with("Replay: 1 changed, 1 unchanged, 2 failed\r\n")) << out_;
    EXPECT_EQ(err,
              "line 2: handle 0001h is carried by 2 structures (types 1 and 3); nothing was written\n"
              "line 5: handle 0001h is carried by 2 structures (types 1 and 3); nothing was written\n");
    const auto after = StoredTable(*board_);
    EXPECT_EQ(StoredString(after, 1, 1, 5), "Product");
    EXPECT_EQ(StoredString(after, 0, 0, 5), "2.00") << "a unique handle is still written";
    EXPECT_NE(support::ReadBytes(board_->Smbios()), before);
}

// The count byte says 4, the set holds 2: string 3 would be stored under
// another number, so only the strings present are written.
TEST_F(ReplayTest, OemStringBeyondTheStringsPresentSaysSo) {
    Boot(ConfigTable());
    testing::internal::CaptureStderr();
    EXPECT_EQ(Replay("[OemString]\r\nString = oem one\r\nString = x\r\nString = y\r\nString = z\r\n"
                     "String = five\r\n"),
              ERR_DMI_WRITE_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "line 4: string 3 does not exist: the type 11 structure holds 2 (its count byte says 4); nothing was "
              "written\n"
              "line 5: string 4 does not exist: the type 11 structure holds 2 (its count byte says 4); nothing was "
              "written\n"
              "line 6: string 5 does not exist: the type 11 structure holds 2 (its count byte says 4); nothing was "
              "written\n");
    EXPECT_NE(out_.find("Updating OEM string #1.....Unchanged\r\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("Updating OEM string #3.....Failed\r\n"), std::string::npos) << out_;
    EXPECT_TRUE(out_.ends_with("Replay: 1 changed, 1 unchanged, 3 failed\r\n")) << out_;
    EXPECT_EQ(StoredStrings(Stored(), 0x0B), (std::vector<std::string>{"oem one", "x"}));
    EXPECT_EQ(StoredBytes(Stored(), 0x0B, 4, 1), std::vector<uint8_t>{4});
}

TEST(ConfigValue, UnchangedAfterTheReplaysOwnFitting) {
    TableCopy copy(ConfigTable());
    uint8_t* system = ParseDMI(pArray, wLength, 1);
    uint8_t* chassis = ParseDMI(pArray, wLength, 3);
    uint8_t* oem = ParseDMI(pArray, wLength, 11);
    ASSERT_TRUE(system && chassis && oem);
    const std::string uuid = "101112131415161718191A1B1C1D1E1F";
    struct Case {
        const char* name;
        uint8_t* structure;
        ConfigField field;
        std::string value;
        bool fixedLength;
        bool unchanged;
    } cases[] = {
        {"same string", system, {1, 4, PARA_SIZE_STRING}, "Maker", false, true},
        {"other string", system, {1, 4, PARA_SIZE_STRING}, "Maker ", false, false},
        {"empty over no string", system, {1, 6, PARA_SIZE_STRING}, "", false, true},
        {"empty over no string, fixed", system, {1, 6, PARA_SIZE_STRING}, "", true, true},
        {"empty over a string writes a blank", system, {1, 4, PARA_SIZE_STRING}, "", false, false},
        {"text over no string, fixed: cannot be held", system, {1, 6, PARA_SIZE_STRING}, "x", true, false},
        {"fixed: cut to the current length", system, {1, 4, PARA_SIZE_STRING}, "Makers", true, true},
        {"fixed: padded", system, {1, 4, PARA_SIZE_STRING}, "Mak", true, false},
        {"byte", chassis, {3, 5, PARA_SIZE_BYTE}, "3", false, true},
        {"byte with leading zeros", chassis, {3, 5, PARA_SIZE_BYTE}, "0003", false, true},
        {"empty number", chassis, {3, 5, PARA_SIZE_BYTE}, "", false, true},
        {"dword", chassis, {3, 0x0D, PARA_SIZE_DWORD}, "12345678", false, true},
        {"dword differs", chassis, {3, 0x0D, PARA_SIZE_DWORD}, "12345679", false, false},
        {"uuid", system, {1, 8, PARA_SIZE_UUID}, uuid, false, true},
        {"uuid in lower case", system, {1, 8, PARA_SIZE_UUID}, "101112131415161718191a1b1c1d1e1f", false, true},
        {"uuid differs", system, {1, 8, PARA_SIZE_UUID}, std::string(32, '0'), false, false},
        {"empty uuid", system, {1, 8, PARA_SIZE_UUID}, "", false, true},
        {"oem string", oem, {11, 2, PARA_SIZE_STRING}, "oem two", false, true},
        {"oem string beyond the count", oem, {11, 5, PARA_SIZE_STRING}, "", false, false},
        {"field outside the structure", system, {1, 0x40, PARA_SIZE_STRING}, "", false, false},
    };
    for (const Case& c : cases) {
        iStrType = c.fixedLength ? 1 : 0;
        EXPECT_EQ(ConfigValueUnchanged(c.structure, c.field, c.value), c.unchanged) << c.name;
    }
    iStrType = 0;
    EXPECT_FALSE(ConfigValueUnchanged(nullptr, ConfigField{1, 4, PARA_SIZE_STRING}, "Maker"));
}

TEST(ConfigFileInput, RefusedUnlessARegularFileOfAtMost16MiB) {
    support::TempDir dir("config-input");
    ASSERT_FALSE(dir.Path().empty());
    const std::string big = dir.File("big.dms");
    { std::ofstream grow(big); }
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kMaxConfigFileSize) + 1), 0);
    const std::string limit = dir.File("limit.dms");
    { std::ofstream grow(limit); }
    ASSERT_EQ(::truncate(limit.c_str(), static_cast<off_t>(kMaxConfigFileSize)), 0);
    const std::string fifo = dir.File("fifo.dms");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* reason;  // null: read
        ENUM_ERR_ID status;
    } cases[] = {
        {big, "16777217 bytes, more than the 16 MiB a configuration file may hold", ERR_READ_FILE},
        {fifo, "is not a regular file", ERR_READ_FILE},
        {dir.Path(), "is not a regular file", ERR_READ_FILE},
        {dir.File("missing.dms"), "cannot be opened (No such file or directory)", ERR_OPEN_FILE_READ},
        {limit, nullptr, 0},
    };
    WriteOutInit();
    for (const Case& c : cases) {
        std::string content;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const ENUM_ERR_ID result = LoadConfigFile(c.path.c_str(), content);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.reason == nullptr) {
            EXPECT_EQ(result, 0u) << c.path;
            EXPECT_EQ(content.size(), kMaxConfigFileSize);
            continue;
        }
        EXPECT_EQ(result, c.status) << c.path;
        EXPECT_TRUE(content.empty());
        // Only a file that cannot be opened is "Error opening".
        EXPECT_EQ(out, c.status == ERR_OPEN_FILE_READ ? "Error opening  " + c.path + "\r\n" : "") << c.path;
        EXPECT_EQ(err, c.path + ": " + c.reason + "; not read, nothing was written\n");
    }
}

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

TEST(ConfigWriter, SectionsKeysAndValueForms) {
    TableCopy copy(ConfigTable());
    std::string text;
    BuildConfigFile(text);
    isDMS = false;
    const std::string expected =
        "[BIOS]\r\nVersion = 1.00\r\nDate = 01/02/2023\r\n"
        "\r\n[System]\r\nManufacturer = Maker\r\nProduct = Product\r\nVersion = \r\nSerialNum = SN-1\r\n"
        "UUID = 101112131415161718191A1B1C1D1E1F\r\nSKUNum = SKU1\r\nFamily = \r\n"
        "\r\n[BaseBoard]\r\nManufacturer = BoardCo\r\nProduct = B1\r\nVersion = v1\r\nSerialNum = BS1\r\n"
        "AssetTag = AT1\r\nLocInChassis = \r\n"
        "\r\n[BaseBoardWithHandle]\r\nHandle = 0002\r\nManufacturer = BoardCo\r\nProduct = B1\r\n"
        "Version = v1\r\nSerialNum = BS1\r\nAssetTag = AT1\r\nLocInChassis = \r\n"
        "\r\n[BaseBoardWithHandle]\r\nHandle = 0102\r\nManufacturer = SecondCo\r\nProduct = B2\r\n"
        "Version = \r\nSerialNum = \r\nAssetTag = \r\nLocInChassis = \r\n"
        "\r\n[Chassis]\r\nManufacturer = CaseCo\r\nChassisType = 03\r\nVersion = \r\nSerialNum = CS1\r\n"
        "TagNum = \r\nChassisOEM = 12345678\r\nChassisSKU = ChassisSKU\r\n"
        "\r\n[ChassisWithHandle]\r\nHandle = 0003\r\nManufacturer = CaseCo\r\nChassisType = 03\r\n"
        "Version = \r\nSerialNum = CS1\r\nTagNum = \r\nChassisOEM = 12345678\r\nChassisSKU = ChassisSKU\r\n"
        "\r\n[Processor]\r\n"
        "\r\n[OemString]\r\nString = oem one\r\nString = oem two\r\n"
        "\r\n[Configuration]\r\nString = Jumper A\r\nString = Jumper B\r\n";
    ASSERT_EQ(text.substr(0, expected.size()), expected);
    const std::string battery = text.substr(expected.size());
    EXPECT_EQ(battery.find("\r\n[PortableBattery]\r\nHandle = 0016\r\nLocation = Rear\r\nManufacturer = BatCo\r\n"
                           "ManuDate = \r\nSerialNum = \r\nDeviceName = \r\nDeviceChem = 00\r\n"
                           "DesignCapa = 2710\r\nDesignVolt = 2a30\r\nSBDSVerNum = \r\nMaxmumError = 05\r\n"
                           "SBDSSerialNum = 1234\r\nSBDSManuDate = 4321\r\nSBDSDevChem = \r\nDesignCapMulti = 01\r\n"
                           "OEMSpecific = DEADBEEF\r\n"),
              0u)
        << battery;
    EXPECT_NE(battery.find("OEMSpecific = DEADBEEF\r\n\r\n[PortableBattery]\r\nHandle = 0116\r\n"), std::string::npos);
    EXPECT_NE(battery.find("\r\n[PowerSupply]\r\nHandle = 0127\r\nUnitGroup = 01\r\nLocation = Bay\r\n"
                           "DeviceName = PSU\r\nManufacturer = \r\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("CurProbeHandle = ffff\r\n"));
    EXPECT_EQ(text.find("\r\n\r\n\r\n"), std::string::npos) << "one empty line between sections";

    ConfigRejection rejection;
    EXPECT_TRUE(CheckConfigText(text, rejection)) << rejection.LineNumber << ": " << rejection.Line;
}

TEST(ConfigWriter, NamesAValueThatAReplayCouldNotGiveBack) {
    const std::string longName(kMaxConfigLineLength, 'n');
    struct Case {
        std::string product;
        const char* unsaved;
    } cases[] = {
        {"two\r\nlines", "[System] Product: the value holds a line break"},
        {"bare\nLF", "[System] Product: the value holds a line break"},
        {longName, "[System] Product: the line would be longer than the 511 characters a replay reads"},
        {"control \x1b[2J bytes", ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> t;
        AddStructure(t, 1, 0x0001, std::vector<uint8_t>(0x1B - 4, 0), {});
        t[4] = 0;
        t[5] = 1;  // product: string 1
        t.resize(t.size() - 2);
        t.insert(t.end(), c.product.begin(), c.product.end());
        t.insert(t.end(), {0, 0});
        AddStructure(t, 127, 0x00FF, {});
        TableCopy copy(t);
        std::string text;
        EXPECT_EQ(BuildConfigFile(text), c.unsaved) << c.product;
        isDMS = false;
        EXPECT_NE(text.find("Product = " + c.product + "\r\n"), std::string::npos) << "values are kept exactly";
    }
}

}  // namespace
