// A 3.x table larger than 64 KiB through the walk and the lookups.
#include <gtest/gtest.h>

#include <string>

#include "smbios/smbios.h"
#include "tests/support/smbios_tables.h"

using support::LargeTable;

namespace {

TEST(LargeTable, WalkAndLookupsReachPast64KiB) {
    auto t = LargeTable();
    ASSERT_GT(t.size(), 0x14000u);
    const auto length = static_cast<uint32_t>(t.size());
    uint8_t* sys = ParseDMI(t.data(), length, 1);
    ASSERT_NE(sys, nullptr);
    EXPECT_GT(sys - t.data(), 0x10000);
    EXPECT_STREQ(GetStrPtr(sys[4], sys, t.data() + t.size()), "Far Away Inc.");
    EXPECT_EQ(StructureCount(t.data(), length, 11), 800u);

    isDMS = true;
    curcnt = 1;
    uint8_t* second = ParseDMI(t.data(), length, 22);
    isDMS = false;
    curcnt = 0;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second[2] | second[3] << 8, 0x0116);

    // The copy-bound string lookup uses the full 32-bit length too.
    uint8_t* const savedArray = pArray;
    const uint32_t savedLength = wLength;
    pArray = t.data();
    wLength = length;
    EXPECT_STREQ(GetStrPtr(2, sys), "Far Away Inc.");
    pArray = savedArray;
    wLength = savedLength;
}

}  // namespace
