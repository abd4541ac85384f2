// The update engine through the SMI interface on an emulated board: value
// checks, report lines, string modes, OEM strings, firmware refusals, reads.
#include <gtest/gtest.h>

#include <string>

#include "smbios/smbios.h"
#include "tests/support/board_session.h"

using support::StoredBytes;
using support::StoredString;
using support::StoredTable;

namespace {

const std::string kTitle =
    "          Name              R/W  Status  Information\r\n"
    "--------------------------  ---  ------  ----------------------------------\r\n";

ParaMap Row(const char* option, int32_t type, int32_t offset, int32_t size, const char* title = "Field   ") {
    return ParaMap{option, type, offset, size, title, "[S]", "K = "};
}

class EngineTest : public support::BoardSession {};

TEST_F(EngineTest, StringWriteReachesTheStoreWithReportAndTitleOnce) {
    Boot(support::SampleTable());
    ASSERT_EQ(initResult_, 0u);
    EXPECT_EQ(gbDMIBIOSRevision, 0x27);
    std::string report;
    const ParaMap sm = Row("SM", 1, 4, PARA_SIZE_STRING, "System manufacture      ");
    ASSERT_EQ(SMISetCompositeTypes(sm, 1, false, "NewMaker", nullptr, report), 0u);
    ASSERT_EQ(SMISetCompositeTypes(Row("SS", 1, 7, 0), 1, false, "", nullptr, report), 0u);
    EXPECT_EQ(report, kTitle +
                          "(/SM)System manufacture      W    Done   \"NewMaker\" \n"
                          "(/SS)Field   W    Done   \"\" \n");
    const auto table = StoredTable(*board_);
    EXPECT_EQ(StoredString(table, 1, 1, 4), "NewMaker");
    EXPECT_EQ(StoredString(table, 1, 1, 5), "Product") << "other strings survive the rebuild";
    EXPECT_EQ(StoredString(table, 1, 1, 7), " ") << "an empty value writes one blank";
    EXPECT_EQ(StoredString(table, 1, 1, 0x19), "SKU1");

    // The copy is not refreshed: a read in the same run shows the old value.
    report.clear();
    ASSERT_EQ(ReadDMIMM(sm, 1, nullptr, report), 0u);
    EXPECT_EQ(report, "(/SM)System manufacture      R    Done   \"Maker\"\r\n");
}

TEST_F(EngineTest, NumericValuesByFieldSize) {
    Boot(support::SampleTable());
    struct Case {
        ParaMap row;
        const char* value;
        ENUM_ERR_ID result;
        const char* status;
        uint16_t handle;
        std::vector<uint8_t> stored;  // empty: unchanged
    } cases[] = {
        {Row("CT", 3, 5, 1), "3", 0, " Done   ", 3, {0x03}},
        {Row("CT", 3, 5, 1), "", 0, " Done   ", 3, {0x00}},
        {Row("CT", 3, 5, 1), "103", 214, "Invalid ", 3, {}},
        {Row("CT", 3, 5, 1), "1G", 214, "Invalid ", 3, {}},
        {Row("PBCA", 22, 10, 2), "12345", 0, "Warning ", 0x16, {0x45, 0x23}},
        {Row("PBCA", 22, 10, 2), "12G4", 214, "Invalid ", 0x16, {}},
        {Row("CO", 3, 13, 4), "1234", 0, "Warning ", 3, {0x34, 0x12, 0, 0}},
        {Row("CO", 3, 13, 4), "0000ABCD", 0, " Done   ", 3, {0xCD, 0xAB, 0, 0}},
        {Row("CO", 3, 13, 4), "0000ABCX", 214, "Invalid ", 3, {}},
        // Leading zeros aside, a byte fits two digits; a long word or dword
        // still draws its warning, but nothing with another character, or more
        // than a change value holds, is sent.
        {Row("CT", 3, 5, 1), "0004", 0, " Done   ", 3, {0x04}},
        {Row("CT", 3, 5, 1), "0x4", 214, "Invalid ", 3, {}},
        {Row("PBCA", 22, 10, 2), "0000012", 0, "Warning ", 0x16, {0x12, 0x00}},
        {Row("PBCA", 22, 10, 2), "12G45", 214, "Invalid ", 0x16, {}},
        {Row("CO", 3, 13, 4), "12 34", 214, "Invalid ", 3, {}},
        {Row("CO", 3, 13, 4), "123456789", 214, "Invalid ", 3, {}},
        {Row("CO", 3, 13, 4), "00000000C0FFEE", 0, "Warning ", 3, {0xEE, 0xFF, 0xC0, 0x00}},
    };
    psHandle = 0x16;
    for (const Case& c : cases) {
        const auto before = StoredBytes(StoredTable(*board_), c.handle, static_cast<uint8_t>(c.row.Offset),
                                        static_cast<size_t>(c.row.Size));
        std::string report;
        EXPECT_EQ(SMISetCompositeTypes(c.row, c.row.Type, false, c.value, nullptr, report), c.result)
            << c.row.Option << " " << c.value;
        EXPECT_NE(report.find(std::string("W   ") + c.status), std::string::npos) << report;
        EXPECT_EQ(report.find("Invalid \""), std::string::npos) << "no echo after Invalid: " << report;
        const auto after = StoredBytes(StoredTable(*board_), c.handle, static_cast<uint8_t>(c.row.Offset),
                                       static_cast<size_t>(c.row.Size));
        EXPECT_EQ(after, c.stored.empty() ? before : c.stored) << c.row.Option << " " << c.value;
    }
}

TEST_F(EngineTest, UuidValuesAndGeneratedUuids) {
    Boot(support::SampleTable());
    const ParaMap su = Row("SU", 1, 8, PARA_SIZE_UUID);
    std::string report;
    ASSERT_EQ(SMISetCompositeTypes(su, 1, false, "0011", nullptr, report), 0u);
    std::vector<uint8_t> expected(16, 0);
    expected[1] = 0x11;
    EXPECT_EQ(StoredBytes(StoredTable(*board_), 1, 8, 16), expected);
    EXPECT_NE(report.find("\"0011\" \n"), std::string::npos);

    report.clear();
    EXPECT_EQ(SMISetCompositeTypes(su, 1, false, std::string(33, 'A').c_str(), nullptr, report), 214u);
    EXPECT_EQ(SMISetCompositeTypes(su, 1, false, "00GG", nullptr, report), 214u);
    EXPECT_EQ(StoredBytes(StoredTable(*board_), 1, 8, 16), expected);

    report.clear();
    ASSERT_EQ(SMISetCompositeTypes(su, 1, false, "aUtO", nullptr, report), 0u);
    const auto generated = StoredBytes(StoredTable(*board_), 1, 8, 16);
    ASSERT_EQ(generated.size(), 16u);
    EXPECT_EQ(generated[7] >> 4, 1) << "version 1";
    EXPECT_EQ(generated[8] & 0xC0, 0x80) << "variant 10";
    char echo[40];
    std::snprintf(echo, sizeof echo, "\"%02X%02X", generated[0], generated[1]);
    EXPECT_NE(report.find(echo), std::string::npos) << "the echo shows the bytes written: " << report;

    // /U ignores its value and generates again.
    report.clear();
    ASSERT_EQ(SMISetCompositeTypes(Row("U", 1, 8, PARA_SIZE_UUID), 1, false, "0011", nullptr, report), 0u);
    EXPECT_NE(StoredBytes(StoredTable(*board_), 1, 8, 16), expected);
    EXPECT_EQ(report.find("\"0011\""), std::string::npos);
}

TEST_F(EngineTest, LongValuesAndTheStringLimitOfOldRevisions) {
    const std::string sixtyFive(65, 'x');
    for (const auto& [ini, status] :
         {std::pair{"dmi_bios_revision = 26h\n", "Warning "}, std::pair{"dmi_bios_revision = 27h\n", " Done   "}}) {
        Boot(support::SampleTable(), ini);
        std::string report;
        EXPECT_EQ(SMISetCompositeTypes(Row("SP", 1, 5, 0), 1, false, sixtyFive.c_str(), nullptr, report), 0u);
        EXPECT_NE(report.find(status), std::string::npos) << ini << report;
        EXPECT_EQ(StoredString(StoredTable(*board_), 1, 1, 5), sixtyFive) << "written either way";

        // Longer than the engine's work buffers: refused before anything is sent.
        report.clear();
        EXPECT_EQ(SMISetCompositeTypes(Row("SP", 1, 5, 0), 1, false, std::string(512, 'y').c_str(), nullptr, report),
                  214u);
        EXPECT_EQ(report, "(/SP)Field   W   Invalid ");
        EXPECT_EQ(StoredString(StoredTable(*board_), 1, 1, 5), sixtyFive);
        TearDown();
    }
}

TEST_F(EngineTest, FixedLengthModePadsAndCuts) {
    Boot(support::SampleTable(0x00));
    ASSERT_EQ(iStrType, 1);
    std::string report;
    ASSERT_EQ(SMISetCompositeTypes(Row("SP", 1, 5, 0), 1, false, "ABC", nullptr, report), 0u);
    EXPECT_EQ(StoredString(StoredTable(*board_), 1, 1, 5), "ABC    ");
    // The copy still holds "Product" (7 characters): a longer text is cut to it.
    ASSERT_EQ(SMISetCompositeTypes(Row("SP", 1, 5, 0), 1, false, "0123456789", nullptr, report), 0u);
    EXPECT_EQ(StoredString(StoredTable(*board_), 1, 1, 5), "0123456");
    EXPECT_NE(report.find("\"0123456789\" \n"), std::string::npos) << "the echo shows the text as typed";
}

TEST_F(EngineTest, OemStringsWriteByNumberAndReadWithEmptyMarks) {
    Boot(support::SampleTable());
    const ParaMap os = Row("OS", 11, 4, 0, "OEM string         ");
    std::string report;
    ASSERT_EQ(SMISetCompositeTypes(os, 11, true, "2", "second!", report), 0u);
    EXPECT_EQ(report, kTitle + "(/OS)OEM string              W    Done   \"2\" \"second!\" \n");
    auto table = StoredTable(*board_);
    EXPECT_EQ(StoredBytes(table, 0x0B, 4, 1), std::vector<uint8_t>{4}) << "count restored";
    uint8_t* end = table.data() + table.size();
    for (uint8_t* p = table.data(); p < end; p = const_cast<uint8_t*>(NextStructure(p, end))) {
        if (p[0] != 11) continue;
        EXPECT_STREQ(GetStrPtr(1, p, end), "oem one");
        EXPECT_STREQ(GetStrPtr(2, p, end), "second!");
        break;
    }

    // A number beyond the strings the set holds fails with the write code and
    // says why, also where the count byte (4) claims more than the set's 2;
    // no number, or 0, names no string at all.
    const auto before = StoredTable(*board_);
    for (const char* number : {"3", "5"}) {
        report.clear();
        testing::internal::CaptureStderr();
        EXPECT_EQ(SMISetCompositeTypes(os, 11, true, number, "beyond", report), 214u);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("(/OS) string ") + number +
                                                              " does not exist: the type 11 structure holds 2 (its "
                                                              "count byte says 4); nothing was written\n");
        EXPECT_EQ(report, std::string("(/OS)OEM string              W   Failed  \"") + number + "\" \"beyond\" \n");
    }
    for (const char* number : {"0", "00", "", "x1"}) {
        report.clear();
        EXPECT_EQ(SMISetCompositeTypes(Row("O", 11, 4, 0, "OEM string          "), 11, true, number, "t", report), 214u)
            << number;
        EXPECT_EQ(report, "(/O)OEM string                 W   Invalid ") << number;
    }
    EXPECT_EQ(StoredTable(*board_), before) << "nothing reached the store";

