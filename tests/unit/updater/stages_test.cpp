// The driver's stages and command line: the library search in a BIOS image,
// the option table, and the exit statuses of the stage loop.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "tests/support/stub_backend.h"

namespace updater_test {
namespace {

constexpr char kSig[] = "$ZOLTFIRM$";

Bytes Pattern(size_t size) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

int32_t FindIn(const std::string& path, uint32_t rom_size = DEFAULT_ROM_SIZE) {
    ResetLoader();
    nt.bios_path = path.c_str();
    nt.board_rom_size = rom_size;
    return find_bios_dll();
}

TEST(FindBiosDll, ImageSizeAndRomSizeLimits) {
    TempDir dir;
    ASSERT_TRUE(WriteBytes(dir.File("short.bin"), Pattern(0xFFFFF)));
    ASSERT_TRUE(WriteBytes(dir.File("plain.bin"), Pattern(0x100000)));
    EXPECT_EQ(FindIn(dir.File("short.bin")), -STATUS_FILE_INCORRECT);
    EXPECT_EQ(FindIn(dir.File("plain.bin")), -STATUS_BIOS_DLL_NOT_FOUND);
    EXPECT_EQ(FindIn(dir.File("plain.bin"), 0x100000), -STATUS_BIOS_SIZE_TOO_SMALL);
    EXPECT_EQ(FindIn(dir.File("missing.bin")), -STATUS_BIOS_FILE_ERR);
}

TEST(FindBiosDll, SkipsASignatureTooCloseToTheStartAndCopiesTheLibrary) {
    TempDir dir;
    Bytes image = Pattern(0x100000);
    std::memcpy(image.data() + 10, kSig, 10);
    std::memcpy(image.data() + 0x3050, kSig, 10);
    ASSERT_TRUE(WriteBytes(dir.File("img.bin"), image));
    ASSERT_EQ(FindIn(dir.File("img.bin")), 0);
    ASSERT_NE(nt.map_file_base, nullptr);
    EXPECT_EQ(std::memcmp(nt.map_file_base, image.data() + 0x3000, image.size() - 0x3000), 0);
    // Past the end of the file the copy stays zero.
    EXPECT_EQ(nt.map_file_base[image.size() - 0x3000], 0);
}

TEST(FindBiosDll, CopyStopsAtTheEndOfTheSearchWindow) {
    TempDir dir;
    const uint32_t rom = 0x200000;
    Bytes image = Pattern(0x300000);
    const size_t sig = rom - 15 - 1;  // last position the window allows
    std::memcpy(image.data() + sig, kSig, 10);
    ASSERT_TRUE(WriteBytes(dir.File("img.bin"), image));
    ASSERT_EQ(FindIn(dir.File("img.bin"), rom), 0);
    const size_t lib = sig - 0x50;
    const size_t copied = (rom - 15) - lib;
    EXPECT_EQ(std::memcmp(nt.map_file_base, image.data() + lib, copied), 0);
    EXPECT_NE(image[lib + copied], 0);
    EXPECT_EQ(nt.map_file_base[copied], 0);
}

TEST(FindBiosDll, CapsuleHeaderMovesTheSearchBase) {
    TempDir dir;
    static const uint8_t guid[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                     0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};
    Bytes image = Pattern(0x100000 + 0x800);
    std::memcpy(image.data(), guid, 16);
    std::memcpy(image.data() + 0x800 + 0x150, kSig, 10);
    ASSERT_TRUE(WriteBytes(dir.File("cap.bin"), image));
    testing::internal::CaptureStdout();
    ResetLoader();
    nt.debug_mode = 1;
    std::string path = dir.File("cap.bin");
    nt.bios_path = path.c_str();
    int32_t rc = find_bios_dll();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0);
    EXPECT_NE(out.find(" off 00000150\n"), std::string::npos) << out;
    EXPECT_EQ(std::memcmp(nt.map_file_base, image.data() + 0x800 + 0x100, 0x100), 0);
}

// ---------------------------------------------------------------- command line
struct RunResult {
    int status;
    std::string out;
};

RunResult RunTarnflash(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    int status = tarnflash_main(static_cast<int>(words.size()), argv.data());
    return {status, testing::internal::GetCapturedStdout()};
}

const char kUsage[] =
    "CMD: -i bios image [-l DLL_PATH] [-fs BIOS_SIZE] [-o OUT_FILE]\n"
    "   : no arguments will load the dll file within bios\n"
    "-i : load bios image that you want to update.\n"
    "-l : load dll by path\n"
    "-L : log message output, for debug\n"
    "-fs : BIOS_SIZE on this board = (1, 2, 4, 8, 16), default is 2(2MB)\n"
    "-h : help\n"
    "-v : show tarnflash's version\n";

TEST(Options, UsageVersionAndRejectedWords) {
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {{"tarnflash"}, 0, kUsage},
        {{"tarnflash", "-h"}, 0, kUsage},
        {{"tarnflash", "-v"}, 0, "[VORA Linux BIOS Updater] : version 1.01\n"},
        {{"tarnflash", "-i", "x.bin", "-v"}, 0, "[VORA Linux BIOS Updater] : version 1.01\n"},
        {{"tarnflash", "-H"}, 1, kUsage},
        {{"tarnflash", "--help"}, 1, kUsage},
        {{"tarnflash", "-fs", "3"}, 1, kUsage},
        {{"tarnflash", "-fs", "016"}, 1, kUsage},
        {{"tarnflash", "-fs"}, 1, kUsage},
    };
    for (const Case& c : cases) {
        RunResult r = RunTarnflash(c.words);
        EXPECT_EQ(r.status, c.status) << c.words.back();
        EXPECT_EQ(r.out, c.out) << c.words.back();
    }
}

TEST(Options, ValuesAndStageSwitches) {
    InstalledBoard board;
    ASSERT_TRUE(board.Up()) << board.Error();
    // -o alone: no image to search, the stage's code becomes the status.
    RunResult r = RunTarnflash({"tarnflash", "-fs", "16", "-o", "a.bin", "-o", "b.bin", "-L"});
    EXPECT_EQ(r.status, STATUS_BIOS_FILE_ERR);
    EXPECT_NE(r.out.find("Open BIOS image file Error.\n"), std::string::npos) << r.out;
    EXPECT_EQ(nt.board_rom_size, 16u * 0x100000);
    EXPECT_STREQ(nt.out_arg, "b.bin");
    EXPECT_EQ(nt.debug_mode, 1u);
    EXPECT_TRUE(nt.issue_cmd[CMD_READ_BIOS].valid);
    EXPECT_FALSE(nt.issue_cmd[CMD_UPDATE_BIOS].valid);

    r = RunTarnflash({"tarnflash", "-i", "img.bin", "-l"});
    EXPECT_EQ(r.status, STATUS_ARG_ERR);
    EXPECT_FALSE(nt.issue_cmd[CMD_FIND_BIOS_DLL].valid);
    EXPECT_TRUE(nt.issue_cmd[CMD_UPDATE_BIOS].valid);
    EXPECT_EQ(nt.load_arg, nullptr);
    EXPECT_NE(r.out.find("Arguments error.\n"), std::string::npos) << r.out;
}

TEST(Options, InitFailureIsStatusTwo) {
    hw::Install(std::make_unique<support::StubBackend>());  // no memory device
    RunResult r = RunTarnflash({"tarnflash", "-l", "x.dll"});
    EXPECT_EQ(r.status, STATUS_INIT_FAIL);
    EXPECT_EQ(r.out, "Initiallize failure.\n");
}

}  // namespace
}  // namespace updater_test
