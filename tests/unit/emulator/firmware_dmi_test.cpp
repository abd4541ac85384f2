// The board's DMI firmware on its own: Set Structure commands on tables, and
// the SMI functions with parameter blocks laid into physical memory by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "emulator/firmware_dmi.h"
#include "tests/support/boards.h"
#include "tests/support/files.h"
#include "tests/support/smbios_tables.h"

using namespace emu::dmi;
using support::AddStructure;

namespace {

// AddStructure gets the bytes after the four header bytes, so body index 10 is offset 0Eh of the
// type 0 structure, the byte that switches fixed-length strings. Type 1 has 11 such bytes, hence a
// formatted length of 15 and strings from offset 15 on. The tests count their offsets from this
// layout, so a changed byte here moves their expected values.
std::vector<uint8_t> SmallTable(uint8_t byte0E = 0x01) {
    std::vector<uint8_t> t;
    AddStructure(t, 0, 0x0000, {1, 2, 0x00, 0xF0, 3, 0x0F, 0, 0, 0, 0, byte0E, 0, 0, 0, 0, 0},
                 {"V", "1.0", "01/01/2020"});
    AddStructure(t, 1, 0x0001, {1, 2, 0, 0, 0x3C, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12}, {"Maker", "Product"});
    AddStructure(t, 2, 0x0002, {0}, {});
    return t;
}

// The defaults type 1 and length 15 match structure 1 of SmallTable. Both must agree with the
// header of the addressed structure, so a request for another one has to pass its own pair, such
// as 2 and 5 for handle 2.
SetStructureRequest Request(uint8_t command, uint16_t handle, uint8_t offset, uint32_t mask, uint32_t value,
                            std::vector<uint8_t> data = {}, uint8_t type = 1, uint8_t length = 15) {
    SetStructureRequest r;
    r.command = command;
    r.handle = handle;
    r.fieldOffset = offset;
    r.changeMask = mask;
    r.changeValue = value;
    r.type = type;
    r.length = length;
    r.data = std::move(data);
    r.dataLength = static_cast<uint16_t>(r.data.size());
    return r;
}

std::vector<uint8_t> Text(const std::string& s) {
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

// The bytes of structure `handle` in a table.
std::vector<uint8_t> StructureBytes(const std::vector<uint8_t>& table, uint16_t handle) {
    // The length spans the strings and their closing NULs as well as the formatted area, so
    // callers can index strings from the formatted length on. An unknown handle gives an empty
    // vector.
    const auto s = FindStructure(table, handle);
    if (!s) return {};
    return {table.begin() + static_cast<ptrdiff_t>(s->offset),
            table.begin() + static_cast<ptrdiff_t>(s->offset + s->length)};
}

// The new value is (old AND mask) OR value, cut to the field's width. Byte 08h holds 3Ch, so mask
// F0h and value 05h give 30h | 05h = 35h. The word at 09h is 1234h in little-endian order; mask
// FF00h and value ABh give 12ABh, stored as AB 12. A zero mask replaces the whole field, and
// 12345h loses its top digit in a word.
TEST(SetStructure, NumericChangesApplyMaskThenValue) {
    const auto table = SmallTable();
    struct Case {
        uint8_t command;
        uint8_t offset;
        uint32_t mask, value;
        std::vector<uint8_t> expected;  // bytes from offset 08h
    } cases[] = {
        {kSetByte, 8, 0, 0x5A, {0x5A, 0x34, 0x12, 0x78}},
        {kSetByte, 8, 0xF0, 0x05, {0x35, 0x34, 0x12, 0x78}},
        {kSetWord, 9, 0, 0x12345, {0x3C, 0x45, 0x23, 0x78}},
        {kSetWord, 9, 0xFF00, 0x00AB, {0x3C, 0xAB, 0x12, 0x78}},
        {kSetDword, 11, 0, 0xCAFEBABE, {0x3C, 0x34, 0x12, 0xBE}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        ASSERT_EQ(ApplySetStructure(table, Request(c.command, 1, c.offset, c.mask, c.value), true, out), kDmiSuccess);
        const auto s = StructureBytes(out, 1);
        EXPECT_EQ(std::vector<uint8_t>(s.begin() + 8, s.begin() + 12), c.expected) << int(c.command) << " " << c.value;
        EXPECT_EQ(out.size(), table.size());
    }
}

TEST(SetStructure, StringChangeRebuildsTheStructure) {
    const auto table = SmallTable();
    std::vector<uint8_t> out;
    ASSERT_EQ(ApplySetStructure(table, Request(kSetString, 1, 4, 0, 0, Text("A much longer maker")), true, out),
              kDmiSuccess);
    // The maker grows from 5 characters to 19, so the table grows by 14, and Product moves to 15 +
    // 20, behind the new text and its NUL.
    EXPECT_EQ(out.size(), table.size() + 14);
    auto s = StructureBytes(out, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&s[15])), "A much longer maker");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&s[15 + 20])), "Product");
    EXPECT_EQ(StructureBytes(out, 2), StructureBytes(table, 2)) << "the next structure is intact";

    // This request works on `out`, so the longer maker still stands in front. Product shrinks from
    // 7 characters to 1, which takes 6 bytes away.
    std::vector<uint8_t> shrunk;
    ASSERT_EQ(ApplySetStructure(out, Request(kSetString, 1, 5, 0, 0, Text("P")), true, shrunk), kDmiSuccess);
    EXPECT_EQ(shrunk.size(), out.size() - 6);
    s = StructureBytes(shrunk, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&s[15 + 20])), "P");

    // A field that names no string gets a new one at the end of the set.
    std::vector<uint8_t> added;
    ASSERT_EQ(ApplySetStructure(table, Request(kSetString, 1, 6, 0, 0, Text("v2")), true, added), kDmiSuccess);
    s = StructureBytes(added, 1);
    // Maker and Product are strings 1 and 2, so the field at 06h gets number 3. Its text follows
    // their 6 and 8 bytes, at 15 + 14 = 29.
    EXPECT_EQ(s[6], 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&s[15 + 6 + 8])), "v2");

    // And a structure without strings gets its first one.
    std::vector<uint8_t> first;
    // Structure 2 has a formatted length of 5 and a zero in its field at 04h. The field becomes 1,
    // and the string's own NUL plus the one closing the set make the two zeros at the end.
    ASSERT_EQ(ApplySetStructure(table, Request(kSetString, 2, 4, 0, 0, Text("Board"), 2, 5), true, first), kDmiSuccess);
    s = StructureBytes(first, 2);
    EXPECT_EQ(s, (std::vector<uint8_t>{2, 5, 2, 0, 1, 'B', 'o', 'a', 'r', 'd', 0, 0}));
}

