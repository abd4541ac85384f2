// The board firmware's flash protocol driven through the updater's services,
// and the real test library's refusal and checks.
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "emulator/firmware_flash.h"
#include "test_support.h"

namespace updater_test {
namespace {

namespace fp = emu::flashproto;

// Talks to the emulated flash the way a caller on the machine would: a request block and a data
// buffer in physical memory, and a port write that hands the request to the firmware. Call fills
// the block, triggers the firmware and returns the status it wrote back; Fill and Fetch move data
// through the buffer, and Field reads further answers from the block. A board must be started
// first, because the constructor already allocates physical memory. The last test drives the real
// library through the loader instead.
class FlashClient {
public:
    FlashClient() {
        mem_node* h = nullptr;
        request = AllocatePhysMemory(fp::kRequestSize, &h);
        buffer = AllocatePhysMemory(0x10000, &h);
    }
    uint32_t Call(uint32_t command, uint32_t offset, uint32_t length, uint32_t data) {
        SetPhysLong(request + 0x00, command);
        // The status is preset to all ones, so a request that the firmware did not answer cannot
        // pass for the result of an earlier call.
        SetPhysLong(request + 0x04, 0xFFFFFFFF);
        SetPhysLong(request + 0x08, offset);
        SetPhysLong(request + 0x0C, length);
        SetPhysLong(request + 0x10, data);
        Registers regs{};
        // The firmware finds the request through EBX, which carries the physical address of the
        // block.
        regs._EBX = request;
        EXPECT_EQ(SetPortValReg(0xB2, fp::kSmiFunction, 1, regs), 1);
        uint32_t status = 0;
        GetPhysLong(request + 0x04, &status);
        return status;
    }
    uint32_t Call(uint32_t command, uint32_t offset, uint32_t length) { return Call(command, offset, length, buffer); }
    uint32_t Field(uint32_t off) {
        uint32_t v = 0;
        GetPhysLong(request + off, &v);
        return v;
    }
    // The buffer is 0x10000 bytes, so data must not be longer, and writes of up to that size fit
    // in one call.
    void Fill(const Bytes& data) {
        mem_node* h = nullptr;
        void* p = MapPhysToLin(buffer, static_cast<uint32_t>(data.size()), &h);
        ASSERT_NE(p, nullptr);
        std::memcpy(p, data.data(), data.size());
        UnmapPhysicalMemory(h, p);
    }
    Bytes Fetch(uint32_t size) {
        // The result starts as zeros and stays so if the mapping fails, which a comparison with
        // real flash content then shows.
        Bytes out(size);
        mem_node* h = nullptr;
        void* p = MapPhysToLin(buffer, size, &h);
        if (p != nullptr) {
            std::memcpy(out.data(), p, size);
            UnmapPhysicalMemory(h, p);
        }
        return out;
    }
    uint32_t request = 0;
    uint32_t buffer = 0;
};

// An ASSERT that fails in here returns to the test, which then carries on. The output of init is
// captured to keep it out of the test log.
void Start(InstalledBoard& board) {
    ASSERT_TRUE(board.Up()) << board.Error();
    testing::internal::CaptureStdout();
    ResetLoader();
    ASSERT_EQ(init(), 0);
    testing::internal::GetCapturedStdout();
}

TEST(FlashProtocol, InfoEraseWriteReadAndPersistence) {
    InstalledBoard board;
    Start(board);
    FlashClient flash;
    EXPECT_EQ(flash.Call(fp::kCommandInfo, 0, 0), fp::kStatusOk);
    EXPECT_EQ(flash.Field(0x14), 0x100000u);
    EXPECT_EQ(flash.Field(0x18), 0x10000u);

    // Taken before the erase, so that the blocks on both sides can be compared with their old
    // content afterwards.
    const Bytes before = ReadBytes(board.FlashPath());
    ASSERT_EQ(before.size(), 0x100000u);
    EXPECT_EQ(flash.Call(fp::kCommandErase, 0x10000, 0x10000), fp::kStatusOk);
    Bytes after = ReadBytes(board.FlashPath());
    EXPECT_EQ(Bytes(after.begin() + 0x10000, after.begin() + 0x20000), Bytes(0x10000, 0xFF));
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 0x10000, after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + 0x20000, before.end(), after.begin() + 0x20000));

    Bytes data(0x10000);
    // Mixing in the high byte makes each 256-byte page different: offset 0x0000 holds 0 but 0x0100
    // holds 1, so data written to the wrong page would be noticed.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i ^ (i >> 8));
    flash.Fill(data);
    EXPECT_EQ(flash.Call(fp::kCommandWrite, 0x10000, 0x10000), fp::kStatusOk);
    after = ReadBytes(board.FlashPath());
    EXPECT_EQ(Bytes(after.begin() + 0x10000, after.begin() + 0x20000), data);

    // Programming without an erase only clears bits.
    Bytes second(0x10000, 0x0F);
    flash.Fill(second);
    EXPECT_EQ(flash.Call(fp::kCommandWrite, 0x10000, 0x10), fp::kStatusOk);
    after = ReadBytes(board.FlashPath());
    // The old byte is 0x01 and the new one 0x0F. Programming ANDs them to 0x01, where a plain
    // overwrite would leave 0x0F.
    EXPECT_EQ(after[0x10000 + 1], data[1] & 0x0F);
    // The first byte past the 0x10 written keeps its 0x10; had it been programmed too, it would be
    // 0x00.
    EXPECT_EQ(after[0x10000 + 0x10], data[0x10]);

