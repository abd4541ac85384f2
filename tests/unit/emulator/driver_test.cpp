#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

#include "emulator/board_backend.h"
#include "emulator/kernel.h"
#include "tests/support/boards.h"

namespace emu {
namespace {

using support::MakeSample;
using support::TempDir;

// Gives each test a fresh board with a driver built directly on it, with no module loading or
// device node in between.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        board_ = PowerOn(MakeSample(dir_), error);
        ASSERT_TRUE(board_) << error;
        driver_ = std::make_unique<EmulatedDriver>(*board_);
    }
    // Asks for size bytes and returns the driver's raw result. The other fields start at 0, so a
    // test can see which of them the driver wrote back.
    int Alloc(int64_t size, DriverAllocRecord& rec) {
        rec = DriverAllocRecord{size, 0, 0, 0, 0};
        return driver_->Ioctl(kCmdAlloc, &rec);
    }
    // Only the physical address is filled in, since that is what the driver looks an allocation up
    // by.
    int Free(uint64_t phys) {
        DriverAllocRecord rec{0, 0, 0, 0, phys};
        return driver_->Ioctl(kCmdFree, &rec);
    }

    // Members are destroyed in reverse order: first the driver, then the board it was built on,
    // last the directory with the board's files. Keep this order.
    TempDir dir_;
    std::unique_ptr<Board> board_;
    std::unique_ptr<EmulatedDriver> driver_;
};

TEST_F(DriverTest, OneByteTakesAPageFilledWithThePattern) {
    DriverAllocRecord rec;
    ASSERT_EQ(Alloc(1, rec), 0);
    EXPECT_EQ(rec.size, 1);
    EXPECT_EQ(rec.kphysadd % 4096, 0u);
    EXPECT_GE(rec.kphysadd, layout::kDmaRegionStart);
    EXPECT_LT(rec.kphysadd, layout::kDmaRegionEnd);
    EXPECT_EQ(rec.kvirtlen, 0u) << "only kvirtadd and kphysadd are written back";
    EXPECT_NE(rec.kvirtadd, 0u);
    ASSERT_EQ(driver_->Count(), 1);
    // The table records the length rounded up to whole pages, 1 byte becoming 4096, while the
    // caller's record keeps its own size and gets no length.
    EXPECT_EQ(driver_->Entry(0).kvirtlen, 4096u);
    EXPECT_EQ(driver_->Entry(0).kvirtadd, rec.kvirtadd);

    // One page holds 1024 words; the extra one lies just behind it and shows where the fill ends.
    std::vector<uint32_t> words(1025);
    ASSERT_TRUE(board_->ReadPhys(rec.kphysadd, words.data(), words.size() * 4));
    // Each word is AFD0h in the upper half plus its own index, so word 5 is AFD00005h and a
    // shifted or repeated page would show.
    for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(words[i], (0xafd0u << 16) + i) << i;
    EXPECT_NE(words[1024], (0xafd0u << 16) + 1024) << "the fill stops at the page-rounded length";
}

TEST_F(DriverTest, SizeLimitAndRequestCodes) {
    DriverAllocRecord rec;
    // 131072 bytes, 128 KiB, is the largest size accepted; one byte more is refused.
    EXPECT_EQ(Alloc(131072, rec), 0);
    EXPECT_EQ(driver_->Entry(0).kvirtlen, 131072u);
    EXPECT_EQ(Alloc(131073, rec), -EINVAL);
    EXPECT_FALSE(driver_->HasCurrent()) << "a refused request leaves no current allocation";
    EXPECT_EQ(Alloc(-1, rec), -EINVAL);
    EXPECT_EQ(driver_->Ioctl(kCmdAlloc, nullptr), -EINVAL);
    // None of the refused requests above may take a slot in the table.
    EXPECT_EQ(driver_->Count(), 1);
    // An unknown request code gives -ENOTTY, apart from the -EINVAL for a known request with bad
    // data.
    EXPECT_EQ(driver_->Ioctl(0x4164, &rec), -ENOTTY);
    EXPECT_EQ(driver_->Ioctl(kCmdLockKb, nullptr), 0);
    EXPECT_TRUE(driver_->KeyboardLocked());
    EXPECT_EQ(driver_->Ioctl(kCmdUnlockKb, nullptr), 0);
    EXPECT_FALSE(driver_->KeyboardLocked());
}

