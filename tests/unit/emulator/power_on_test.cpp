#include <sys/stat.h>

#include <cstring>

#include "base/le_bytes.h"
#include "tests/support/boards.h"

namespace emu {
namespace {

using support::MakeSample;
using support::Phys;
using support::PhysText;
using support::ReadBytes;
using support::TempDir;
using support::WriteText;

// The sum wraps at 8 bits. A block whose checksum byte is right adds up to 0, and so does an empty
// one.
uint8_t Sum(const std::vector<uint8_t>& b) {
    uint8_t s = 0;
    for (uint8_t x : b) s = static_cast<uint8_t>(s + x);
    return s;
}

// Where a signature first occurs in the BIOS segment, as a program scanning
// every byte offset finds it.
long FindInBiosSegment(const Board& board, std::string_view signature) {
    // The search covers all 64 KiB, NUL bytes included, and gives the first match or -1. Looking
    // for _SM_ does not hit _SM3_, whose fourth character is 3, so the two entry points can be
    // told apart.
    const std::string seg = PhysText(board, layout::kBiosSegment, 0x10000);
    const size_t at = seg.find(signature);
    return at == std::string::npos ? -1 : static_cast<long>(layout::kBiosSegment + at);
}

TEST(PowerOn, SampleBoardLaysOutTheBiosSegmentAndTable) {
    TempDir dir;
    std::string error;
    auto board = PowerOn(MakeSample(dir), error);
    ASSERT_TRUE(board) << error;

    const long ep = FindInBiosSegment(*board, "_SM_");
    ASSERT_EQ(ep, static_cast<long>(layout::kEntryPoint2));
    EXPECT_NE(ep % 16, 0) << "the anchor must not be 16-byte aligned";
    EXPECT_EQ(FindInBiosSegment(*board, "_SM3_"), -1);
    const auto epBytes = Phys(*board, static_cast<uint64_t>(ep), 0x1F);
    EXPECT_EQ(Sum(epBytes), 0);
    EXPECT_EQ(le::Dword(epBytes, 0x18), layout::kTableArea);
    const size_t tableLength = epBytes[0x16] | epBytes[0x17] << 8;
    const auto table = board->Smbios().Table();
    ASSERT_EQ(tableLength, table.size());
    EXPECT_EQ(Phys(*board, layout::kTableArea, tableLength), std::vector<uint8_t>(table.begin(), table.end()));

    const auto pnp = Phys(*board, layout::kPnpHeader, 0x21);
    EXPECT_EQ(FindInBiosSegment(*board, "$PnP"), static_cast<long>(layout::kPnpHeader));
    EXPECT_EQ(Sum(pnp), 0);
    EXPECT_EQ(pnp[0x1B] | pnp[0x1C] << 8, 0x0040);  // real-mode data segment

    const long owl = FindInBiosSegment(*board, "$OWL");
    ASSERT_EQ(owl, static_cast<long>(layout::kOwlStructure));
    const auto owlBytes = Phys(*board, static_cast<uint64_t>(owl), 0x10);
    EXPECT_EQ(owlBytes[4], 0x10);
    EXPECT_EQ(owlBytes[0x0C] | owlBytes[0x0D] << 8, 0xB2);

    EXPECT_EQ(PhysText(*board, layout::kFirmwareMark, 3), "04.");
    EXPECT_NE(Phys(*board, layout::kResetVector, 1)[0], 0xEA);

    const auto descriptor = Phys(*board, 0x9F000, 20);
    EXPECT_EQ(std::string(descriptor.begin(), descriptor.begin() + 16), "$LINUXBIOSUPDATE");
    EXPECT_EQ(le::Dword(descriptor, 16), 0x2000000u);

    // The flash window is flash.bin whole, its top the reset vector.
    const auto flash = ReadBytes(board->FlashPath());
    ASSERT_EQ(flash.size(), 0x100000u);
    const auto window = Phys(*board, layout::kPhysicalSize - flash.size(), flash.size());
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), window.begin()));
    EXPECT_EQ(Phys(*board, 0xFFFF0, 16), std::vector<uint8_t>(flash.end() - 16, flash.end()));
    EXPECT_EQ(std::string(window.begin(), window.begin() + 18), "QBOARD FLASH BLOCK");

    struct stat st {};
    ASSERT_EQ(::stat(board->PhysmemPath().c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), layout::kPhysicalSize);
    EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, 64u << 20) << "physmem must stay sparse";
}

