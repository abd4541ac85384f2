// Message table, error channel, DMI status translation, page pauses and
// WriteBufferToFile.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "framework/output.h"
#include "tests/support/output_capture.h"

namespace {

using support::FakeEnableInput;
using support::FakeReadKey;
using support::OutputTest;
using support::PauseLog;

TEST(MessageTable, LooksUpRowsAndFallsBackToUnknown) {
    EXPECT_STREQ(GetCoreErrorString(0x00), "Success: Successfully completed.");
    EXPECT_STREQ(GetCoreErrorString(0x01), "Error: Unknown command.");
    EXPECT_STREQ(GetCoreErrorString(0x20), "Error: Unable to initialize memory manager.");
    EXPECT_STREQ(GetCoreErrorString(0x33), "Error: Problem writting file.");
    EXPECT_STREQ(GetCoreErrorString(0xD7), "Error: System doesn't support.");
    EXPECT_STREQ(GetCoreErrorString(0xFF), "Error: Undefined Error Code");
    EXPECT_STREQ(GetCoreErrorString(0x0F), "Check: the configuration file differs from the table.");
    // None of these codes has a row, so each takes the fallback text. 0x2A is a gap inside the
    // one-byte range, while the other three lie above it.
    for (ENUM_ERR_ID missing : {0x2Au, 0x100u, 0x12000Fu, 0x120100u})
        EXPECT_STREQ(GetCoreErrorString(missing), "Unknown Error...") << std::hex << missing;
}

TEST(MessageTable, CodesAreUniqueAndEveryRowHasAMessage) {
    EXPECT_EQ(CoreErrorListSize, 115u);
    std::set<uint32_t> codes;
    for (uint32_t i = 0; i < CoreErrorListSize; ++i) {
        EXPECT_TRUE(codes.insert(CoreErrorList[i].Code).second) << CoreErrorList[i].Code;
        EXPECT_LT(CoreErrorList[i].Code, 0x100u);
        ASSERT_NE(CoreErrorList[i].Message, nullptr);
        EXPECT_EQ(GetCoreErrorString(CoreErrorList[i].Code), CoreErrorList[i].Message);
    }
}

// Error names need the top bit set along with the number. 0x1D is a gap between named codes even
// with that bit, and a plain 1 without it is unknown.
TEST(MessageTable, EfiStatusNames) {
    EXPECT_STREQ(GetEfiErrorString(0), "EFI_SUCCESS");
    EXPECT_STREQ(GetEfiErrorString(0x8000000000000001ULL), "EFI_LOAD_ERROR");
    EXPECT_STREQ(GetEfiErrorString(0x800000000000000EULL), "EFI_NOT_FOUND");
    EXPECT_STREQ(GetEfiErrorString(0x8000000000000023ULL), "EFI_HTTP_ERROR");
    EXPECT_STREQ(GetEfiErrorString(0x800000000000001DULL), "Unknown Error...");
    EXPECT_STREQ(GetEfiErrorString(1), "Unknown Error...");  // the error bit matters
}

TEST_F(OutputTest, ErrorOutPrintsLowerCaseHexAndReturnsTheCode) {
    struct Case {
        ENUM_ERR_ID code;
        const char* line;
    };
    const Case cases[] = {
        {1, "1 - Error: Unknown command.\n"},
        {0xD7, "d7 - Error: System doesn't support.\n"},
        {0x20, "20 - Error: Unable to initialize memory manager.\n"},
        {0x12000F, "12000f - Unknown Error...\n"},
    };
    // Each case gets a capture of its own, so a wrong line is tied to one code. The code is
    // printed in hexadecimal without padding or prefix, and is returned unchanged so a caller can
    // pass it on.
    for (const Case& c : cases) {
        StartCapture();
        ENUM_ERR_ID returned = ErrorOut(c.code);
        EXPECT_EQ(StopCapture(), c.line);
        EXPECT_EQ(returned, c.code);
    }
}

TEST_F(OutputTest, DmiErrorHandlerTranslatesFirmwareStatuses) {
    struct Case {
        uint16_t status;
        const char* printed;
        ENUM_ERR_ID code;
    };
    // Statuses with a name print it between line feeds and get a code of their own. The rest print
    // nothing and share 0x120100. 0x181 has the low byte of 0x81 but must not be cut down to it.
    const Case cases[] = {
        {0x81, "\nERR_DMI_UNKNOWN_FUNCTION\n", 0x120101},
        {0x87, "\nERR_DMI_ADD_STRUCTURE_0\n", 0x120107},
        {0x8D, "\nERR_DMI_READ_ONLY\n", 0x120108},
        {0x92, "\nERR_DMI_INVALID_LOCK\n", 0x12010B},
        {0x88, "", 0x120100},
        {0x8C, "", 0x120100},
        {0x8F, "", 0x120100},
        {0x00, "", 0x120100},
        {0x93, "", 0x120100},
        {0x181, "", 0x120100},  // only the exact status counts
    };
    for (const Case& c : cases) {
        StartCapture();
        ENUM_ERR_ID code = DMI_ErrorHandler(c.status);
        EXPECT_EQ(StopCapture(), c.printed) << std::hex << c.status;
        EXPECT_EQ(code, c.code) << std::hex << c.status;
    }
}

TEST_F(OutputTest, MessagePrintTexts) {
    struct Case {
        ENUM_ERR_ID code;
        const char* text;
        const char* printed;
    };
    // Some messages put the text inside a fixed sentence, as "B3" does for the port. For 0x120002
    // the text is the message itself, and null selects the bare "Error!!!" form.
    const Case cases[] = {
        {0x12000E, nullptr, "Error: Fail At Getting DMI Data.\n"},
        {0x120007, nullptr, "Error: Fail At Physical to Virtual Mapping.\n"},
        {0x12000F, nullptr, "Error: Fail to initialize SMBIOS.\n"},
        {0x12001A, "B3", "Error: Unknown SMI Port B3\n"},
        {0x12001B, nullptr, "Init. SMBIOS ERROR: '/SMI:' is not supported\n"},
        {0x12001C, "77", "Error: SMBIOS Type '77' is invalid.\n"},
        {0x120002, "no such structure", "Error: no such structure\n"},
        {0x120002, nullptr, "Error!!!\n"},
    };
    for (const Case& c : cases) {
        StartCapture();
        MessagePrint(c.code, c.text);
        EXPECT_EQ(StopCapture(), c.printed);
    }
}

// Lines end in CR LF because the pager counts those pairs; the numbers make the place of a pause
// visible in the output.
std::string Report(int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

TEST_F(OutputTest, ReportPausesAfterTwentyTwoLineEnds) {
    StartCapture();
    OutputStringToScreen(Report(30).c_str());
    std::string out = StopCapture();
    std::string expected;
    // Twenty-two lines pass freely. The 23rd is still printed whole, and the notice follows its
    // line end, so the remaining seven lines come after the key.
    for (int i = 1; i <= 22; ++i) expected += "line " + std::to_string(i) + "\r\n";
    expected += "line 23\r\n-- More --\n";
    for (int i = 24; i <= 30; ++i) expected += "line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(out, expected);
    // One pause leaves one "EKD" group in the log, so the string gives both the number of pauses
    // and the order of the calls within each.
    EXPECT_EQ(PauseLog(), "EKD");
}

TEST_F(OutputTest, ReportPagesRestartAndLoneLineFeedsAreNotCounted) {
    StartCapture();
    OutputStringToScreen(Report(46).c_str());  // line ends 23 and 46 pause
    std::string out = StopCapture();
    EXPECT_EQ(PauseLog(), "EKDEKD");
    EXPECT_EQ(out.find("-- More --"), out.find("line 23\r\n") + 9);
    // The 46th line is the last of the text, yet it still brings a pause: the count looks at line
    // ends, not at whether more follows.
    EXPECT_NE(out.find("line 46\r\n-- More --\n"), std::string::npos);

    PauseLog().clear();
    std::string lone(40, 'x');
    for (size_t i = 0; i < lone.size(); i += 2) lone[i] = '\n';
    StartCapture();
    OutputStringToScreen(lone.c_str());
    EXPECT_EQ(StopCapture(), lone);
    OutputStringToScreen("");
    EXPECT_EQ(PauseLog(), "");
}

// q at a prompt ends the report there, as in every pager; other keys,
// the end of input among them, show the next page.
TEST_F(OutputTest, QAtAPromptEndsTheReport) {
    struct Case {
        int key;
        bool quits;
    };
    const Case cases[] = {{'q', true}, {'Q', true}, {' ', false}, {'\r', false}, {'x', false}, {EOF, false}};
    std::string firstPage;
    for (int i = 1; i <= 23; ++i) firstPage += "line " + std::to_string(i) + "\r\n";
    firstPage += "-- More --\n";
    for (const Case& c : cases) {
        static int key;
        key = c.key;
        SetPagePauseIo({[] { return key; }, support::FakeEnableInput});
        StartCapture();
        OutputStringToScreen(Report(50).c_str());
        const std::string out = StopCapture();
        EXPECT_EQ(out.substr(0, firstPage.size()), firstPage) << c.key;
        if (c.quits) {
            EXPECT_EQ(out, firstPage) << "key " << c.key << " printed more";
        } else {
            EXPECT_EQ(out.substr(out.size() - 9), "line 50\r\n") << "key " << c.key << " did not go on";
        }
    }
}

// At each key wait the page and its notice are already written out: the
// size of standard output's file then ends right after "-- More --\n".
std::vector<off_t>& WrittenAtPause() {
    // The key hook takes no arguments, so its findings go into this static. It lives on between
    // tests and must be cleared before use.
    static std::vector<off_t> sizes;
    return sizes;
}
int ReadKeyNotingOutputSize() {
    struct stat st {};
    // fstat sees only bytes that have reached the file, so text still sitting in a stdio buffer
    // would make the size too small. A failed call records -1, which matches no offset.
    WrittenAtPause().push_back(::fstat(STDOUT_FILENO, &st) == 0 ? st.st_size : -1);
    return 'x';
}

TEST_F(OutputTest, EachPageIsOnTheScreenBeforeItsPause) {
    WrittenAtPause().clear();
    SetPagePauseIo({ReadKeyNotingOutputSize, support::FakeEnableInput});
    StartCapture();
    OutputStringToScreen(Report(70).c_str());
    const std::string out = StopCapture();
    std::vector<off_t> noticeEnds;
    // The notice is 11 characters with its line feed, so at + 11 is the offset just behind it, the
    // size the file should have had at that pause.
    for (size_t at = out.find("-- More --\n"); at != std::string::npos; at = out.find("-- More --\n", at + 1))
        noticeEnds.push_back(static_cast<off_t>(at + 11));
    EXPECT_EQ(noticeEnds.size(), 3u);
    EXPECT_EQ(WrittenAtPause(), noticeEnds);
}

TEST_F(OutputTest, LineCounterPausesAtEighteen) {
    StartCapture();
    // The count goes 6, 12, 18. Reaching 18 pauses and sets it back to 0.
    TEV_CheckGlobalLineCont(6);
    TEV_CheckGlobalLineCont(6);
    EXPECT_EQ(PauseLog(), "");
    TEV_CheckGlobalLineCont(6);
    EXPECT_EQ(PauseLog(), "EKD");
    EXPECT_EQ(TEV_LineCount, 0);
    // Adding 0 right after a pause must not pause again, and 17 stays just below the limit, so the
    // log is unchanged until one more line is added.
    TEV_CheckGlobalLineCont(0);
    TEV_CheckGlobalLineCont(17);
    EXPECT_EQ(PauseLog(), "EKD");
    EXPECT_EQ(TEV_LineCount, 17);
    TEV_CheckGlobalLineCont(1);
    // The prompt ends in a carriage return without a line feed, so the next text on a terminal
    // starts over it. It appears twice, once per pause.
    EXPECT_EQ(StopCapture(), std::string("<Press any key to continue>\r") + "<Press any key to continue>\r");
    EXPECT_EQ(PauseLog(), "EKDEKD");
}

// Without a person at a terminal (a pipe, a file, a script) the same text
// runs on without prompts, and no key is waited for.
TEST_F(OutputTest, NoPausesWithoutAPerson) {
    // The third hook answers whether a person is present; returning false must suppress both kinds
    // of pause.
    SetPagePauseIo({FakeReadKey, FakeEnableInput, [] { return false; }});
    StartCapture();
    OutputStringToScreen(Report(46).c_str());
    // 17 + 1 reaches the limit of 18, so this covers the line counter as well as the pager.
    TEV_CheckGlobalLineCont(17);
    TEV_CheckGlobalLineCont(1);
    EXPECT_EQ(StopCapture(), Report(46));
    EXPECT_EQ(PauseLog(), "");
    EXPECT_EQ(TEV_LineCount, 0);  // the page count starts again as after a pause
}

TEST_F(OutputTest, LineCounterWrapsAtEightBits) {
    // Seeds the global count directly. 10 + 250 wraps to 260 - 256 = 4 before the comparison with
    // 18; a wider counter would pause here.
    TEV_LineCount = 10;
    StartCapture();
    TEV_CheckGlobalLineCont(250);  // 260 kept as 4: no pause
    StopCapture();
    EXPECT_EQ(TEV_LineCount, 4);
    EXPECT_EQ(PauseLog(), "");
}

TEST(WriteBufferToFile, WritesTheBytesAndReportsFailures) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(BUILD_DIR) / "fw_write_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const char data[] = "abc\0def";
    fs::path file = dir / "out.bin";
    EXPECT_EQ(WriteBufferToFile(file.c_str(), data, 7), 0u);
    auto content = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    EXPECT_EQ(content(file), std::string(data, 7));

    // Refused before anything is written (50), or failed while writing (51):
    // one line on standard error names the file and the reason, the old file stays.
    fs::create_symlink(file, dir / "link.bin");
    // Devices of this test's own, never the machine's: a FIFO, and a node
    // with the full device's numbers (1, 7) where this user may make one.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const bool device = ::mknod((dir / "full").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0;
    struct Case {
        fs::path path;
        ENUM_ERR_ID code;
        const char* reason;
    } cases[] = {
        {dir / "missing" / "x.bin", 50u, "cannot create a file beside it (No such file or directory)"},
        {dir, 50u, "is not a regular file; not replaced"},
        {dir / "link.bin", 50u, "is a symbolic link; not written through it"},
        {dir / "fifo", 50u, "is not a regular file; not replaced"},
        {dir / "full", 50u, "is not a regular file; not replaced"},
    };
    for (const Case& c : cases) {
        if (c.path == dir / "full" && !device) continue;  // no device node can be made here
        testing::internal::CaptureStderr();
        EXPECT_EQ(WriteBufferToFile(c.path.c_str(), "new", 3), c.code) << c.path;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.path.string() + ": " + c.reason + "\n");
    }
    EXPECT_EQ(content(file), std::string(data, 7)) << "not written through the link";

    // A write that runs out of room (a file size limit stands in for a full disk).
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 4096;  // the captured standard error is a file too
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    const std::string big(64 * 1024, 'x');
    const ENUM_ERR_ID full = WriteBufferToFile(file.c_str(), big.data(), static_cast<uint32_t>(big.size()));
    ::setrlimit(RLIMIT_FSIZE, &old);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(full, 51u);
    EXPECT_EQ(err.rfind(file.string() + ": write failed; the previous file is kept (", 0), 0u) << err;
    EXPECT_EQ(content(file), std::string(data, 7));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), device ? 4 : 3)
        << "no temporary left";
    fs::remove_all(dir);
}

}  // namespace
