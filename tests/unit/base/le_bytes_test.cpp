// The bounded little-endian reads and writes: the byte order, the last
// position that still fits, and nothing read or written past the end.
#include "base/le_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

TEST(LeBytes, ReadsLowByteFirst) {
    const std::array<uint8_t, 9> b = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    EXPECT_EQ(le::Word(b, 0), 0x0201u);
    EXPECT_EQ(le::Word(b, 7), 0x0908u);
    EXPECT_EQ(le::Dword(b, 5), 0x09080706u);
    EXPECT_EQ(le::Qword(b, 1), 0x0908070605040302u);
    EXPECT_EQ(le::Dword(std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}, 0), 0xFFFFFFFFu);
}

TEST(LeBytes, ReadsThatDoNotFitGiveZero) {
    const std::vector<uint8_t> b = {0x11, 0x22, 0x33};
    const size_t huge = std::numeric_limits<size_t>::max();
    EXPECT_EQ(le::Word(b, 1), 0x3322u);
    EXPECT_EQ(le::Word(b, 2), 0u);
    EXPECT_EQ(le::Word(b, 3), 0u);
    EXPECT_EQ(le::Dword(b, 0), 0u);
    EXPECT_EQ(le::Word(b, huge), 0u);
    EXPECT_EQ(le::Qword({}, 0), 0u);
    EXPECT_TRUE(le::Fits(b, 3, 0));
    EXPECT_FALSE(le::Fits(b, 4, 0));
    EXPECT_FALSE(le::Fits(b, 1, huge));
}

TEST(LeBytes, WritesThatDoNotFitChangeNothing) {
    std::vector<uint8_t> b(6, 0xEE);
    EXPECT_TRUE(le::PutDword(b, 2, 0x44332211));
    EXPECT_EQ(b, (std::vector<uint8_t>{0xEE, 0xEE, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_TRUE(le::PutWord(b, 0, 0xBEEF));
    EXPECT_EQ(le::Word(b, 0), 0xBEEFu);
    const std::vector<uint8_t> before = b;
    EXPECT_FALSE(le::PutDword(b, 3, 0));
    EXPECT_FALSE(le::PutWord(b, 5, 0));
    EXPECT_FALSE(le::PutQword(b, 0, 0));
    EXPECT_FALSE(le::PutWord(b, std::numeric_limits<size_t>::max(), 0));
    EXPECT_EQ(b, before);
}

}  // namespace