    // Read back from the part after a fresh power-on.
    CleanMemMgr();
    ASSERT_TRUE(board.PowerOnAgain()) << board.Error();
    Start(board);
    // A new client is needed because the first one's addresses were allocated before the memory
    // manager was cleaned and the board restarted.
    FlashClient again;
    EXPECT_EQ(again.Call(fp::kCommandRead, 0x10000, 0x100), fp::kStatusOk);
    EXPECT_EQ(again.Fetch(0x100), Bytes(after.begin() + 0x10000, after.begin() + 0x10100));
    CleanMemMgr();
}

TEST(FlashProtocol, RejectedRequests) {
    InstalledBoard board;
    Start(board);
    FlashClient flash;
    EXPECT_EQ(flash.Call(9, 0, 0), fp::kStatusBadCommand);
    // 0x1000 is not a multiple of the 0x10000 block, and an erase works on whole blocks.
    EXPECT_EQ(flash.Call(fp::kCommandErase, 0x1000, 0x10000), fp::kStatusBadRange);
    // The start is aligned, but 0xF0000 + 0x20000 is 0x110000, past the 0x100000 bytes of the
    // part.
    EXPECT_EQ(flash.Call(fp::kCommandErase, 0xF0000, 0x20000), fp::kStatusBadRange);
    // In 32 bits this sum wraps to 0x1000, which would look in range if the end were checked on
    // its own.
    EXPECT_EQ(flash.Call(fp::kCommandRead, 0xFFFFF000, 0x2000), fp::kStatusBadRange);
    EXPECT_EQ(flash.Call(fp::kCommandRead, 0, 0), fp::kStatusBadRange);
    EXPECT_EQ(flash.Call(fp::kCommandWrite, 0, 0x100, 0), fp::kStatusBadBuffer);
    // The buffer address wraps as well: 0xFFFFFF80 + 0x100 ends at 0x80.
    EXPECT_EQ(flash.Call(fp::kCommandRead, 0, 0x100, 0xFFFFFF80), fp::kStatusBadBuffer);
    CleanMemMgr();
}

TEST(FlashProtocol, BusyFaultAnswersOnceThenWorks) {
    InstalledBoard board(BoardSets{{"fault", "E1h handle=2 status=4"}});
    Start(board);
    FlashClient flash;
    EXPECT_EQ(flash.Call(fp::kCommandErase, 0x10000, 0x10000), fp::kStatusOk);
    // The fault leaves the erase at 0x10000 alone and hits the first one at 0x20000. The same
    // request succeeds when repeated, so busy is a reason to retry.
    EXPECT_EQ(flash.Call(fp::kCommandErase, 0x20000, 0x10000), fp::kStatusBusy);
    EXPECT_EQ(flash.Call(fp::kCommandErase, 0x20000, 0x10000), fp::kStatusOk);
    EXPECT_EQ(flash.Call(fp::kCommandWrite, 0x20000, 0x10), fp::kStatusOk);
    CleanMemMgr();
}

// ---------------------------------------------------------------- the real library
TEST(TestLibrary, RefusesAnotherCallerAndChecksTheImage) {
    SKIP_WITHOUT_FIXTURE("bioslib.dll");
    InstalledBoard board;
    Start(board);
    std::string dll = FixturePath("bioslib.dll");
    testing::internal::CaptureStdout();
    // This keeps a pointer into dll, so the string has to outlive the loader steps below.
    nt.load_arg = dll.c_str();
    int32_t rc = map_dll();
    // Each step builds on the one before, so the chain stops at the first error and rc keeps its
    // code for the check below.
    if (rc == 0) rc = analyze();
    if (rc == 0) rc = load_image();
    if (rc == 0) rc = find_bios_func();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0) << out;
    ASSERT_NE(nt.bios_func.ZOLT_check_bios_image, nullptr);
    ASSERT_NE(nt.bios_func.ZOLT_caller_id, nullptr);
    EXPECT_EQ(nt.bios_func.ZOLT_flash_size, 0x100000u);
    EXPECT_EQ(GetProcAddress(nullptr, "ZOLT_mb"), nt.bios_func.ZOLT_mb);

    Bytes image = ReadBytes(FixturePath("bios.bin"));
    ASSERT_EQ(image.size(), 0x100000u);
    // The library is handed addresses as 32-bit numbers, so the callback and the image must both
    // lie below 4 GiB for these casts to keep them.
    const auto callback = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&SEG32_CALLBACK));
    const auto at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image.data()));

    *nt.bios_func.ZOLT_caller_id = 0x30301;
    EXPECT_NE(call_library3(nt.bios_func.ZOLT_check_bios_image, at, callback, 4), 0u);
    EXPECT_STREQ(nt.bios_func.ZOLT_message, "Refused: unknown caller 0x00030301");
    // The update entry is called just while the foreign caller id is set, so a refusal is the
    // expected outcome and no flashing is meant to start.
    EXPECT_NE(call_library3(nt.bios_func.ZOLT_update_bios_firmware, at, callback, 4), 0u);

    *nt.bios_func.ZOLT_caller_id = CALLER_ID;
    EXPECT_EQ(call_library3(nt.bios_func.ZOLT_check_bios_image, at, callback, 4), 0u);
    EXPECT_STREQ(nt.bios_func.ZOLT_message, "BIOS image check passed.");
    CleanMemMgr();
}

}  // namespace
}  // namespace updater_test