TEST_F(DriverTest, TableHolds128AndStaysDense) {
    std::vector<uint64_t> phys;
    for (int i = 0; i < 128; ++i) {
        DriverAllocRecord rec;
        ASSERT_EQ(Alloc(100, rec), 0) << i;
        phys.push_back(rec.kphysadd);
    }
    DriverAllocRecord rec;
    EXPECT_EQ(Alloc(100, rec), -EINVAL);
    EXPECT_EQ(driver_->Count(), 128);

    // Free the first: the last entry moves into slot 0.
    EXPECT_EQ(Free(phys[0]), 0);
    EXPECT_EQ(driver_->Count(), 127);
    EXPECT_EQ(driver_->Entry(0).kphysadd, phys[127]);
    EXPECT_EQ(driver_->Entry(127).kphysadd, 0u);
    EXPECT_EQ(Alloc(100, rec), 0);
    EXPECT_EQ(driver_->Count(), 128);
    EXPECT_EQ(rec.kphysadd, phys[0]) << "the freed block is used again";

    // Addresses it did not hand out are refused and change nothing.
    for (uint64_t wrong : {uint64_t{0x12345000}, phys[1] + 1, phys[1] + 4096, uint64_t{0}})
        EXPECT_EQ(Free(wrong), -EINVAL) << std::hex << wrong;
    EXPECT_EQ(driver_->Count(), 128);
    EXPECT_EQ(driver_->Ioctl(kCmdFree, nullptr), -EFAULT);
}

TEST_F(DriverTest, FreeOfOneOfThreeAndEmptyTable) {
    EXPECT_EQ(Free(0x100000), -EINVAL);
    DriverAllocRecord a, b, c;
    ASSERT_EQ(Alloc(10, a), 0);
    ASSERT_EQ(Alloc(10, b), 0);
    ASSERT_EQ(Alloc(10, c), 0);
    EXPECT_TRUE(driver_->HasCurrent());
    EXPECT_EQ(Free(a.kphysadd), 0);
    EXPECT_FALSE(driver_->HasCurrent()) << "after a free there is no current allocation";
    ASSERT_EQ(driver_->Count(), 2);
    EXPECT_EQ(driver_->Entry(0).kphysadd, c.kphysadd);
    EXPECT_EQ(driver_->Entry(1).kphysadd, b.kphysadd);
}

TEST_F(DriverTest, MappingRules) {
    uint64_t phys = 0;
    // The arguments are offset, length, protection and flags; on success the last one receives the
    // physical address to map.
    EXPECT_EQ(driver_->CheckMapping(0, 4096, PROT_READ, MAP_SHARED, phys), -ENXIO) << "no allocation";
    DriverAllocRecord rec;
    ASSERT_EQ(Alloc(100, rec), 0);
    EXPECT_EQ(driver_->CheckMapping(0, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, phys), 0);
    EXPECT_EQ(phys, rec.kphysadd);
    // A length below one page is accepted. The limit is the rounded size of the allocation, so 100
    // bytes allow up to 4096.
    EXPECT_EQ(driver_->CheckMapping(0, 100, PROT_READ | PROT_WRITE, MAP_SHARED, phys), 0);
    EXPECT_EQ(driver_->CheckMapping(0, 8192, PROT_READ, MAP_SHARED, phys), -ENXIO);
    // Offset plus length decides: 100 + 4096 runs past the single page, although the length alone
    // would fit.
    EXPECT_EQ(driver_->CheckMapping(100, 4096, PROT_READ, MAP_SHARED, phys), -ENXIO);
    EXPECT_EQ(driver_->CheckMapping(4096, 4096, PROT_READ, MAP_SHARED, phys), -ENXIO);
    // A private writable mapping would give the program its own copy on write, cut off from the
    // driver's memory. Read-only private mapping, checked next, cannot diverge that way and is
    // allowed.
    EXPECT_EQ(driver_->CheckMapping(0, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE, phys), -EINVAL);
    EXPECT_EQ(driver_->CheckMapping(0, 4096, PROT_READ, MAP_PRIVATE, phys), 0);
}