TEST(PowerOn, FirmwareKindDecidesMarkAndResetVector) {
    TempDir dir;
    std::string error;
    auto legacy = PowerOn(MakeSample(dir, {{"firmware", "legacy"}}), error);
    ASSERT_TRUE(legacy) << error;
    const auto rv = Phys(*legacy, layout::kResetVector, 16);
    // An x86 far jump is EAh, a 16-bit offset in bytes 1 and 2, and the segment, here F000h, in
    // bytes 3 and 4. The slashes at 7 and 10 belong to a date that starts at byte 5.
    EXPECT_EQ(rv[0], 0xEA);
    EXPECT_EQ(rv[3] | rv[4] << 8, 0xF000);
    EXPECT_EQ(rv[7], '/');
    EXPECT_EQ(rv[10], '/');
    // The same 16 bytes have to be readable below 1 MiB too, at FFFF0h.
    EXPECT_EQ(Phys(*legacy, 0xFFFF0, 16), rv);
    EXPECT_NE(PhysText(*legacy, layout::kFirmwareMark, 3), "04.");

    TempDir dir2;
    auto unknown = PowerOn(
        MakeSample(dir2,
                   {{"firmware", "unknown-ignores-probe"}, {"owl_port", "none"}, {"reserved_memory_descriptor", "0"}}),
        error);
    ASSERT_TRUE(unknown) << error;
    EXPECT_NE(Phys(*unknown, layout::kResetVector, 1)[0], 0xEA);
    EXPECT_NE(PhysText(*unknown, layout::kFirmwareMark, 3), "04.");
    EXPECT_EQ(FindInBiosSegment(*unknown, "$OWL"), -1);
    EXPECT_EQ(PhysText(*unknown, 0x9F000, 16), std::string(16, '\0'));
}

