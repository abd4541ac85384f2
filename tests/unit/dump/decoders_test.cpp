// Field decoders against the values whose readings are known.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump/dump_decoders.h"
#include "dump/dump_text.h"
#include "tests/support/dump_helpers.h"

namespace {

using support::Bytes;

// Runs a decoder on a 64-byte structure holding value at offset.
std::string Decode(dump::DecoderFn decoder, size_t offset, const Bytes& value, int32_t field = 0) {
    // The structure is zeroed, so bytes outside value read as 0. Offsets count from the start of
    // the structure, header included, and the highest one used here, 28h with two bytes, stays
    // well inside the 40h bytes. A new case must keep offset plus value size within that, because
    // std::copy does not check the end.
    Bytes structure(0x40, 0);
    std::copy(value.begin(), value.end(), structure.begin() + offset);
    dump::DumpReport r;
    r.pTemp = structure;
    // Matters to a decoder that reads at the field being rendered, such as Func_T10_04h. The table
    // cases leave it at 0 and still expect their value to be found, so those decoders use their
    // own fixed offset.
    r.iiField = field;
    decoder(r);
    return r.pBuffer;
}

// Builds the text of decoded lines: twelve blanks, "-- ", the reading and CRLF. An empty list
// gives an empty string.
std::string Lines(std::initializer_list<std::string> lines) {
    std::string out;
    for (const std::string& line : lines) out += "            -- " + line + "\r\n";
    return out;
}

// One reading to check: value is stored at offset exactly as listed, so words stand low byte
// first, and lines are the readings without prefix or line end, in the order they must appear. The
// text in what is used just for the failure message.
struct DecoderCase {
    const char* what;
    dump::DecoderFn decoder;
    size_t offset;
    Bytes value;
    std::vector<std::string> lines;
};

class DecoderCases : public testing::TestWithParam<DecoderCase> {};

// Lines takes an initializer_list, which cannot be made from a vector, so the expected text is
// joined one line at a time. The whole output is compared, so an extra, missing or reordered line
// fails the case.
TEST_P(DecoderCases, PrintTheExpectedLines) {
    const DecoderCase& c = GetParam();
    std::string expected;
    for (const std::string& line : c.lines) expected += Lines({line});
    EXPECT_EQ(Decode(c.decoder, c.offset, c.value), expected) << c.what;
}

using namespace dump;

INSTANTIATE_TEST_SUITE_P(
    Known, DecoderCases,
    testing::Values(
        DecoderCase{"family 3Fh", Func_T4_06h, 0x06, {0x3F}, {"AMD FX(TM) Series Processor"}},
        DecoderCase{"family 40h", Func_T4_06h, 0x06, {0x40}, {"MIPS Family"}},
        DecoderCase{"family C6h", Func_T4_06h, 0x06, {0xC6}, {"Intel(R) Core(TM) i7 processor"}},
        DecoderCase{"family 16h", Func_T4_06h, 0x06, {0x16}, {"Avaliable for assignment"}},
        DecoderCase{"family 00h", Func_T4_06h, 0x06, {0x00}, {"Not define"}},
        DecoderCase{"family FEh byte", Func_T4_06h, 0x06, {0xFE}, {"Avaliable for assignment"}},
        DecoderCase{"family FEh word",
                    Func_T4_28h,
                    0x28,
                    {0xFE, 0x00},
                    {"Indicator to obtain the processor family from the Processor Family 2 field"}},
        DecoderCase{"family 118h", Func_T4_28h, 0x28, {0x18, 0x01}, {"ARM"}},
        DecoderCase{"family 1F4h", Func_T4_28h, 0x28, {0xF4, 0x01}, {"Video Processor"}},
        DecoderCase{"family 141h", Func_T4_28h, 0x28, {0x41, 0x01}, {"Avaliable for assignment"}},
        DecoderCase{"upgrade 2Ch", Func_T4_19h, 0x19, {0x2C}, {"Socket LGA1356-3"}},
        DecoderCase{"upgrade 2Dh", Func_T4_19h, 0x19, {0x2D}, {"Not define"}},
        DecoderCase{"BIOS ext bit 11", Func_T0_12h, 0x12, {0x00, 0x08}, {"Bit.11:UEFI Specification is supported"}},
        DecoderCase{
            "BIOS ext reserved", Func_T0_12h, 0x12, {0x01, 0x20}, {"Bit.00:ACPI is supported", "Bit.13~15:Reserved"}},
        DecoderCase{"BIOS chars both reserved ranges",
                    Func_T0_0Ah,
                    0x0A,
                    {0x08, 0, 0, 0, 0x01, 0, 0x01, 0},
                    {"Bit.03:BIOS Characteristics Not Supported", "Bit.32~47:Reserved for BIOS Vendor",
                     "Bit.48~63:Reserved for System Vendor"}},
        DecoderCase{
            "CPU chars 00FCh",
            Func_T4_26h,
            0x26,
            {0xFC, 0x00},
            {"Bit.02:64-Bit.Capable", "Bit.03:Multi-Core", "Bit.04:Hardware Thread", "Bit.05:Execute Protection",
             "Bit.06:Enhanced Virtualization", "Bit.07:Power/Performance Control"}},
        DecoderCase{"voltage 8Ch",
                    Func_T4_11h,
                    0x11,
                    {0x8C},
                    {"Bit.07:Set to 1, the remaining seven bits of the field are set  \n\t\t      "
                     "to contain the processor's current voltage times 10.",
                     "Current voltage = 1.2 V"}},
        DecoderCase{"voltage legacy 03h",
                    Func_T4_11h,
                    0x11,
                    {0x03},
                    {"Bit.07:Set to 0,legacy mode for processor voltage", "Bit.00:5V", "Bit.01:3.3V"}},
        DecoderCase{"CPU status 41h", Func_T4_18h, 0x18, {0x41}, {"Bit.06:CPU Socket Populated", "CPU Enabled"}},
        DecoderCase{"cache max 8100h", Func_T7_07h, 0x07, {0x00, 0x81}, {"64K granularity [Max Size:256]"}},
        DecoderCase{"cache installed 0200h", Func_T7_09h, 0x09, {0x00, 0x02}, {"1K granularity [Max Size:512]"}},
        DecoderCase{"cache config 0181h",
                    Func_T7_05h,
                    0x05,
                    {0x81, 0x01},
                    {"Cache Level - 2", "Cache Socketed:Not Socketed", "Location, relative to the CPU module:Internal",
                     "At boot time:Enable", "Operational Mode:Write Back"}},
        DecoderCase{"chassis 83h", Func_T3_05h, 0x05, {0x83}, {"Not define"}},
        DecoderCase{"board type 0Ah", Func_T2_0Dh, 0x0D, {0x0A}, {"Motherboard(includes processor, memory, and I/O)"}},
        DecoderCase{"board type 20h", Func_T2_0Dh, 0x0D, {0x20}, {"Not define"}},
        DecoderCase{"wake-up 0Ah", Func_T1_18h, 0x18, {0x0A}, {"Not define"}},
        DecoderCase{"memory type 1Ah", Func_T17_12h, 0x12, {0x1A}, {"Not define"}},
        DecoderCase{
            "power supply 11A3h",
            Func_T39_0Eh,
            0x0E,
            {0xA3, 0x11},
            {"Power supply is hot replaceable", "Power supply is present",
             "DMTF Input Voltage Range Switching:Auto-switch", "Status:OK", "DMTF Power Supply Type:Switching"}},
        DecoderCase{"SBDS date 3D31h", Func_T22_12h, 0x12, {0x31, 0x3D}, {"9/17/2010"}},
        DecoderCase{"devfn FAh", Func_T9_10h, 0x10, {0xFA}, {"Device Number:1F", "Function Number:02"}},
        DecoderCase{"cooling 09h", Func_T27_06h, 0x06, {0x09}, {"Device Type:Integrated Refrigeration", "Not define"}},
        DecoderCase{"cooling 11h", Func_T27_06h, 0x06, {0x11}, {"Device Type:Passive Cooling", "Not define"}},
        DecoderCase{"cooling 63h", Func_T27_06h, 0x06, {0x63}, {"Device Type:Fan", "Status:OK"}},
        DecoderCase{"voltage probe 6Ch", Func_T26_05h, 0x05, {0x6C}, {"Not define", "Status:OK"}},
        DecoderCase{"temperature probe 6Ch", Func_T28_05h, 0x05, {0x6C}, {"Location:Front Panel Board", "Status:OK"}},
        DecoderCase{"port A1h", Func_T8_08h, 0x08, {0xA1}, {"8251 FIFO Compatible"}},
        DecoderCase{"port FFh", Func_T8_08h, 0x08, {0xFF}, {"Other"}},
        DecoderCase{"connector A4h", Func_T8_07h, 0x07, {0xA4}, {"PC-998Full"}},
        DecoderCase{"connector 50h", Func_T8_05h, 0x05, {0x50}, {"Not define"}},
        DecoderCase{"slot B6h", Func_T9_05h, 0x05, {0xB6}, {"PCI Express Gen 3 x16"}},
        DecoderCase{"array location A3h", Func_T16_04h, 0x04, {0xA3}, {"PC-98/Local bus add-on card"}},
        DecoderCase{"pointing A2h", Func_T21_05h, 0x05, {0xA2}, {"USB"}},
        DecoderCase{"boot status 200", Func_T32_0Ah, 0x0A, {200}, {"Product-spec. implementations."}},
        DecoderCase{"boot status 130", Func_T32_0Ah, 0x0A, {130}, {"Vendor/OEM-spec. implementations."}},
        DecoderCase{"boot status 9", Func_T32_0Ah, 0x0A, {9}, {"Reserved"}},
        DecoderCase{"module size 7Eh",
                    Func_T6_09h,
                    0x09,
                    {0x7E},
                    {"0 MB", "0 MB [Module is installed, but no memory has been enbaled]", "single-bank connection"}},
        DecoderCase{"module size 85h", Func_T6_0Ah, 0x0A, {0x85}, {"32 MB", "double-bank connection"}},
        DecoderCase{"max module 0Fh", Func_T5_08h, 0x08, {0x0F}, {"32768 MB"}},
        DecoderCase{"max module 31", Func_T5_08h, 0x08, {31}, {"-2147483648 MB"}},
        DecoderCase{"max module 40", Func_T5_08h, 0x08, {40}, {"0 MB"}},
        DecoderCase{"ROM size 0Fh", Func_T0_09h, 0x09, {0x0F}, {"1024 KB"}},
        DecoderCase{"error correcting C4h", Func_T5_05h, 0x05, {0xC4}, {"None", "Other"}},
        DecoderCase{"memory voltage FFh", Func_T5_0Dh, 0x0D, {0xFF}, {"Bit.00:5V", "Bit.01:3.3V", "Bit.02:2.9V"}},
        DecoderCase{"module type reserved", Func_T6_07h, 0x07, {0x00, 0x08}, {"Bit.11~15:Reserved"}},
        DecoderCase{"reset caps 3Bh",
                    Func_T23_04h,
                    0x04,
                    {0x3B},
                    {"Status:The system reset is enabled", "Boot Option -> Operating system",
                     "Boot Option on limit -> Do not reboot", "System contains a watchdog timer"}},
        DecoderCase{"security 1Bh",
                    Func_T24_04h,
                    0x04,
                    {0x1B},
                    {"Front Panel Reset Status:Unknown", "Administrator Password Status:Not Implemented",
                     "Keyboard Password Status:Enabled", "Power-on Password Status:Disabled"}},
        DecoderCase{"device type 41 85h", Func_T41_05h, 0x05, {0x85}, {"Device Enabled", "Ethernet"}},
        DecoderCase{"device type 41 0Bh", Func_T41_05h, 0x05, {0x0B}, {"Device Disabled", "Not define"}},
        DecoderCase{
            "language flags", Func_T13_05h, 0x05, {0x01}, {"The Current Language strings use the abbreviated format"}},
        DecoderCase{"management device type", Func_T34_05h, 0x05, {0x0D}, {"Holtek HT82H791"}},
        DecoderCase{"IPMI interface 04h", Func_T38_04h, 0x04, {0x04}, {"Unknown"}},
        DecoderCase{"OEM family 3", Func_T208_0Dh, 0x0D, {3}, {T208_0Dh[3]}},
        DecoderCase{"OEM family 200", Func_T208_0Dh, 0x0D, {200}, {"Available for assignment"}},
        DecoderCase{"OEM family 255", Func_T208_0Dh, 0x0D, {255}, {"Reserved"}},
        DecoderCase{"OEM properties", Func_T208_0Eh, 0x0E, {0x00, 0x00}, {"Standard"}}));

// The same decoder serves device entries at different offsets, so it has to take its position from
// iiField and not from a fixed offset.
TEST(Decoders, OnBoardDeviceTypeIsReadAtTheFieldBeingRendered) {
    // 85h has bit 7 set, which reads as enabled, and 5 in the low seven bits, which is Ethernet.
    EXPECT_EQ(Decode(Func_T10_04h, 0x08, {0x85}, 0x08), Lines({"Device Enabled", "Ethernet"}));
    // The value sits at 04h but the field is 06h, where the byte is 0: disabled, and type 0 has no
    // name. A decoder that always read 04h would report Ethernet here.
    EXPECT_EQ(Decode(Func_T10_04h, 0x04, {0x85}, 0x06), Lines({"Device Disabled", "Not define"}));
}

TEST(Decoders, EnabledErrorCorrectionFollowsTheHandleList) {
    // Two handles at 0Fh..12h: the field is at 13h.
    Bytes structure(0x20, 0);
    // The handle count at 0Eh moves the field: the list starts at 0Fh and takes two bytes per
    // handle, so 0Fh + 2 * 2 = 13h. The handles themselves stay 0.
    structure[0x0E] = 2;
    // Bit 3 alone is set. Reading at 0Fh, as if the list were empty, would find 0 and miss it.
    structure[0x13] = 0x08;
    dump::DumpReport r;
    r.pTemp = structure;
    Func_T5_XXh(r);
    EXPECT_EQ(r.pBuffer, Lines({"Single Bit.Error Correcting"}));
}

TEST(Decoders, MemoryChannelListsLoadAndHandleOfEveryDevice) {
    Bytes structure(0x20, 0);
    // The device count at 06h is followed from 07h by records of three bytes: the load, then the
    // handle with its low byte first.
    structure[0x06] = 2;
    // The first record is 11h with handle 34 12, printed as 1234h; the second starts at 0Ah with
    // 22h and 78 56, printed as 5678h. The structure has room for more records, so the count of 2
    // is what ends this list.
    Bytes devices = {0x11, 0x34, 0x12, 0x22, 0x78, 0x56};
    std::copy(devices.begin(), devices.end(), structure.begin() + 7);
    dump::DumpReport r;
    r.pTemp = structure;
    Func_T37_07h(r);
    EXPECT_EQ(r.pBuffer, Lines({"00.Memory Device Load : 11h", "00.Memory Device Handle : 1234h",
                                "01.Memory Device Load : 22h", "01.Memory Device Handle : 5678h"}));
}

TEST(Decoders, SubRecordListsStopWhereTheBytesEnd) {
    // Counts far larger than the structure: only whole records that exist are listed.
    Bytes chassis(0x1A, 0);
    // Records start at 15h with the length 3 given at 14h. The first takes 15h to 17h; a second
    // would need 18h to 1Ah, but the structure ends at 19h. So one record is listed out of the
    // claimed 200, and the two bytes left over are not shown as a partial one.
    chassis[0x13] = 200;
    chassis[0x14] = 3;
    dump::DumpReport r;
    r.pTemp = chassis;
    Func_T3_15h(r);
    EXPECT_EQ(r.pBuffer, Lines({"00.Contained Element Type : 00h", "00.Contained Element Minimum : 00h",
                                "00.Contained Element Maximum : 00h"}));

    // Twelve bytes hold one record, at 07h to 09h. The next would need 0Ah to 0Ch, one byte too
    // many, so the list ends after entry 00 despite the count of 255.
    Bytes channel(0x0C, 0);
    channel[0x06] = 255;
    // Starts again from an empty report, so that the comparison sees neither the text nor the
    // bytes of the previous structure.
    r = {};
    r.pTemp = channel;
    Func_T37_07h(r);
    EXPECT_EQ(r.pBuffer, Lines({"00.Memory Device Load : 00h", "00.Memory Device Handle : 0000h"}));

    // The count says 200 entries, but after it at 05h there are three bytes: an entry length and a
    // handle. The referenced offset and the string number are absent, so no entry is printed and
    // just the line end remains.
    Bytes info = {40, 9, 0, 0, 200, 9, 0, 0};  // one complete entry header is missing
    r = {};
    r.pTemp = info;
    Func_T40_04h(r);
    EXPECT_EQ(r.pBuffer, "\r\n");
}

TEST(Decoders, ProcessorFamilyRowsCoverTheTableInValueOrder) {
    // Every row of the family table is reached by exactly one value.
    std::vector<int> hits(202, 0);
    // Values run past FFh because families such as 118h and 1F4h are stored as words. Values
    // without a row of their own give a negative result and are passed over.
    for (unsigned v = 0; v < 0x200; ++v) {
        int row = ProcessorFamilyRow(v, true);
        if (row >= 0) {
            // Stops the test before a row beyond the table could index outside hits; the if above
            // already keeps out negative rows.
            ASSERT_LT(row, 202) << v;
            ++hits[size_t(row)];
        }
    }
    // A 0 here means a row that no value reaches, and a 2 or more means values sharing a row.
    // Adding a row to the family table needs the 202 above changed with it.
    for (size_t row = 0; row < hits.size(); ++row) EXPECT_EQ(hits[row], 1) << row;
    EXPECT_EQ(ProcessorFamilyRow(0xFF, false), -1);
}

}  // namespace