TEST_F(DriverTest, AMappedBlockIsNotFreedUntilItsLastMappingGoes) {
    DriverAllocRecord rec;
    ASSERT_EQ(Alloc(100, rec), 0);
    driver_->CountMapping(rec.kphysadd, +1);
    driver_->CountMapping(rec.kphysadd, +1);
    EXPECT_EQ(Free(rec.kphysadd), -EBUSY);
    driver_->CountMapping(rec.kphysadd, -1);
    EXPECT_EQ(Free(rec.kphysadd), -EBUSY) << "one mapping is left";
    EXPECT_EQ(driver_->Count(), 1);
    DriverAllocRecord next;
    ASSERT_EQ(Alloc(100, next), 0);
    EXPECT_NE(next.kphysadd, rec.kphysadd) << "the mapped pages are not handed out again";
    driver_->CountMapping(rec.kphysadd, -1);
    EXPECT_EQ(Free(rec.kphysadd), 0);
    EXPECT_EQ(Free(next.kphysadd), 0);
}

TEST_F(DriverTest, KeyboardLockIsOnePerHandleAndGoesWithIt) {
    ASSERT_EQ(driver_->Open(), 0);
    EXPECT_EQ(driver_->Ioctl(kCmdUnlockKb, nullptr), 0) << "an unlock without a lock is harmless";
    EXPECT_FALSE(driver_->KeyboardLocked());
    EXPECT_EQ(driver_->Ioctl(kCmdLockKb, nullptr), 0);
    EXPECT_EQ(driver_->Ioctl(kCmdLockKb, nullptr), 0);
    EXPECT_EQ(driver_->Ioctl(kCmdUnlockKb, nullptr), 0);
    EXPECT_FALSE(driver_->KeyboardLocked()) << "locking twice disabled the line once";
    EXPECT_EQ(driver_->Ioctl(kCmdLockKb, nullptr), 0);
    driver_->Release();
    EXPECT_FALSE(driver_->KeyboardLocked()) << "a closed handle leaves the line enabled";
}

TEST_F(DriverTest, SingleOpen) {
    EXPECT_EQ(driver_->Open(), 0);
    EXPECT_EQ(driver_->Open(), -EBUSY);
    DriverAllocRecord rec;
    ASSERT_EQ(Alloc(100, rec), 0);
    driver_->Release();
    EXPECT_EQ(driver_->Open(), 0);
    uint64_t phys = 0;
    EXPECT_EQ(driver_->CheckMapping(0, 4096, PROT_READ, MAP_SHARED, phys), -ENXIO)
        << "the next handle mapped the last one's allocation";
    EXPECT_EQ(Free(rec.kphysadd), 0) << "the allocation itself outlives the close";
}

