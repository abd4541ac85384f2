// Power-on renews physmem in place, writing only what differs. Whatever the
// last run left in memory and whatever changed in the board's files since,
// the board must read exactly as one powered on from a fresh copy of its files.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include "hw/unique_fd.h"
#include "tests/support/boards.h"

namespace emu {
namespace {

namespace fs = std::filesystem;
using support::MakeSample;
using support::ReadBytes;
using support::TempDir;
using support::WriteText;

constexpr uint64_t kSize = layout::kPhysicalSize;

// Where either file holds data, from the file system's own account.
std::vector<std::pair<uint64_t, uint64_t>> Extents(int fd) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    off_t at = 0;
    while (true) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0) break;
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        out.emplace_back(data, hole);
        at = hole;
    }
    return out;
}

// The first address where two physical memories differ, or "" when they read
// alike everywhere (a hole reads as zeros).
std::string FirstDifference(const std::string& a, const std::string& b) {
    hw::UniqueFd fa(::open(a.c_str(), O_RDONLY)), fb(::open(b.c_str(), O_RDONLY));
    if (!fa.ok() || !fb.ok()) return "cannot open";
    if (::lseek(fa.get(), 0, SEEK_END) != static_cast<off_t>(kSize) ||
        ::lseek(fb.get(), 0, SEEK_END) != static_cast<off_t>(kSize))
        return "size is not 4 GiB";
    auto ranges = Extents(fa.get());
    const auto more = Extents(fb.get());
    ranges.insert(ranges.end(), more.begin(), more.end());
    std::vector<uint8_t> x(1 << 20), y(1 << 20);
    for (const auto& [start, end] : ranges) {
        for (uint64_t at = start; at < end; at += x.size()) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(x.size(), end - at));
            if (::pread(fa.get(), x.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n) ||
                ::pread(fb.get(), y.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n))
                return "read failed";
            const auto diff = std::mismatch(x.begin(), x.begin() + static_cast<long>(n), y.begin());
            if (diff.first != x.begin() + static_cast<long>(n)) {
                char text[64];
                std::snprintf(text, sizeof text, "byte at %llxh",
                              static_cast<unsigned long long>(at + (diff.first - x.begin())));
                return text;
            }
        }
    }
    return "";
}

// Every file below root/ with its content.
std::map<std::string, std::vector<uint8_t>> Tree(const std::string& root) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = ReadBytes(e.path().string());
    }
    return files;
}

// A copy of the board's own files, powered on from nothing.
std::string FreshCopy(const std::string& board, const std::string& to) {
    fs::create_directories(to);
    for (const char* name : {"board.ini", "smbios.bin", "flash.bin", "cmos.bin"}) {
        if (fs::exists(board + "/" + name)) fs::copy_file(board + "/" + name, to + "/" + name);
    }
    std::string error;
    EXPECT_TRUE(PowerOn(to, error)) << error;
    return to;
}

// What a run leaves behind: driver blocks, the SMI buffer, a changed table
// byte (low and high table areas, past the table too), a write into the
// flash window and the BIOS segment, stray high memory.
void LeaveRunTraces(const std::string& board) {
    hw::UniqueFd fd(::open((board + "/physmem").c_str(), O_RDWR));
    ASSERT_TRUE(fd.ok());
    const std::vector<uint8_t> junk(3 * 4096 + 7, 0xA5);
    for (uint64_t at : {uint64_t{layout::kDmaRegionStart} + 0x3000, uint64_t{0x7FF00000}, uint64_t{layout::kTableArea},
                        uint64_t{layout::kTableArea} + 0x8000, uint64_t{layout::kLargeTableArea} + 0x40000,
                        kSize - 0x80000, uint64_t{layout::kBiosSegment} + 0x123, uint64_t{0xC0001234}}) {
        ASSERT_EQ(::pwrite(fd.get(), junk.data(), junk.size(), static_cast<off_t>(at)),
                  static_cast<ssize_t>(junk.size()));
    }
    WriteText(board + "/root/proc/devices", "Character devices:\n240 orbfldrv\n");
}

void SetKeys(const std::string& board, const std::vector<std::pair<std::string, std::string>>& sets) {
    std::string error;
    ASSERT_TRUE(MakeBoard(board, ReadBytes(board + "/smbios.bin"), sets, error)) << error;
}

// The firmware commits the table with one more structure (type 7Eh, handle
// `handleHigh` << 8) before the end-of-table structure.
void CommitOneMoreStructure(const std::string& board, uint8_t handleHigh) {
    std::string error;
    auto b = PowerOn(board, error);
    ASSERT_TRUE(b) << error;
    auto table = std::vector<uint8_t>(b->Smbios().Table().begin(), b->Smbios().Table().end());
    table.insert(table.end() - 4, {0x7E, 4, 0x00, handleHigh, 0, 0});
    ASSERT_TRUE(b->CommitSmbiosTable(table, error)) << error;
}

