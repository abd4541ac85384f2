// Physical memory mappings, the SMI register contract, CMOS and the FADT.
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "platform/platform.h"
#include "platform/port_io.h"
#include "tests/support/boards.h"
#include "tests/support/platform_env.h"

using namespace support;

namespace {

TEST(MemoryManager, StartsOnTheMemoryDeviceOrReportsIt) {
    ScratchDir dir;
    RecordingInstall fake;
    CapturedOutput out;
    CleanMemMgrHook = nullptr;
    ASSERT_TRUE(InitMemMgr());
    EXPECT_GE(fdm, 0);
    EXPECT_EQ(CleanMemMgrHook, &CleanMemMgr);
    CleanMemMgr();
    EXPECT_EQ(fdm, -1);

    fake->memPath = (dir / "no-such-device").string();
    EXPECT_FALSE(InitMemMgr());
    EXPECT_EQ(out.Take(), " error opening /dev/mem!\n");
    EXPECT_EQ(PlatformInitialize(ArgvItemList), ERR_INIT_MEMORY_MANAGER);
    EXPECT_EQ(fake->ioPrivilege, 3) << "I/O privilege is raised before the memory manager starts";
}

TEST(PlatformStart, BindsToCpu0BeforeAnySmiOrRefusesTheRun) {
    ScratchDir dir;
    RecordingInstall fake;
    fake->smi = [](const hw::Registers& r) { return r; };
    ASSERT_EQ(PlatformInitialize(ArgvItemList), 0u);
    EXPECT_EQ(fake->outsBeforeCpu0, 0) << "bound to CPU 0 before the first SMI";
    CleanMemMgr();

    RecordingInstall unbindable;
    unbindable->bindResult = -1;
    errno = EINVAL;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PlatformInitialize(ArgvItemList), ERR_SYSTEM_NOT_SUPPORTED);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("CPU 0"), std::string::npos);
    EXPECT_EQ(unbindable->ioPrivilege, -1) << "nothing touches the machine after the refusal";
    EXPECT_EQ(fdm, -1);
}

TEST(MemoryManager, BiosSegmentMapsThePhysicalMemory) {
    ScratchDir dir;
    InstalledBoard board;
    ASSERT_TRUE(board.Up()) << board.Error();
    ASSERT_TRUE(InitMemMgr());
    // The segment runs from 0xF0000 to 0xFFFFF, 64 KiB starting on a page boundary, so it can be
    // mapped without adjustment.
    auto* bios = static_cast<const char*>(MapPhyMem(0xF0000, 0x10000));
    ASSERT_NE(bios, nullptr);
    EXPECT_NE(std::string_view(bios, 0x10000).find("_SM_"), std::string_view::npos)
        << "the board's SMBIOS anchor lies in the BIOS segment";
    EXPECT_TRUE(UnMapPhyMem(const_cast<char*>(bios), 0x10000));
    EXPECT_EQ(MapPhyMem(0xF0001, 0x1000), nullptr) << "no rounding: an unaligned address fails";
}

TEST(MemoryManager, RecordedMappingsCoverAnyAddressAndGrow) {
    ScratchDir dir;
    InstalledBoard board;
    ASSERT_TRUE(board.Up()) << board.Error();
    CapturedOutput out;

    // The address is rounded down to its page, 0xFFFFF000, and the length grows by the offset:
    // 0xFF0 + 16 = 0x1000. The caller gets Start + 0xFF0, while the entry keeps the page start and
    // the enlarged length. The counts below rely on gMapAddr being empty when the test begins.
    auto* top = static_cast<const uint8_t*>(MapPhyMem2(0xFFFFFFF0, 16));
    ASSERT_NE(top, nullptr) << out.Take();
    ASSERT_EQ(gMapAddr.Count(), 1u);
    EXPECT_EQ(gMapAddr.Entries[0].Length, 0x1000u);
    EXPECT_EQ(static_cast<const uint8_t*>(gMapAddr.Entries[0].Start) + 0xFF0, top);

    auto* aligned = MapPhyMem2(0xF0000, 0x2000);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(gMapAddr.Entries[1].Start, aligned);
    EXPECT_EQ(gMapAddr.Entries[1].Length, 0x2000u);

    // A table of many pages needs more than ten entries.
    for (uint32_t page = 0; page < 20; ++page) ASSERT_NE(MapPhyMem2(0x100000 + page * 0x1000 + 8, 0x100), nullptr);
    // One entry for the top page, one for the aligned range and twenty from the loop.
    EXPECT_EQ(gMapAddr.Count(), 22u);
    // The last request begins 8 bytes into its page, so the recorded length is 8 + 0x100, not
    // rounded up to a whole page.
    EXPECT_EQ(gMapAddr.Entries[21].Length, 0x108u);
    EXPECT_EQ(out.Take(), "");
}