    report.clear();
    ASSERT_EQ(ReadDMIMM(os, 11, nullptr, report), 0u);
    EXPECT_EQ(report,
              "(/OS)OEM string         #1   R    Done   \"oem one\"\r\n"
              "(/OS)OEM string         #2   R    Done   \"oem two\"\r\n"
              "(/OS)OEM string         #3 R  Done  <empty>\r\n"
              "(/OS)OEM string         #4 R  Done  <empty>\r\n");
    report.clear();
    EXPECT_EQ(ReadDMIMM(Row("SCO", 12, 4, 0, "Conf "), 12, nullptr, report), 0u);
    EXPECT_EQ(report, "(/SCO)Conf  R  Invalid \r\n");
}

TEST_F(EngineTest, OemWriteChangesTheNamedString) {
    Boot(support::SampleTable());
    std::string report;
    ASSERT_EQ(SMISetCompositeTypes(Row("OS", 11, 4, 0), 11, true, "1", "replaced", report), 0u);
    auto table = StoredTable(*board_);
    // String 1 is what the count byte names while it points at 1.
    std::vector<uint8_t> copy = table;
    uint8_t* end = copy.data() + copy.size();
    for (uint8_t* p = copy.data(); p < end; p = const_cast<uint8_t*>(NextStructure(p, end))) {
        if (p[0] != 11) continue;
        EXPECT_STREQ(GetStrPtr(1, p, end), "replaced");
        EXPECT_STREQ(GetStrPtr(2, p, end), "oem two");
        EXPECT_EQ(p[4], 4);
        break;
    }
}

