// GetDMI on firmware without "_SM_" in the BIOS segment: "_SM3_" there, the
// EFI system table's entry points, the kernel's sysfs copies, their order,
// and candidates that must be passed over. Each case powers a board, wipes
// its segment entry points and lays out the sources by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "emulator/firmware.h"
#include "platform/platform.h"
#include "smbios/entry_point_sources.h"
#include "smbios/smbios.h"
#include "tests/support/boards.h"
#include "tests/support/files.h"
#include "tests/support/smbios_tables.h"

namespace fs = std::filesystem;
using support::AddStructure;

namespace {

// Builds SMBIOS tables and entry points byte by byte, puts them in the board's memory file or root
// directory, and checks which one GetDMI copies. The tables differ in their manufacturer string,
// so the name read back from the copy tells which source was used. The fixture powers a board and
// wipes both entry points in the segment. The Add helpers then place one source each, and the EFI
// ones also need a systab text giving their address. GetDMI leaves its result in pArray, wLength
// and pHeader, which the checks read before the next call.
constexpr uint64_t kSeg3At = 0xF8013;  // odd, away from the board's own entry points
constexpr uint64_t kEfi3At = 0x7E200000;
// Lies 0x100 above the other entry point, so writing up to 0x20 bytes at one address leaves the
// other whole.
constexpr uint64_t kEfi2At = 0x7E200100;
constexpr uint64_t kTablesAt = 0x7E300000;  // one table per source, 1 MiB apart

// A table whose system manufacturer names its source.
std::vector<uint8_t> TableNamed(const std::string& maker, size_t oemStructures = 0) {
    std::vector<uint8_t> t;
    // The body starts after the 4-byte header, so its element 10, the 0x01, lands at offset 0Eh.
    // EachSourceOnItsOwn relies on that bit when it expects iStrType to be 0.
    AddStructure(t, 0, 0x0000, {1, 2, 0x00, 0xF0, 3, 0x0F, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0}, {"V", "1", "01/01/2024"});
    for (size_t i = 0; i < oemStructures; ++i) {
        // The 80 filler characters make each structure roughly 100 bytes, so 900 of them push the
        // type 1 behind them past 64 KiB.
        const std::string text = "oem string " + std::to_string(i) + std::string(80, 'x');
        AddStructure(t, 11, static_cast<uint16_t>(0x1000 + i), {1}, {text});
    }
    // Together with the header this gives a type 1 of 0x1B bytes. Element 0 is offset 4, the
    // manufacturer's string number, which CopiedMaker reads back.
    std::vector<uint8_t> sys(0x1B - 4, 0);
    sys[0] = 1;
    AddStructure(t, 1, 0x0001, sys, {maker});
    AddStructure(t, 127, 0xFEFF, {});
    return t;
}

std::vector<uint8_t> EntryPoint3(uint64_t table, uint32_t length) {
    std::vector<uint8_t> ep(0x18, 0);
    std::memcpy(ep.data(), "_SM3_", 5);
    ep[6] = 0x18;
    ep[7] = 3;
    ep[8] = 2;
    ep[0x0A] = 1;
    // The table length goes in low byte first: 0x400 becomes 00 04 00 00. The 64-bit address below
    // it is stored the same way.
    for (int i = 0; i < 4; ++i) ep[0x0C + i] = static_cast<uint8_t>(length >> (8 * i));
    for (int i = 0; i < 8; ++i) ep[0x10 + i] = static_cast<uint8_t>(table >> (8 * i));
    // The checksum must come last, while its own byte is still zero, because it covers all 0x18
    // bytes including the length and address just written.
    ep[5] = support::ChecksumByte(ep, 0, 0x18);
    return ep;
}

std::vector<uint8_t> EntryPoint2(uint32_t table, uint16_t length) {
    // Takes a ready "_SM_" entry point from an empty dump and keeps its first 0x1F bytes, so that
    // just the table's length, its address and the checksums need replacing.
    std::vector<uint8_t> ep = support::DumpBin({}, 2, 8);
    ep.resize(0x1F);
    ep[0x16] = static_cast<uint8_t>(length);
    ep[0x17] = static_cast<uint8_t>(length >> 8);
    for (int i = 0; i < 4; ++i) ep[0x18 + i] = static_cast<uint8_t>(table >> (8 * i));
    ep[0x15] = 0;
    // The inner checksum covers the 0x0F bytes from 0x10 and is set before the outer one, whose
    // 0x1F bytes include it. Each byte is zeroed first, or its old value would count in the sum.
    ep[0x15] = support::ChecksumByte(ep, 0x10, 0x0F);
    ep[4] = 0;
    ep[4] = support::ChecksumByte(ep, 0, 0x1F);
    return ep;
}

class SourcesTest : public ::testing::Test {
public:
    // An ASSERT failing here ends the setup. The wipe comes after the board is up, since powering
    // it is what puts entry points into the segment.
    void SetUp() override {
        board_ = std::make_unique<support::InstalledBoard>(support::DumpBin(TableNamed("Store")), "");
        ASSERT_TRUE(board_->Up()) << board_->Error();
        root_ = board_->Physmem().parent_path() / "root";
        ASSERT_TRUE(InitMemMgr());
        // No entry point in the BIOS segment: firmware without the legacy anchors.
        Poke(emu::layout::kEntryPoint2, std::vector<uint8_t>(0x1F, 0));
        Poke(emu::layout::kEntryPoint3, std::vector<uint8_t>(0x18, 0));
    }
    // The library's state is released before the board whose memory it uses. EachSourceOnItsOwn
    // also calls this by hand between cases, so it has to work as one half of a TearDown and SetUp
    // pair.
    void TearDown() override {
        CleanBiosInfo();
        CleanSMIIfc();
        CleanMemMgr();
        board_.reset();
    }

