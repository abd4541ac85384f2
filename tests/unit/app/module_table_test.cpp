// The eighteen real modules register in the fixed order with their records,
// on a sample board (needs the mkboard program of the same build).
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "app/module_table.h"
#include "emulator/board_selection.h"
#include "framework/flow.h"
#include "framework/output.h"
#include "hw/hw.h"
#include "platform/platform.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int RunProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ExpectedModule {
    uint32_t ModuleId;
    uint16_t ModuleTag;
    bool Enabled;
    bool HasParse, HasExecute, HasHelp;
};

TEST(InitializeModules, RegistersTheEighteenModulesInOrder) {
    fs::path mkboard = fs::path(BUILD_DIR) / "mkboard";
    if (!fs::exists(mkboard)) GTEST_SKIP() << "mkboard not built in " << BUILD_DIR;
    fs::path board = fs::path(BUILD_DIR) / "fw_module_table_board";
    fs::remove_all(board);
    ASSERT_EQ(RunProgram({mkboard.string(), "--sample", board.string()}), 0);

    std::string program = "quillon", option = "--board=" + board.string();
    std::array<char*, 3> argv = {program.data(), option.data(), nullptr};
    int argc = 2;
    ASSERT_EQ(emu::SelectBoardFromArgs(argc, argv.data()), 0);
    ASSERT_EQ(argc, 1);

    g_LastErrorCode = 0;  // as at the start of a run
    InitializeLibs();
    InitializeGlobalVariables();
    PutArgvIntoList(ArgvItemList, argc, argv.data());
    ASSERT_EQ(PlatformInitialize(ArgvItemList), 0u);
    testing::internal::CaptureStdout();
    ENUM_ERR_ID status = InitializeModules();
    std::fflush(stdout);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0u) << printed;

    const std::array<ExpectedModule, 18> expected = {{
        {5, 16384, true, true, true, true},    // InitBiosInfo
        {6, 24576, true, false, true, false},  // SecureFlash
        {13, 20020, true, true, true, true},   // usagehead
        {3, 20000, false, true, true, true},   // Hidden
        {8, 51001, false, true, true, true},   // DMIEdit
        {7, 20002, false, true, true, true},   // UPDATE
        {2, 20003, false, true, true, true},   // ALL
        {0, 20004, false, true, true, true},   // DMS
        {0, 20005, false, true, true, true},   // DUMP
        {4, 21000, false, true, true, true},   // Type0
        {14, 21001, false, true, true, true},  // Type1
        {15, 21002, false, true, true, true},  // Type2
        {17, 21003, false, true, true, true},  // Type3
        {16, 21004, false, true, true, true},  // Type4
        {12, 21005, false, true, true, true},  // TypeOEM
        {10, 21006, false, true, true, true},  // Type22
        {11, 21007, false, true, true, true},  // Type39
        {9, 16370, true, true, true, true},    // usagefoot
    }};
    ASSERT_EQ(QueueItemList.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const VLK_QUEUE_ITEM* m = QueueItemList[i];
        const ExpectedModule& e = expected[i];
        SCOPED_TRACE("module " + std::to_string(i + 1));
        EXPECT_EQ(m->ModuleId, e.ModuleId);
        EXPECT_EQ(m->ModuleTag, e.ModuleTag);
        EXPECT_EQ(m->Enabled, e.Enabled);
        EXPECT_EQ(m->ParsingCommand != nullptr, e.HasParse);
        EXPECT_EQ(m->ExecutionAction != nullptr, e.HasExecute);
        EXPECT_EQ(m->HelpCommand != nullptr, e.HasHelp);
        EXPECT_EQ(m->ErrorAction, nullptr);
        EXPECT_FALSE(m->StopParsing);
    }

    CleanAll();
    EXPECT_TRUE(QueueItemList.empty());
    EXPECT_TRUE(ArgvItemList.empty());
    hw::Install(nullptr);  // back to the real machine for later tests
    fs::remove_all(board);
}

}  // namespace