TEST(SetStructure, FixedLengthModeRefusesAnotherLength) {
    // A zero at offset 0Eh of the type 0 structure selects fixed-length strings. Maker has 5
    // characters, so 3 and 6 are refused, while Other fits and leaves the table size as it was.
    const auto table = SmallTable(0x00);
    ASSERT_TRUE(FixedLengthStrings(table));
    EXPECT_FALSE(FixedLengthStrings(SmallTable(0x01)));
    std::vector<uint8_t> out;
    EXPECT_EQ(ApplySetStructure(table, Request(kSetString, 1, 4, 0, 0, Text("Mak")), true, out), kDmiBadParameter);
    EXPECT_EQ(ApplySetStructure(table, Request(kSetString, 1, 4, 0, 0, Text("Maker2")), true, out), kDmiBadParameter);
    ASSERT_EQ(ApplySetStructure(table, Request(kSetString, 1, 4, 0, 0, Text("Other")), true, out), kDmiSuccess);
    EXPECT_EQ(out.size(), table.size());
}

TEST(SetStructure, RefusalsCarryTheirStatus) {
    const auto table = SmallTable();
    // The formatted area of structure 1 covers offsets 0 to 14. A word at 14 would need byte 15,
    // and so would four block bytes at 12, while a string field at 15 begins past the end.
    struct Case {
        const char* what;
        SetStructureRequest request;
        uint8_t status;
    } cases[] = {
        {"unknown handle", Request(kSetByte, 0x99, 8, 0, 1), kDmiInvalidHandle},
        {"header type differs", Request(kSetByte, 1, 8, 0, 1, {}, 2), kDmiBadParameter},
        {"header length differs", Request(kSetByte, 1, 8, 0, 1, {}, 1, 16), kDmiBadParameter},
        {"header bytes are read-only", Request(kSetWord, 1, 2, 0, 5), kDmiReadOnly},
        {"word past the formatted area", Request(kSetWord, 1, 14, 0, 5), kDmiBadParameter},
        {"string field past the area", Request(kSetString, 1, 15, 0, 0, Text("x")), kDmiBadParameter},
        {"string without NUL", Request(kSetString, 1, 4, 0, 0, {'a', 'b'}), kDmiBadParameter},
        {"empty string", Request(kSetString, 1, 4, 0, 0, Text("")), kDmiBadParameter},
        {"NUL inside the string", Request(kSetString, 1, 4, 0, 0, {'a', 0, 'b', 0}), kDmiBadParameter},
        {"block past the area", Request(kSetBlock, 1, 12, 0, 0, {1, 2, 3, 4}), kDmiBadParameter},
        {"empty block", Request(kSetBlock, 1, 8, 0, 0, {}), kDmiBadParameter},
        {"add structure", Request(kAddStructure, 1, 0, 0, 0), kDmiFunctionNotSupported},
        {"delete structure", Request(kDeleteStructure, 1, 0, 0, 0), kDmiFunctionNotSupported},
        {"unknown command", Request(0x07, 1, 8, 0, 0), kDmiInvalidSubfunction},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(ApplySetStructure(table, c.request, true, out), c.status) << c.what;
    }
}

