#include <sys/stat.h>

#include <fstream>

#include "tests/support/boards.h"

namespace emu {
namespace {

using support::MakeSample;
using support::Phys;
using support::ReadBytes;
using support::TempDir;

uint8_t Sum(std::span<const uint8_t> b) {
    uint8_t s = 0;
    for (uint8_t x : b) s = static_cast<uint8_t>(s + x);
    return s;
}

// A changed table reaches smbios.bin (by a new file renamed over the old),
// the table in physical memory and the entry point's length, count, largest
// size and checksums.
TEST(SmbiosStoreCommit, NewTableReachesFileAndMemory) {
    TempDir dir;
    std::string error;
    auto board = PowerOn(MakeSample(dir), error);
    ASSERT_TRUE(board) << error;

    struct stat before {};
    ASSERT_EQ(::stat(board->SmbiosPath().c_str(), &before), 0);

    // Drop the first structure (type 0) and grow the last one's strings.
    const auto table = board->Smbios().Table();
    const auto spans = WalkStructures(table);
    ASSERT_GT(spans.size(), 3u);
    std::vector<uint8_t> next(table.begin() + static_cast<long>(spans[1].offset), table.end() - 4);
    const std::vector<uint8_t> bigEnd = {127, 4, 0x7F, 0x00, 'e', 'n', 'd', 0, 0};
    next.insert(next.end(), bigEnd.begin(), bigEnd.end());

    ASSERT_TRUE(board->CommitSmbiosTable(next, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(board->SmbiosPath() + ".new"));
    struct stat after {};
    ASSERT_EQ(::stat(board->SmbiosPath().c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "written as a new file and renamed";

    const auto file = ReadBytes(board->SmbiosPath());
    ASSERT_EQ(file.size(), 0x20 + next.size());
    EXPECT_TRUE(std::equal(next.begin(), next.end(), file.begin() + 0x20));
    EXPECT_EQ(Sum(std::span(file).first(0x1F)), 0);
    EXPECT_EQ(Sum(std::span(file).subspan(0x10, 0x0F)), 0);
    EXPECT_EQ(file[0x16] | file[0x17] << 8, static_cast<int>(next.size()));
    EXPECT_EQ(file[0x1C] | file[0x1D] << 8, static_cast<int>(spans.size() - 1));
    EXPECT_EQ(file[0x18], 0x20);

    EXPECT_EQ(Phys(*board, layout::kTableArea, next.size()), next);
    EXPECT_EQ(Phys(*board, layout::kTableArea + next.size(), 16), std::vector<uint8_t>(16, 0))
        << "the old, longer table leaves nothing behind";
    const auto ep = Phys(*board, layout::kEntryPoint2, 0x1F);
    EXPECT_EQ(Sum(ep), 0);
    EXPECT_EQ(ep[0x16] | ep[0x17] << 8, static_cast<int>(next.size()));

    // The next power-on reads the committed store.
    auto again = PowerOn(board->Dir(), error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->Smbios().Table().size(), next.size());
}

TEST(SmbiosStoreCommit, BrokenTableChangesNothing) {
    TempDir dir;
    std::string error;
    auto board = PowerOn(MakeSample(dir), error);
    ASSERT_TRUE(board) << error;
    const auto fileBefore = ReadBytes(board->SmbiosPath());
    const auto memBefore = Phys(*board, layout::kTableArea, layout::kTableAreaSize);

    const std::vector<std::vector<uint8_t>> broken = {
        {1, 2, 0, 0, 0, 0},                // length byte below 4
        {1, 30, 0, 0, 0, 0},               // runs past the end
        {1, 4, 0, 0, 'a', 'b'},            // strings without their end
        std::vector<uint8_t>(0x10000, 0),  // larger than the table area
    };
    for (const auto& table : broken) {
        error.clear();
        EXPECT_FALSE(board->CommitSmbiosTable(table, error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(ReadBytes(board->SmbiosPath()), fileBefore);
    EXPECT_EQ(Phys(*board, layout::kTableArea, layout::kTableAreaSize), memBefore);
    EXPECT_FALSE(std::filesystem::exists(board->SmbiosPath() + ".new"));
}

// The spare cannot be written (a directory sits where it would go): the
// commit fails and the store, file and memory, stays as it was.
TEST(SmbiosStoreCommit, FailedWriteChangesNothing) {
    TempDir dir;
    std::string error;
    auto board = PowerOn(MakeSample(dir), error);
    ASSERT_TRUE(board) << error;
    const auto fileBefore = ReadBytes(board->SmbiosPath());
    ASSERT_TRUE(std::filesystem::create_directory(board->SparePath()));
    const auto table = board->Smbios().Table();
    std::vector<uint8_t> next(table.begin(), table.end());
    next[table[1]] = 'X';  // first letter of the type 0 vendor string
    EXPECT_FALSE(board->CommitSmbiosTable(next, error));
    EXPECT_NE(error.find("smbios.bin.spare"), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(board->SmbiosPath()), fileBefore);
    EXPECT_EQ(board->Smbios().Table().size(), table.size());
}

// Each commit leaves the table before it in the spare, whose blocks the next
// commit writes over; a spare that is a link (symbolic or hard) is replaced,
// never written through.
TEST(SmbiosStoreCommit, SpareHoldsThePreviousTableAndIsNeverWrittenThroughALink) {
    TempDir dir;
    std::string error;
    auto board = PowerOn(MakeSample(dir), error);
    ASSERT_TRUE(board) << error;
    const auto original = ReadBytes(board->SmbiosPath());
    const auto table = board->Smbios().Table();
    std::vector<uint8_t> next(table.begin(), table.end());
    const size_t vendorLetter = table[1];  // the type 0 vendor string's first letter (the store changes below)

    const std::string victim = dir.Path() + "/victim";
    for (const char* link : {"none", "symlink", "hardlink", "none"}) {
        SCOPED_TRACE(link);
        { std::ofstream(victim, std::ios::binary) << "keep me"; }
        std::filesystem::remove(board->SparePath());
        if (std::string(link) == "symlink") std::filesystem::create_symlink(victim, board->SparePath());
        if (std::string(link) == "hardlink") std::filesystem::create_hard_link(victim, board->SparePath());
        const auto before = ReadBytes(board->SmbiosPath());
        ++next[vendorLetter];
        ASSERT_TRUE(board->CommitSmbiosTable(next, error)) << error;
        const auto after = ReadBytes(board->SmbiosPath());
        EXPECT_TRUE(std::equal(next.begin(), next.end(), after.begin() + 0x20));
        EXPECT_EQ(ReadBytes(board->SparePath()), before) << "the spare holds the table before the commit";
        EXPECT_EQ(ReadBytes(victim), std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
        EXPECT_FALSE(std::filesystem::is_symlink(board->SparePath()));
    }
    EXPECT_NE(ReadBytes(board->SparePath()), original);
}

TEST(SmbiosStore, WalkStopsAtTheFirstBrokenStructure) {
    const std::vector<uint8_t> table = {0, 4,  0, 0, 'a', 0, 0,  // whole, one string
                                        1, 5,  1, 0, 9,   0, 0,  // whole, no strings
                                        2, 40, 2, 0};            // runs past the end
    const auto spans = WalkStructures(table);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].offset, 0u);
    EXPECT_EQ(spans[0].length, 7u);
    EXPECT_EQ(spans[1].offset, 7u);
    EXPECT_EQ(spans[1].length, 7u);
}

}  // namespace
}  // namespace emu

namespace emu {
namespace {

// Damaged stores: either refused with a one-line reason, or accepted with a
// table whose structures are all whole (the walk covers it to the end of
// table or to the end-of-table structure).
TEST(SmbiosStore, DamagedStoresAreRefusedOrWhole) {
    const std::vector<uint8_t> sample = SampleSmbiosStore();
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int accepted = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = sample;
        const int edits = 1 + static_cast<int>(next() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = next() % bytes.size();
            switch (next() % 3) {
                case 0: bytes[at] = static_cast<uint8_t>(next()); break;
                case 1: bytes.resize(at); break;
                default: bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<uint8_t>(next())); break;
            }
            if (bytes.empty()) bytes.push_back(0);
        }
        SmbiosStore store;
        std::string error;
        if (!store.Parse(bytes, error)) {
            ++refused;
            ASSERT_FALSE(error.empty());
            ASSERT_EQ(error.find('\n'), std::string::npos);
            continue;
        }
        ++accepted;
        const auto table = store.Table();
        size_t covered = 0;
        for (const StructureSpan& s : WalkStructures(table)) {
            ASSERT_EQ(s.offset, covered);
            ASSERT_LE(s.offset + s.length, table.size());
            covered = s.offset + s.length;
            if (table[s.offset] == 127) break;
        }
        if (covered != table.size()) {
            ASSERT_EQ(table[WalkStructures(table).back().offset], 127);
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0) << "edits inside strings keep the store sound";
}

}  // namespace
}  // namespace emu
