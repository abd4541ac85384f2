// The driver's stages and command line: the library search in a BIOS image,
// the option table, and the exit statuses of the stage loop.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "tests/support/stub_backend.h"
#include "updater/bios_image.h"

namespace updater_test {
namespace {

// The signature is ten characters; copies and comparisons below pass 10 to leave out the
// terminating zero.
constexpr char kSig[] = "$ZOLTFIRM$";

// Fills a buffer with a repeatable sequence (1, 8, 15, ...) that takes each byte value once per
// 256 bytes. Neighbouring bytes differ by 7, so the signature cannot occur by chance, and a second
// call with the same size gives the same contents for comparison.
Bytes Pattern(size_t size) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

// Resets the loader, so each search starts from a fresh state, and leaves the result in nt for the
// test to inspect. nt.bios_path borrows the string, which callers often pass as a temporary, so it
// is meant for use during this call.
int32_t FindIn(const std::string& path, uint32_t rom_size = DEFAULT_ROM_SIZE) {
    ResetLoader();
    nt.bios_path = path.c_str();
    nt.board_rom_size = rom_size;
    return find_bios_dll();
}

TEST(FindBiosDll, ImageSizeAndRomSizeLimits) {
    TempDir dir;
    // 0xFFFFF bytes is one short of 1 MiB and is rejected for its size. At exactly 1 MiB the file
    // is accepted and the search runs, failing for lack of a signature.
    ASSERT_TRUE(WriteBytes(dir.File("short.bin"), Pattern(0xFFFFF)));
    ASSERT_TRUE(WriteBytes(dir.File("plain.bin"), Pattern(0x100000)));
    EXPECT_EQ(FindIn(dir.File("short.bin")), -STATUS_FILE_INCORRECT);
    EXPECT_EQ(FindIn(dir.File("plain.bin")), -STATUS_BIOS_DLL_NOT_FOUND);
    // The same file with a 1 MiB flash size reports the size error instead of the missing library,
    // so that check comes before the search result.
    EXPECT_EQ(FindIn(dir.File("plain.bin"), 0x100000), -STATUS_BIOS_SIZE_TOO_SMALL);
    EXPECT_EQ(FindIn(dir.File("missing.bin")), -STATUS_BIOS_FILE_ERR);
}

TEST(FindBiosDll, SkipsASignatureTooCloseToTheStartAndCopiesTheLibrary) {
    TempDir dir;
    Bytes image = Pattern(0x100000);
    // The library begins 0x50 bytes before its signature. One at offset 10 leaves no room for that
    // and is passed over; the one at 0x3050 puts the library at 0x3000.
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
    // The window ends at 0x200000 - 15 = 0x1FFFF1, so the last allowed position is 0x1FFFF0.
    const size_t sig = rom - 15 - 1;  // last position the window allows
    std::memcpy(image.data() + sig, kSig, 10);
    ASSERT_TRUE(WriteBytes(dir.File("img.bin"), image));
    ASSERT_EQ(FindIn(dir.File("img.bin"), rom), 0);
    const size_t lib = sig - 0x50;
    // The library starts at 0x1FFFA0, which leaves 0x51 bytes up to the window's end: the 0x50
    // before the signature and its first character.
    const size_t copied = (rom - 15) - lib;
    EXPECT_EQ(std::memcmp(nt.map_file_base, image.data() + lib, copied), 0);
    // The next source byte is the signature's second character and not zero, so the zero in the
    // copy shows that copying stopped there.
    EXPECT_NE(image[lib + copied], 0);
    EXPECT_EQ(nt.map_file_base[copied], 0);
}

TEST(FindBiosDll, CapsuleHeaderMovesTheSearchBase) {
    TempDir dir;
    static const uint8_t guid[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                     0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};
    // The capsule header takes 0x800 bytes in front of a 1 MiB image. The GUID is the one part of
    // it filled in; the rest stays pattern bytes, so recognition rests on those 16 bytes.
    Bytes image = Pattern(0x100000 + 0x800);
    std::memcpy(image.data(), guid, 16);
    std::memcpy(image.data() + 0x800 + 0x150, kSig, 10);
    ASSERT_TRUE(WriteBytes(dir.File("cap.bin"), image));
    testing::internal::CaptureStdout();
    // FindIn is not used here because debug_mode has to be set between the reset and the search,
    // so that the offset line is printed.
    ResetLoader();
    nt.debug_mode = 1;
    std::string path = dir.File("cap.bin");
    nt.bios_path = path.c_str();
    int32_t rc = find_bios_dll();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0);
    // The printed offset counts from the end of the capsule header, so it is 0x150 and not 0x950.
    // The library then starts at 0x100 after the header.
    EXPECT_NE(out.find(" off 00000150\n"), std::string::npos) << out;
    EXPECT_EQ(std::memcmp(nt.map_file_base, image.data() + 0x800 + 0x100, 0x100), 0);
}

// The search rules on a resident image: the first signature at any byte
// position, not before the library could begin (50h into the file), below
// the window's end (base + flash size - 15) and wholly inside the image.
TEST(FindBiosDll, SearchRules) {
    struct Case {
        const char* what;
        std::vector<size_t> signatures;
        size_t image;
        uint32_t rom;
        bool capsule;
        std::optional<size_t> found;
    };
    const size_t w = 0x200000 - 15;  // window end of a 2 MiB part
    // In the first row the higher position is listed first to show that the lowest address wins,
    // not the order of planting. 0x4F is one byte short of the smallest possible position, 0x50.
    // With a capsule, the signature at 0x60 lies inside the header and is ignored, so 0x900 is
    // found.
    const Case cases[] = {
        {"first of two", {0x9051, 0x3000}, 0x100000, 0x200000, false, 0x3000},
        {"odd position", {0x12347}, 0x100000, 0x200000, false, 0x12347},
        {"too close to the start skipped", {0x4F, 0x7000}, 0x100000, 0x200000, false, 0x7000},
        {"at the first possible place", {0x50}, 0x100000, 0x200000, false, 0x50},
        {"last position in the window", {w - 1}, 0x300000, 0x200000, false, w - 1},
        {"at the window end", {w}, 0x300000, 0x200000, false, std::nullopt},
        {"cut by the end of the file", {0x100000 - 9}, 0x100000, 0x200000, false, std::nullopt},
        {"wholly at the end of the file", {0x100000 - 10}, 0x100000, 0x200000, false, 0x100000 - 10},
        {"window counted after a capsule header", {0x800 + w - 1}, 0x300000, 0x200000, true, 0x800 + w - 1},
        {"capsule header itself not searched", {0x60, 0x900}, 0x100000, 0x200000, true, 0x900},
        {"none", {}, 0x100000, 0x200000, false, std::nullopt},
    };
    for (const Case& c : cases) {
        Bytes image = Pattern(c.image);
        if (c.capsule) std::memcpy(image.data(), bios_image::kCapsuleGuid, 16);
        for (size_t at : c.signatures) std::memcpy(image.data() + at, kSig, 10);
        const auto place = bios_image::FindLibrary(image, c.rom);
        // This must stop the test on a mismatch, because the lines below dereference both the
        // result and the expected value.
        ASSERT_EQ(place.has_value(), c.found.has_value()) << c.what;
        if (!place) continue;
        EXPECT_EQ(place->signature, *c.found) << c.what;
        // Positions are offsets into the whole file, capsule header included: a signature at 0x900
        // gives the start 0x8B0 and the base 0x800.
        EXPECT_EQ(place->start, *c.found - 0x50) << c.what;
        EXPECT_EQ(place->base, c.capsule ? 0x800u : 0u) << c.what;
    }
}

// The fast search agrees with a byte-by-byte scan of the same rules on
// images dense with signature bytes, partial signatures and whole ones.
TEST(FindBiosDll, AgreesWithAByteByByteScan) {
    auto naive = [](const Bytes& image, uint32_t rom) -> std::optional<size_t> {
        const size_t base = bios_image::HasCapsuleHeader(image) ? 0x800 : 0;
        // The window is cut to the image, so a flash size larger than the file does not carry the
        // scan past its end.
        const size_t windowEnd = base + std::min<size_t>(rom - 15, image.size() - base);
        for (size_t p = base; p < windowEnd; ++p) {
            // The length test comes first so that memcmp does not read beyond the image near its
            // end.
            if (p + 10 <= image.size() && p >= 0x50 && std::memcmp(image.data() + p, kSig, 10) == 0) return p;
        }
        return std::nullopt;
    };
    // The fixed seed repeats the same trials in each run, so a trial number in a failure message
    // can be reproduced.
    std::mt19937 random(7);
    // The dollar sign makes up three of the twelve characters, which produces many false starts
    // for the search. The sizeof - 1 below leaves out the terminating zero.
    const char alphabet[] = "$ZOLTFIRM$$x";
    int found = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        // Sizes run from 80 to 379 bytes. 80 is 0x50, the smallest offset at which a signature
        // counts.
        Bytes image(80 + random() % 300);
        for (uint8_t& b : image) b = static_cast<uint8_t>(alphabet[random() % (sizeof(alphabet) - 1)]);
        for (int n = random() % 3; n > 0; --n) {
            // The position is at most size - 10, so even a whole signature fits: in an 80-byte
            // image the highest is 70. The copied length runs from 5 to 10 characters.
            const size_t at = random() % (image.size() - 9);
            std::memcpy(image.data() + at, kSig, 5 + random() % 6);  // whole or cut short
        }
        // At least 16, so rom - 15 cannot wrap below zero. The window is 1 to 400 bytes long and
        // may end before or after the image does.
        const uint32_t rom = 16 + random() % 400;
        const auto place = bios_image::FindLibrary(image, rom);
        const auto want = naive(image, rom);
        ASSERT_EQ(place.has_value(), want.has_value()) << "trial " << trial;
        if (place) {
            ASSERT_EQ(place->signature, *want) << "trial " << trial;
            ++found;
        }
    }
    // Without this the test could pass with both searches finding nothing in each trial.
    EXPECT_GT(found, 100);  // the trials did plant findable signatures
}

