// Whole transfers: a read that meets the end of the file fails instead of
// returning part of what was asked, and a bounded read stops one read past
// its limit however large the input.
#include "hw/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "hw/unique_fd.h"
#include "tests/support/files.h"

namespace {

TEST(FdIo, WholeReadsAndWritesAtAnOffset) {
    support::TempDir dir("fd_io");
    ASSERT_FALSE(dir.Path().empty());
    const hw::UniqueFd fd(::open(dir.File("f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.ok());

    ASSERT_TRUE(hw::PwriteFull(fd.get(), "abcdef", 6, 10));
    char got[6] = {};
    ASSERT_TRUE(hw::PreadFull(fd.get(), got, sizeof got, 10));
    EXPECT_EQ(std::string(got, sizeof got), "abcdef");
    ASSERT_TRUE(hw::PreadFull(fd.get(), got, 2, 0));
    EXPECT_EQ(std::string(got, 2), std::string(2, '\0'));  // the gap reads as zeros

    // Asking past the end: not a short success.
    errno = 0;
    EXPECT_FALSE(hw::PreadFull(fd.get(), got, sizeof got, 12));
    EXPECT_EQ(errno, EIO);
}

TEST(FdIo, ReadUpToStopsJustPastTheLimit) {
    support::TempDir dir("fd_io");
    ASSERT_FALSE(dir.Path().empty());
    const std::string big(200000, 'x');
    const std::string path = dir.File("big");
    {
        const hw::UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(out.ok());
        ASSERT_TRUE(hw::PwriteFull(out.get(), big.data(), big.size(), 0));
    }
    const struct {
        size_t limit;
        bool whole;
    } cases[] = {{big.size(), true}, {big.size() + 1, true}, {big.size() - 1, false}, {1000, false}};
    for (const auto& c : cases) {
        const hw::UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(in.ok());
        std::string content;
        ASSERT_TRUE(hw::ReadUpTo(in.get(), c.limit, content)) << c.limit;
        if (c.whole) {
            EXPECT_EQ(content, big) << c.limit;
        } else {
            EXPECT_GT(content.size(), c.limit) << c.limit;
            EXPECT_LE(content.size(), c.limit + 65536) << c.limit;  // one read past the limit at most
        }
    }

    std::string content;
    EXPECT_FALSE(hw::ReadUpTo(-1, 10, content));
}

}  // namespace