TEST_F(EngineTest, FirmwareRefusalsAreReportedAndFail) {
    Boot(support::SampleTable(), "fault = 52h handle=0001 status=83\nfault = 52h handle=0016 offset=0A status=8D\n");
    testing::internal::CaptureStdout();
    std::string report;
    EXPECT_EQ(SMISetCompositeTypes(Row("SM", 1, 4, 0), 1, false, "X", nullptr, report), 214u);
    EXPECT_NE(report.find("W   Failed  \"X\" \n"), std::string::npos) << report;
    EXPECT_EQ(ReplaceData("X", 1, 4, 0), 0x120103u);
    psHandle = 0x16;
    report.clear();
    // A value that only drew a warning still fails when the firmware refuses it.
    EXPECT_EQ(SMISetCompositeTypes(Row("PBCA", 22, 10, 2), 22, false, "12345", nullptr, report), 214u);
    EXPECT_NE(report.find("Failed  "), std::string::npos) << report;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nERR_DMI_INVALID_HANDLE\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nERR_DMI_READ_ONLY\n"), std::string::npos) << out;
    EXPECT_EQ(StoredString(StoredTable(*board_), 1, 1, 4), "Maker");
}

TEST_F(EngineTest, AbsentStructureOrFieldFailsWithoutAFirmwareCall) {
    Boot(support::SampleTable());
    std::string report;
    EXPECT_EQ(SMISetCompositeTypes(Row("PSN", 4, 0x20, 0), 4, false, "v", nullptr, report), 214u);
    EXPECT_NE(report.find("W   Failed  \"v\" \n"), std::string::npos) << report;
    report.clear();
    EXPECT_EQ(SMISetCompositeTypes(Row("XX", 0, 0x40, 0), 0, false, "v", nullptr, report), 214u);
    EXPECT_NE(report.find("W   Failed   \"v\" \n"), std::string::npos) << report;
}