// ---------------------------------------------------------------- command line
struct RunResult {
    int status;
    std::string out;
};

// Calls the program's main function inside the test process and collects its status and output.
// The words are taken by value because argv needs writable characters; the closing null follows
// the convention for argv and is not counted in argc.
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
    "-b : keep the flash contents found before the update in BACKUP_FILE\n"
    "-r : write back SAVED_FILE, the copy kept before an interrupted update\n"
    "-w : end a library call silent for SECONDS (default 600)\n"
    "-I : flash although an interrupted update is recorded\n"
    "-M : flash an image made for another board\n"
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
        {{"tarnflash", "-w", "0"}, 1, kUsage},
        {{"tarnflash", "-w", "86401"}, 1, kUsage},
        {{"tarnflash", "-w", "5s"}, 1, kUsage},
        {{"tarnflash", "-b", "before.bin"}, 1, "-b keeps the flash part as it was before a flash; it needs -i.\n"},
        {{"tarnflash", "-r", "saved.bin", "-i", "new.bin"}, 1, "-r writes a kept copy back; it does not go with -i.\n"},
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
    // The status is the positive code, whereas find_bios_dll returns codes negated.
    EXPECT_EQ(r.status, STATUS_BIOS_FILE_ERR);
    EXPECT_NE(r.out.find("Open BIOS image file Error.\n"), std::string::npos) << r.out;
    // The -fs value counts units of 1 MiB: 16 * 0x100000 = 0x1000000 bytes.
    EXPECT_EQ(nt.board_rom_size, 16u * 0x100000);
    EXPECT_STREQ(nt.out_arg, "b.bin");
    EXPECT_EQ(nt.debug_mode, 1u);
    // -o switches on the read stage; with no -i there is nothing to write, so the update stage
    // stays off.
    EXPECT_TRUE(nt.issue_cmd[CMD_READ_BIOS].valid);
    EXPECT_FALSE(nt.issue_cmd[CMD_UPDATE_BIOS].valid);

    // A final -l without a path still switches off the search inside the image, while -i has
    // switched on the update. The load argument stays null, and that ends the run with the
    // argument error.
    r = RunTarnflash({"tarnflash", "-i", "img.bin", "-l"});
    EXPECT_EQ(r.status, STATUS_ARG_ERR);
    EXPECT_FALSE(nt.issue_cmd[CMD_FIND_BIOS_DLL].valid);
    EXPECT_TRUE(nt.issue_cmd[CMD_UPDATE_BIOS].valid);
    EXPECT_EQ(nt.load_arg, nullptr);
    EXPECT_NE(r.out.find("Arguments error.\n"), std::string::npos) << r.out;
}

