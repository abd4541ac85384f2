// The file hub and the stream wrappers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "framework/filehub.h"
#include "framework/files.h"

namespace {

namespace fs = std::filesystem;

// The hub's list is shared by the whole process, so each test starts with InitializeFileHub and
// ends with CleanUpFileHub. A test may also clean up by itself, so a second clean-up of an empty
// hub has to work.
class FileHubTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(BUILD_DIR) /
               ("fw_hub_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        InitializeFileHub();
    }
    void TearDown() override {
        CleanUpFileHub();
        fs::remove_all(dir_);
    }
    // Replaces any earlier content of the file and returns its full path, the spelling the tests
    // then use as the hub's key.
    std::string Write(const std::string& name, const std::string& content) {
        fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    fs::path dir_;
};

TEST_F(FileHubTest, ReadsOnceAndHandsOutTheSameBuffer) {
    std::string path = Write("a.txt", "hello");
    uint8_t* first = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(QueryFileHub(path.c_str(), first, size), 0u);
    EXPECT_EQ(size, 5u);
    // The string comparison needs the closing zero, which the reported size of 5 does not count.
    EXPECT_STREQ(reinterpret_cast<char*>(first), "hello");  // zero byte after the content

    // The new text is 15 bytes long, so a second query that still reports 5 was answered from the
    // record and not from disk.
    Write("a.txt", "changed on disk");
    uint8_t* second = nullptr;
    uint32_t size2 = 0;
    ASSERT_EQ(QueryFileHub(path.c_str(), second, size2), 0u);
    EXPECT_EQ(second, first);
    EXPECT_EQ(size2, 5u);
    EXPECT_EQ(FileHubList.size(), 1u);

    // Another spelling of the same file is another record.
    std::string other = (dir_ / "." / "a.txt").string();
    uint8_t* third = nullptr;
    ASSERT_EQ(QueryFileHub(other.c_str(), third, size2), 0u);
    EXPECT_NE(third, first);
    // This spelling has no record yet, so the file is read afresh and gives the 15 bytes of
    // "changed on disk".
    EXPECT_EQ(size2, 15u);
    EXPECT_EQ(FileHubList.size(), 2u);
    uint32_t found = 0;
    EXPECT_EQ(CheckFileBufferList(path.c_str(), found), first);
    EXPECT_EQ(found, 5u);
    EXPECT_EQ(CheckFileBufferList("nothing", found), nullptr);
}

TEST_F(FileHubTest, EmptyFileGivesAZeroByteBuffer) {
    std::string path = Write("empty", "");
    uint8_t* buffer = nullptr;
    // Starts at a value other than 0, so the check below proves that the call stored the size.
    uint32_t size = 99;
    ASSERT_EQ(QueryFileHub(path.c_str(), buffer, size), 0u);
    EXPECT_EQ(size, 0u);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(FileHubTest, FailuresLeaveTheHubUnchanged) {
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    // A failed open gives 48 and a failed read 49; the buffer pointer stays null after both.
    EXPECT_EQ(QueryFileHub((dir_ / "missing").c_str(), buffer, size), 48u);
    EXPECT_EQ(QueryFileHub(dir_.c_str(), buffer, size), 49u);  // a directory opens but cannot be read
    EXPECT_EQ(buffer, nullptr);
    EXPECT_TRUE(FileHubList.empty());
}

TEST_F(FileHubTest, CleanUpEmptiesTheHubAndInitInstallsTheHook) {
    EXPECT_EQ(CleanUpFileHubHook, &CleanUpFileHub);
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(QueryFileHub(Write("x", "1").c_str(), buffer, size), 0u);
    ASSERT_EQ(QueryFileHub(Write("y", "22").c_str(), buffer, size), 0u);
    CleanUpFileHub();
    EXPECT_TRUE(FileHubList.empty());
}

TEST(FileHubItem, EqualityComparesNamesByteForByte) {
    // All three carry the same null buffer and size, so the names alone can make a difference.
    FILE_HUB_ITEM a("Config.dms", nullptr, 0), b("Config.dms", nullptr, 0), c("config.dms", nullptr, 0);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_NE(a.FileName, b.FileName);  // each record keeps its own copy
}

TEST_F(FileHubTest, StreamWrappers) {
    std::string path = Write("s.bin", "0123456789");
    VLKFile f(VLK_OpenFile(path.c_str(), 7));  // unknown modes read
    ASSERT_TRUE(f);
    // Moves off the start, so the size query is seen to put the position back where it was.
    std::fseek(f.get(), 3, SEEK_SET);
    EXPECT_EQ(VLK_GetFileSize(f.get()), 10u);
    EXPECT_EQ(std::ftell(f.get()), 3);  // position kept
    char buf[4] = {};
    EXPECT_EQ(VLK_ReadFile(f.get(), 6, 4, buf), 4u);
    EXPECT_EQ(std::string(buf, 4), "6789");
    // Two of the ten bytes remain from offset 8, so a read past the end returns a short count.
    EXPECT_EQ(VLK_ReadFile(f.get(), 8, 4, buf), 2u);
    EXPECT_EQ(VLK_WriteFile(f.get(), 0, 1, "x"), 0u);  // read-only stream

    VLKFile rw(VLK_OpenFile(path.c_str(), 2));
    ASSERT_TRUE(rw);
    // Mode 2 opens for writing without truncating: "AB" replaces "23" at offset 2, and "01" before
    // it survives.
    EXPECT_EQ(VLK_WriteFile(rw.get(), 2, 2, "AB"), 2u);
    // Closing the stream flushes its buffered bytes; without this the next stream could still read
    // the old content.
    rw.reset();
    VLKFile check(VLK_OpenFile(path.c_str(), 0));
    EXPECT_EQ(VLK_ReadFile(check.get(), 0, 4, buf), 4u);
    EXPECT_EQ(std::string(buf, 4), "01AB");

    VLKFile created(VLK_CreateFile(path.c_str()));  // truncates
    ASSERT_TRUE(created);
    EXPECT_EQ(VLK_GetFileSize(created.get()), 0u);
    EXPECT_EQ(VLK_OpenFile((dir_ / "no" / "f").c_str(), 1), nullptr);
}

}  // namespace