TEST(SetStructure, ValidateOnlyLeavesTheTable) {
    const auto table = SmallTable();
    std::vector<uint8_t> out;
    // With false as the third argument the request is checked and `out` receives an unchanged copy
    // of the table. The same request with true then writes 9 to offsets 08h to 0Ah.
    ASSERT_EQ(ApplySetStructure(table, Request(kSetBlock, 1, 8, 0, 0, {9, 9, 9}), false, out), kDmiSuccess);
    EXPECT_EQ(out, table);
    ASSERT_EQ(ApplySetStructure(table, Request(kSetBlock, 1, 8, 0, 0, {9, 9, 9}), true, out), kDmiSuccess);
    EXPECT_EQ(StructureBytes(out, 1)[10], 9);
}

TEST(SetStructure, DecodeChecksTheAnnouncedLength) {
    // The buffer holds the command at 00h, the field offset at 01h, the data length as a
    // little-endian word at 0Ah, type and formatted length at 0Ch and 0Dh, the handle at 0Eh and
    // the data from 10h.
    std::vector<uint8_t> buffer(kSetBufferSize, 0);
    buffer[0] = kSetString;
    buffer[1] = 4;
    buffer[0x0A] = 3;
    buffer[0x0C] = 1;
    buffer[0x0D] = 15;
    buffer[0x0E] = 1;
    std::memcpy(&buffer[0x10], "ab", 3);
    SetStructureRequest r;
    ASSERT_TRUE(DecodeSetStructure(buffer, r));
    EXPECT_EQ(r.data, Text("ab"));
    EXPECT_EQ(r.handle, 1);
    // Three data bytes from 10h on end at 13h, so a span of 12h bytes is one short.
    EXPECT_FALSE(DecodeSetStructure(std::span<const uint8_t>(buffer).first(0x12), r)) << "shorter than announced";
    buffer[0x0A] = 0xF1;  // 0FF1h: more than the request buffer holds
    buffer[0x0B] = 0x0F;
    EXPECT_FALSE(DecodeSetStructure(buffer, r));
    EXPECT_FALSE(DecodeSetStructure(std::span<const uint8_t>(buffer).first(8), r));
}

TEST(GetStructureAnswer, ChainsHandlesAndTakesZeroAsFirst) {
    const auto table = SmallTable();
    auto a = GetStructure(table, 1);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->bytes, StructureBytes(table, 1));
    EXPECT_EQ(a->nextHandle, 2);
    EXPECT_EQ(GetStructure(table, 2)->nextHandle, 0xFFFF);
    EXPECT_FALSE(GetStructure(table, 7));
    // No structure here has handle 0, so a request for 0 has to answer the first structure, which
    // is handle 5.
    std::vector<uint8_t> noZero;
    AddStructure(noZero, 1, 0x0005, {0}, {});
    ASSERT_TRUE(GetStructure(noZero, 0));
    EXPECT_EQ(GetStructure(noZero, 0)->bytes[2], 5);
}

// ---- Through the SMI port of a powered-on board ---------------------------

class FirmwareSmi : public ::testing::Test {
protected:
    static constexpr uint32_t kBlock = 0x00200000;  // free RAM for parameter blocks
    static constexpr uint16_t kPort = 0xB2;