TEST(MemoryManager, ExactMappingWarnsAboutAlignment) {
    ScratchDir dir;
    InstalledBoard board;
    ASSERT_TRUE(board.Up()) << board.Error();
    CapturedOutput out;
    // An unaligned address is fatal to the call, whereas the unaligned size further down only
    // prints a warning and still maps.
    EXPECT_EQ(MapPhyMem_3(0x12345, 0x10000), nullptr);
    EXPECT_EQ(out.Take(), "Try to map unaligned address 0x00012345(0x00001000)\n");
    void* p = MapPhyMem_3(0x100000, 0x1800);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(out.Take(), "Try to map unaligned size 0x00001800(0x00001000)\n");
    // Fdm is a separate variable from fdm, which InitMemMgr opens and CleanMemMgr resets to -1.
    EXPECT_GE(Fdm, 0) << "kept open for later mappings";
    UnmapPhyMem(p, 0x1800);
}

TEST(MemoryManager, DriverMemoryWithoutDriver) {
    ScratchDir dir;
    RecordingInstall fake;
    EXPECT_TRUE(FreePhyMem(0x1000, 0x10000));
    EXPECT_TRUE(fake->ioctls.empty()) << "nothing to release, nothing asked";
    // The 7 is a marker: a failed allocation must leave both output arguments as they were.
    uint32_t phys = 7;
    void* virt = nullptr;
    EXPECT_FALSE(AllocPhyMem(0x10000, &phys, &virt));
    EXPECT_EQ(phys, 7u);
    EXPECT_EQ(virt, nullptr);
    EXPECT_EQ(VirtualAddr, nullptr);

    void* block = AllocMem(64);
    ASSERT_NE(block, nullptr);
    // AllocMem must return zeroed memory. The temporary string lives until the end of the full
    // expression, so data() stays valid during the comparison.
    EXPECT_EQ(std::memcmp(block, std::string(64, '\0').data(), 64), 0);
    EXPECT_TRUE(FreeMem(block));
    EXPECT_TRUE(FreeMem(nullptr));
}

TEST(Ports, SmiWritesLoadTheRegistersTheFirmwareReads) {
    RecordingInstall fake;
    fake->smi = [](const hw::Registers& in) {
        hw::Registers out = in;
        out.eax = 0x00AA0000 | (in.eax & 0xFF);
        out.ebx = 0x7FF00123;
        return out;
    };
    gIntrBufPhyAddr = 0x12345000;
    OutPortByte(0xB2, 0xE1);
    EXPECT_EQ(DMIAccessIOByte(0xB2, 0x52, 0x00ABC000), 0x00AA0052u);
    EXPECT_EQ(GetMemoryHoleLocation(0xB2, 0x7F), 0x7FF00123u);
    gIntrBufPhyAddr = 0;

    ASSERT_EQ(fake->outs.size(), 3u);
    struct Expect {
        // OutPortByte passes gIntrBufPhyAddr in EBX, and DMIAccessIOByte passes its last argument
        // in both EBX and ECX. GetMemoryHoleLocation sends zero in EBX although the global was
        // still set during that call.
        uint32_t eax, ebx, ecx, edx;
    } expected[] = {{0xE1, 0x12345000, 0, 0xB2}, {0x52, 0x00ABC000, 0x00ABC000, 0xB2}, {0x7F, 0, 0, 0xB2}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fake->outs[i].eax, expected[i].eax) << i;
        EXPECT_EQ(fake->outs[i].ebx, expected[i].ebx) << i;
        EXPECT_EQ(fake->outs[i].ecx, expected[i].ecx) << i;
        EXPECT_EQ(fake->outs[i].edx, expected[i].edx) << i;
    }
}

