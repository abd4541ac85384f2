// The dump engine on crafted tables.
#include <gtest/gtest.h>

#include <string>

#include "dump/dump.h"
#include "tests/support/dump_helpers.h"

namespace {

using namespace support;

// The search resumes one character after each match, not after its end, so overlapping matches
// would count too. The titles and field heads searched for here cannot overlap themselves, so the
// result is their plain number.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(DumpEngine, RendersOneStructureFieldByField) {
    // Type 0 cut after the release date: vendor "V", version string 0, date beyond the strings.
    Bytes t = Table({Structure(0, 0x0010, {1, 0, 0x00, 0xE0, 3}, {"V"}), EndOfTable(0x11)});
    // The five formatted bytes and the four of the header give length 09h, and the fields end
    // there although type 0 defines more. The three string cases differ: number 1 prints the
    // quoted text, number 0 prints NULL, and number 3, with one string present, prints empty
    // quotes. The segment bytes 00 E0 are a word with the low byte first, E000h.
    std::string expected = "[Type 000] -- BIOS Information\r\n" + Rule() + FieldHead("Struc. Length", "BYTE") +
                           "09h\r\n\r\n" + FieldHead("Struc. Handle", "WORD") + "0010h\r\n\r\n" +
                           FieldHead("BIOS Vendor", "STRING") + "\"V\"\r\n\r\n" + FieldHead("BIOS Version", "STRING") +
                           "NULL\r\n\r\n" + FieldHead("BIOS Starting Add. Seg.", "WORD") + "E000h\r\n\r\n" +
                           FieldHead("BIOS Release Date", "STRING") + "\"\"\r\n\r\n";
    EXPECT_EQ(RenderTypes(t, {0}), expected);
}