TEST(PowerOn, FadtFileFollowsTheSetting) {
    const struct {
        const char* fadt;
        size_t size;
    } cases[] = {{"244", 244}, {"116", 116}, {"none", 0}};
    for (const auto& t : cases) {
        TempDir dir;
        std::string error;
        auto board = PowerOn(MakeSample(dir, {{"fadt", t.fadt}, {"smi_port", "1B2h"}}), error);
        ASSERT_TRUE(board) << error;
        const std::string path = board->RootPath() + "/sys/firmware/acpi/tables/FACP";
        const auto fadt = ReadBytes(path);
        // For none the file is absent and ReadBytes gives an empty vector, so this check covers
        // size 0 as well. For the others it must pass before fixed offsets are read.
        ASSERT_EQ(fadt.size(), t.size) << t.fadt;
        if (t.size == 0) {
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        EXPECT_EQ(std::string(fadt.begin(), fadt.begin() + 4), "FACP");
        EXPECT_EQ(le::Dword(fadt, 4), t.size);
        EXPECT_EQ(Sum(fadt), 0);
        // Offset 48 of a FADT is the SMI command port, a dword. The setting 1B2h does not fit in
        // one byte, so a value cut to its low byte would show.
        EXPECT_EQ(le::Dword(fadt, 48), 0x1B2u);
    }
}

TEST(PowerOn, ThreeXStoreGetsATwoXEntryPointWhenAskedFor) {
    const std::string dump = std::string(SHARED_DIR) + "/smbios-dumps/Lenovo-ThinkPad-T480.bin";
    if (!std::filesystem::exists(dump)) GTEST_SKIP() << "skipped: no shared dumps";
    for (const char* mode : {"store", "both"}) {
        TempDir dir;
        std::string error;
        ASSERT_TRUE(MakeBoard(dir.Path() + "/b", ReadBytes(dump), {{"entry_points", mode}}, error)) << error;
        auto board = PowerOn(dir.Path() + "/b", error);
        ASSERT_TRUE(board) << error;
        ASSERT_TRUE(board->Smbios().Is3x());
        const long ep3 = FindInBiosSegment(*board, "_SM3_");
        ASSERT_EQ(ep3, static_cast<long>(layout::kEntryPoint3));
        const auto ep3Bytes = Phys(*board, layout::kEntryPoint3, 0x18);
        EXPECT_EQ(Sum(ep3Bytes), 0);
        EXPECT_EQ(le::Dword(ep3Bytes, 0x10), layout::kTableArea);

        const long ep2 = FindInBiosSegment(*board, "_SM_");
        // In store mode the board offers just the 3.x entry point that the dump has; both adds a
        // 2.x one for the same table.
        if (std::string(mode) == "store") {
            EXPECT_EQ(ep2, -1);
            continue;
        }
        ASSERT_EQ(ep2, static_cast<long>(layout::kEntryPoint2));
        const auto ep2Bytes = Phys(*board, layout::kEntryPoint2, 0x1F);
        EXPECT_EQ(Sum(ep2Bytes), 0);
        // The 15 bytes from 10h on form the _DMI_ part, which has its own checksum inside the
        // range of the outer one.
        EXPECT_EQ(Sum(std::vector<uint8_t>(ep2Bytes.begin() + 0x10, ep2Bytes.end())), 0);
        EXPECT_EQ(PhysText(*board, layout::kEntryPoint2 + 0x10, 5), "_DMI_");
        EXPECT_EQ(ep2Bytes[6], 3);
        EXPECT_EQ(ep2Bytes[0x16] | ep2Bytes[0x17] << 8, static_cast<int>(board->Smbios().Table().size()));
        EXPECT_EQ(le::Dword(ep2Bytes, 0x18), layout::kTableArea);
        EXPECT_EQ(ep2Bytes[0x1C] | ep2Bytes[0x1D] << 8,
                  static_cast<int>(WalkStructures(board->Smbios().Table()).size()));
    }
}

// Makes both checksums of a 2.x entry point right again after an edit.
void FixChecksums(std::vector<uint8_t>& store) {
    // The inner checksum at 15h comes first, since the outer one at 04h sums bytes 00h to 1Eh and
    // so includes it. Each is zeroed before summing so that its old value does not count; if the
    // rest adds up to F0h, 10h is stored.
    store[0x15] = 0;
    store[0x15] = static_cast<uint8_t>(-Sum(std::vector<uint8_t>(store.begin() + 0x10, store.begin() + 0x1F)));
    store[0x04] = 0;
    store[0x04] = static_cast<uint8_t>(-Sum(std::vector<uint8_t>(store.begin(), store.begin() + 0x1F)));
}

// A malformed file stops power-on with one line naming it, and nothing of
// the board changes (physmem and root/ included).
TEST(PowerOn, MalformedBoardIsRefusedAndLeftAlone) {
    TempDir dir;
    const std::string board = MakeSample(dir);
    const auto smbios = ReadBytes(board + "/smbios.bin");

    std::vector<uint8_t> badChecksum = smbios;
    badChecksum[0x04] ^= 1;
    std::vector<uint8_t> badLength = smbios;
    // The checksums cover the entry point alone, so the table can be damaged here without fixing
    // them.
    badLength[0x20 + 1] = 2;  // first structure's length byte below 4
    std::vector<uint8_t> cut(smbios.begin(), smbios.end() - 10);
    std::vector<uint8_t> notDump = smbios;
    // The address becomes 1000h instead of 20h. The checksums are then fixed so that the address
    // is the one thing wrong with the file.
    notDump[0x18] = 0x00;
    notDump[0x19] = 0x10;
    FixChecksums(notDump);
    std::vector<uint8_t> unterminated = smbios;
    unterminated.resize(unterminated.size() - 2);  // the end-of-table structure loses its NULs
    // The length word has to follow the cut, or the file would be refused as shorter than its
    // table, as `cut` is, and not for the missing end.
    unterminated[0x16] = static_cast<uint8_t>((unterminated.size() - 0x20) & 0xFF);
    unterminated[0x17] = static_cast<uint8_t>((unterminated.size() - 0x20) >> 8);
    FixChecksums(unterminated);

    const struct {
        const char* file;
        std::string content;
        const char* expected;
    } cases[] = {
        {"board.ini", "firmware = smi\nbogus = 1\n", "board.ini: line 2: unknown key \"bogus\""},
        {"smbios.bin", "", "smbios.bin: too short"},
        {"smbios.bin", std::string(64, 'x'), "smbios.bin: no _SM_ or _SM3_ entry point"},
        {"smbios.bin", std::string(badChecksum.begin(), badChecksum.end()),
         "smbios.bin: the _SM_ entry point has a bad"},
        {"smbios.bin", std::string(badLength.begin(), badLength.end()),
         "smbios.bin: structure at table offset 0h has a bad length"},
        {"smbios.bin", std::string(cut.begin(), cut.end()), "smbios.bin: the entry point names a table of"},
        {"smbios.bin", std::string(notDump.begin(), notDump.end()),
         "smbios.bin: the entry point's table address is not 20h"},
        {"smbios.bin", std::string(unterminated.begin(), unterminated.end()), "have no end"},
        {"flash.bin", "short", "flash.bin: 5 bytes, flash_size says 1048576"},
        {"cmos.bin", std::string(100, '\0'), "cmos.bin: 100 bytes"},
    };
    for (const auto& t : cases) {
        const std::string path = board + "/" + t.file;
        const auto original = ReadBytes(path);
        const bool existed = std::filesystem::exists(path);
        WriteText(path, t.content);
        // Mark physmem and root/ so a rebuild would show.
        WriteText(board + "/root/proc/devices", "marker\n");
        struct stat before {};
        ASSERT_EQ(::stat((board + "/physmem").c_str(), &before), 0);

        std::string error;
        EXPECT_EQ(PowerOn(board, error), nullptr) << t.file;
        // Without a newline find gives npos and substr returns the whole text, so equality means a
        // single line.
        EXPECT_EQ(error, error.substr(0, error.find('\n')));
        EXPECT_NE(error.find(t.expected), std::string::npos) << error;
        EXPECT_EQ(error.rfind(board, 0), 0u) << "names the file: " << error;

        struct stat after {};
        ASSERT_EQ(::stat((board + "/physmem").c_str(), &after), 0);
        EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
        EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
        EXPECT_EQ(ReadBytes(board + "/root/proc/devices"), std::vector<uint8_t>({'m', 'a', 'r', 'k', 'e', 'r', '\n'}));

        if (existed) {
            WriteText(path, std::string(original.begin(), original.end()));
        } else {
            std::filesystem::remove(path);
        }
    }
    // After the last case the files are back as they were, and the same board has to power on
    // again.
    std::string error;
    EXPECT_TRUE(PowerOn(board, error)) << error;
}

TEST(PowerOn, MissingDirectoryIsAnError) {
    TempDir dir;
    std::string error;
    EXPECT_EQ(PowerOn(dir.Path() + "/nothing", error), nullptr);
    EXPECT_NE(error.find("not a board directory"), std::string::npos);
}

}  // namespace
}  // namespace emu