TEST(Ports, PlainPortAccessTakesPortFirst) {
    RecordingInstall fake;
    fake->portValues[0x80] = 0x42;
    EXPECT_EQ(InPortByte(0x80), 0x42);
    EXPECT_EQ(inb(0x80), 0x42);
    OutPortWord(0xCF8, 0xBEEF);
    OutPortDword(0xCFC, 0x80000010);
    // The lower-case outw takes the value first and the port second, the reverse of OutPortWord,
    // yet the log shows port 0x3F8 and value 0x1234.
    outw(0x1234, 0x3F8);
    ASSERT_EQ(fake->plainOuts.size(), 3u);
    EXPECT_EQ(fake->plainOuts[0], (std::pair<uint16_t, uint32_t>{0xCF8, 0xBEEF}));
    EXPECT_EQ(fake->plainOuts[1], (std::pair<uint16_t, uint32_t>{0xCFC, 0x80000010}));
    EXPECT_EQ(fake->plainOuts[2], (std::pair<uint16_t, uint32_t>{0x3F8, 0x1234}));
}

TEST(Ports, CmosIndexIsWrittenAsGiven) {
    RecordingInstall fake;
    fake->portValues[0x71] = 0x99;
    EXPECT_EQ(ReadCmos(0x8E), 0x99);
    WriteCmos(0x10, 0x55);
    // The read makes one write, the index to port 0x70, and then reads port 0x71. The write makes
    // two, index then data.
    ASSERT_EQ(fake->outs.size(), 3u);
    EXPECT_EQ(fake->outs[0].edx, 0x70u);
    EXPECT_EQ(fake->outs[0].eax, 0x8Eu) << "bit 7 (NMI mask) untouched";
    EXPECT_EQ(fake->ins, std::vector<uint16_t>{0x71});
    EXPECT_EQ(fake->outs[1].edx, 0x70u);
    EXPECT_EQ(fake->outs[1].eax, 0x10u);
    EXPECT_EQ(fake->outs[2].edx, 0x71u);
    EXPECT_EQ(fake->outs[2].eax, 0x55u);
}

TEST(Ports, CmosRoundTripOnTheBoard) {
    InstalledBoard board;
    ASSERT_TRUE(board.Up()) << board.Error();
    // Both cells are written before either is read, so each read has to select its own index again
    // to pass.
    WriteCmos(0x40, 0x5A);
    WriteCmos(0x41, 0xA5);
    EXPECT_EQ(ReadCmos(0x40), 0x5A);
    EXPECT_EQ(ReadCmos(0x41), 0xA5);
}

// The SMI command field occupies bytes 48 to 51, hence the test for 52. The size must be at least
// 4 to hold the signature.
std::string Fadt(size_t size, uint32_t smiCmd) {
    std::string t(size, '\0');
    std::memcpy(t.data(), "FACP", 4);
    if (size >= 52) std::memcpy(t.data() + 48, &smiCmd, 4);
    return t;
}

TEST(AcpiSmiPort, ReadsSmiCmdFromTheFadt) {
    RecordingInstall fake;
    const auto facp = fake->Root() / "sys/firmware/acpi/tables/FACP";
    const auto procFadt = fake->Root() / "proc/acpi/fadt";
    struct Case {
        const char* what;
        std::filesystem::path file;
        std::string content;
        uint32_t result;
        uint16_t port;
    } cases[] = {
        {"2.0 FADT", facp, Fadt(244, 0xB2), 0, 0xB2},
        {"value above 16 bits is cut", facp, Fadt(268, 0x12345678), 0, 0x5678},
        {"zero field", facp, Fadt(244, 0), 0, 0},
        {"1.0 FADT of 116 bytes", facp, Fadt(116, 0xB2), 0xFF, 0xEEEE},
        {"the older proc path", procFadt, Fadt(244, 0x442), 0, 0x442},
        {"no table", fake->Root() / "elsewhere", Fadt(244, 0xB2), 0xFF, 0xEEEE},
    };
    for (const Case& c : cases) {
        // Both tables are removed first, or a file left by an earlier case would answer for the
        // proc path and the missing table.
        std::filesystem::remove(facp);
        std::filesystem::remove(procFadt);
        WriteText(c.file, c.content);
        // 0xEEEE shows whether the port was written: on result 0xFF it must survive. A zero field
        // still counts as success and stores port 0.
        uint16_t port = 0xEEEE;
        EXPECT_EQ(VLK_GetAcpiSmiPort(&port), c.result) << c.what;
        EXPECT_EQ(port, c.port) << c.what;
    }
}

}  // namespace
