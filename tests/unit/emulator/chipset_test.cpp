/*
 * Drives an emulated board through the hardware interface that the program itself uses: port reads
 * and writes, register-loaded OUTs, privilege calls and path translation. Each test powers on a
 * sample board in its own temporary directory. CMOS contents live in a file there and so outlast
 * the backend object, while SMI handlers are registered on the Board behind it.
 */
#include "emulator/board_backend.h"
#include "tests/support/boards.h"

namespace emu {
namespace {

using support::MakeSample;
using support::ReadBytes;
using support::TempDir;

// Powers on a board and puts the reason into the test output if that fails.
std::unique_ptr<hw::Backend> Up(const std::string& dir) {
    std::string error;
    auto backend = PowerOnBoard(dir, error);
    EXPECT_TRUE(backend) << error;
    return backend;
}

TEST(Chipset, CmosThroughIndexAndDataPortsSurvivesPowerOn) {
    TempDir dir;
    const std::string board = MakeSample(dir);
    {
        // The inner block destroys this backend before the image file is read and the board is
        // powered on again.
        auto hw = Up(board);
        hw->Out8(0x70, 0x32);
        EXPECT_EQ(hw->In8(0x71), 0x20) << "century byte of a fresh CMOS";
        // 80h | 40h writes C0h to the index port, yet selects byte 40h.
        hw->Out8(0x70, 0x80 | 0x40);  // bit 7 is the NMI mask, not part of the index
        hw->Out8(0x71, 0x5A);
        hw->Out8(0x72, 0x10);  // upper bank: byte 90h
        hw->Out8(0x73, 0xA5);
        hw->Out8(0x70, 0x40);
        EXPECT_EQ(hw->In8(0x71), 0x5A);
        // Index 10h through the lower pair is byte 10h, not 90h; the two banks of 128 bytes must
        // not overlap.
        hw->Out8(0x70, 0x10);
        EXPECT_NE(hw->In8(0x71), 0xA5);
    }
    const auto image = ReadBytes(board + "/cmos.bin");
    ASSERT_EQ(image.size(), 256u);
    EXPECT_EQ(image[0x40], 0x5A);
    EXPECT_EQ(image[0x90], 0xA5);

    auto again = Up(board);
    again->Out8(0x70, 0x40);
    EXPECT_EQ(again->In8(0x71), 0x5A);
    again->Out8(0x72, 0x10);
    EXPECT_EQ(again->In8(0x73), 0xA5);
    EXPECT_EQ(again->In8(0x80), 0xFF) << "an unclaimed port floats high";
    // A wide read of an unclaimed port has all of its bits set as well.
    EXPECT_EQ(again->In32(0x1234), 0xFFFFFFFFu);
}

TEST(Chipset, SmiPortRunsTheHandlerWithAllRegisters) {
    TempDir dir;
    auto hw = Up(MakeSample(dir, {{"smi_port", "B0h"}}));
    Board* board = BoardOf(*hw);
    ASSERT_NE(board, nullptr);

    hw::Registers seen;
    int calls = 0;
    // Handlers are chosen by the low byte of EAX, the value an OUT of AL puts on the port:
    // 123400D3h selects D3h. The handler still sees the full register.
    board->RegisterSmiHandler(0xD3, [&](Board&, hw::Registers& r) {
        seen = r;
        ++calls;
        r.eax = 0;
        r.ebx = 0xCAFEF00D;
        r.edi = 7;
    });
    const hw::Registers in{0x123400D3, 0x11, 0x22, 0xB0, 0x33, 0x44};
    // The port comes from EDX, here B0h as set in the ini, and the width is 1 byte.
    const hw::Registers out = hw->OutWithRegisters(in, 1);
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(seen.eax, in.eax);
    EXPECT_EQ(seen.ebx, in.ebx);
    EXPECT_EQ(seen.ecx, in.ecx);
    EXPECT_EQ(seen.edx, in.edx);
    EXPECT_EQ(seen.esi, in.esi);
    EXPECT_EQ(seen.edi, in.edi);
    EXPECT_EQ(out.eax, 0u);
    EXPECT_EQ(out.ebx, 0xCAFEF00Du);
    // A register the handler leaves alone comes back with the caller's value.
    EXPECT_EQ(out.ecx, 0x22u);
    EXPECT_EQ(out.edi, 7u);

    // Another port raises nothing; a function nobody handles leaves EAX.
    hw::Registers other = in;
    other.edx = 0xB2;
    EXPECT_EQ(hw->OutWithRegisters(other, 1).eax, in.eax);
    hw::Registers unknown = in;
    unknown.eax = 0xEE;
    EXPECT_EQ(hw->OutWithRegisters(unknown, 1).eax, 0xEEu);
    // A plain byte write to the port raises it as well.
    hw->Out8(0xB0, 0xD3);
    EXPECT_EQ(calls, 2);
    // Out8 carries no register set, so the handler finds the byte in EAX and 0 in EBX.
    EXPECT_EQ(seen.eax, 0xD3u);
    EXPECT_EQ(seen.ebx, 0u);
    // A width the processor does not have writes nothing.
    EXPECT_EQ(hw->OutWithRegisters(in, 3).ebx, in.ebx);
    EXPECT_EQ(calls, 2);
}

TEST(Chipset, PrivilegeIsGrantedAndPathsGoBelowRoot) {
    TempDir dir;
    const std::string board = MakeSample(dir);
    auto hw = Up(board);
    EXPECT_EQ(hw->SetIoPrivilegeLevel(3), 0);
    EXPECT_EQ(hw->SetIoPermission(0, 0x400, 1), 0);
    EXPECT_EQ(hw->MemDevicePath(), board + "/physmem");
    // System paths move below the board's root directory. The next lines show the exceptions:
    // /dev/mem becomes the physmem file, /dev/zero stays the host's, and a relative name is left
    // as it is.
    EXPECT_EQ(hw->SystemPath("/proc/devices"), board + "/root/proc/devices");
    EXPECT_EQ(hw->SystemPath("/dev/mem"), board + "/physmem");
    EXPECT_EQ(hw->SystemPath("/dev/zero"), "/dev/zero");
    EXPECT_EQ(hw->SystemPath("orbfl"), "orbfl");
    EXPECT_EQ(hw->Describe(), "Emulated board: " + board);
}

}  // namespace
}  // namespace emu
