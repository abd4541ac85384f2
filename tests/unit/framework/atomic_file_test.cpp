// Output files replace the old file whole or not at all, and never follow links.
#include "framework/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using atomic_file::Failure;
using atomic_file::WriteFileAtomically;

// Each test gets its own folder under BUILD_DIR, named after the running test, so Entries() counts
// just what that test and the code under test left there.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(BUILD_DIR) /
               ("fw_atomic_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that ended before TearDown leaves its folder behind; clearing it first keeps old
        // entries out of the Entries() counts.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // A file that cannot be opened gives an empty string, so a missing file and an empty one look
    // alike here.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // Names in the folder other than the ones a test made itself.
    size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
    fs::path dir_;
};

TEST_F(AtomicFileTest, CreatesAndReplacesKeepingTheOldMode) {
    const std::string path = Path("out.txt");
    ASSERT_TRUE(WriteFileAtomically(path, "first", 5));
    EXPECT_EQ(Read(path), "first");

    ::chmod(path.c_str(), 0640);
    // No mode is passed, so the 0640 checked below has to come from the file being replaced.
    ASSERT_TRUE(WriteFileAtomically(path, "second, longer", 14));
    EXPECT_EQ(Read(path), "second, longer");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), 1u);  // no temporary file left

    // There is no old file whose mode could be kept, so the fourth argument decides it.
    ASSERT_TRUE(WriteFileAtomically(Path("private.bin"), "x", 1, 0600));
    ASSERT_EQ(::stat(Path("private.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(AtomicFileTest, RefusesLinksAndNonRegularTargetsWithoutWriting) {
    const std::string victim = Path("victim");
    Put(victim, "root's file");
    const std::string link = Path("link");
    fs::create_symlink(victim, link);
    const std::string dangling = Path("dangling");
    // The target does not exist, so a write that followed this link would create "elsewhere"; the
    // check after the loop looks for that.
    fs::create_symlink(Path("elsewhere"), dangling);
    const std::string fifo = Path("fifo");
    // With no reader on the FIFO, a plain blocking open for writing would hang the test, so the
    // target has to be recognised by its type.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(Path("dir"));

    struct Case {
        std::string path;
        Failure expected;
    };
    for (const Case& c :
         {Case{link, Failure::IsSymlink}, Case{dangling, Failure::IsSymlink}, Case{fifo, Failure::NotRegular},
          Case{Path("dir"), Failure::NotRegular}, Case{Path("dir") + "/", Failure::NotRegular}}) {
        const atomic_file::Result r = WriteFileAtomically(c.path, "planted", 7);
        EXPECT_EQ(r.failure, c.expected) << c.path;
        EXPECT_FALSE(atomic_file::Describe(r).empty());
    }
    EXPECT_EQ(Read(victim), "root's file");
    EXPECT_FALSE(fs::exists(Path("elsewhere")));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Entries(), 5u);  // victim, link, dangling, fifo, dir: nothing added
}

TEST_F(AtomicFileTest, FailedOrAbandonedWriteKeepsTheOldFile) {
    const std::string path = Path("backup.bin");
    Put(path, "good old content");

    {  // destroyed uncommitted
        // The block ends without a commit, so the destructor has to remove the temporary file;
        // Entries() stays at 1.
        atomic_file::AtomicFile file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(file.Write("half"));
    }
    EXPECT_EQ(Read(path), "good old content");
    EXPECT_EQ(Entries(), 1u);

    // A write that runs out of room (a file size limit stands in for a full disk).
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Just the soft limit is lowered. The hard limit stays, so the process can raise the soft one
    // back afterwards.
    small.rlim_cur = 4096;
    // Going over the limit raises SIGXFSZ, which ends the process by default. Once ignored, the
    // write call fails with an error instead.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // 64 KiB is sixteen times the 4096-byte limit, so the write cannot finish.
    const std::string big(64 * 1024, 'x');
    // The result is checked after the limit and handler are restored, because both apply to the
    // whole process, test output included.
    const atomic_file::Result r = WriteFileAtomically(path, big.data(), big.size());
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r.failure, Failure::Write);
    EXPECT_EQ(Read(path), "good old content");
    EXPECT_EQ(Entries(), 1u);

    const atomic_file::Result missing = WriteFileAtomically(Path("no/such/dir/file"), "x", 1);
    EXPECT_EQ(missing.failure, Failure::Create);
    EXPECT_EQ(missing.error, ENOENT);
}

}  // namespace
