// The dump as the commands send it, in pieces, against the report built
// whole: the same bytes in the file, the same screen with the same pauses.
#include <filesystem>
#include <fstream>
#include <string>

#include "dump/dump.h"
#include "framework/output.h"
#include "framework/report_stream.h"
#include "tests/support/dump_helpers.h"
#include "tests/support/output_capture.h"

namespace {

using support::Bytes;

// Enough structures for several chunks of the stream: the pieces end after
// structures of different sizes, so the pages break at other places.
Bytes ManyStructures() {
    Bytes t;
    for (int i = 0; i < 1500; ++i) {
        const uint16_t handle = static_cast<uint16_t>(0x100 + i);
        if (i % 3 == 0)
            support::AddStructure(t, 11, handle, {2}, {"oem " + std::to_string(i), "second"});
        else
            support::AddStructure(t, 39, handle, Bytes(18, static_cast<uint8_t>(i)), {"L", "D", "M"});
    }
    support::AddStructure(t, 127, 0xFFFF, {});
    return t;
}

class StreamedDump : public support::OutputTest {};

TEST_F(StreamedDump, FileAndScreenMatchTheWholeReport) {
    const Bytes table = ManyStructures();
    const std::string whole = dump::RenderDump({}, table, {});
    ASSERT_GT(whole.size(), 4 * ReportStream::kChunk);

    namespace fs = std::filesystem;
    const fs::path dir = fs::path(BUILD_DIR) / "streamed_dump_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "all.txt";
    ASSERT_EQ(dump::ParseType({}, table, {}, file.c_str()), 0u);
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(in)), {}) == whole) << "file differs";

    // The screen as the whole buffer gave it before, pauses included.
    StartCapture();
    OutputStringToScreen(whole.c_str());
    TEV_CheckGlobalLineCont(1);
    const std::string screenBefore = StopCapture();
    const std::string pausesBefore = support::PauseLog();
    support::PauseLog().clear();
    TEV_LineCount = 0;
    StartCapture();
    ASSERT_EQ(dump::ParseType({}, table, {}, nullptr), 0u);
    const std::string screen = StopCapture();
    EXPECT_TRUE(screen == screenBefore) << "screen differs";
    EXPECT_EQ(support::PauseLog(), pausesBefore);
    EXPECT_GT(pausesBefore.size(), 3000u);  // one pause per 23 lines
}

TEST_F(StreamedDump, PiecesHoldWholeStructuresAndJoinToTheReport) {
    const Bytes table = ManyStructures();
    const std::string whole = dump::RenderDump({}, table, {});
    std::string joined;
    size_t pieces = 0;
    dump::RenderDumpTo({}, table, {}, 1000, [&](std::string_view piece) {
        ++pieces;
        EXPECT_TRUE(piece.starts_with("[Type ")) << "a piece starts with a structure";
        EXPECT_TRUE(piece.ends_with("\r\n"));
        joined.append(piece);
    });
    EXPECT_TRUE(joined == whole);
    EXPECT_GT(pieces, 100u);
}

}  // namespace
