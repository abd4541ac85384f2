// The dump of a 3.x table larger than 64 KiB, and its section for a 3.x
// entry point.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dump/dump.h"
#include "smbios/smbios.h"
#include "tests/support/smbios_tables.h"

using support::LargeTable;

namespace {

TEST(LargeTable, DumpRendersEveryStructureAndThe3xEntryPoint) {
    const auto t = LargeTable();
    std::vector<uint8_t> ep(kEntryPointLength, 0);  // pHeader's size, 3.x zero-padded
    // A 24-byte (18h) 3.x entry point: version 3, 4, 1 from byte 7, the maximum table size at byte
    // 12 and the 64-bit address at byte 16, both little-endian. So 78 56 34 12 reads as 12345678h,
    // which is 305419896.
    const uint8_t head[24] = {'_',  'S',  'M',  '3',  '_',  0x00, 0x18, 3,    4,    1, 1, 0,
                              0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0xB9, 0x7F, 0x01, 0, 0, 0};
    std::memcpy(ep.data(), head, sizeof head);
    // An empty type list asks for everything: types 11 and 127 are both expected below though
    // neither is named.
    const std::string text = dump::RenderDump(ep, t, {});
    EXPECT_NE(text.find(" Data : _SM3_\r\n"), std::string::npos);
    EXPECT_NE(text.find("SMBIOS Version                                  Style : 3 BYTEs\r\n Data : 3.4.1\r\n"),
              std::string::npos);
    EXPECT_NE(text.find(" Data : 305419896 bytes\r\n"), std::string::npos) << "maximum table size 12345678h";
    EXPECT_NE(text.find(" Data : 000000017FB90000h\r\n"), std::string::npos) << "64-bit table address";
    EXPECT_EQ(text.find("DMI Signature"), std::string::npos) << "no 2.x fields for a 3.x entry point";
    EXPECT_NE(text.find("\"Far Away Inc.\""), std::string::npos);
    size_t oem = 0;
    // Counting all 800 type 11 headings, and then finding the end-of-table structure, shows that
    // the walk does not stop early or wrap at 64 KiB.
    for (size_t at = text.find("[Type 011]"); at != std::string::npos; at = text.find("[Type 011]", at + 1)) ++oem;
    EXPECT_EQ(oem, 800u);
    EXPECT_NE(text.find("[Type 127]"), std::string::npos);
}

}  // namespace
