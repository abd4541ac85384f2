// The table walk: selection rules, counting, strings, malformed tables.
#include <gtest/gtest.h>

#include <cstring>

#include "smbios/smbios.h"
#include "tests/support/smbios_tables.h"

using support::AddStructure;

namespace {

// Runs the lookups over small tables built in memory, with no board behind them. ParseDMI chooses
// among structures of one type by global state: psHandle for a handle, curcnt for a position, and
// the flags that say which applies. The fixture clears that state before and after each test, so a
// test sets just what it needs. Chassis lookups also change the Offset of rows in global option
// tables, and some tests point pArray and wLength at local tables; those tests put things back
// themselves.
class WalkTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSelection(); }
    void TearDown() override { ResetSelection(); }
    static void ResetSelection() {
        psHandle = 0;
        curcnt = 0;
        isAll = isDMS = isType2 = isType3 = false;
    }
    // The result points into t, so it is valid as long as t lives and is not resized.
    uint8_t* Find(std::vector<uint8_t>& t, uint8_t type) {
        return ParseDMI(t.data(), static_cast<uint32_t>(t.size()), type);
    }
};

// Returns a pointer into the global table itself, so a test that changes Offset through it must
// restore the value.
ParaMap* Row(ParaMap* rows, int n, const char* option) {
    for (int i = 0; i < n; ++i)
        if (std::strcmp(rows[i].Option, option) == 0) return &rows[i];
    return nullptr;
}

TEST_F(WalkTest, BaseboardByHandleOnlyWhenFlagSet) {
    auto t = support::SampleTable();
    psHandle = 0x0102;
    ASSERT_NE(Find(t, 2), nullptr);
    EXPECT_EQ(StructureHandle(Find(t, 2)), 0x0002) << "flag clear: the first baseboard whatever psHandle holds";
    isType2 = true;
    EXPECT_EQ(StructureHandle(Find(t, 2)), 0x0102);
    psHandle = 0x0002;
    EXPECT_EQ(StructureHandle(Find(t, 2)), 0x0002);
    // With the flag set, a handle that matches no baseboard gives null; there is no falling back
    // to the first one.
    psHandle = 0x0777;
    EXPECT_EQ(Find(t, 2), nullptr);
}

TEST_F(WalkTest, BatteryByOrdinalUnderDmsAndByHandleOtherwise) {
    auto t = support::SampleTable();
    psHandle = 0x0116;
    EXPECT_EQ(StructureHandle(Find(t, 22)), 0x0116);
    psHandle = 0;
    EXPECT_EQ(Find(t, 22), nullptr) << "types 22 and 39 are always chosen by handle";
    isDMS = true;
    // curcnt counts from 0, so 1 selects the second battery, and 2 is already past the end of two.
    curcnt = 1;
    EXPECT_EQ(StructureHandle(Find(t, 22)), 0x0116);
    curcnt = 2;  // equal to the count
    EXPECT_EQ(Find(t, 22), nullptr);
    isDMS = false;
    // isAll selects by position as well: psHandle is still 0, yet the first battery is found.
    isAll = true;
    curcnt = 0;
    EXPECT_EQ(StructureHandle(Find(t, 22)), 0x0016);
}

TEST_F(WalkTest, ChassisLookupRelocatesTheSkuRowOfTheSelection) {
    auto t = support::SampleTable();
    ParaMap* plain = Row(Type3Array, kType3ArrayRows, "CSK");
    ParaMap* handled = Row(Type3_2Array, kType3_2ArrayRows, "CSKH");
    ASSERT_TRUE(plain && handled);
    plain->Offset = handled->Offset = 0x15;
    ASSERT_NE(Find(t, 3), nullptr);
    EXPECT_EQ(plain->Offset, 0x1E) << "15h + 3 elements x 3 bytes";
    // isType3 is clear, so the lookup moves the plain row and leaves the handle row alone.
    EXPECT_EQ(handled->Offset, 0x15);

    std::vector<uint8_t> two;
    // The last two bytes are offsets 13h and 14h: 2 contained elements of 3 bytes each. They fill
    // 15h to 1Ah, which puts the SKU string number at 15h + 6 = 27.
    std::vector<uint8_t> body = {1, 3, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0, 1, 1, 2, 3};
    body.insert(body.end(), 6, 0);
    body.push_back(2);
    AddStructure(two, 3, 0x0033, body, {"C", "SKU"});
    isType3 = true;
    psHandle = 0x0033;
    ASSERT_NE(Find(two, 3), nullptr);
    EXPECT_EQ(handled->Offset, 27);
    // The rows are global, so their usual offset is put back for tests that run later.
    plain->Offset = handled->Offset = 0x15;
}

