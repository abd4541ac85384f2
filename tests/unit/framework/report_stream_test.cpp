// Reports that go out in pieces: the pager's line count and pauses across
// piece boundaries, and the streamed file.
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "framework/output.h"
#include "framework/report_stream.h"
#include "tests/support/output_capture.h"

namespace {

using support::OutputTest;
using support::PauseLog;

std::string Lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

struct Screen {
    std::string text;
    std::string pauses;
};

Screen Whole(const std::string& text) {
    PauseLog().clear();
    testing::internal::CaptureStdout();
    OutputStringToScreen(text.c_str());
    std::fflush(stdout);
    return {testing::internal::GetCapturedStdout(), PauseLog()};
}

Screen InPieces(const std::string& text, size_t pieceSize) {
    PauseLog().clear();
    testing::internal::CaptureStdout();
    ScreenPager pager;
    for (size_t at = 0; at < text.size(); at += pieceSize) pager.Write(std::string_view(text).substr(at, pieceSize));
    pager.Finish();
    std::fflush(stdout);
    return {testing::internal::GetCapturedStdout(), PauseLog()};
}

class Pager : public OutputTest {};

// Pieces of every size, so that boundaries fall between "\r" and "\n", right
// after a line end and inside lines: the pauses stay at the same lines.
TEST_F(Pager, PiecesPauseWhereTheWholeTextPauses) {
    // 70 line ends (pauses after lines 23, 46 and 69), a lone "\r" and a
    // lone "\n" that are no line ends, and a "\r" at the very end.
    std::string text = Lines(30) + "a\rb\nc\r\n" + Lines(39) + "tail\r";
    const Screen whole = Whole(text);
    ASSERT_EQ(whole.pauses, "EKDEKDEKD");
    ASSERT_NE(whole.text.find("line 23\r\n-- More --\n"), std::string::npos);
    for (size_t size : {1, 2, 3, 7, 9, 10, 64, 4096}) {
        const Screen pieces = InPieces(text, size);
        EXPECT_EQ(pieces.text, whole.text) << "pieces of " << size;
        EXPECT_EQ(pieces.pauses, whole.pauses) << "pieces of " << size;
    }
}

TEST_F(Pager, TextEndsAtItsFirstZeroByteAsACStringDoes) {
    const std::string text = std::string("ab\r\nc\0d\r\n", 9) + "more\r\n";
    EXPECT_EQ(InPieces(text, 3).text, "ab\r\nc");
    EXPECT_EQ(Whole(text).text, "ab\r\nc");
}

namespace fs = std::filesystem;

std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

size_t EntriesIn(const fs::path& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++n;
    return n;
}

class StreamedFile : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        // One folder per test: ctest runs them side by side.
        dir_ =
            fs::path(BUILD_DIR) / "report_stream_test" / testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    fs::path dir_;
};

// Small pieces, pieces around the chunk size and one larger than a chunk.
TEST_F(StreamedFile, LandsWholeAndTheScreenStaysEmpty) {
    std::string expected;
    const fs::path file = dir_ / "report.txt";
    testing::internal::CaptureStdout();
    {
        ReportStream out;
        ASSERT_EQ(out.OpenFile(file.c_str()), 0u);
        for (size_t size : {size_t(5), ReportStream::kChunk - 3, size_t(7), 3 * ReportStream::kChunk, size_t(1)}) {
            const std::string piece(size, static_cast<char>('a' + expected.size() % 26));
            out.Write(piece);
            expected += piece;
        }
        EXPECT_FALSE(fs::exists(file)) << "in place only when finished";
        EXPECT_EQ(out.Finish(), 0u);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Content(file), expected);
    EXPECT_EQ(EntriesIn(dir_), 1u) << "no temporary file left";
}

// Text written in place joins the pieces written whole in order, also when
// the room asked for is more than the chunk has left.
TEST_F(StreamedFile, InPlaceTextJoinsThePieces) {
    std::string expected;
    const fs::path file = dir_ / "report.txt";
    ReportStream out;
    ASSERT_EQ(out.OpenFile(file.c_str()), 0u);
    for (size_t size : {size_t(5), ReportStream::kChunk - 300, size_t(200), size_t(1), size_t(400), size_t(0)}) {
        const std::string piece(size, static_cast<char>('a' + expected.size() % 26));
        out.Write(piece);
        expected += piece;
        const TextSink::Room room = out.Take(size + 1);
        ASSERT_GE(size_t(room.End - room.Begin), size + 1);
        const std::string inPlace(size + 1, static_cast<char>('A' + expected.size() % 26));
        inPlace.copy(room.Begin, inPlace.size());
        if (size_t(room.End - room.Begin) > inPlace.size()) room.Begin[inPlace.size()] = '!';  // not kept: no text
        out.Keep(inPlace.size());
        expected += inPlace;
    }
    EXPECT_EQ(out.Finish(), 0u);
    EXPECT_EQ(Content(file), expected);
    // Once finished, nothing more lands.
    const TextSink::Room room = out.Take(10);
    std::string(10, 'z').copy(room.Begin, 10);
    out.Keep(10);
    EXPECT_EQ(out.Finish(), 0u);
    EXPECT_EQ(Content(file), expected);
}

TEST_F(StreamedFile, FailuresKeepTheOldFile) {
    const fs::path file = dir_ / "old.txt";
    std::ofstream(file) << "old";

    testing::internal::CaptureStderr();
    {
        ReportStream out;
        EXPECT_EQ(out.OpenFile((dir_ / "missing" / "x.txt").c_str()), 50u);
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot create a file beside it"), std::string::npos);

    // A file size limit stands in for a full disk: the write fails after
    // some chunks went out, and the report says so at the end.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 2 * ReportStream::kChunk;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    ENUM_ERR_ID result = 0;
    {
        ReportStream out;
        ASSERT_EQ(out.OpenFile(file.c_str()), 0u);
        for (int i = 0; i < 5; ++i) out.Write(std::string(ReportStream::kChunk, 'n'));
        result = out.Finish();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 51u);
    EXPECT_NE(err.find("write failed; the previous file is kept"), std::string::npos) << err;
    EXPECT_EQ(Content(file), "old");

    // Abandoned unfinished (an allocation failure on the way): nothing changes.
    {
        ReportStream out;
        ASSERT_EQ(out.OpenFile(file.c_str()), 0u);
        out.Write(std::string(3 * ReportStream::kChunk, 'x'));
    }
    EXPECT_EQ(Content(file), "old");
    EXPECT_EQ(EntriesIn(dir_), 1u) << "no temporary file left";
}

}  // namespace