    // The physical address is used directly as the offset in the memory file. A failing ASSERT
    // leaves just this helper, and the calling test runs on.
    void Poke(uint64_t address, const std::vector<uint8_t>& bytes) {
        const int fd = ::open(board_->Physmem().c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(address)),
                  static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    // The path must be relative: joining root_ with a path that starts with a slash would drop
    // root_ and name a file on the host.
    void RootFile(const std::string& path, const std::vector<uint8_t>& bytes) {
        support::WriteBytes(root_ / path, bytes);
    }
    void Systab(const std::string& text) { RootFile("sys/firmware/efi/systab", {text.begin(), text.end()}); }

    // A table in memory for one source; returns it.
    std::vector<uint8_t> PlaceTable(int slot, const std::string& maker, size_t oem = 0) {
        auto t = TableNamed(maker, oem);
        // Slots are 1 MiB apart: slot 1 is 0x7E400000 and slot 2 is 0x7E500000. A table longer
        // than 1 MiB would run into the next slot.
        Poke(kTablesAt + (static_cast<uint64_t>(slot) << 20), t);
        return t;
    }
    uint64_t TableAt(int slot) const { return kTablesAt + (static_cast<uint64_t>(slot) << 20); }

    void AddSegment3() {
        const auto t = PlaceTable(0, "Segment3");
        Poke(kSeg3At, EntryPoint3(TableAt(0), static_cast<uint32_t>(t.size())));
    }
    void AddEfi3() {
        const auto t = PlaceTable(1, "Efi3");
        Poke(kEfi3At, EntryPoint3(TableAt(1), static_cast<uint32_t>(t.size())));
    }
    void AddEfi2() {
        const auto t = PlaceTable(2, "Efi2");
        // This format holds a 32-bit address and a 16-bit length, so the casts keep their values
        // just for a table below 4 GiB and under 64 KiB, as this one is.
        Poke(kEfi2At, EntryPoint2(static_cast<uint32_t>(TableAt(2)), static_cast<uint16_t>(t.size())));
    }
    // No table is placed at 0x12345000, the address in this entry point. Reading "Sysfs" back
    // therefore shows that the table came from the DMI file and not from memory.
    void AddSysfs() {
        const auto t = TableNamed("Sysfs");
        RootFile("sys/firmware/dmi/tables/smbios_entry_point",
                 EntryPoint3(0x12345000, static_cast<uint32_t>(t.size())));
        RootFile("sys/firmware/dmi/tables/DMI", t);
    }
    static std::string SystabBoth() {
        // SMBIOS= comes first, as the kernel often lists it; SMBIOS3= must still win.
        char text[160];
        std::snprintf(text, sizeof text, "ACPI20=0x7fb7e014\nACPI=0x7fb7e000\nSMBIOS=0x%llx\nSMBIOS3=0x%llx\n",
                      static_cast<unsigned long long>(kEfi2At), static_cast<unsigned long long>(kEfi3At));
        return text;
    }

    // The manufacturer string of the copied table, or "<none>".
    static std::string CopiedMaker() {
        uint8_t* sys = ParseDMI(pArray, wLength, 1);
        const char* s = sys ? GetStrPtr(sys[4], sys) : nullptr;
        return s ? s : "<none>";
    }

    std::unique_ptr<support::InstalledBoard> board_;
    fs::path root_;
};

TEST_F(SourcesTest, EachSourceOnItsOwn) {
    struct Case {
        const char* maker;
        // A pointer to the fixture's helper lets one loop lay out four different sources.
        void (SourcesTest::*add)();
        bool systab;
        DmiSource source;
        const char* anchor;
    };
    const Case cases[] = {
        {"Segment3", &SourcesTest::AddSegment3, false, DmiSource::Segment3, "_SM3_"},
        {"Efi3", &SourcesTest::AddEfi3, true, DmiSource::EfiSmbios3, "_SM3_"},
        {"Efi2", &SourcesTest::AddEfi2, true, DmiSource::EfiSmbios, "_SM_"},
        {"Sysfs", &SourcesTest::AddSysfs, false, DmiSource::Sysfs, "_SM3_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maker);
        // Starts each case on a fresh board. Otherwise the "_SM3_" placed by the first case would
        // still be in the segment and win over the later sources.
        TearDown();
        SetUp();
        (this->*c.add)();
        if (c.systab) {
            char line[64];
            // Picks key and address together, so the text names just the source under test, such
            // as SMBIOS=0x7e200100 for the "Efi2" case.
            const bool three = c.source == DmiSource::EfiSmbios3;
            std::snprintf(line, sizeof line, "%s=0x%llx\n", three ? "SMBIOS3" : "SMBIOS",
                          static_cast<unsigned long long>(three ? kEfi3At : kEfi2At));
            Systab(line);
        }
        ASSERT_EQ(GetDMI(), 0u);
        EXPECT_EQ(DmiEntryPointOrigin().source, c.source);
        EXPECT_EQ(CopiedMaker(), c.maker);
        // The anchor's own length is compared, 5 bytes for "_SM3_" and 4 for "_SM_", since no zero
        // byte follows the anchor in the entry point.
        EXPECT_EQ(std::memcmp(pHeader, c.anchor, std::strlen(c.anchor)), 0);
        EXPECT_FALSE(DmiOriginText(DmiEntryPointOrigin()).empty());
        EXPECT_EQ(iStrType, 0) << "bit 0 of byte 0Eh of the type 0 is set";
    }
}

// Lays out four sources at once, then wipes the winner before each further GetDMI, so the next in
// order has to show up.
TEST_F(SourcesTest, OrderSegment3ThenSmbios3ThenSmbiosThenSysfs) {
    AddSegment3();
    AddEfi3();
    AddEfi2();
    AddSysfs();
    Systab(SystabBoth());
    ASSERT_EQ(GetDMI(), 0u);
    EXPECT_EQ(CopiedMaker(), "Segment3");
    EXPECT_EQ(DmiEntryPointOrigin().address, kSeg3At);

    Poke(kSeg3At, std::vector<uint8_t>(0x18, 0));
    ASSERT_EQ(GetDMI(), 0u);
    EXPECT_EQ(CopiedMaker(), "Efi3");
    EXPECT_EQ(DmiOriginText(DmiEntryPointOrigin()), "EFI system table, SMBIOS3=7E200000h");

    // The systab still lists SMBIOS3=, but its address now holds zeros. The search has to go on to
    // SMBIOS= instead of giving up.
    Poke(kEfi3At, std::vector<uint8_t>(0x18, 0));
    ASSERT_EQ(GetDMI(), 0u);
    EXPECT_EQ(CopiedMaker(), "Efi2");

    Poke(kEfi2At, std::vector<uint8_t>(0x1F, 0));
    ASSERT_EQ(GetDMI(), 0u);
    EXPECT_EQ(CopiedMaker(), "Sysfs");
    EXPECT_EQ(DmiOriginText(DmiEntryPointOrigin()), "/sys/firmware/dmi/tables");
}

TEST_F(SourcesTest, SegmentAnchorWinsAndNothingElseIsLookedAt) {
    // Power the board again so its own "_SM_" is back in the segment.
    board_.reset();
    CleanBiosInfo();
    CleanMemMgr();
    // The new board is not wiped as SetUp does it, so the "_SM_" that leads to the "Store" table
    // stays in place.
    board_ = std::make_unique<support::InstalledBoard>(support::DumpBin(TableNamed("Store")), "");
    ASSERT_TRUE(board_->Up());
    ASSERT_TRUE(InitMemMgr());
    AddSegment3();
    AddEfi3();
    Systab(SystabBoth());
    ASSERT_EQ(GetDMI(), 0u);
    EXPECT_EQ(CopiedMaker(), "Store");
    EXPECT_EQ(DmiEntryPointOrigin().source, DmiSource::Segment);
    EXPECT_EQ(DmiOriginText(DmiEntryPointOrigin()), "") << "the report of such a machine stays as it was";
}

TEST_F(SourcesTest, GarbageCandidatesArePassedOver) {
    // A good sysfs copy sits last in the order, so getting "Sysfs" back means that the candidates
    // before it were passed over.
    AddSysfs();
    const auto t = PlaceTable(1, "Efi3");
    auto badChecksum = EntryPoint3(TableAt(1), static_cast<uint32_t>(t.size()));
    // Flipping one bit of the checksum byte leaves the anchor, length and address intact, so the
    // sum alone is wrong.
    badChecksum[5] ^= 1;
    auto wrongAnchor = EntryPoint3(TableAt(1), static_cast<uint32_t>(t.size()));
    wrongAnchor[3] = '4';
    auto badDmiPart = EntryPoint2(static_cast<uint32_t>(TableAt(1)), static_cast<uint16_t>(t.size()));
    // Offset 0x11 is the second character of the inner "_DMI_" anchor, while the outer "_SM_"
    // stays as it was.
    badDmiPart[0x11] = 'X';
    Poke(kSeg3At, badChecksum);  // a "_SM3_" in the segment that fails its checksum
    struct Case {
        const char* what;
        std::vector<uint8_t> smbios3;
        std::vector<uint8_t> smbios;
    };
    const Case cases[] = {
        {"zeros", std::vector<uint8_t>(0x20, 0), std::vector<uint8_t>(0x20, 0xFF)},
        {"checksum", badChecksum, badDmiPart},
        {"anchor", wrongAnchor, badDmiPart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Poke(kEfi3At, c.smbios3);
        Poke(kEfi2At, c.smbios);
        Systab(SystabBoth());
        ASSERT_EQ(GetDMI(), 0u);
        EXPECT_EQ(CopiedMaker(), "Sysfs");
    }
    // A sound entry point whose table reads as zeros (memory the kernel hides).
    Poke(kEfi3At, EntryPoint3(TableAt(5), 0x400));
    // The SMBIOS= address still holds the damaged entry point of the last case, so it offers no
    // way out either.
    Systab(SystabBoth());
    ASSERT_EQ(GetDMI(), 0u);
    EXPECT_EQ(CopiedMaker(), "Sysfs");
    // Addresses past the end of memory, and a table that would leave it.
    Systab("SMBIOS3=0x200000000\nSMBIOS=0xfffffff8\n");
    // 0x200000000 is 8 GiB, and 0xfffffff8 leaves 8 bytes below 4 GiB, too few for an entry point
    // of 0x1F bytes.
    ASSERT_EQ(GetDMI(), 0u);
    EXPECT_EQ(CopiedMaker(), "Sysfs");
    // The entry point itself is sound, but 0xFFFFF000 + 0x10000 is 0x10000F000, so the table would
    // cross 4 GiB.
    Poke(kEfi3At, EntryPoint3(0xFFFFF000, 0x10000));
    Systab(SystabBoth());
    ASSERT_EQ(GetDMI(), 0u);
    EXPECT_EQ(CopiedMaker(), "Sysfs");
    // Text that is no address at all.
    Systab("SMBIOS3=0xnothex\nSMBIOS=\n");
    ASSERT_EQ(GetDMI(), 0u);
    EXPECT_EQ(CopiedMaker(), "Sysfs");
}

// No other source is laid out here, so damage to either sysfs file has to make GetDMI fail as a
// whole.
TEST_F(SourcesTest, UnreadableOrDamagedSysfsFilesFail) {
    const auto t = TableNamed("Sysfs");
    const auto ep = EntryPoint3(0x12345000, static_cast<uint32_t>(t.size()));
    struct Case {
        const char* what;
        bool entryIsDirectory, tableIsDirectory, entryMissing, tableMissing;
        std::vector<uint8_t> entry;
    };
    auto cut = ep;
    // 0x10 bytes end just before the table address at offset 0x10.
    cut.resize(0x10);
    auto damaged = ep;
    // Changes the length field without renewing the checksum, so the sum no longer fits.
    damaged[0x0C] ^= 0x40;
    const Case cases[] = {
        {"entry point is a directory", true, false, false, false, ep},
        {"table is a directory", false, true, false, false, ep},
        {"no entry point file", false, false, true, false, ep},
        {"no table file", false, false, false, true, ep},
        {"entry point cut short", false, false, false, false, cut},
        {"entry point checksum", false, false, false, false, damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Each case starts from an empty directory. A file left by the case before would spoil the
        // cases without one, and a leftover directory would block writing the file.
        fs::remove_all(root_ / "sys/firmware/dmi", ec);
        fs::create_directories(root_ / "sys/firmware/dmi/tables");
        const fs::path entry = root_ / "sys/firmware/dmi/tables/smbios_entry_point";
        const fs::path table = root_ / "sys/firmware/dmi/tables/DMI";
        if (c.entryIsDirectory)
            fs::create_directories(entry);
        else if (!c.entryMissing)
            support::WriteBytes(entry, c.entry);
        if (c.tableIsDirectory)
            fs::create_directories(table);
        else if (!c.tableMissing)
            support::WriteBytes(table, t);
        EXPECT_EQ(GetDMI(), ERR_DMI_GET_DATA);
        EXPECT_EQ(DmiEntryPointOrigin().source, DmiSource::None);
    }
}

TEST_F(SourcesTest, TableAbove64KiBThroughEfiSystab) {
    const auto t = PlaceTable(1, "Big", 900);
    ASSERT_GT(t.size(), 0x10000u);
    Poke(kEfi3At, EntryPoint3(TableAt(1), static_cast<uint32_t>(t.size())));
    Systab("SMBIOS3=0x7e200000\n");
    ASSERT_EQ(GetDMI(), 0u);
    // The length must not be cut to 16 bits: 90000 bytes, for example, would turn into 24464.
    ASSERT_EQ(wLength, t.size());
    EXPECT_EQ(std::memcmp(pArray, t.data(), t.size()), 0);
    EXPECT_EQ(CopiedMaker(), "Big") << "type 1 lies beyond the first 64 KiB";
    EXPECT_EQ(StructureCount(pArray, wLength, 11), 900u);
    EXPECT_EQ(StructureCount(pArray, wLength, 127), 1u);
}

// SMBIOS3X, SMBIOS3 and SMBIOS share a beginning, so a search for the bare key text would hit the
// wrong line. The text also ends one line with a carriage return, which must not spoil the number.
TEST(EntryPointText, SystabAddressReadsOnlyWholeKeys) {
    using smbios_detail::SystabAddress;
    const std::string text = "SMBIOS3X=0x1\nSMBIOS=0x000F0000\nSMBIOS3=0x7f9b9000\r\n";
    EXPECT_EQ(SystabAddress(text, "SMBIOS3"), 0x7f9b9000u);
    EXPECT_EQ(SystabAddress(text, "SMBIOS"), 0xF0000u);
    EXPECT_EQ(SystabAddress("ACPI=0x10\n", "SMBIOS"), std::nullopt);
    EXPECT_EQ(SystabAddress("SMBIOS=0x\n", "SMBIOS"), std::nullopt);
    // A bad digit rejects the whole value; it is not read as 0x12 up to the g.
    EXPECT_EQ(SystabAddress("SMBIOS=0x12g4\n", "SMBIOS"), std::nullopt);
    EXPECT_EQ(SystabAddress("SMBIOS=0x1234", "SMBIOS"), 0x1234u) << "last line without a newline";
}

}  // namespace
