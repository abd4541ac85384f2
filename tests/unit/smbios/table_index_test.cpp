// The table index: what one walk records, and the index of the table copy
// following each new copy.
#include <gtest/gtest.h>

#include <vector>

#include "smbios/smbios.h"
#include "smbios/table_index.h"
#include "tests/support/board_session.h"
#include "tests/support/smbios_tables.h"

using support::AddStructure;

namespace {

std::vector<uint32_t> Offsets(std::span<const uint32_t> s) { return {s.begin(), s.end()}; }

// Duplicate handles, a type that recurs apart, and a broken tail: the index
// holds the whole structures before the break, in table order, the first
// structure of each type and handle, and every structure of each handle.
TEST(TableIndex, RecordsTheWalkUpToTheFirstBrokenStructure) {
    std::vector<uint8_t> t;
    AddStructure(t, 39, 0x0100, {1}, {"a"});  // 0
    const auto second = static_cast<uint32_t>(t.size());
    AddStructure(t, 2, 0x0100, {});  // same handle, another type
    const auto third = static_cast<uint32_t>(t.size());
    AddStructure(t, 39, 0x0100, {2});  // same type and handle again
    const auto fourth = static_cast<uint32_t>(t.size());
    AddStructure(t, 39, 0x0200, {3}, {"b", "c"});
    const auto broken = static_cast<uint32_t>(t.size());
    t.insert(t.end(), {39, 40, 0x00, 0x03, 0, 0});  // runs past the end

    const TableIndex index(t);
    EXPECT_EQ(Offsets(index.Positions()), (std::vector<uint32_t>{0, second, third, fourth}));
    EXPECT_EQ(Offsets(index.OfType(39)), (std::vector<uint32_t>{0, third, fourth}));
    EXPECT_EQ(Offsets(index.OfType(2)), (std::vector<uint32_t>{second}));
    EXPECT_TRUE(index.OfType(3).empty());
    EXPECT_EQ(index.FirstWithHandle(39, 0x0100), 0u);
    EXPECT_EQ(index.FirstWithHandle(2, 0x0100), second);
    EXPECT_EQ(index.FirstWithHandle(39, 0x0200), fourth);
    EXPECT_EQ(index.FirstWithHandle(39, 0x0300), std::nullopt) << "the broken structure at " << broken;
    EXPECT_EQ(index.FirstWithHandle(3, 0x0100), std::nullopt);
    EXPECT_EQ(index.WithHandle(0x0100), (std::vector<uint32_t>{0, second, third}));  // every type, table order
    EXPECT_EQ(index.WithHandle(0x0200), (std::vector<uint32_t>{fourth}));
    EXPECT_TRUE(index.WithHandle(0x0300).empty());
    EXPECT_EQ(index.CountWithHandle(0x0100), 3u);  // not the next handle's
    EXPECT_EQ(index.CountWithHandle(0x0200), 1u);
    EXPECT_EQ(index.CountWithHandle(0x01FF), 0u);
    EXPECT_EQ(index.CountWithHandle(0x0300), 0u);
    EXPECT_TRUE(index.AnyHandleRepeats());
    EXPECT_FALSE(TableIndex(std::span<const uint8_t>(t).subspan(third)).AnyHandleRepeats());

    const TableIndex empty(std::span<const uint8_t>{});
    EXPECT_TRUE(empty.Positions().empty());
    EXPECT_TRUE(empty.OfType(39).empty());
}

// A table of power supplies whose handles start at `firstHandle`.
std::vector<uint8_t> PowerSupplies(uint16_t firstHandle) {
    std::vector<uint8_t> t;
    AddStructure(t, 0, 0x0000, {1, 2, 0x00, 0xF0, 3, 0x0F, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0}, {"V", "1", "d"});
    for (uint16_t i = 0; i < 40; ++i) {
        AddStructure(t, 39, static_cast<uint16_t>(firstHandle + i), {1, 1}, {"PSU"});
    }
    AddStructure(t, 127, 0xFEFF, {});
    return t;
}

class CopyIndexTest : public support::BoardSession {};

// The copy's index is made for the copy it belongs to: a second GetDMI over a
// table of the same length with other handles answers from the new copy.
TEST_F(CopyIndexTest, EveryCopyGetsItsOwnIndex) {
    Boot(PowerSupplies(0x0100));
    psHandle = 0x0105;
    uint8_t* found = ParseDMI(pArray, wLength, 39);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(StructureHandle(found), 0x0105);
    EXPECT_EQ(StructureCount(pArray, wLength, 39), 40u);
    const uint32_t firstLength = wLength;

    TearDown();
    SetUp();
    Boot(PowerSupplies(0x0200));
    ASSERT_EQ(wLength, firstLength);
    EXPECT_EQ(ParseDMI(pArray, wLength, 39), nullptr) << "handle 0105h belongs to the first table";
    psHandle = 0x0227;
    found = ParseDMI(pArray, wLength, 39);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(StructureHandle(found), 0x0227);
    isDMS = true;
    curcnt = 39;
    found = ParseDMI(pArray, wLength, 39);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(StructureHandle(found), 0x0227) << "the last of 40 by position";
}

}  // namespace
