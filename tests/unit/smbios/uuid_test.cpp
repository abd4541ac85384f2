// The version 1 UUID generator.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "smbios/smbios.h"

namespace {

// Rebuilds the 60-bit timestamp from a UUID's first eight bytes, low byte first and without the
// version in the top four bits, so the tests can compare it with the generator's globals time_now
// and clock_seq. Those hold the values of the latest CreateUUID, so they are checked before the
// next call.
uint64_t TimestampOf(const std::array<uint8_t, 16>& u) {
    uint64_t t = 0;
    for (int i = 0; i < 4; ++i) t |= uint64_t{u[i]} << (8 * i);
    t |= uint64_t{u[4]} << 32 | uint64_t{u[5]} << 40;
    t |= uint64_t{static_cast<uint8_t>(u[6])} << 48 | uint64_t{static_cast<uint8_t>(u[7] & 0x0F)} << 56;
    return t;
}

TEST(Uuid, LayoutCarriesTimeClockSequenceAndVersion) {
    const auto a = CreateUUID();
    EXPECT_EQ(TimestampOf(a), time_now & 0x0FFFFFFFFFFFFFFFULL) << "first three fields little-endian";
    EXPECT_EQ(a[7] >> 4, 1);
    EXPECT_EQ(a[8] & 0xC0, 0x80);
    EXPECT_EQ(a[8] & 0x3F, (clock_seq >> 8) & 0x3F);
    EXPECT_EQ(a[9], clock_seq & 0xFF);
    const auto b = CreateUUID();
    EXPECT_NE(a, b);
    EXPECT_GE(TimestampOf(b), TimestampOf(a));
}

TEST(Uuid, SystemTimeCountsHundredNanosecondsSince1582) {
    uint64_t t1 = 0, t2 = 0;
    get_system_time(t1);
    const auto unix100ns = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::system_clock::now().time_since_epoch())
                                                     .count()) *
                           10000;
    // Both sides count 100 ns units, so 2e6 allows the two clock readings to differ by 0.2 s.
    EXPECT_NEAR(static_cast<double>(t1 - 0x01B21DD213814000ULL), static_cast<double>(unix100ns), 2e6);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    get_system_time(t2);
    EXPECT_NEAR(static_cast<double>(t2 - t1), 1e7, 1e6);
}

TEST(Uuid, Mult32IsExact) {
    uint64_t p = 0;
    mult32(0xFFFFFFFFu, 0xFFFFFFFFu, p);
    EXPECT_EQ(p, 0xFFFFFFFE00000001ULL);
    // The product variable still holds the previous result, so mult32 has to overwrite it, not add
    // to it.
    mult32(10000000u, 4000000000u, p);
    EXPECT_EQ(p, 40000000000000000ULL);
}

}  // namespace