    // A test calls Boot before the helpers below: Poke and Peek use the physmem descriptor opened
    // here, where a file offset is a physical address.
    void Boot(const std::vector<uint8_t>& table, const std::string& ini = "") {
        board_ = std::make_unique<support::InstalledBoard>(support::DumpBin(table), ini);
        ASSERT_TRUE(board_->Up()) << board_->Error();
        fd_ = ::open(board_->Physmem().c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
        board_.reset();
    }
    void Poke(uint32_t at, const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(::pwrite(fd_, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    }
    std::vector<uint8_t> Peek(uint32_t at, size_t n) {
        std::vector<uint8_t> b(n);
        EXPECT_EQ(::pread(fd_, b.data(), n, at), static_cast<ssize_t>(n));
        return b;
    }
    static std::vector<uint8_t> Le(uint32_t v, int n) {
        std::vector<uint8_t> b;
        for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return b;
    }
    // The block's address goes into both EBX and ECX. Callers read the status from EAX of the
    // returned registers; a function that nobody handles leaves its own number there.
    hw::Registers Smi(uint8_t function, uint32_t ebx) {
        hw::Registers r;
        r.eax = function;
        r.ebx = r.ecx = ebx;
        r.edx = kPort;
        return hw::Current().OutWithRegisters(r, 1);
    }
    // Function 52h with a Set Structure buffer at kBlock + 0Fh.
    hw::Registers Set(uint8_t command, uint16_t handle, uint8_t type, uint8_t length, uint8_t offset, uint32_t value,
                      const std::vector<uint8_t>& data, uint8_t control = 1) {
        // One image holds both blocks: the 52h parameters in the first 0Fh bytes, with a physical
        // pointer at 02h to the Set Structure buffer that follows them. Control 1 at 0Ah stores
        // the change, 0 only validates it.
        std::vector<uint8_t> block(0x0F + kSetBufferSize, 0);
        block[0] = 0x52;
        const auto data52 = Le(kBlock + 0x0F, 4);
        std::copy(data52.begin(), data52.end(), block.begin() + 2);
        block[0x0A] = control;
        uint8_t* d = &block[0x0F];
        d[0] = command;
        d[1] = offset;
        std::memcpy(d + 6, Le(value, 4).data(), 4);
        d[0x0A] = static_cast<uint8_t>(data.size());
        d[0x0B] = static_cast<uint8_t>(data.size() >> 8);
        d[0x0C] = type;
        d[0x0D] = length;
        d[0x0E] = static_cast<uint8_t>(handle);
        d[0x0F] = static_cast<uint8_t>(handle >> 8);
        std::copy(data.begin(), data.end(), d + 0x10);
        Poke(kBlock, block);
        return Smi(0x52, kBlock);
    }

    std::unique_ptr<support::InstalledBoard> board_;
    int fd_ = -1;
};

TEST_F(FirmwareSmi, GetDmiInformationFillsThePointedFields) {
    Boot(SmallTable(), "dmi_bios_revision = 26h\n");
    // Five physical pointers fill 02h to 15h and lead back into the same block, to cells from 18h
    // on that lie beyond them, so a single Peek reads all the results.
    std::vector<uint8_t> block(0x2A, 0);
    block[0] = 0x50;
    const uint32_t outputs[] = {0x18, 0x1C, 0x20, 0x24, 0x28};
    for (int i = 0; i < 5; ++i) {
        const auto p = Le(kBlock + outputs[i], 4);
        std::copy(p.begin(), p.end(), block.begin() + 2 + 4 * i);
    }
    Poke(kBlock, block);
    EXPECT_EQ(Smi(0x50, kBlock).eax, 0u);
    const auto out = Peek(kBlock, 0x2A);
    EXPECT_EQ(out[0x18], 0x26);
    EXPECT_EQ(out[0x1C], 3);
    // This cell is the size of the largest structure, strings included: the type 0 one with 20 +
    // 18 = 38 bytes, against 30 and 7 for the others.
    EXPECT_EQ(out[0x20], StructureBytes(SmallTable(), 0).size());
    EXPECT_EQ(out[0x24] | out[0x25] << 8 | out[0x26] << 16, 0xE0000);
    EXPECT_EQ(out[0x28] | out[0x29] << 8, static_cast<int>(SmallTable().size()));

    block[0] = 0x51;  // a block for another function
    Poke(kBlock, block);
    EXPECT_EQ(Smi(0x50, kBlock).eax, kDmiUnknownFunction);
}

TEST_F(FirmwareSmi, UnhandledFunctionsLeaveEaxAndFaultsAnswerTheirStatus) {
    Boot(SmallTable(), "fault = 50h status=50\nmemory_hole = 7FF00000h\n");
    EXPECT_EQ(Smi(0x50, kBlock).eax, 0x50u);
    EXPECT_EQ(Smi(0x53, kBlock).eax, 0x53u) << "nobody handles 53h";
    hw::Registers r;
    // Function 7Fh answers in EBX with the address set by memory_hole, so the registers are filled
    // here and not by Smi, which would put a block address there.
    r.eax = 0x7F;
    r.edx = kPort;
    EXPECT_EQ(hw::Current().OutWithRegisters(r, 1).ebx, 0x7FF00000u);
}

TEST_F(FirmwareSmi, SetStructureStoresAtomicallyAndUpdatesMemory) {
    Boot(SmallTable(), "fault = 52h handle=0001 offset=05 status=8D\n");
    EXPECT_EQ(Set(kSetString, 1, 1, 15, 4, 0, Text("NewMaker")).eax, 0u);
    const auto stored = support::ReadBytes(board_->Smbios());
    const auto table = std::vector<uint8_t>(stored.begin() + 0x20, stored.end());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&StructureBytes(table, 1)[15])), "NewMaker");
    EXPECT_EQ(stored[0x16] | stored[0x17] << 8, static_cast<int>(table.size())) << "entry point follows the table";
    EXPECT_EQ(Peek(0xE0000, table.size()), table) << "the table in memory is the new one";
    EXPECT_FALSE(std::filesystem::exists(board_->Smbios().string() + ".new"));