TEST(DumpEngine, ControlCharactersInStringsAreShownAsDots) {
    // Strings reach the output in two ways, as a quoted STRING field in type 0 and as a String#
    // line in type 11, so both get control bytes. 1Bh, 07h and 7Fh are each replaced by one dot,
    // and the printable characters after them stay.
    Bytes t = Table({Structure(0, 0x0010, {1, 0, 0x00, 0xE0, 3}, {"V\x1b[2J\x7f"}),
                     Structure(11, 0x0011, {1}, {"esc\x1b]0;x\x07"}), EndOfTable(0x12)});
    const std::string out = RenderTypes(t, {0, 11});
    EXPECT_NE(out.find("\"V.[2J.\"\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("String#1  : esc.]0;x.\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

TEST(DumpEngine, NameLinePadsToColumn56AndLongNamesGetNoBlanks) {
    std::string head = FieldHead("Embedded Controller Firmware Major Release", "BYTE");
    // Checks the helper that the other tests build on: " Name : " takes 8 characters and this name
    // 42, so 6 blanks bring Style to column 56.
    EXPECT_EQ(head.find("Style"), 56u);
    // 14h bytes after the 4-byte header give length 18h, enough to include this field at 16h.
    Bytes formatted(0x14, 0);
    Bytes t = Table({Structure(0, 1, formatted)});
    std::string text = RenderTypes(t, {0});
    EXPECT_NE(text.find(head), std::string::npos);
}

TEST(DumpEngine, WidthStylesPrintTheirBytesInTheirOrder) {
    // Type 1: UUID lowest offset first; type 32: six reserved bytes highest first;
    // type 16: QWORD highest first in pairs.
    Bytes uuid(0x15, 0);
    // Formatted bytes begin after the 4-byte header, so index 4 is offset 08h, where the UUID
    // starts.
    for (int i = 0; i < 16; ++i) uuid[4 + i] = uint8_t(i);
    std::string type1 = RenderTypes(Table({Structure(1, 1, uuid)}), {1});
    EXPECT_NE(type1.find(FieldHead("UUID", "16 BYTEs") + "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0Fh\r\n"),
              std::string::npos);

    // The first six bytes are the reserved field, printed from the highest offset down. The three
    // left over form the status field, whose length follows from the structure length, and these
    // are printed in stored order.
    std::string type32 = RenderTypes(Table({Structure(32, 1, {1, 2, 3, 4, 5, 6, 0x00, 0xAA, 0xBB})}), {32});
    EXPECT_NE(type32.find(FieldHead("Reserved", "6 BYTEs") + "06 05 04 03 02 01h\r\n"), std::string::npos);
    // The decoded line depends on the first status byte, 00h; AAh and BBh are shown in the raw
    // bytes alone.
    EXPECT_NE(
        type32.find(FieldHead("Boot Status", "BYTEs") + "00 AA BB \r\n" + "            -- No errors detected\r\n\r\n"),
        std::string::npos);

    Bytes array(0x13, 0);
    // Index 0Fh - 4 is offset 0Fh of the structure. The bytes 11h to 88h rise with the offset, so
    // the value printed highest first begins with 88.
    for (int i = 0; i < 8; ++i) array[0x0F - 4 + i] = uint8_t(0x11 * (i + 1));
    std::string type16 = RenderTypes(Table({Structure(16, 1, array)}), {16});
    EXPECT_NE(type16.find(FieldHead("Extended Maximum Capacity", "QWORD") + "8877 6655 4433 2211h\r\n"),
              std::string::npos);
}

TEST(DumpEngine, ChassisWithoutElementsShowsNoneAndThenTheSku) {
    // Count and record length, at 13h and 14h, are both 0, so no element bytes lie between them
    // and the SKU number.
    Bytes formatted(0x11, 0);  // up to and including the record length at 14h
    formatted.push_back(2);    // SKU string number at 15h
    std::string text = RenderTypes(Table({Structure(3, 3, formatted, {"M", "SKU-7"})}), {3});
    EXPECT_NE(text.find(FieldHead("Contained Elements", "BYTEs") + "None\r\n\r\n" + FieldHead("SKU Number", "STRING") +
                        "\"SKU-7\"\r\n\r\n"),
              std::string::npos);
}

TEST(DumpEngine, ChassisWithElementsListsThemAndEndsThere) {
    Bytes formatted(0x11, 0);
    // Subtracting 4 turns a structure offset into an index of the formatted area, which does not
    // hold the header.
    formatted[0x13 - 4] = 2;  // count
    formatted[0x14 - 4] = 3;  // record length
    // Two records of three bytes, type, minimum and maximum, at 15h to 1Ah. The raw row prints all
    // six in stored order before the decoded lines.
    Bytes elements = {0x83, 1, 2, 0x04, 3, 4};
    formatted.insert(formatted.end(), elements.begin(), elements.end());
    formatted.push_back(1);  // would be the SKU string number
    std::string text = RenderTypes(Table({Structure(3, 3, formatted, {"SKU"})}), {3});
    EXPECT_NE(text.find(FieldHead("Contained Elements", "BYTEs") + "83 01 02 04 03 04 \r\n" +
                        "            -- 00.Contained Element Type : 83h\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("            -- 01.Contained Element Maximum : 04h\r\n\r\n"), std::string::npos);
    // The byte at 1Bh after the elements produces neither a SKU field nor an unknown-field block:
    // the structure's output ends with the element list.
    EXPECT_EQ(text.find("SKU Number"), std::string::npos);
    EXPECT_EQ(text.find("Unknown Field"), std::string::npos);
}

TEST(DumpEngine, EveryOnBoardDeviceGetsItsOwnTitledBlock) {
    // Three devices of two bytes each, a type byte and a string number, make length 4 + 6 = 0Ah.
    // Every block repeats that length and the same handle, since they all come from one structure.
    Bytes t = Table({Structure(10, 0x0A0A, {0x83, 1, 0x85, 2, 0x07, 3}, {"VGA", "LAN", "Audio"})});
    std::string text = RenderTypes(t, {10});
    EXPECT_EQ(Count(text, "[Type 010] -- On Board Devices Information\r\n"), 3u);
    EXPECT_EQ(Count(text, FieldHead("Struc. Handle", "WORD") + "0A0Ah\r\n\r\n"), 3u);
    EXPECT_EQ(Count(text, FieldHead("Struc. Length", "BYTE") + "0Ah\r\n\r\n"), 3u);
    size_t lan = text.find("\"LAN\"");
    // The first title stands at position 0, so searching from 1 finds the second.
    size_t secondTitle = text.find("[Type 010]", 1);
    size_t thirdTitle = text.find("[Type 010]", secondTitle + 1);
    // LAN has to lie between the second and third titles, which shows that each string is printed
    // in the block of its own device.
    EXPECT_LT(secondTitle, lan);
    EXPECT_LT(lan, thirdTitle);
    EXPECT_NE(text.find("            -- Device Enabled\r\n            -- Ethernet\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"Audio\"\r\n\r\n"), std::string::npos);
}

TEST(DumpEngine, MemoryControllerListsItsHandlesThenTheEnabledCorrection) {
    // The count 2 is at index 10, offset 0Eh. The handles 0006h and 0007h fill 0Fh to 12h, which
    // puts the enabled correction byte, 04h, at 13h.
    Bytes formatted = {3, 4, 3, 3, 0x0F, 0, 0, 0, 0, 0x02, 2, 0x06, 0x00, 0x07, 0x00, 0x04};
    std::string text = RenderTypes(Table({Structure(5, 0x20, formatted)}), {5});
    EXPECT_NE(text.find(FieldHead("M.M. Conf. Handles", "WORDs") + "0006 0007 \r\n\r\n" +
                        FieldHead("Enabled Err. Corr. Cap.", "BYTE") + "04h\r\n" + "            -- None\r\n\r\n"),
              std::string::npos);
}

TEST(DumpEngine, AdditionalInformationEntries) {
    // Two entries: the first with two value bytes, the second with none.
    Bytes formatted = {2, 7, 0x34, 0x12, 0x05, 1, 0xAA, 0xBB, 5, 0x01, 0x00, 0x04, 0};
    std::string text = RenderTypes(Table({Structure(40, 0x40, formatted, {"Note"})}), {40});
    // An entry has five fixed bytes: length, handle word, offset and string number. The rest is
    // its value, so length 7 leaves AAh BBh and length 5 leaves an empty value line. The length
    // also leads to the next entry.
    std::string expected =
        FieldHead("Number of Additional Information entries(n)", "ENTRYS") + "02h\r\n\r\n" +
        FieldHead("Entry Length", "BYTE") + "07h\r\n\r\n" + FieldHead("Referenced Handle", "WORD") + "1234h\r\n\r\n" +
        FieldHead("Referenced Offset", "BYTE") + "05h\r\n\r\n" + FieldHead("String", "STRING") + "\"Note\"\r\n\r\n" +
        FieldHead("Value", "VARIES") + "AAh BBh \r\n\r\n" + FieldHead("Entry Length", "BYTE") + "05h\r\n\r\n" +
        FieldHead("Referenced Handle", "WORD") + "0001h\r\n\r\n" + FieldHead("Referenced Offset", "BYTE") +
        "04h\r\n\r\n" + FieldHead("String", "STRING") + "NULL\r\n\r\n" + FieldHead("Value", "VARIES") + "\r\n\r\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;

    std::string none = RenderTypes(Table({Structure(40, 0x40, {0})}), {40});
    EXPECT_NE(none.find(FieldHead("Number of Additional Information entries(n)", "ENTRYS") + "00h\r\n\r\n"),
              std::string::npos);
}

TEST(DumpEngine, LongerFormattedAreaEndsWithOneUnknownFieldBlock) {
    Bytes formatted = {1, 2, 3, 0x11, 0x22};  // type 21 has three fields after the header
    std::string text = RenderTypes(Table({Structure(21, 1, formatted)}), {21});
    std::string tail = FieldHead("Unknown Field", "BYTEs") + "11 22 \r\n";
    ASSERT_GE(text.size(), tail.size());
    // Comparing the end of the text proves that the block is the last one and that a single line
    // end follows it, unlike the known fields, which are followed by a blank line.
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(DumpEngine, UnknownTypesUseTheGenericRow) {
    // The length and handle fields are still shown apart, and every byte after the header goes
    // into one Data row.
    std::string text = RenderTypes(Table({Structure(200, 0xC8, {0xDE, 0xAD})}), {200});
    EXPECT_EQ(text, "[Type 200] -- Unknown Type\r\n" + Rule() + FieldHead("Struc. Length", "BYTE") + "06h\r\n\r\n" +
                        FieldHead("Struc. Handle", "WORD") + "00C8h\r\n\r\n" + FieldHead("Data", "BYTEs") +
                        "DE AD \r\n\r\n");
}

TEST(DumpEngine, OemStringsListTheirStringsAndEmptySlots) {
    // The count claims three strings but one exists. The two missing ones are listed as <empty>,
    // while a STRING field with a number beyond the strings prints empty quotes.
    std::string text = RenderTypes(Table({Structure(11, 0x0B, {3}, {"only one"})}), {11});
    EXPECT_NE(text.find(FieldHead("Count", "BYTE") + "03h\r\n\r\n" +
                        "    String#1  : only one\r\n"
                        "    String#2  : <empty>\r\n"
                        "    String#3  : <empty>\r\n"),
              std::string::npos);
}

TEST(DumpEngine, AbsentTypesGetNotices) {
    // Neither type 5, 126 nor 200 is in this table. The first two have names and get the notice
    // under their title; 200 has none and gets the title line alone.
    Bytes t = Table({Structure(4, 1, Bytes(0x1E, 0)), EndOfTable(2)});
    EXPECT_EQ(RenderTypes(t, {5}),
              "[Type 005] -- Memory controller Information\r\n"
              "The type doesn't exist in SMBIOS\r\n\r\n");
    EXPECT_EQ(RenderTypes(t, {200}), "[Type 200] -- Unknown Type\r\n");
    EXPECT_EQ(RenderTypes(t, {126}),
              "[Type 126] -- Inactive\r\n"
              "The type doesn't exist in SMBIOS\r\n\r\n");
}

TEST(DumpEngine, SelectedTypesFollowTheListOrderAndRepeat) {
    Bytes t = Table({Structure(0, 1, {}), Structure(4, 2, {}), Structure(4, 3, {}), EndOfTable(4)});
    // Each mention of 4 renders both type 4 structures, 2 * 2 = 4 titles, and type 0 comes last
    // although it is first in the table. Within one type the table order holds, so handle 0002h
    // precedes 0003h.
    std::string text = RenderTypes(t, {4, 4, 0});
    EXPECT_EQ(Count(text, "[Type 004]"), 4u);
    EXPECT_LT(text.rfind("[Type 004]"), text.find("[Type 000]"));
    EXPECT_LT(text.find("0002h"), text.find("0003h"));
}

TEST(DumpEngine, WholeTableWithoutEntryPointStopsAtEndOfTable) {
    Bytes t = Table({Structure(0, 1, {}), EndOfTable(2), Structure(1, 3, {})});
    // The empty first argument means no entry point, and the empty last one selects the whole
    // table instead of a list of types. The end-of-table structure is itself printed before the
    // walk stops.
    std::string text = dump::RenderDump({}, t, {});
    EXPECT_EQ(text.find("[SMBIOS Header]"), std::string::npos);
    EXPECT_NE(text.find("[Type 127] -- End-of-Table"), std::string::npos);
    EXPECT_EQ(text.find("[Type 001]"), std::string::npos);
}

TEST(DumpEngine, EntryPointSection) {
    // Multi-byte values are stored low byte first: F4 00 is 244, ED 0A is 0AEDh = 2797, 20 30 0F
    // 00 is 000F3020h and 36 00 is 54. The last byte, 24h, holds the revision 2.4 in its two
    // halves.
    Bytes ep = {'_', 'S', 'M', '_', 0x89, 0x1F, 2,    4,    0xF4, 0,    0,    1, 2,    3, 4,   5,
                '_', 'D', 'M', 'I', '_',  0xF7, 0xED, 0x0A, 0x20, 0x30, 0x0F, 0, 0x36, 0, 0x24};
    Bytes t = Table({Structure(0, 1, {}), EndOfTable(2), Structure(1, 3, {})});
    std::string text = dump::RenderDump(ep, t, {});
    auto row = [](const std::string& name, const std::string& style, const std::string& value) {
        // The padding is an unsigned subtraction, so a name must be at most 48 characters; a
        // longer one would wrap to a huge count.
        std::string line = " Name : " + name;
        line.append(56 - line.size(), ' ');
        return line + "Style : " + style + "\r\n Data : " + value + "\r\n\r\n";
    };
    std::string expected =
        "[SMBIOS Header]\r\n" + Rule() + row("SMBIOS Signature", "4 BYTEs", "_SM_") +
        row("SMBIOS Checksum", "BYTE", "89h") + row("SMBIOS Table Length", "BYTE", "31 bytes") +
        row("SMBIOS Version", "WORD", "2.4") + row("SMBIOS Max. Struc. Size", "WORD", "244 bytes") +
        row("SMBIOS Point Revision", "BYTE", "00h") + row("SMBIOS Formatted Area", "5 BYTEs", "05 04 03 02 01h") +
        row("DMI Signature", "5 BYTEs", "_DMI_") + row("DMI Checksum", "BYTE", "F7h") +
        row("DMI Table Length", "WORD", "2797 bytes") + row("DMI Table Address", "DWORD", "000F3020h") +
        row("Number of SMBIOS Stuctures", "WORD", "54") + row("DMI Revisiion", "BYTE", "2.4") +
        "[Type 000] -- BIOS Information\r\n";
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    // With an entry point the walk goes on past the end-of-table structure.
    EXPECT_NE(text.find("[Type 001]"), std::string::npos);
}

TEST(DumpEngine, TableOfManyStructuresIsDumpedWhole) {
    Bytes t;
    for (int i = 0; i < 1000; ++i) {
        // The data byte wraps after 255, but the handle keeps the full number, so the last
        // structure can be recognised by 999 = 03E7h.
        Bytes s = Structure(200, uint16_t(i), {uint8_t(i)});
        t.insert(t.end(), s.begin(), s.end());
    }
    std::string text = dump::RenderDump({}, t, {});
    EXPECT_EQ(Count(text, "[Type 200]"), 1000u);
    EXPECT_NE(text.find("03E7h"), std::string::npos);
}

TEST(DumpEngine, StructureCutByTheTableEndIsShownAsFarAsItsBytesExist) {
    Bytes full = Table({Structure(0, 1, {}), Structure(17, 0x1717, Bytes(0x24, 0xAB), {"X"})});
    // Cut inside the type 17 structure: after its first two words.
    Bytes cut(full.begin(), full.begin() + 6 + 4 + 4);
    // The first structure takes 6 bytes, its header and two closing zeros, so the cut leaves the
    // type 17 header and two words. Its length byte still claims 28h, and the fields must stop at
    // the real end instead: Total Width, the next one, is absent.
    std::string text = dump::RenderDump({}, cut, {});
    EXPECT_NE(text.find(FieldHead("Phys. Mem. Array Handle", "WORD") + "ABABh\r\n\r\n"), std::string::npos);
    EXPECT_NE(text.find(FieldHead("Mem. Err. Info. Handle", "WORD") + "ABABh\r\n\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Total Width"), std::string::npos);

    // A cut in the middle of a field shows its existing byte as the last block.
    Bytes odd(full.begin(), full.begin() + 6 + 4 + 5);
    // One more byte is half of Total Width, too little for a word, so it appears as raw data.
    text = dump::RenderDump({}, odd, {});
    std::string tail = FieldHead("Unknown Field", "BYTEs") + "AB \r\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(DumpEngine, MalformedTablesNeverReadPastTheirEnd) {
    // Bytes too short for a structure header are none.
    for (const Bytes& none : {Bytes{0x00, 0xFF}, Bytes{0x03}, Bytes{0x00, 0x00, 0x00, 0x00}}) {
        std::vector<uint8_t> exact(none.begin(), none.end());
        EXPECT_EQ(dump::RenderDump({}, exact, {}), "");
    }
    // Lengths and counts pointing beyond the table, unterminated strings, and
    // a structure header alone; each one is rendered without leaving the buffer.
    const Bytes cases[] = {
        {0x0B, 0x05, 0x00, 0x00, 0xFF, 'a', 'b'},
        {0x03, 0x16, 0x00, 0x00, 1, 0x03, 2, 3, 4, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x00},
        {0x28, 0x06, 0x00, 0x00, 0xFF, 0x40},
        {0x05, 0x10, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x01},
        {0x01, 0x08, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 'n', 'o', ' ', 'e', 'n', 'd'},
    };
    for (const Bytes& c : cases) {
        // Copy into an exactly sized heap block so that a stray read shows under ASan.
        std::vector<uint8_t> exact(c.begin(), c.end());
        std::string text = dump::RenderDump({}, exact, {});
        EXPECT_NE(text.find("[Type "), std::string::npos);
    }
}

}  // namespace