TEST_F(EngineTest, AStructureWhoseHandleRepeatsIsNotWritten) {
    // Two baseboards share handle 0002h: the firmware would take the first for either.
    std::vector<uint8_t> table = support::SampleTable();
    support::SetStructureHandle(table, 0x0102, 0x0002);
    Boot(table);
    const auto before = StoredTable(*board_);
    std::string report;
    testing::internal::CaptureStderr();
    isType2 = true;
    psHandle = 0x0002;
    EXPECT_EQ(SMISetCompositeTypes(Row("BMH", 2, 4, 0), 2, false, "X", nullptr, report), 214u);
    isType2 = false;
    EXPECT_EQ(report, kTitle + "(/BMH)Field   W   Invalid ");
    report.clear();
    EXPECT_EQ(SMISetCompositeTypes(Row("BM", 2, 4, 0), 2, false, "X", nullptr, report), 214u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "(/BMH) handle 0002h is carried by 2 structures (types 2 and 2); nothing was written\n"
              "(/BM) handle 0002h is carried by 2 structures (types 2 and 2); nothing was written\n");
    EXPECT_EQ(StoredTable(*board_), before);
    EXPECT_EQ(SetSMBIOSStructureField("X", 2, 0x0002, 4, 0), 214u) << "the engine's own entry refuses too";
    EXPECT_EQ(StoredTable(*board_), before);
    report.clear();
    EXPECT_EQ(SMISetCompositeTypes(Row("SM", 1, 4, 0), 1, false, "Unique", nullptr, report), 0u);
    EXPECT_EQ(StoredString(StoredTable(*board_), 1, 1, 4), "Unique");
}

