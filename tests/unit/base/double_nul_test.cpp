// The double-NUL search against a byte-by-byte reference: pairs on every
// side of the 16-byte steps, lone NULs, and a pair that only the end would
// complete. Each buffer is its own allocation sized exactly, so that a read
// past `end` shows under the sanitizers.
#include "base/double_nul.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

const uint8_t* Reference(const uint8_t* p, const uint8_t* end) {
    for (; end - p >= 2; ++p) {
        if (p[0] == 0 && p[1] == 0) return p;
    }
    return nullptr;
}

void ExpectSameAsReference(const std::vector<uint8_t>& bytes) {
    const auto* end = bytes.data() + bytes.size();
    for (size_t from = 0; from <= bytes.size(); ++from) {
        ASSERT_EQ(FindDoubleNul(bytes.data() + from, end), Reference(bytes.data() + from, end))
            << "length " << bytes.size() << ", from " << from;
    }
}

TEST(DoubleNul, PairAtEveryPositionOfTheSteps) {
    for (size_t length = 2; length <= 50; ++length) {
        for (size_t at = 0; at + 1 < length; ++at) {
            std::vector<uint8_t> bytes(length, 'A');
            bytes[at] = bytes[at + 1] = 0;
            ExpectSameAsReference(bytes);
        }
    }
}

TEST(DoubleNul, LoneNulsAreNoPair) {
    for (size_t length = 0; length <= 50; ++length) {
        std::vector<uint8_t> bytes(length, 'A');
        for (size_t i = 0; i < length; i += 2) bytes[i] = 0;  // every other byte
        ExpectSameAsReference(bytes);
        EXPECT_EQ(FindDoubleNul(bytes.data(), bytes.data() + length), nullptr);
    }
    // A NUL in the last byte pairs with nothing.
    std::vector<uint8_t> last(33, 'A');
    last[32] = 0;
    EXPECT_EQ(FindDoubleNul(last.data(), last.data() + last.size()), nullptr);
}

TEST(DoubleNul, RandomTablesMatchTheReference) {
    std::mt19937 random(20261231);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes(random() % 200);
        // Mostly text with a NUL now and then, as string sets are.
        for (uint8_t& b : bytes) b = random() % 6 == 0 ? 0 : static_cast<uint8_t>('a' + random() % 26);
        ExpectSameAsReference(bytes);
    }
}

}  // namespace
