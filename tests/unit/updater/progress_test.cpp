// The progress bar: its line for given figures, the figures it works out
// from the times of the reports (a fake clock), when it redraws, and how the
// library's reports reach it instead of the stage lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/unit/updater/test_support.h"
#include "updater/progress_bar.h"

namespace updater_test {
namespace {

using namespace std::chrono_literals;
using progress::Event;
using progress::Figures;
using progress::Stage;

TEST(ProgressLine, ShowsStageBlocksBarRateAndTimeLeft) {
    struct Case {
        Event event;
        Figures figures;
        int width;
        const char* line;
    };
    const Case cases[] = {
        // Block 5 under way: 4 of 16 done, a quarter of the bar.
        {{Stage::Writing, 5, 16, 5 * 65536},
         {1.5 * 1024 * 1024, 7.2, {}, {}},
         80,
         "writing   block  5/16 [#######.......................]  1.5 MiB/s    0:08 left"},
        // Nothing timed yet: the figures are shown as unknown.
        {{Stage::Erasing, 0, 256, 0},
         {},
         80,
         "erasing   block   0/256 [.............................]  -- B/s       -:-- left"},
        {{Stage::Restoring, 256, 256, 0},
         {900.0, 3725, {}, {}},
         72,
         "restoring block 256/256 [#################.]  900 B/s      1:02:05 left"},
        // A whole-part read reports no blocks: the time it has taken.
        {{Stage::Saving, 0, 0, 0}, {{}, {}, 65.0, {}}, 80, "saving     1:05"},
        // A silent library: the watchdog's countdown instead of rate and time.
        {{Stage::Writing, 9, 16, 0},
         {2048.0, 3.0, {}, 25u},
         80,
         "writing   block  9/16 [#####.....]  no progress: the library is stopped in 25 s"},
        // Narrow: the bar goes first, then the line is cut one short of the edge.
        {{Stage::Verifying, 3, 16, 0}, {2048.0, 3.0, {}, {}}, 48, "verifying block  3/16  2.0 KiB/s    0:03 left"},
        {{Stage::Verifying, 3, 16, 0}, {2048.0, 3.0, {}, {}}, 20, "verifying block  3/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progress::RenderLine(c.event, c.figures, c.width), c.line) << c.line;
    }
}

TEST(ProgressLine, DurationsRoundUp) {
    EXPECT_EQ(progress::FormatDuration(0), "0:00");
    EXPECT_EQ(progress::FormatDuration(0.2), "0:01");  // something is still left
    EXPECT_EQ(progress::FormatDuration(59.5), "1:00");
    EXPECT_EQ(progress::FormatDuration(3600), "1:00:00");
    EXPECT_EQ(progress::FormatDuration(-4), "0:00");
    EXPECT_EQ(progress::FormatRate(1023), "1023 B/s");
    EXPECT_EQ(progress::FormatRate(65536), "64.0 KiB/s");
}

// A pipe standing in for the terminal, and a clock the test moves.
class BarTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::pipe(fds_), 0);
        ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    }
    void TearDown() override {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    progress::Clock clock() {
        return [this] { return now_; };
    }
    // What was written since the last call.
    std::string Written() {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::read(fds_[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
        return out;
    }
    static std::string Drawn(const std::string& line) { return "\r" + line + "\033[K"; }

    int fds_[2] = {-1, -1};
    std::chrono::steady_clock::time_point now_{};
};

TEST_F(BarTest, RateAndTimeLeftComeFromTheReportsTimes) {
    progress::Bar bar(fds_[1], 80, clock());
    bar.Show({Stage::Writing, 1, 16, 65536});  // first of the stage: drawn
    EXPECT_EQ(Written(), Drawn("writing   block  1/16 [..............................]  -- B/s       -:-- left"));
    // Four blocks in 2 s: 128 KiB/s, 0.5 s a block, 12 blocks (this one
    // included) still to do.
    for (uint32_t block = 2; block <= 5; ++block) {
        now_ += 500ms;
        bar.Show({Stage::Writing, block, 16, block * 65536ull});
    }
    Written();
    now_ += 200ms;  // 0.2 s into block 5
    bar.Tick();
    EXPECT_EQ(Written(), Drawn("writing   block  5/16 [#######.......................]  128.0 KiB/s  0:06 left"));
}

TEST_F(BarTest, RedrawsAtMostEveryTenthOfASecondButAlwaysTheLastBlock) {
    progress::Bar bar(fds_[1], 80, clock());
    bar.Show({Stage::Erasing, 1, 4, 4096});
    EXPECT_FALSE(Written().empty());
    now_ += 40ms;
    bar.Show({Stage::Erasing, 2, 4, 8192});
    EXPECT_EQ(Written(), "") << "drawn again within 100 ms";
    now_ += 40ms;
    bar.Show({Stage::Erasing, 3, 4, 12288});
    EXPECT_EQ(Written(), "");
    now_ += 40ms;  // 120 ms since the last drawing
    bar.Show({Stage::Erasing, 3, 4, 12288});
    EXPECT_NE(Written().find("block 3/4"), std::string::npos);
    now_ += 1ms;
    bar.Show({Stage::Erasing, 4, 4, 16384});
    EXPECT_NE(Written().find("block 4/4"), std::string::npos) << "the last block is always shown";
    now_ += 1ms;
    bar.Show({Stage::Writing, 1, 4, 4096});
    EXPECT_NE(Written().find("writing"), std::string::npos) << "a stage's first report is always shown";
}

TEST_F(BarTest, WatchdogClearAndAFreshRunOfAStage) {
    progress::Bar bar(fds_[1], 80, clock());
    bar.SetWatchdog(30u);
    EXPECT_EQ(Written(), "") << "nothing to draw before the first report";
    bar.Show({Stage::Verifying, 1, 16, 65536});
    now_ += 1s;
    bar.Show({Stage::Verifying, 2, 16, 131072});
    Written();
    now_ += 10ms;
    bar.SetWatchdog(29u);  // drawn at once, however soon
    EXPECT_NE(Written().find("no progress: the library is stopped in 29 s"), std::string::npos);
    bar.SetWatchdog(std::nullopt);
    EXPECT_NE(Written().find("64.0 KiB/s"), std::string::npos);
    bar.SetWatchdog(5u);
    Written();
    now_ += 1s;
    bar.Show({Stage::Verifying, 3, 16, 196608});  // the library is back
    const std::string back = Written();
    EXPECT_NE(back.find("block  3/16"), std::string::npos);
    EXPECT_EQ(back.find("no progress"), std::string::npos) << "a report ends the countdown";

    bar.Clear();
    EXPECT_EQ(Written(), "\r\033[K");
    bar.Clear();
    EXPECT_EQ(Written(), "") << "a line erased once";
    EXPECT_FALSE(bar.Drawn());

    // The stage from its start again (a read-back after the library's own):
    // timed afresh, so no rate until two of its blocks were reported.
    now_ += 20s;
    bar.Show({Stage::Verifying, 1, 16, 65536});
    EXPECT_EQ(Written(), Drawn("verifying block  1/16 [..............................]  -- B/s       -:-- left"));
}

// The library's reports through the callback: at a terminal they move the
// bar and no stage line is printed; warnings are still printed, on a line of
// their own.
TEST_F(BarTest, CallbackReportsMoveTheBarInsteadOfPrintingLines) {
    ResetLoader();
    nt.progress.UseBar(fds_[1], 80, clock());
    testing::internal::CaptureStdout();
    nt.progress.Begin(FlashPhase::Flashing, 0x40000, 0);
    EXPECT_EQ(Written(), Drawn("erasing    0:00")) << "the phase is shown before its first report";
    for (uint32_t block = 0; block < 4; ++block) {
        for (uint8_t code : {0x22, 0x23, 0x21}) {
            now_ += 50ms;
            SEG32_CALLBACK(0, OWLData_Ip{0, block * 0x10000, 0x10000, 0, code});
        }
        if (block == 1) SEG32_CALLBACK(0, OWLData_Ip{0xB000, 0x10000, 0x10000, 0, 0x05});
    }
    const std::string bar = Written();
    nt.progress.End();
    const std::string cleared = Written();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Warning!! return code 05, block_addr 00010000, block_size 00010000 buffer 0000B000 \n");
    // The part's blocks come from the first block's size.
    EXPECT_NE(bar.find(Drawn("verifying block 4/4 [######################........]  426.7 KiB/s  0:01 left")),
              std::string::npos)
        << bar;
    EXPECT_NE(bar.find("\r\033[K"), std::string::npos) << "the bar is erased before the warning";
    EXPECT_EQ(cleared, "\r\033[K");

    // Writing the old contents back: every step of the library is "restoring".
    nt.progress.Begin(FlashPhase::Restoring, 0x40000, 4);
    for (uint8_t code : {0x22, 0x23, 0x21, 0x22}) {
        now_ += 150ms;
        SEG32_CALLBACK(0, OWLData_Ip{0, 0, 0x10000, 0, code});
    }
    const std::string restoring = Written();
    EXPECT_NE(restoring.find("restoring block 0/4"), std::string::npos) << restoring;
    EXPECT_NE(restoring.find("restoring block 2/4"), std::string::npos) << restoring;
    for (const char* other : {"erasing", "writing", "verifying"}) EXPECT_EQ(restoring.find(other), std::string::npos);
    nt.progress.Waiting(12u);
    EXPECT_NE(Written().find("restoring block 2/4 [###.........]  no progress: the library is stopped in 12 s"),
              std::string::npos);
    nt.progress.End();
    ResetLoader();
}

}  // namespace
}  // namespace updater_test