// A lookup that finds nothing has passed every chassis: the row is left
// relocated for the last one, as a walk from the table start leaves it.
TEST_F(WalkTest, ChassisLookupThatFindsNothingRelocatesForTheLastChassis) {
    ParaMap* handled = Row(Type3_2Array, kType3_2ArrayRows, "CSKH");
    ASSERT_NE(handled, nullptr);
    std::vector<uint8_t> t;
    // The handles become 0032h, 0035h and 0031h, and the SKU offsets 15h + 6, 15h + 15 and 15h +
    // 3. The last chassis has the smallest offset, so the result tells where the walk stopped.
    for (uint8_t elements : {2, 5, 1}) {
        std::vector<uint8_t> body = {1, 3, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0, 1, 1, elements, 3};
        body.insert(body.end(), elements * 3u, 0);
        body.push_back(1);
        AddStructure(t, 3, static_cast<uint16_t>(0x30 + elements), body, {"SKU"});
    }
    isType3 = true;
    struct Case {
        bool dms;
        int32_t ordinal;
        uint16_t handle;
        int32_t offset;  // 15h + elements x 3 of the chassis the walk passed last
    } cases[] = {
        {false, 0, 0x0035, 0x15 + 15}, {false, 0, 0x0077, 0x15 + 3}, {true, 0, 0, 0x15 + 6},
        {true, 2, 0, 0x15 + 3},        {true, 3, 0, 0x15 + 3},       {true, -1, 0, 0x15 + 3},
    };
    for (const Case& c : cases) {
        isDMS = c.dms;
        curcnt = c.ordinal;
        psHandle = c.handle;
        // No chassis here can give 0, so an offset left by the previous case cannot pass for a
        // result of this lookup.
        handled->Offset = 0;
        (void)Find(t, 3);
        EXPECT_EQ(handled->Offset, c.offset) << c.dms << " " << c.ordinal << " " << c.handle;
    }
    handled->Offset = 0x15;
}

TEST_F(WalkTest, CountsStructuresOfAType) {
    auto t = support::SampleTable();
    const auto n = static_cast<uint32_t>(t.size());
    EXPECT_EQ(StructureCount(t.data(), n, 2), 2u);
    // Counting ignores the selection: psHandle is 0 here, with which ParseDMI would find no
    // battery at all.
    EXPECT_EQ(StructureCount(t.data(), n, 22), 2u);
    EXPECT_EQ(StructureCount(t.data(), n, 0), 1u);
    EXPECT_EQ(StructureCount(t.data(), n, 17), 0u);
}

TEST_F(WalkTest, HandlesThatAWriteCanAddress) {
    std::vector<uint8_t> table = support::SampleTable();
    support::SetStructureHandle(table, 0x0003, 0x0001);  // the chassis takes the system's handle
    support::SetStructureHandle(table, 0x0102, 0x0002);  // two baseboards share one
    // HandleAddressProblem takes no table and reads the global copy, so the globals are pointed at
    // the local vector. They are cleared at the end, before that vector goes away.
    pArray = table.data();
    wLength = static_cast<uint32_t>(table.size());
    // One of the two structures does have the wanted type 1, but a shared handle is still reported
    // as a problem.
    EXPECT_EQ(HandleAddressProblem(0x0001, 1), "handle 0001h is carried by 2 structures (types 1 and 3)");
    EXPECT_EQ(HandleAddressProblem(0x0002, 2), "handle 0002h is carried by 2 structures (types 2 and 2)");
    EXPECT_EQ(HandleAddressProblem(0x0000, 3), "handle 0000h is a type 0 structure, not type 3");
    EXPECT_EQ(HandleAddressProblem(0x0999, 3), "no structure has handle 0999h");
    // An empty text means that the handle can be used: exactly one structure carries it, and its
    // type fits.
    EXPECT_EQ(HandleAddressProblem(0x0000, 0), "");
    EXPECT_EQ(RepeatedHandles(pArray, wLength),
              (std::vector<std::string>{"handle 0001h is carried by 2 structures (types 1 and 3)",
                                        "handle 0002h is carried by 2 structures (types 2 and 2)"}));
    const std::vector<uint8_t> unique = support::SampleTable();
    EXPECT_TRUE(RepeatedHandles(unique.data(), static_cast<uint32_t>(unique.size())).empty());
    pArray = nullptr;
    wLength = 0;
}

