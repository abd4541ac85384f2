#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/board_config.h"

namespace emu {
namespace {

// mkboard(1) lists every key of board.ini with its default, in the order of
// the key table, so a key added, renamed or given a new default without the
// manual page fails here.
TEST(BoardIni, ManualPageListsEveryKeyWithItsDefault) {
    std::ifstream in(std::string(SOURCE_DIR) + "/man/mkboard.1");
    ASSERT_TRUE(in) << "man/mkboard.1 not found";
    std::vector<std::string> documented;
    bool inSettings = false, afterTp = false;
    // A key's paragraph starts ".TP" then ".BR key \" = \" default" (or
    // ".B key" for a key without a default).
    const std::regex withDefault(R"re(^\.BR ([a-z_]+) " = " (\S+)$)re");
    const std::regex without(R"re(^\.B ([a-z_]+)$)re");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH ", 0) == 0) inSettings = line == ".SH BOARD SETTINGS";
        if (!inSettings) continue;
        std::smatch m;
        if (afterTp && std::regex_match(line, m, withDefault)) {
            std::string value = m[2];
            for (size_t at; (at = value.find("\\-")) != std::string::npos;) value.erase(at, 1);
            documented.push_back(m[1].str() + " = " + value);
        } else if (afterTp && std::regex_match(line, m, without)) {
            documented.push_back(m[1].str());
        }
        afterTp = line == ".TP";
    }
    std::vector<std::string> keys;
    for (const BoardKey& k : BoardKeys()) {
        keys.push_back(k.defaultValue.empty() ? std::string(k.name)
                                              : std::string(k.name) + " = " + std::string(k.defaultValue));
    }
    EXPECT_EQ(documented, keys);
}

TEST(BoardIni, EmptyFileGivesTheDocumentedDefaults) {
    BoardConfig c;
    std::string error;
    ASSERT_TRUE(ParseBoardIni("", c, error)) << error;
    EXPECT_EQ(c.firmwareKind, FirmwareKind::Smi);
    EXPECT_EQ(c.fadt, FadtKind::Full);
    EXPECT_EQ(c.smiPort, 0xB2);
    // Asserted, not just expected, because the next line dereferences the optional.
    ASSERT_TRUE(c.owlPort.has_value());
    EXPECT_EQ(*c.owlPort, 0xB2);
    EXPECT_EQ(c.memoryHole, 0x7FF00000u);
    EXPECT_EQ(c.dmiBiosRevision, 0);
    EXPECT_EQ(c.kernelRelease, "6.1.0-28-amd64");
    EXPECT_EQ(c.flashSize, 0x100000u);
    EXPECT_EQ(c.reservedMemoryDescriptor, 0x9F000u);
    EXPECT_EQ(c.reservedMemoryBlock, 0x2000000u);
    EXPECT_TRUE(c.secureFlashPolicy);
    EXPECT_TRUE(c.gcc);
    EXPECT_EQ(c.entryPoints, EntryPoints::Store);
    EXPECT_TRUE(c.faults.empty());
    // Text gives the setting in its written form, with the h suffix, even for a key the file never
    // set.
    EXPECT_EQ(c.Text("smi_port"), "B2h");
}

TEST(BoardIni, EveryKeyTakesItsValues) {
    BoardConfig c;
    std::string error;
    // The lines mix what the parser must tolerate: both comment signs, an upper-case key, blanks
    // around words, a CRLF ending, and numbers as 0xB0, 178 and 26h.
    const char* ini =
        "# comment\n"
        "; another\n"
        "  FIRMWARE = legacy  \r\n"
        "fadt=116\n"
        "owl_port = 0xB0\n"
        "smi_port = 178\n"
        "memory_hole = 0\n"
        "dmi_bios_revision = 26h\n"
        "kernel_release = 2.6.32-xen\n"
        "flash_size = 0x200000\n"
        "reserved_memory_descriptor = 0\n"
        "secure_flash_policy = ignored\n"
        "entry_points = both\n"
        "gcc = absent\n"
        "fault = 52h handle=0002 offset=04 status=8D\n"
        "fault = 51h status=0x82\n";
    ASSERT_TRUE(ParseBoardIni(ini, c, error)) << error;
    EXPECT_EQ(c.firmwareKind, FirmwareKind::Legacy);
    EXPECT_EQ(c.fadt, FadtKind::Acpi1);
    EXPECT_EQ(c.smiPort, 178);
    EXPECT_EQ(*c.owlPort, 0xB0);  // an explicit port does not follow smi_port
    EXPECT_EQ(c.memoryHole, 0u);
    EXPECT_EQ(c.dmiBiosRevision, 0x26);
    EXPECT_EQ(c.kernelRelease, "2.6.32-xen");
    EXPECT_EQ(c.flashSize, 0x200000u);
    EXPECT_EQ(c.reservedMemoryDescriptor, 0u);
    EXPECT_FALSE(c.secureFlashPolicy);
    EXPECT_EQ(c.entryPoints, EntryPoints::Both);
    EXPECT_FALSE(c.gcc);
    // fault is the key that may repeat: each line adds an entry in file order, where a second
    // smi_port is refused.
    ASSERT_EQ(c.faults.size(), 2u);
    EXPECT_EQ(c.faults[0].function, 0x52);
    // The values inside a fault line are hexadecimal without prefix or suffix; 0x in front, as in
    // status=0x82, is accepted as well.
    EXPECT_EQ(c.faults[0].handle, 0x0002);
    EXPECT_EQ(c.faults[0].offset, 0x04);
    EXPECT_EQ(c.faults[0].status, 0x8Du);
    // A part left out stays empty instead of becoming 0, so that it can match any handle.
    EXPECT_FALSE(c.faults[1].handle.has_value());
    EXPECT_EQ(c.faults[1].status, 0x82u);

    // The first matching fault wins; handle and offset narrow it.
    EXPECT_EQ(c.FindFault(0x52, 0x0002, 0x04), &c.faults[0]);
    // Handle 0102h differs from 0002h only in its high byte, so this fails if the comparison looks
    // at the low byte alone.
    EXPECT_EQ(c.FindFault(0x52, 0x0102, 0x04), nullptr);
    // The 51h fault names neither handle nor offset and therefore matches 1234h. The result points
    // into c.faults, so it is good only while that vector is unchanged.
    EXPECT_EQ(c.FindFault(0x51, 0x1234, 0x00), &c.faults[1]);
    // Repeated faults are joined by a newline, and the 0x of the second status is gone: the text
    // is rebuilt from the parsed values, not copied.
    EXPECT_EQ(c.Text("fault"), "52h handle=0002 offset=04 status=8D\n51h status=0x82");
}

TEST(BoardIni, OwlPortFollowsSmiPortUnlessSetOrNone) {
    BoardConfig c;
    std::string error;
    ASSERT_TRUE(ParseBoardIni("smi_port = 0xB0\n", c, error));
    EXPECT_EQ(*c.owlPort, 0xB0);
    // The owl_port line stands before smi_port on purpose: a later smi_port must not bring back a
    // port that was set to none. The config is the one used above, so the earlier B0h must go too.
    ASSERT_TRUE(ParseBoardIni("owl_port = none\nsmi_port = 0xB0\n", c, error));
    EXPECT_FALSE(c.owlPort.has_value());
}

TEST(BoardIni, MalformedLinesAreRefusedWithTheirLineNumber) {
    const struct {
        const char* ini;
        const char* expected;
    } cases[] = {
        {"smi_prot = B2h\n", "line 1: unknown key \"smi_prot\""},
        {"\n\nfirmware\n", "line 3: \"firmware\" is not key = value"},
        {"firmware = uefi\n", "line 1: firmware must be"},
        {"fadt = 200\n", "line 1: fadt must be"},
        {"smi_port = 10000h\n", "line 1: \"10000h\" is too large"},
        {"smi_port = B2\n", "line 1: \"B2\" is not a number"},
        {"smi_port = 1\nsmi_port = 2\n", "line 2: key \"smi_port\" is set twice"},
        {"kernel_release =\n", "line 1: key \"kernel_release\" has no value"},
        {"kernel_release = 6.1; rm -rf /\n", "line 1: kernel_release must be"},
        {"flash_size = 12345\n", "line 1: flash_size must be"},
        {"reserved_memory_descriptor = 9F001h\n", "line 1: reserved_memory_descriptor must be"},
        {"memory_hole = FFFFF000h\n", "line 1: memory_hole leaves no 64 KiB"},
        {"fault = status=8D\n", "line 1: fault must begin with the function code"},
        {"fault = 52h handle=0002\n", "line 1: fault needs a function code and status="},
        {"fault = 52h handel=0002 status=8D\n", "line 1: fault knows handle="},
        {"fault = 52h handle=XYZ status=8D\n", "line 1: fault value \"XYZ\" is not hexadecimal"},
        {"fault = 52h handle=10000 status=8D\n", "line 1: fault handle \"10000\" is too large"},
        {"entry_points = some\n", "line 1: entry_points must be"},
        {"gcc = maybe\n", "line 1: gcc must be present or absent"},
        {"reserved_memory_block = 0\n", "reserved_memory_block must be set"},
    };
    for (const auto& t : cases) {
        // A new config for each case keeps one refused text from affecting the next.
        BoardConfig c;
        std::string error;
        EXPECT_FALSE(ParseBoardIni(t.ini, c, error)) << t.ini;
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(error.rfind(t.expected, 0), 0u) << t.ini << " gave: " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    }
}

TEST(BoardIni, SetKeyReplacesOneLineAndAddsFaults) {
    const std::string ini = "# c\nfirmware = smi\nfadt = 244\n";
    // An existing key changes in place, leaving the comment and the order of lines alone; the next
    // check shows that an absent key goes to the end.
    EXPECT_EQ(SetBoardIniKey(ini, "fadt", "none"), "# c\nfirmware = smi\nfadt = none\n");
    EXPECT_EQ(SetBoardIniKey(ini, "memory_hole", "0"), ini + "memory_hole = 0\n");
    // For fault, setting means adding: the second call must not replace the 52h line, which the
    // count of 2 after parsing confirms.
    const std::string twoFaults =
        SetBoardIniKey(SetBoardIniKey(ini, "fault", "52h status=81"), "fault", "51h status=82");
    BoardConfig c;
    std::string error;
    ASSERT_TRUE(ParseBoardIni(twoFaults, c, error)) << error;
    EXPECT_EQ(c.faults.size(), 2u);
}

TEST(BoardIni, NumbersInThreeNotations) {
    uint64_t v = 0;
    EXPECT_TRUE(ParseBoardNumber("0xB2", v));
    EXPECT_EQ(v, 0xB2u);
    EXPECT_TRUE(ParseBoardNumber("B2h", v));
    EXPECT_EQ(v, 0xB2u);
    EXPECT_TRUE(ParseBoardNumber("178", v));
    EXPECT_EQ(v, 178u);
    // A prefix or suffix without digits is no number, nor is a sign or a blank between digits.
    EXPECT_FALSE(ParseBoardNumber("h", v));
    EXPECT_FALSE(ParseBoardNumber("0x", v));
    EXPECT_FALSE(ParseBoardNumber("-1", v));
    EXPECT_FALSE(ParseBoardNumber("12 34", v));
}

}  // namespace
}  // namespace emu