TEST(PowerOnRenewal, ReadsAsAFreshBoardAfterEveryKindOfChange) {
    TempDir dir;
    const std::string board = MakeSample(dir);
    const struct {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"physmem removed", [&] { fs::remove(board + "/physmem"); }},
        {"a run's traces only", [] {}},
        {"physmem cut short", [&] { ASSERT_EQ(::truncate((board + "/physmem").c_str(), 12345), 0); }},
        {"table moved to high memory",
         [&] {
             SetKeys(board, {{"entry_point_places", "efi"}});
         }},
        {"table back in the BIOS segment, both entry points",
         [&] {
             SetKeys(board, {{"entry_points", "both"}});
         }},
        {"legacy firmware without $OWL or descriptor",
         [&] {
             SetKeys(board, {{"firmware", "legacy"}, {"owl_port", "none"}, {"reserved_memory_descriptor", "0"}});
         }},
        {"larger flash part, flash.bin gone (erased window)",
         [&] {
             SetKeys(board, {{"flash_size", "200000h"}});
             fs::remove(board + "/flash.bin");
         }},
        {"flash.bin rewritten",
         [&] {
             SetKeys(board, {});
             auto flash = ReadBytes(board + "/flash.bin");
             flash[0x1000] ^= 0xFF;
             WriteText(board + "/flash.bin", std::string(flash.begin(), flash.end()));
         }},
        {"smbios.bin changed by the firmware", [&] { CommitOneMoreStructure(board, 0x7F); }},
        {"no FADT, no gcc",
         [&] {
             SetKeys(board, {{"fadt", "none"}, {"gcc", "absent"}});
         }},
    };
    int n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (fs::exists(board + "/physmem")) LeaveRunTraces(board);
        step.change();
        std::string error;
        ASSERT_TRUE(PowerOn(board, error)) << error;
        const std::string fresh = FreshCopy(board, dir.Path() + "/fresh" + std::to_string(n++));
        EXPECT_EQ(FirstDifference(board + "/physmem", fresh + "/physmem"), "");
        EXPECT_TRUE(Tree(board + "/root") == Tree(fresh + "/root")) << "root/ differs";
    }
}

// Powers on until the board notes that physmem holds its layout (the note
// needs physmem's last change to lie in an earlier clock tick).
void PowerOnUntilStamped(const std::string& board) {
    for (int attempt = 0; attempt < 50 && !fs::exists(board + "/physmem.stamp"); ++attempt) {
        std::string error;
        ASSERT_TRUE(PowerOn(board, error)) << error;
        ::usleep(5000);
    }
    ASSERT_TRUE(fs::exists(board + "/physmem.stamp"));
}

// A noted board powers on without comparing anything, and must still read as
// a fresh one; every change after the note (written or mapped into physmem,
// to flash.bin in place, to the table) is seen, even in the note's clock tick.
TEST(PowerOnRenewal, ANotedBoardReadsAsAFreshOneAfterEveryChange) {
    TempDir dir;
    const std::string board = MakeSample(dir);
    auto mapWrite = [&](uint64_t at) {
        hw::UniqueFd fd(::open((board + "/physmem").c_str(), O_RDWR));
        ASSERT_TRUE(fd.ok());
        const uint64_t page = at & ~uint64_t{0xFFF};
        void* m = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), static_cast<off_t>(page));
        ASSERT_NE(m, MAP_FAILED);
        static_cast<uint8_t*>(m)[at - page] ^= 0x5A;
        ::munmap(m, 4096);
    };
    const struct {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"nothing", [] {}},
        {"a run's traces", [&] { LeaveRunTraces(board); }},
        {"a mapped write into the flash window", [&] { mapWrite(kSize - 0x10000 + 0x42); }},
        {"a mapped write into the BIOS segment", [&] { mapWrite(layout::kBiosSegment + 0x777); }},
        {"flash.bin written in place",
         [&] {
             hw::UniqueFd fd(::open((board + "/flash.bin").c_str(), O_WRONLY));
             const uint8_t b = 0x3C;
             ASSERT_EQ(::pwrite(fd.get(), &b, 1, 0x2345), 1);
         }},
        {"smbios.bin changed by the firmware", [&] { CommitOneMoreStructure(board, 0x7E); }},
    };
    int n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        PowerOnUntilStamped(board);
        step.change();
        std::string error;
        ASSERT_TRUE(PowerOn(board, error)) << error;
        const std::string fresh = FreshCopy(board, dir.Path() + "/noted" + std::to_string(n++));
        EXPECT_EQ(FirstDifference(board + "/physmem", fresh + "/physmem"), "");
    }
}

}  // namespace
}  // namespace emu
