// The --board=DIR word: the board comes up in the seam and the word leaves
// the arguments, or nothing changes.
#include "emulator/board_selection.h"

#include <gtest/gtest.h>

#include "hw/hw.h"
#include "tests/support/boards.h"

namespace {

using support::MakeSample;
using support::TempDir;

// Restores the real backend after a test that selects a board.
struct BackendGuard {
    // The installed backend is shared by the whole process, and other tests here expect /dev/mem.
    // A destructor also runs when an ASSERT leaves the test early.
    ~BackendGuard() { hw::Install(nullptr); }
};

TEST(SelectBoard, BoardWordIsTakenOutOfTheArguments) {
    BackendGuard guard;
    TempDir dir;
    const std::string board = MakeSample(dir);
    // The words are kept in named strings because argv needs writable char pointers that stay
    // valid for the whole test.
    std::string a0 = "quillon", a1 = "--board=" + board, a2 = "/SM", a3 = "x y";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    int argc = 4;
    ASSERT_EQ(emu::SelectBoardFromArgs(argc, argv), 0);
    // argc and argv are edited in place: the later words move down one slot, and the closing null
    // pointer moves with them from index 4 to 3.
    ASSERT_EQ(argc, 3);
    EXPECT_STREQ(argv[0], "quillon");
    EXPECT_STREQ(argv[1], "/SM");
    EXPECT_STREQ(argv[2], "x y");
    EXPECT_EQ(argv[3], nullptr);
    EXPECT_EQ(hw::Current().MemDevicePath(), board + "/physmem");
}

TEST(SelectBoard, WithoutTheWordNothingChanges) {
    BackendGuard guard;
    // Neither word counts: the first begins with a slash, and the second has the right form but
    // stands behind another argument.
    std::string a0 = "quillon", a1 = "/board=x", a2 = "--board=late";
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    int argc = 3;
    EXPECT_EQ(emu::SelectBoardFromArgs(argc, argv), 0);
    EXPECT_EQ(argc, 3);
    EXPECT_STREQ(argv[1], "/board=x");
    EXPECT_EQ(hw::Current().MemDevicePath(), "/dev/mem");
    // With the program name alone there is no argv[1] to look at, only the closing null pointer.
    int one = 1;
    char* only[] = {a0.data(), nullptr};
    EXPECT_EQ(emu::SelectBoardFromArgs(one, only), 0);
    EXPECT_EQ(one, 1);
}

TEST(SelectBoard, BadBoardFailsAndKeepsArguments) {
    BackendGuard guard;
    TempDir dir;
    // Two ways to fail: no directory given at all, and a directory that does not exist.
    for (const std::string& word : {std::string("--board="), "--board=" + dir.Path() + "/absent"}) {
        std::string a0 = "quillon", a1 = word;
        char* argv[] = {a0.data(), a1.data(), nullptr};
        int argc = 2;
        testing::internal::CaptureStderr();
        // 2 reports the failure, while 0 covers both a selected board and no board word.
        EXPECT_EQ(emu::SelectBoardFromArgs(argc, argv), 2);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(argc, 2);
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        // The failed power-on must not leave a half-made board installed.
        EXPECT_EQ(hw::Current().MemDevicePath(), "/dev/mem");
    }
}

}  // namespace