TEST_F(WalkTest, StringLookup) {
    std::vector<uint8_t> t;
    AddStructure(t, 1, 1, {1, 2}, {"first", "second"});
    AddStructure(t, 9, 2, {0});  // no strings
    AddStructure(t, 4, 3, {1}, {"after"});
    uint8_t* s = t.data();
    const uint8_t* end = t.data() + t.size();
    struct Case {
        uint16_t n;
        const char* expected;
    } cases[] = {{0, "first"}, {1, "first"}, {2, "second"}, {3, nullptr}, {200, nullptr}};
    // Number 0 gives the first string, just as 1 does, and a number past the last string gives
    // null without running on into the next structure.
    for (const Case& c : cases) {
        char* got = GetStrPtr(c.n, s, end);
        if (c.expected) {
            ASSERT_NE(got, nullptr) << c.n;
            EXPECT_STREQ(got, c.expected) << c.n;
        } else {
            EXPECT_EQ(got, nullptr) << c.n;
        }
    }
    uint8_t* empty = Find(t, 9);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(GetStrPtr(1, empty, end), nullptr);
    // A structure without strings still ends in two zero bytes. Numbers 0 and 1 land on the first
    // of them and read as an empty string, while 2 is out of range.
    EXPECT_STREQ(GetStrPtr(0, empty, end), "");
    EXPECT_EQ(GetStrPtr(2, empty, end), nullptr);
    uint8_t* after = Find(t, 4);
    ASSERT_NE(after, nullptr) << "the structure after an empty string set is found";
    EXPECT_STREQ(GetStrPtr(1, after, end), "after");
}

TEST_F(WalkTest, TwoArgumentLookupStaysInsideTheTableCopy) {
    std::vector<uint8_t> copy;
    AddStructure(copy, 1, 1, {1}, {"in copy"});
    // Holds the same bytes at another address, so it is the address and not the content that makes
    // the second lookup fail.
    std::vector<uint8_t> other = copy;
    uint8_t* savedArray = pArray;
    const uint32_t savedLength = wLength;
    pArray = copy.data();
    wLength = static_cast<uint32_t>(copy.size());
    EXPECT_STREQ(GetStrPtr(1, copy.data()), "in copy");
    EXPECT_EQ(GetStrPtr(1, other.data()), nullptr);
    pArray = savedArray;
    wLength = savedLength;
}

// Each malformed tail stops the walk after the last whole structure.
TEST_F(WalkTest, MalformedTablesEndTheWalk) {
    std::vector<uint8_t> good;
    AddStructure(good, 1, 1, {1}, {"ok"});
    struct Case {
        const char* what;
        std::vector<uint8_t> tail;
    } cases[] = {
        {"length byte below 4", {4, 3, 2, 0, 0, 0}},
        {"formatted area past the end", {4, 0x40, 2, 0, 0, 0}},
        {"string set without terminator", {4, 5, 2, 0, 1, 'a', 'b', 0}},
        {"header cut short", {4, 5}},
        {"one byte", {4}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> t = good;
        t.insert(t.end(), c.tail.begin(), c.tail.end());
        const auto n = static_cast<uint32_t>(t.size());
        EXPECT_EQ(StructureCount(t.data(), n, 1), 1u) << c.what;
        EXPECT_EQ(StructureCount(t.data(), n, 4), 0u) << c.what;
        EXPECT_EQ(ParseDMI(t.data(), n, 4), nullptr) << c.what;
        EXPECT_NE(ParseDMI(t.data(), n, 1), nullptr) << c.what;
        // Asks for a string of the broken structure directly. Null is fine, and a pointer is
        // accepted if the whole string with its zero byte lies inside the table.
        const char* s = GetStrPtr(1, t.data() + good.size(), t.data() + t.size());
        if (s) {
            const auto* end = reinterpret_cast<const char*>(t.data() + t.size());
            EXPECT_TRUE(s >= reinterpret_cast<const char*>(t.data()) && s + std::strlen(s) < end) << c.what;
        }
    }
    // A malformed first structure hides everything behind it.
    std::vector<uint8_t> bad = {1, 2, 0, 0};
    bad.insert(bad.end(), good.begin(), good.end());
    // The first structure claims 2 bytes, less than its own header, so there is no telling where
    // the next begins, and the sound type 1 behind it is not counted.
    EXPECT_EQ(StructureCount(bad.data(), static_cast<uint32_t>(bad.size()), 1), 0u);
    EXPECT_EQ(ParseDMI(nullptr, 10, 1), nullptr);
}

}  // namespace
