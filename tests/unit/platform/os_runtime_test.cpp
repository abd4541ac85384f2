// OS services and the start and end of the run.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "framework/flow.h"
#include "framework/output.h"
#include "hw/orbfldrv_abi.h"
#include "platform/platform.h"
#include "tests/support/boards.h"
#include "tests/support/platform_env.h"

using namespace support;

namespace {

// Checks path handling, keyboard input, the time stamp counter, system commands and the exit
// status of a run. Calls with outside effects are contained: getch reads from a pseudo-terminal
// put in place of standard input, commands are recorded instead of run, and PlatformFinalize ends
// only a child process. The limit given to VLK_GetFileBaseName counts characters without the
// terminator, so "abcd" passes with 4 and fails with 3.
TEST(FileBaseName, PosixRulesAndLimit) {
    struct Case {
        const char* path;
        uint32_t limit;
        bool ok;
        const char* base;
    } cases[] = {
        {"/usr/sbin/abcd", 4, true, "abcd"},
        {"/usr/sbin/abcd", 3, false, nullptr},
        {"dir/sub///", 16, true, "sub"},
        {"plain", 16, true, "plain"},
        {"/", 16, true, "/"},
        {"///", 16, true, "/"},
        {"", 16, true, "."},
    };
    for (const Case& c : cases) {
        // A writable copy is needed because the function may shorten the path it is given.
        char path[64];
        std::snprintf(path, sizeof path, "%s", c.path);
        char out[32];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(VLK_GetFileBaseName(path, out, c.limit), c.ok) << c.path;
        if (c.ok) {
            EXPECT_STREQ(out, c.base) << c.path;
        } else {
            EXPECT_EQ(out[0], '#') << "nothing written for " << c.path;
        }
    }
    char trailing[] = "a/b//";
    char out[8];
    ASSERT_TRUE(VLK_GetFileBaseName(trailing, out, 7));
    EXPECT_STREQ(trailing, "a/b") << "trailing slashes are cut in place";
}

TEST(OsServices, GetchReadsOneKeyWithoutEchoOrEnter) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const int savedStdin = dup(STDIN_FILENO);
    ASSERT_EQ(dup2(slave, STDIN_FILENO), STDIN_FILENO);
    // Clears any end-of-file or error state left on stdin, which could otherwise make the read
    // fail at once.
    std::clearerr(stdin);
    // Type the key once getch has switched the terminal to raw input: a key
    // that arrives earlier is echoed by the line discipline at arrival.
    std::thread typist([master] {
        termios now{};
        // Waits up to 2000 rounds of 1 ms, about two seconds, for echo to go off. On Linux the
        // master side reports the slave's settings.
        for (int i = 0; i < 2000; ++i) {
            if (tcgetattr(master, &now) == 0 && !(now.c_lflag & ECHO)) break;
            usleep(1000);
        }
        [[maybe_unused]] ssize_t n = write(master, "k", 1);
    });
    const int c = getch();
    typist.join();
    termios after{};
    // Has to come before the dup2 below, after which STDIN_FILENO no longer refers to the
    // pseudo-terminal.
    tcgetattr(STDIN_FILENO, &after);
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    std::clearerr(stdin);

    EXPECT_EQ(c, 'k');
    EXPECT_TRUE(after.c_lflag & ICANON) << "terminal settings restored";
    EXPECT_TRUE(after.c_lflag & ECHO);
    pollfd p{master, POLLIN, 0};
    // An echoed key would be readable on the master. The slave must still be open here, since
    // closing its last descriptor makes poll report a hang-up.
    EXPECT_EQ(poll(&p, 1, 50), 0) << "the key was echoed";
    close(master);
    close(slave);
}

TEST(OsServices, TimeStampCounterAdvances) {
    const uint64_t a = CPU_rdtsc();
    const uint64_t b = CPU_rdtsc();
    EXPECT_GT(b, a);
}

// Two page pauses and the end of the run on the driver path: input is
// switched on only after quillon switched it off, and the run ends with the
// line enabled, so every lock has its unlock and no unlock comes first.
TEST(OsServices, PausesLeaveTheKeyboardAsTheyFoundIt) {
    ScratchDir dir;
    RecordingInstall fake;
    fake->ioctlsSucceed = true;
    const int savedFd = Fd;
    Fd = 7;  // an open driver node
    const PagePauseIo saved = SetPagePauseIo({[] { return int{'x'}; }, TevEnableInput, [] { return true; }});
    CapturedOutput out;
    TEV_CheckGlobalLineCont(18);
    TEV_CheckGlobalLineCont(18);
    FLASH_UnloadDriver();
    SetPagePauseIo(saved);
    Fd = savedFd;
    EXPECT_EQ(fake->ioctls, (std::vector<unsigned long>{CMD_LOCK_KB, CMD_UNLOCK_KB, CMD_LOCK_KB, CMD_UNLOCK_KB}));
}

TEST(OsServices, CommandsRunAsArgumentVectors) {
    ScratchDir dir;
    RecordingInstall fake;
    WriteText(fake->Root() / "proc/sys/kernel/nmi_watchdog", "1\n");
    OsSetNMI_WatchdogValue();
    EXPECT_EQ(ReadText(fake->Root() / "proc/sys/kernel/nmi_watchdog"), "0\n");
    EXPECT_EQ(OsRestart(), 0);
    EXPECT_EQ(OsShutDown(), 0);
    ASSERT_EQ(fake->commands.size(), 2u);
    EXPECT_EQ(fake->commands[0], (std::vector<std::string>{"shutdown", "-r", "now"}));
    EXPECT_EQ(fake->commands[1], (std::vector<std::string>{"shutdown", "-h", "now"}));
}

TEST(Runtime, CurrentFilePathCopyHasRoomToGrow) {
    char* copy = GetCurrentFilePath(0, "/usr/sbin/quillon");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "/usr/sbin/quillon");
    // The path has 17 characters, so this fills offsets 17 to 271, terminator included; copy is no
    // longer a string afterwards.
    std::memset(copy + 17, 'x', 255);  // 256 bytes beyond the path are ours
    EXPECT_TRUE(FreeMem(copy));
    EXPECT_EQ(GetCurrentFilePath(0, nullptr), nullptr);
}

// PlatformFinalize ends the process: each case runs in a child.
void FinalizeWith(ENUM_ERR_ID code) {
    InitializeGlobalVariables();
    g_LastErrorCode = code;
    PlatformFinalize(ArgvItemList);
}

// The exit status is the low byte of the error code: 0x120118 gives 0x18. When that byte is zero
// but the code is not, as in 0x120100, 255 is used instead.
TEST(RuntimeDeathTest, FinalCodeBecomesTheExitStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FinalizeWith(0), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(FinalizeWith(ERR_OPEN_FILE_READ), ::testing::ExitedWithCode(0x30), "");
    EXPECT_EXIT(FinalizeWith(0x120100), ::testing::ExitedWithCode(255), "") << "a failure must never end with status 0";
    EXPECT_EXIT(FinalizeWith(0x120118), ::testing::ExitedWithCode(0x18), "");
}

}  // namespace
