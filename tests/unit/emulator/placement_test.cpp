// The board's entry_point_places: what power-on puts in memory and below
// root/ for each place, and the board.ini check of the key.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/le_bytes.h"
#include "emulator/board_config.h"
#include "emulator/entry_point_placement.h"
#include "emulator/firmware.h"
#include "tests/support/boards.h"
#include "tests/support/files.h"
#include "tests/support/smbios_tables.h"

namespace fs = std::filesystem;
using support::AddStructure;

namespace {

// smbios.bin with a 3.x entry point; `oem` filler structures make it large.
std::vector<uint8_t> Store3(size_t oem) {
    std::vector<uint8_t> t;
    AddStructure(t, 0, 0, {1, 2, 0, 0xF0, 3, 0x0F, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, {"V", "1", "d"});
    // Each filler takes 5 formatted bytes, 101 for its string and one closing NUL, 107 in all, so
    // 800 of them make 85600 bytes.
    for (size_t i = 0; i < oem; ++i)
        AddStructure(t, 11, static_cast<uint16_t>(0x100 + i), {1}, {std::string(100, 'o')});
    AddStructure(t, 127, 0xFEFF, {});
    std::vector<uint8_t> b(0x20 + t.size(), 0);
    std::memcpy(b.data(), "_SM3_", 5);
    b[6] = 0x18;
    b[7] = 3;
    b[8] = 1;
    b[0x0A] = 1;
    for (int i = 0; i < 4; ++i) b[0x0C + i] = static_cast<uint8_t>(t.size() >> (8 * i));
    b[0x10] = 0x20;
    // The checksum is computed after every field of the 18h-byte entry point is set, while byte
    // 05h is still zero. The table address at 10h is 20h, a file offset that power-on replaces.
    b[5] = support::ChecksumByte(b, 0, 0x18);
    std::copy(t.begin(), t.end(), b.begin() + 0x20);
    return b;
}

std::vector<uint8_t> Phys(const fs::path& physmem, uint64_t address, size_t n) {
    std::vector<uint8_t> out(n);
    const int fd = ::open(physmem.c_str(), O_RDONLY | O_CLOEXEC);
    // A failed open, a read error or a short read gives an empty vector, which cannot equal the n
    // bytes a caller compares it with.
    if (fd < 0 || ::pread(fd, out.data(), n, static_cast<off_t>(address)) != static_cast<ssize_t>(n)) out.clear();
    if (fd >= 0) ::close(fd);
    return out;
}

TEST(Placement, EfiAndSysfsWithATableAbove64KiB) {
    const auto bin = Store3(800);
    const size_t tableLength = bin.size() - 0x20;
    // The test depends on this size: a 2.x entry point holds the table length in 16 bits and
    // cannot describe more than FFFFh bytes, so a 3.x one has to name this table.
    ASSERT_GT(tableLength, 0x10000u);
    support::InstalledBoard board(bin, "entry_point_places = efi,sysfs\n");
    ASSERT_TRUE(board.Up()) << board.Error();
    const fs::path dir = board.Physmem().parent_path();
    const fs::path physmem = board.Physmem();

    // Nothing in the BIOS segment, nothing at E0000h.
    EXPECT_EQ(Phys(physmem, emu::layout::kEntryPoint3, 0x18), std::vector<uint8_t>(0x18, 0));
    EXPECT_EQ(Phys(physmem, emu::layout::kEntryPoint2, 0x1F), std::vector<uint8_t>(0x1F, 0));
    EXPECT_EQ(Phys(physmem, emu::layout::kTableArea, 16), std::vector<uint8_t>(16, 0));

    // The entry point in high memory names the table there; no 2.x one for a table this long.
    const auto ep = Phys(physmem, emu::layout::kEfiEntryPoint3, 0x18);
    ASSERT_EQ(std::string(ep.begin(), ep.begin() + 5), "_SM3_");
    // The address is rewritten from the 20h of smbios.bin to the place in memory, so the kernel's
    // copy is compared below with this entry point and not with the file's.
    EXPECT_EQ(le::Qword(ep, 0x10), emu::layout::kLargeTableArea);
    EXPECT_EQ(Phys(physmem, emu::layout::kLargeTableArea, tableLength),
              std::vector<uint8_t>(bin.begin() + 0x20, bin.end()));
    // The systab line gives the address of the entry point, not of the table.
    const auto systab = support::ReadBytes(dir / "root/sys/firmware/efi/systab");
    EXPECT_EQ(std::string(systab.begin(), systab.end()), "SMBIOS3=0x7e100000\n");

    // The kernel's copies: the same entry point and the table.
    EXPECT_EQ(support::ReadBytes(dir / "root/sys/firmware/dmi/tables/smbios_entry_point"), ep);
    EXPECT_EQ(support::ReadBytes(dir / "root/sys/firmware/dmi/tables/DMI"),
              std::vector<uint8_t>(bin.begin() + 0x20, bin.end()));
}

TEST(Placement, SegmentOnlyRemovesEarlierSystemFiles) {
    const auto bin = Store3(2);
    fs::path dir;
    {
        support::InstalledBoard first(bin, "entry_point_places = sysfs\n");
        ASSERT_TRUE(first.Up()) << first.Error();
        dir = first.Physmem().parent_path();
        ASSERT_TRUE(fs::exists(dir / "root/sys/firmware/dmi/tables/DMI"));
        // Power the same directory on again with the default places.
        support::WriteText(dir / "board.ini", "");
        // The second power-on finds what the first one wrote below root/ and has to remove the DMI
        // file there, since the empty board.ini no longer asks for sysfs.
        std::string error;
        auto backend = emu::PowerOnBoard(dir.string(), error);
        ASSERT_TRUE(backend) << error;
        EXPECT_FALSE(fs::exists(dir / "root/sys/firmware/dmi/tables/DMI"));
        EXPECT_FALSE(fs::exists(dir / "root/sys/firmware/efi/systab"));
        const auto ep = Phys(dir / "physmem", emu::layout::kEntryPoint3, 5);
        EXPECT_EQ(std::string(ep.begin(), ep.end()), "_SM3_");
        // With the segment place the entry point names the low table area; the test above, with
        // efi and a large table, gets kLargeTableArea.
        EXPECT_EQ(le::Qword(Phys(dir / "physmem", emu::layout::kEntryPoint3, 0x18), 0x10), emu::layout::kTableArea);
    }
}

TEST(Placement, KeyValues) {
    struct Case {
        const char* value;
        bool ok;
    };
    // Places may come in any order, with a space after the comma. A repeated name, an unknown one,
    // an empty item after a trailing comma, and none joined with another place are refused.
    const Case cases[] = {
        {"segment", true},  {"efi", true},          {"sysfs,efi", true}, {"segment, efi, sysfs", true}, {"none", true},
        {"efi,efi", false}, {"segment,rom", false}, {"segment,", false}, {"none,efi", false},
    };
    for (const Case& c : cases) {
        emu::BoardConfig config;
        std::string error;
        EXPECT_EQ(emu::ParseBoardIni(std::string("entry_point_places = ") + c.value + "\n", config, error), c.ok)
            << c.value << ": " << error;
    }
    emu::BoardConfig config;
    std::string error;
    ASSERT_TRUE(emu::ParseBoardIni("entry_point_places = none\n", config, error));
    // The value none is valid and leaves all three places off.
    const emu::EntryPointPlaces none = emu::PlacesOf(config);
    EXPECT_FALSE(none.segment || none.efi || none.sysfs);
}

}  // namespace