// The whole road as a program takes it: insmod, /proc/devices, mknod,
// open, allocate, map, see the pattern, free, close, rmmod.
TEST(EmulatedKernel, DriverLifecycleThroughTheSeam) {
    TempDir dir;
    const std::string boardDir = MakeSample(dir, {{"kernel_release", "5.10.0-99-amd64"}});
    std::string error;
    auto hw = PowerOnBoard(boardDir, error);
    ASSERT_TRUE(hw) << error;

    const auto uname = hw->RunCommand({"uname", "-r"}, true);
    EXPECT_EQ(uname.status, 0);
    EXPECT_EQ(uname.output, "5.10.0-99-amd64\n");
    EXPECT_TRUE(std::filesystem::exists(boardDir + "/root/lib/modules/5.10.0-99-amd64/build/include/linux/mm.h"));
    EXPECT_TRUE(std::filesystem::exists(boardDir + "/root/boot/config-5.10.0-99-amd64"));

    const std::string module = dir.Path() + "/orbfldrv_mod";
    const std::string notOurs = dir.Path() + "/other.ko";
    support::WriteText(module,
                       "\x7f"
                       "ELF ... orbfldrv ...");
    support::WriteText(notOurs,
                       "\x7f"
                       "ELF something else");
    auto devices = [&] {
        const auto b = support::ReadBytes(hw->SystemPath("/proc/devices"));
        return std::string(b.begin(), b.end());
    };
    EXPECT_EQ(devices().find("orbfldrv"), std::string::npos);
    EXPECT_EQ(hw->RunCommand({"insmod", notOurs}, true).status, 1);
    EXPECT_EQ(hw->RunCommand({"insmod", dir.Path() + "/missing"}, true).status, 1);
    EXPECT_EQ(hw->RunCommand({"rmmod", "orbfldrv_mod"}, true).status, 1) << "not loaded yet";
    ASSERT_EQ(hw->RunCommand({"insmod", module}, true).status, 0);
    EXPECT_EQ(hw->RunCommand({"insmod", module}, true).status, 1) << "already loaded";
    EXPECT_NE(devices().find("\n247 orbfldrv\n"), std::string::npos) << devices();

    // A node with another major is no device; ours opens once.
    ASSERT_EQ(hw->MakeCharNode("/dev/wrong", 0600, 12, 0), 0);
    EXPECT_EQ(hw->OpenNode("/dev/wrong", O_RDWR), -1);
    EXPECT_EQ(errno, ENXIO);
    ASSERT_EQ(hw->MakeCharNode("/dev/orbfl", 0600, 247, 0), 0);
    EXPECT_EQ(hw->MakeCharNode("/dev/orbfl", 0600, 247, 0), -1);
    EXPECT_EQ(errno, EEXIST);
    struct stat st {};
    ASSERT_EQ(::stat((boardDir + "/root/dev/orbfl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const int fd = hw->OpenNode("/dev/orbfl", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(hw->OpenNode("/dev/orbfl", O_RDWR), -1);
    EXPECT_EQ(errno, EBUSY);

    DriverAllocRecord rec{0x10000, 0, 0, 0, 0};
    ASSERT_EQ(hw->Ioctl(fd, kCmdAlloc, &rec), 0);
    void* map = hw->MmapNode(nullptr, 0x10000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    const auto* words = static_cast<const uint32_t*>(map);
    EXPECT_EQ(words[0], 0xafd00000u);
    EXPECT_EQ(words[0x3FFF], 0xafd00000u + 0x3FFF);
    static_cast<uint32_t*>(map)[1] = 0x11223344;  // shared with physical memory
    uint32_t back = 0;
    ASSERT_TRUE(BoardOf(*hw)->ReadPhys(rec.kphysadd + 4, &back, 4));
    EXPECT_EQ(back, 0x11223344u);
    EXPECT_EQ(hw->Ioctl(fd, kCmdFree, &rec), -1) << "still mapped";
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(hw->MunmapNode(map, 0x10000), 0);
    EXPECT_EQ(hw->Ioctl(fd, kCmdFree, &rec), 0) << "the last mapping went";
    EXPECT_EQ(hw->MmapNode(nullptr, 0x20000, PROT_READ, MAP_SHARED, fd, 0), MAP_FAILED);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(hw->Ioctl(fd, 0x1234, &rec), -1);
    EXPECT_EQ(errno, ENOTTY);

    EXPECT_EQ(hw->RunCommand({"rmmod", "orbfldrv_mod"}, true).status, 1) << "in use";
    EXPECT_EQ(hw->CloseNode(fd), 0);
    EXPECT_EQ(hw->RunCommand({"rmmod", "orbfldrv_mod"}, true).status, 0);
    EXPECT_EQ(devices().find("orbfldrv"), std::string::npos);
    EXPECT_EQ(hw->OpenNode("/dev/orbfl", O_RDWR), -1) << "no driver behind the node";

    // Power-on is a reboot: the node files are gone.
    hw.reset();
    auto rebooted = PowerOnBoard(boardDir, error);
    ASSERT_TRUE(rebooted) << error;
    EXPECT_FALSE(std::filesystem::exists(boardDir + "/root/dev/orbfl"));
}

TEST(EmulatedKernel, BuildsTheModuleWithTheBoardsKernelTree) {
    TempDir dir;
    const std::string boardDir = MakeSample(dir);
    std::string error;
    auto hw = PowerOnBoard(boardDir, error);
    ASSERT_TRUE(hw) << error;
    const std::string src = dir.Path() + "/src";
    std::filesystem::create_directories(src);
    support::WriteText(src + "/orbwrap.c", "/* wrapper */\n");
    support::WriteText(src + "/orbfldrv.c", "/* core */\n");
    // The recipe hands over to the kernel's build tree through KERNEL, which is not set here and
    // must come from the environment of the command.
    support::WriteText(src + "/Makefile", "all:\n\t$(MAKE) -C $(KERNEL) M=$(CURDIR) modules\n");
    const auto made = hw->RunCommand({"make", "-s", "-C", src}, true);
    ASSERT_EQ(made.status, 0) << made.output;
    // The built file must pass the same check as any other module, so loading it shows that make
    // produced something usable.
    EXPECT_EQ(hw->RunCommand({"insmod", src + "/orbfldrv_mod.ko"}, true).status, 0);
    // Missing sources fail as a build does.
    std::filesystem::remove(src + "/orbwrap.c");
    EXPECT_NE(hw->RunCommand({"make", "-s", "-C", src}, true).status, 0);
}

TEST(EmulatedKernel, PowerCommandsNeverReachTheHost) {
    TempDir dir;
    std::string error;
    auto hw = PowerOnBoard(MakeSample(dir), error);
    ASSERT_TRUE(hw) << error;
    // Other commands run on the host, as the printf check further down shows, so these must be
    // caught by name: one that slipped through could shut down the machine running the tests.
    for (const char* cmd : {"shutdown", "reboot", "poweroff", "halt"}) {
        EXPECT_EQ(hw->RunCommand({cmd, "-r", "now"}, true).status, 0) << cmd;
    }
}

}  // namespace
}  // namespace emu

namespace emu {
namespace {

TEST(EmulatedKernel, UnameAnswersFromTheBoardAndShowsUncapturedOutput) {
    TempDir dir;
    std::string error;
    auto hw = PowerOnBoard(MakeSample(dir, {{"kernel_release", "2.4.21-xen"}}), error);
    ASSERT_TRUE(hw) << error;
    // Covers a bare name, a full path, joined options and -a. An operand that is no option gives
    // status 1 and no captured output.
    const struct {
        std::vector<std::string> argv;
        int status;
        const char* output;
    } cases[] = {
        {{"uname"}, 0, "Linux\n"},
        {{"uname", "-r"}, 0, "2.4.21-xen\n"},
        {{"/bin/uname", "-m"}, 0, "x86_64\n"},
        {{"uname", "-sr"}, 0, "Linux 2.4.21-xen\n"},
        {{"uname", "-a"}, 0, "Linux board 2.4.21-xen #1 SMP PREEMPT_DYNAMIC Debian 2.4.21-xen x86_64 GNU/Linux\n"},
        {{"uname", "extra"}, 1, ""},
    };
    for (const auto& t : cases) {
        const auto r = hw->RunCommand(t.argv, true);
        EXPECT_EQ(r.status, t.status) << t.argv.back();
        EXPECT_EQ(r.output, t.output) << t.argv.back();
    }
    testing::internal::CaptureStdout();
    // With capture off the text goes to standard output and the result's output stays empty.
    const auto shown = hw->RunCommand({"uname", "-r"}, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "2.4.21-xen\n");
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.output, "");
    // Ordinary commands are the host's own.
    EXPECT_EQ(hw->RunCommand({"printf", "%s", "real"}, true).output, "real");
}

}  // namespace
}  // namespace emu