TEST_F(EngineTest, ControlCharactersAreShownAsDots) {
    Boot(support::SampleTable());
    std::string report;
    bIsTitle = true;
    ASSERT_EQ(SMISetCompositeTypes(Row("SS", 1, 7, 0), 1, false, "\x1b[2Jsn\x7f", nullptr, report), 0u);
    EXPECT_EQ(report, "(/SS)Field   W    Done   \".[2Jsn.\" \n");
    EXPECT_EQ(StoredString(StoredTable(*board_), 1, 1, 7), "\x1b[2Jsn\x7f") << "stored as typed";
    const std::vector<uint8_t> stored = StoredTable(*board_);
    TearDown();
    Boot(stored);
    bIsTitle = true;
    report.clear();
    ASSERT_EQ(ReadDMIMM(Row("SS", 1, 7, 0), 1, nullptr, report), 0u);
    EXPECT_EQ(report, "(/SS)Field   R    Done   \".[2Jsn.\"\r\n");
}

TEST_F(EngineTest, ReadsByFieldSize) {
    Boot(support::SampleTable());
    struct Case {
        ParaMap row;
        ENUM_ERR_ID result;
        const char* line;
    } cases[] = {
        {Row("CT", 3, 5, 1), 0, "(/CT)Field   R    Done   \"03h\"\r\n"},
        {Row("BH", 2, 2, 2), 0, "BaseBoardHandle = \"0002h\"\r\n"},
        {Row("PBH", 22, 2, 2), 0, "PortableBatteryHandle = \"0016h\"\r\n"},
        {Row("CO", 3, 13, 4), 0, "(/CO)Field   R    Done   \"12345678h\"\r\n"},
        {Row("SU", 1, 8, 16), 0, "(/SU)Field   R    Done   \"101112131415161718191A1B1C1D1E1Fh\"\r\n"},
        {Row("SV", 1, 6, 0), 0, "(/SV)Field   R    Done   \"\"\r\n"},
        {Row("CSK", 3, 0x15, 0), 0, "(/CSK)Field   R    Done   \"ChassisSKU\"\r\n"},
        {Row("XX", 1, 0x40, 0), 0, "(/XX)Field   R  Invalid \r\n"},
        {Row("PSN", 4, 0x20, 0), 213, "(/PSN)Field   R  Invalid \n"},
    };
    psHandle = 0x16;
    bIsTitle = true;  // the title is checked elsewhere
    for (const Case& c : cases) {
        std::string report;
        EXPECT_EQ(ReadDMIMM(c.row, c.row.Type, nullptr, report), c.result) << c.row.Option;
        EXPECT_EQ(report, c.line) << c.row.Option;
    }
}

