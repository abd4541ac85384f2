// A 3.x table larger than 64 KiB through the walk, the lookups and the dump,
// and the dump's section for a 3.x entry point.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dump/dump.h"
#include "smbios/smbios.h"
#include "tests/support/smbios_tables.h"

using smbios_test::AddStructure;

namespace {

// 800 OEM structures of about 100 bytes, then two batteries and the system
// structure, all beyond the first 64 KiB.
std::vector<uint8_t> LargeTable() {
    std::vector<uint8_t> t;
    AddStructure(t, 0, 0x0000, {1, 2, 0x00, 0xF0, 3, 0x0F, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0}, {"V", "1", "d"});
    for (int i = 0; i < 800; ++i)
        AddStructure(t, 11, static_cast<uint16_t>(0x1000 + i), {1},
                     {"oem " + std::to_string(i) + std::string(90, '.')});
    AddStructure(t, 22, 0x0016, std::vector<uint8_t>(22, 0), {"First"});
    AddStructure(t, 22, 0x0116, std::vector<uint8_t>(22, 0), {"Second"});
    std::vector<uint8_t> sys(0x1B - 4, 0);
    sys[0] = 2;
    AddStructure(t, 1, 0x0001, sys, {"unused", "Far Away Inc."});
    AddStructure(t, 127, 0xFEFF, {});
    return t;
}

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

TEST(LargeTable, DumpRendersEveryStructureAndThe3xEntryPoint) {
    const auto t = LargeTable();
    std::vector<uint8_t> ep(kEntryPointLength, 0);  // pHeader's size, 3.x zero-padded
    const uint8_t head[24] = {'_',  'S',  'M',  '3',  '_',  0x00, 0x18, 3,    4,    1, 1, 0,
                              0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0xB9, 0x7F, 0x01, 0, 0, 0};
    std::memcpy(ep.data(), head, sizeof head);
    const std::string text = dump::RenderDump(ep, t, {});
    EXPECT_NE(text.find(" Data : _SM3_\r\n"), std::string::npos);
    EXPECT_NE(text.find("SMBIOS Version                                  Style : 3 BYTEs\r\n Data : 3.4.1\r\n"),
              std::string::npos);
    EXPECT_NE(text.find(" Data : 305419896 bytes\r\n"), std::string::npos) << "maximum table size 12345678h";
    EXPECT_NE(text.find(" Data : 000000017FB90000h\r\n"), std::string::npos) << "64-bit table address";
    EXPECT_EQ(text.find("DMI Signature"), std::string::npos) << "no 2.x fields for a 3.x entry point";
    EXPECT_NE(text.find("\"Far Away Inc.\""), std::string::npos);
    size_t oem = 0;
    for (size_t at = text.find("[Type 011]"); at != std::string::npos; at = text.find("[Type 011]", at + 1)) ++oem;
    EXPECT_EQ(oem, 800u);
    EXPECT_NE(text.find("[Type 127]"), std::string::npos);
}

}  // namespace