    EXPECT_EQ(Set(kSetString, 1, 1, 15, 5, 0, Text("P")).eax, 0x8Du) << "injected by handle and offset";
    EXPECT_EQ(Set(kSetString, 1, 1, 15, 4, 0, Text("Other"), 0).eax, 0u) << "validate only";
    EXPECT_EQ(Set(kSetString, 0x44, 1, 15, 4, 0, Text("x")).eax, kDmiInvalidHandle);
    EXPECT_EQ(support::ReadBytes(board_->Smbios()), stored) << "nothing stored by refused or validate-only calls";
}

TEST_F(FirmwareSmi, GetStructureCopiesAndChains) {
    Boot(SmallTable());
    std::vector<uint8_t> block(0x13, 0);
    block[0] = 0x51;
    // The pointer at 02h leads to the handle word at 11h, the one at 06h to the output buffer
    // right behind the block. The handle word goes both ways: it asks for 1 and comes back as the
    // next handle, 2.
    auto p = Le(kBlock + 0x11, 4);
    std::copy(p.begin(), p.end(), block.begin() + 2);
    p = Le(kBlock + 0x13, 4);
    std::copy(p.begin(), p.end(), block.begin() + 6);
    block[0x11] = 1;
    Poke(kBlock, block);
    EXPECT_EQ(Smi(0x51, kBlock).eax, 0u);
    const auto expected = StructureBytes(SmallTable(), 1);
    EXPECT_EQ(Peek(kBlock + 0x13, expected.size()), expected);
    EXPECT_EQ(Peek(kBlock + 0x11, 2), (std::vector<uint8_t>{2, 0}));
    block[0x11] = 9;
    Poke(kBlock, block);
    EXPECT_EQ(Smi(0x51, kBlock).eax, kDmiInvalidHandle);
}

TEST_F(FirmwareSmi, FlashProbeAndPolicyByFirmwareKind) {
    struct Case {
        const char* ini;
        bool probeAnswered;
        bool policyAnswered;
    } cases[] = {
        {"firmware = unknown-answers-probe\n", true, true},
        {"firmware = unknown-ignores-probe\nsecure_flash_policy = ignored\n", false, false},
    };
    for (const Case& c : cases) {
        Boot(SmallTable(), c.ini);
        // The byte at 04h starts as 1 and an answered probe clears it; a firmware that ignores the
        // probe leaves the 1.
        Poke(kBlock, {0x00, 0x50, 0, 0, 1, 0});
        Smi(0x25, kBlock);
        EXPECT_EQ(Peek(kBlock + 4, 1)[0] == 0, c.probeAnswered) << c.ini;

        std::vector<uint8_t> flrq = {'F',  'L', 'R', 'Q', 0,    0, 0x1C, 0, 0x40, 0, 0,    0,    0,    0,
                                     0x12, 0,   4,   0,   0x70, 1, 2,    0, 4,    0, 0xAA, 0x55, 0xFF, 0xFF};
        // The array above has 1Ch bytes and 259 more follow. The last one, at 1Ch + 258, is preset
        // to 1 and reads 0 once the policy is answered.
        flrq.resize(0x1C + 259, 0);
        flrq.back() = 1;
        Poke(kBlock, flrq);
        Smi(0x26, kBlock);
        EXPECT_EQ(Peek(kBlock + 0x1C + 258, 1)[0] == 0, c.policyAnswered) << c.ini;
        TearDown();
    }
}

}  // namespace