// One reader for many rows, as a listing uses it: strings beyond those it
// keeps per structure, long values and line starts, control bytes, and the
// structures of one type in turn, each with its own strings.
TEST_F(EngineTest, OneReaderReadsEveryRowAsAFreshOne) {
    std::vector<uint8_t> t;
    support::AddStructure(t, 0, 0x0000, {1, 2, 0x00, 0xF0, 3, 0x0F, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0}, {"V", "1", "d"});
    std::vector<uint8_t> sys(0x1B - 4, 0);
    sys[0] = 1;   // 04h: string 1
    sys[1] = 17;  // 05h: string 17
    sys[2] = 18;  // 06h: string 18
    const std::string longValue = "\x01" + std::string(70, 'v');
    support::AddStructure(t, 1, 0x0001, sys,
                          {"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12", "s13", "s14",
                           "s15", "s16", "s17", longValue});
    std::vector<uint8_t> battery(22, 0);
    battery[0] = 1;
    support::AddStructure(t, 22, 0x0016, battery, {"First"});
    support::AddStructure(t, 22, 0x0116, battery, {"Second"});
    support::AddStructure(t, 127, 0x00FF, {});
    Boot(t);
    const std::string longTitle(70, 't');
    const ParaMap sm = Row("SM", 1, 4, PARA_SIZE_STRING);
    const ParaMap sp = Row("SP", 1, 5, PARA_SIZE_STRING);
    const ParaMap sv = Row("SV", 1, 6, PARA_SIZE_STRING);
    const ParaMap ss = Row("SS", 1, 7, PARA_SIZE_STRING);
    const ParaMap longString = Row("SK", 1, 4, PARA_SIZE_STRING, longTitle.c_str());
    const ParaMap longWord = Row("SW", 1, 4, PARA_SIZE_WORD, longTitle.c_str());
    const ParaMap location = Row("PBL", 22, 4, PARA_SIZE_STRING);
    bIsTitle = true;
    isAll = true;
    FieldLineReader reader;
    std::string report;
    for (const ParaMap* row : {&sm, &sp, &sv, &ss, &longString, &longWord, &sm}) {
        ASSERT_EQ(reader.Read(*row, 1, report), 0u) << row->Option;
    }
    for (const int ordinal : {0, 1, 1, 0}) {
        curcnt = ordinal;
        ASSERT_EQ(reader.Read(location, 22, report), 0u);
    }
    EXPECT_EQ(report,
              "(/SM)Field   R    Done   \"s1\"\r\n"
              "(/SP)Field   R    Done   \"s17\"\r\n"
              "(/SV)Field   R    Done   \"." +
                  std::string(70, 'v') +
                  "\"\r\n"
                  "(/SS)Field   R    Done   \"\"\r\n"
                  "(/SK)" +
                  longTitle +
                  "R    Done   \"s1\"\r\n"
                  "(/SW)" +
                  longTitle +
                  "R    Done   \"1101h\"\r\n"
                  "(/SM)Field   R    Done   \"s1\"\r\n"
                  "(/PBL)Field   R    Done   \"First\"\r\n"
                  "(/PBL)Field   R    Done   \"Second\"\r\n"
                  "(/PBL)Field   R    Done   \"Second\"\r\n"
                  "(/PBL)Field   R    Done   \"First\"\r\n");
}

TEST_F(EngineTest, WithoutFunction50hReadsWorkAndWritesFail) {
    Boot(support::SampleTable(), "fault = 50h status=50\n");
    EXPECT_EQ(initResult_, 0x50u);
    EXPECT_FALSE(gbIsSMI);
    std::string report;
    EXPECT_EQ(ReadDMIMM(Row("SM", 1, 4, 0), 1, nullptr, report), 0u);
    EXPECT_NE(report.find("\"Maker\""), std::string::npos);
    testing::internal::CaptureStdout();
    report.clear();
    EXPECT_EQ(SMISetCompositeTypes(Row("SM", 1, 4, 0), 1, false, "X", nullptr, report), 214u);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("SMIFun51h failed:0x120002\n"), std::string::npos);
    EXPECT_NE(report.find("Failed  "), std::string::npos);
    EXPECT_EQ(StoredString(StoredTable(*board_), 1, 1, 4), "Maker");
}

}  // namespace