// An output that would overwrite an input (or the other output) is refused
// before anything starts, however the name is spelt.
TEST(Options, OutputNamingAnInputIsRefusedFirst) {
    // No board is set up in this test, since the refusal has to come before the program needs one.
    TempDir dir;
    const std::string image = dir.File("image.bin");
    const std::string lib = dir.File("lib.dll");
    ASSERT_TRUE(WriteBytes(image, Pattern(0x100000)));
    ASSERT_TRUE(WriteBytes(lib, Pattern(0x400)));
    // A hard link gives the image a second, unrelated name, so the check has to recognise the file
    // itself and not compare text.
    ASSERT_EQ(::link(image.c_str(), dir.File("linked.bin").c_str()), 0);
    struct Case {
        std::vector<std::string> words;
        std::string line;
    };
    // The rows cover the same spelling, a hard link, a "/./" in the path, and -b against -l. In
    // the last row neither output exists yet, so there is no file to compare and the two names
    // must be resolved to the same directory: for a directory /tmp/x the second is
    // /tmp/x/../x/new.bin.
    const Case cases[] = {
        {{"-i", image, "-o", image}, "-o " + image + " names the BIOS image (-i)."},
        {{"-i", image, "-o", dir.File("linked.bin")}, "-o " + dir.File("linked.bin") + " names the BIOS image (-i)."},
        {{"-l", lib, "-o", dir.Path() + "/./lib.dll"}, "-o " + dir.Path() + "/./lib.dll names the dll file (-l)."},
        {{"-i", image, "-b", lib, "-l", lib}, "-b " + lib + " names the dll file (-l)."},
        {{"-i", image, "-o", dir.File("new.bin"), "-b",
          dir.Path() + "/../" + dir.Path().substr(dir.Path().rfind('/') + 1) + "/new.bin"},
         "-o " + dir.File("new.bin") + " names the -b file."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"tarnflash"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        RunResult r = RunTarnflash(words);
        EXPECT_EQ(r.status, STATUS_OUTPUT_IS_INPUT) << r.out;
        // An exact match, so any further output from a stage that had started would fail the test.
        EXPECT_EQ(r.out, c.line + "\n" + err_msg_tbl[STATUS_OUTPUT_IS_INPUT] + "\n");
    }
    // The inputs must be byte for byte what was written above, and the refused output must not
    // have been created.
    EXPECT_EQ(ReadBytes(image), Pattern(0x100000));
    EXPECT_EQ(ReadBytes(lib), Pattern(0x400));
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.bin")));
}

TEST(Options, InitFailureIsStatusTwo) {
    hw::Install(std::make_unique<support::StubBackend>());  // no memory device
    RunResult r = RunTarnflash({"tarnflash", "-l", "x.dll"});
    EXPECT_EQ(r.status, STATUS_INIT_FAIL);
    // The spelling follows the program's message exactly, so both have to change together.
    EXPECT_EQ(r.out, "Initiallize failure.\n");
}

}  // namespace
}  // namespace updater_test
