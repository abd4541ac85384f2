// Getting the driver into the (emulated) kernel, using it, and removing it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "hw/orbfldrv_abi.h"
#include "platform/platform.h"
#include "tests/support/boards.h"
#include "tests/support/platform_env.h"

using namespace support;

namespace {

// A module file the emulated kernel accepts (it looks for the driver's name).
void PutReadyModule(const ScratchDir& dir) { WriteText(dir / "orbfldrv_mod.o", "module orbfldrv\n"); }

// Matches the name anywhere in the emulated proc/devices, so it tells whether the driver is
// registered but not under which major number.
bool DriverListed(const InstalledBoard& board) {
    return ReadText(board.Root() / "proc/devices").find("orbfldrv") != std::string::npos;
}

TEST(DriverLifecycle, ReadyModuleIsLoadedUsedAndRemoved) {
    ScratchDir dir;
    InstalledBoard board;
    ASSERT_TRUE(board.Up()) << board.Error();
    CapturedOutput out;
    PutReadyModule(dir);

    // gtest evaluates the streamed out.Take() only when the assertion fails, so a passing load
    // leaves the captured text in place for the empty-output check at the end of the test.
    ASSERT_EQ(FLASH_LoadDriver(), ERR_SUCCESS) << out.Take();
    EXPECT_GT(Fd, 0);
    EXPECT_STREQ(DrvNode, "/dev/orbfl") << "never a node in the current directory";
    EXPECT_TRUE(DriverListed(board));
    const std::filesystem::path module = board.Root() / "run/quillon/orbfldrv_mod";
    EXPECT_EQ(ReadText(module), "module orbfldrv\n") << "the checked copy in the private directory";
    struct stat st {};
    ASSERT_EQ(::stat((board.Root() / "run/quillon").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((board.Root() / "dev/orbfl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the node hands out physical memory: root only";
    EXPECT_EQ(FLASH_UnloadDriverHook, &FLASH_UnloadDriver);

    // Driver memory: the fill pattern, and the same bytes at its physical address.
    uint32_t phys = 0;
    void* virt = nullptr;
    ASSERT_TRUE(AllocPhyMem(0x10000, &phys, &virt));
    ASSERT_NE(virt, nullptr);
    EXPECT_EQ(virt, VirtualAddr);
    EXPECT_NE(phys, 0u);
    EXPECT_EQ(phys % 4096, 0u);
    const auto* words = static_cast<const uint32_t*>(virt);
    EXPECT_EQ(words[0], ORBFLDRV_FILL_TAG << 16);
    // 0x10000 bytes hold 0x4000 32-bit words, so index 0x3FFF is the last one. The expected word
    // is the tag in the upper half plus the word's own index, and checking both ends catches a
    // fill that stops early.
    EXPECT_EQ(words[0x3FFF], (ORBFLDRV_FILL_TAG << 16) + 0x3FFF);
    // Written through the first mapping and read back through a second one made from the physical
    // address; bytes 0 and 0xFFFF agreeing ties both ends of the range to the same memory.
    std::memset(virt, 0x5A, 0x10000);
    auto* physical = static_cast<const uint8_t*>(MapPhyMem_3(phys, 0x10000));
    ASSERT_NE(physical, nullptr);
    EXPECT_EQ(physical[0], 0x5A);
    EXPECT_EQ(physical[0xFFFF], 0x5A);
    EXPECT_TRUE(FreePhyMem(phys, 0x10000));
    EXPECT_EQ(VirtualAddr, nullptr);

    FLASH_UnloadDriver();
    EXPECT_FALSE(std::filesystem::exists(board.Root() / "dev/orbfl"));
    EXPECT_FALSE(std::filesystem::exists(module));
    EXPECT_TRUE(std::filesystem::exists(dir / "orbfldrv_mod.o")) << "the ready-built module stays";
    EXPECT_FALSE(DriverListed(board));
    EXPECT_EQ(out.Take(), "");
}

TEST(DriverLifecycle, DriverLeftLoadedByAnEarlierRunIsReplaced) {
    ScratchDir dir;
    InstalledBoard board;
    ASSERT_TRUE(board.Up()) << board.Error();
    CapturedOutput out;
    PutReadyModule(dir);
    WriteText(dir / "stale_mod", "orbfldrv stale\n");
    // Inserts the stale module directly, bypassing FLASH_LoadDriver; the assertion after it makes
    // sure the name is already registered when the load under test begins.
    hw::Current().RunCommand({"insmod", "./stale_mod"}, true);
    ASSERT_TRUE(DriverListed(board));

    ASSERT_EQ(FLASH_LoadDriver(), ERR_SUCCESS) << out.Take();
    EXPECT_GT(Fd, 0);
    FLASH_UnloadDriver();
    EXPECT_FALSE(DriverListed(board));
}

TEST(DriverLifecycle, ModuleTheKernelRefusesGivesLoadError) {
    ScratchDir dir;
    InstalledBoard board;
    ASSERT_TRUE(board.Up()) << board.Error();
    CapturedOutput out;
    WriteText(dir / "orbfldrv_mod.o", "not a module\n");

    EXPECT_EQ(FLASH_LoadDriver(), ERR_UNABLE_TO_LOAD_DRIVER);
    // One "not found" line for each of the two insertion attempts, then the final load error.
    EXPECT_EQ(out.Take(),
              "ERROR : driver \"orbfldrv\" not found\n"
              "ERROR : driver \"orbfldrv\" not found\n"
              "ERROR : Unable to load driver.\n");
    EXPECT_EQ(Fd, -1) << "the open was tried, so the clean-up acts";
    // Unloading after a failed load must still remove the private copy and bring Fd from -1 back
    // to 0.
    FLASH_UnloadDriver();
    EXPECT_FALSE(std::filesystem::exists(board.Root() / "run/quillon/orbfldrv_mod"));
    EXPECT_EQ(Fd, 0);

    // Driver requests then fail cleanly.
    uint32_t phys = 0x1234;
    // Both outputs start with recognisable values, so a failed AllocPhyMem that still wrote to
    // either one would be noticed.
    void* virt = &phys;
    EXPECT_FALSE(AllocPhyMem(0x10000, &phys, &virt));
    EXPECT_EQ(phys, 0x1234u);
    EXPECT_EQ(virt, &phys);
}

TEST(DriverLifecycle, NodePlaceFallsBackAndCommandsAreArgumentVectors) {
    using Argv = std::vector<std::string>;
    // A dev directory below the fake root selects /dev/orbfl; without one the node path falls back
    // to /orbfl. The load fails in both rounds because the fake refuses the node.
    for (const bool devOpens : {true, false}) {
        ScratchDir dir;
        RecordingInstall fake;  // refuses every node; insmod changes nothing
        CapturedOutput out;
        PutReadyModule(dir);
        if (devOpens) std::filesystem::create_directories(fake->Root() / "dev");

        EXPECT_EQ(FLASH_LoadDriver(), ERR_UNABLE_TO_LOAD_DRIVER);
        EXPECT_STREQ(DrvNode, devOpens ? "/dev/orbfl" : "/orbfl");
        const std::string module = (fake->Root() / "run/quillon/orbfldrv_mod").string();
        // Two attempts are expected, each insmod undone by an rmmod before the next. insmod gets
        // the full path of the private copy, rmmod the bare module name, each as a separate
        // argument.
        const std::vector<Argv> expected = {
            {"insmod", module},
            {"rmmod", "orbfldrv_mod"},
            {"insmod", module},
            {"rmmod", "orbfldrv_mod"},
        };
        EXPECT_EQ(fake->commands, expected);
        FLASH_UnloadDriver();
        EXPECT_EQ(fake->commands.back(), (Argv{"rmmod", "orbfldrv_mod"}));
    }
}

// Loads the driver after plant() put a ready-built module in place; expects
// it refused for `reason` and the driver built from its sources instead.
void ExpectReadyModuleRefused(const std::function<void(const ScratchDir&)>& plant, const std::string& reason) {
    ScratchDir dir;
    InstalledBoard board;
    ASSERT_TRUE(board.Up()) << board.Error();
    CapturedOutput out;
    plant(dir);
    // gtest allows one stderr capture at a time, so it is closed by GetCapturedStderr before the
    // load result is judged; tests that call this helper twice depend on that.
    testing::internal::CaptureStderr();
    const ENUM_ERR_ID loaded = FLASH_LoadDriver();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "./orbfldrv_mod.o: " + reason + "; not loaded, the driver is built from its sources instead\n");
    EXPECT_EQ(loaded, ERR_SUCCESS) << out.Take();
    const std::string inserted = ReadText(board.Root() / "run/quillon/orbfldrv_mod");
    EXPECT_NE(inserted.find("orbfldrv"), std::string::npos);
    // Planted files carry the driver's name too, so finding it does not show which module went in;
    // the missing word "planted" does.
    EXPECT_EQ(inserted.find("planted"), std::string::npos);
    FLASH_UnloadDriver();
}

// A ready-built module that someone else could have written is not loaded.
TEST(DriverLifecycle, UntrustedReadyModuleIsNotLoaded) {
    ExpectReadyModuleRefused(
        [](const ScratchDir& d) {
            // The text itself would pass the kernel's name check, leaving the mode as the reason
            // to refuse it. chmod is used because, unlike file creation, it is not narrowed by the
            // umask.
            WriteText(d / "orbfldrv_mod.o", "module orbfldrv planted\n");
            ::chmod((d / "orbfldrv_mod.o").c_str(), 0666);
        },
        "is writable by users other than its owner");
    ExpectReadyModuleRefused(
        [](const ScratchDir& d) {
            WriteText(d / "elsewhere.o", "module orbfldrv planted\n");
            // The relative target resolves from the link's own directory, so the link leads to a
            // loadable module and the refusal is due to the link alone.
            std::filesystem::create_symlink("elsewhere.o", d / "orbfldrv_mod.o");
        },
        "is a symbolic link");
}

TEST(DriverLifecycle, ReadyModuleOfAnotherUserIsNotLoaded) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    ExpectReadyModuleRefused(
        [](const ScratchDir& d) {
            WriteText(d / "orbfldrv_mod.o", "module orbfldrv planted\n");
            ASSERT_EQ(::chown((d / "orbfldrv_mod.o").c_str(), 4242, 4242), 0);
        },
        "belongs to uid 4242, not root");
}

TEST(DriverLifecycle, CheckORBDeviceReadsTheMajorNumber) {
    ScratchDir dir;
    RecordingInstall fake;
    CapturedOutput out;
    const auto devices = fake->Root() / "proc/devices";

    WriteText(devices, "Character devices:\n  1 mem\n  4 tty\n");
    int major = 0;
    // A major of 0 means unknown, so the list is searched. With the flag true a miss prints the
    // error and runs rmmod; with it false the miss prints nothing.
    EXPECT_FALSE(CheckORBDevice(major, true));
    EXPECT_EQ(out.Take(), "ERROR : driver \"orbfldrv\" not found\n");
    ASSERT_EQ(fake->commands.size(), 1u);
    EXPECT_EQ(fake->commands[0], (std::vector<std::string>{"rmmod", "orbfldrv_mod"}));
    EXPECT_FALSE(CheckORBDevice(major, false));
    EXPECT_EQ(out.Take(), "");

    // major is still 0 here, and the neighbouring entries 1 and 250 make sure the number comes
    // from the driver's own line.
    WriteText(devices, "Character devices:\n  1 mem\n241 orbfldrv\n250 other\n");
    EXPECT_TRUE(CheckORBDevice(major, true));
    EXPECT_EQ(major, 241);

    std::filesystem::remove(devices);
    int given = 12;
    EXPECT_TRUE(CheckORBDevice(given, true)) << "a known major counts as found";
    EXPECT_EQ(given, 12);
    int none = 0;
    EXPECT_FALSE(CheckORBDevice(none, false)) << "an unreadable list names nothing";
}

TEST(DriverLifecycle, CheckKernelSourceNeedsHeadersAndCompiler) {
    ScratchDir dir;
    RecordingInstall fake;
    CapturedOutput out;
    const std::string tree = (dir / "linux").string();

    EXPECT_FALSE(CheckKernelSource(tree.c_str()));
    EXPECT_EQ(out.Take(), "\nError: Kernel source files cannot be found.\n");
    // Each step supplies one missing piece and expects the next complaint, which fixes the order:
    // headers before compiler. An empty include/linux directory and an empty gcc file are enough.
    std::filesystem::create_directories(dir / "linux/include/linux");
    EXPECT_FALSE(CheckKernelSource(tree.c_str()));
    EXPECT_EQ(out.Take(), "\nError: gcc complier did not exist.\n");
    WriteText(fake->Root() / "usr/bin/gcc", "");
    EXPECT_TRUE(CheckKernelSource(tree.c_str()));
    EXPECT_EQ(out.Take(), "");
}

}  // namespace
