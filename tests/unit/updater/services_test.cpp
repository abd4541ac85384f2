// The built-in services: the memory manager and allocator on a board, the
// physical memory and port services, the Windows replacements and the
// progress callback.
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "tests/support/stub_backend.h"
#include "updater/signal_hold.h"

namespace updater_test {
namespace {

using Clock = std::chrono::steady_clock;

// Captures stdout before resetting the loader, so the returned text holds whatever the reset and
// init() print. A failed init is recorded as a non-fatal failure, so the caller still gets the
// text and carries on.
std::string InitOnBoard(InstalledBoard& board) {
    testing::internal::CaptureStdout();
    ResetLoader();
    int32_t rc = init();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << board.Error();
    return out;
}

TEST(MemMgr, ReservedDescriptorPlacesTheAreas) {
    InstalledBoard board;
    ASSERT_TRUE(board.Up()) << board.Error();
    // The two areas are laid out from the reserved address: small blocks start at 0x02000000
    // itself and large blocks 0x20000 above it, at 0x02020000.
    EXPECT_EQ(InitOnBoard(board),
              "PhyReservedAddress = 0x02000000\n"
              "large_memory_start = 0x02020000\n"
              "small_block_memory_start = 0x02000000\n");
    mem_node* h = nullptr;
    // Size picks the area. 0x10 bytes come from the small area and 0x10000 bytes from the large
    // one, each at that area's first address.
    EXPECT_EQ(AllocatePhysMemory(0x10, &h), 0x02000000u);
    EXPECT_EQ(AllocatePhysMemory(0x10000, &h), 0x02020000u);
    CleanMemMgr();
}

TEST(MemMgr, DefaultsAndTheAllocatorSequence) {
    // With the descriptor set to "0" there is no PhyReservedAddress line in the output and both
    // areas fall back to fixed low addresses.
    InstalledBoard board(BoardSets{{"reserved_memory_descriptor", "0"}});
    ASSERT_TRUE(board.Up()) << board.Error();
    EXPECT_EQ(InitOnBoard(board),
              "large_memory_start = 0x00050000\n"
              "small_block_memory_start = 0x00070000\n");
    mem_node* h = nullptr;
    // The order of the rows matters, because each small block starts where the previous one ended
    // after rounding up to 0x100. 0x101 bytes at 0x70200 take 0x200, so the next block is at
    // 0x70400; 0xFF80 bytes there take 0x10000, so the next is at 0x80400. From 0x10000 bytes on,
    // the large area is used, and its address does not advance: three requests in a row give
    // 0x50000.
    const struct {
        uint32_t size;
        uint32_t expected;
    } steps[] = {
        {0x100, 0x70000}, {0x100, 0x70100},   {0x101, 0x70200},   {0xFF80, 0x70400},
        {0x1, 0x80400},   {0x10000, 0x50000}, {0x10000, 0x50000}, {0x20000, 0x50000},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(AllocatePhysMemory(s.size, &h), s.expected) << std::hex << s.size;
        ASSERT_NE(h, nullptr);
        // The node keeps the size asked for, not the rounded one: 0x101 stays 0x101 although the
        // next block begins 0x200 further on.
        EXPECT_EQ(h->size, s.size);
        EXPECT_EQ(h->raddr, s.expected);
    }
    // The manager is still open here, so the 0 comes from the missing handle slot. Zero is the
    // failure value for an address.
    EXPECT_EQ(AllocatePhysMemory(0x10, nullptr), 0u);
    CleanMemMgr();
    EXPECT_EQ(AllocatePhysMemory(0x10, &h), 0u);  // manager closed
}

TEST(MemMgr, MapPhysToLinKeepsThePageOffset) {
    InstalledBoard board;
    ASSERT_TRUE(board.Up()) << board.Error();
    InitOnBoard(board);
    mem_node* h = nullptr;
    auto* p = static_cast<uint8_t*>(MapPhysToLin(0x02000345, 8, &h));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->raddr, 0x02000000u);
    EXPECT_EQ(h->size, 0x34Du);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) & 0xFFF, 0x345u);
    const uint32_t v = 0xA5C3F00D;
    std::memcpy(p, &v, 4);
    uint32_t back = 0;
    EXPECT_EQ(GetPhysLong(0x02000345, &back), 1);
    EXPECT_EQ(back, v);
    EXPECT_EQ(UnmapPhysicalMemory(h, p), 1);
    EXPECT_EQ(UnmapPhysicalMemory(nullptr, p), 0);

    EXPECT_EQ(MapPhysToLin(0x345, 8, &h), nullptr);  // page start 0 is never mapped
    EXPECT_EQ(MapPhysToLin(0x02000000, 8, nullptr), nullptr);
    // A size running past 4 GiB would wrap to a short mapping below it.
    EXPECT_EQ(MapPhysToLin(0xFFFFF000, 0x2000, &h), nullptr);
    EXPECT_EQ(MapPhysToLin(0x02000000, 0xFF000000, &h), nullptr);
    void* top = MapPhysToLin(0xFFFFF000, 0x1000, &h);
    EXPECT_NE(top, nullptr);  // the last page itself is fine
    if (top != nullptr) {
        EXPECT_EQ(UnmapPhysicalMemory(h, top), 1);
    }
    CleanMemMgr();
}

TEST(MemMgr, PhysLongServices) {
    InstalledBoard board;
    ASSERT_TRUE(board.Up()) << board.Error();
    InitOnBoard(board);
    // The preset value shows that a refused read leaves the caller's variable alone. Address 0 is
    // refused for reading and writing alike; these services return 1 for success and 0 for
    // refusal.
    uint32_t v = 0x1234;
    EXPECT_EQ(GetPhysLong(0, &v), 0);
    EXPECT_EQ(v, 0x1234u);
    EXPECT_EQ(GetPhysLong(0x02000010, nullptr), 0);
    EXPECT_EQ(SetPhysLong(0, 1), 0);
    EXPECT_EQ(SetPhysLong(0x02000010, 0xCAFEBABE), 1);
    EXPECT_EQ(GetPhysLong(0x02000010, &v), 1);
    EXPECT_EQ(v, 0xCAFEBABEu);
    CleanMemMgr();
}

// A backend that records port and privilege calls.
class Recorder : public support::StubBackend {
public:
    // Held by reference because the recorder itself is moved into hw::Install. The test reads its
    // own vector afterwards, so that vector must outlive any call into the backend.
    std::vector<std::string>& log;
    hw::Registers last{};
    explicit Recorder(std::vector<std::string>& l) : log(l) {}
    std::string MemDevicePath() const override { return "/dev/null"; }
    // Level changes go into the same list as the port accesses, so the tests can check that an
    // access falls between the raise and the drop.
    int SetIoPrivilegeLevel(int level) override {
        log.push_back("iopl " + std::to_string(level));
        return 0;
    }
    // The comma operator logs first and then yields the value. The byte 5A is repeated to the
    // width of the read, so the result shows which width was used.
    uint8_t In8(uint16_t port) override { return Note("in8", port), 0x5A; }
    uint16_t In16(uint16_t port) override { return Note("in16", port), 0x5A5A; }
    uint32_t In32(uint16_t port) override { return Note("in32", port), 0x5A5A5A5A; }
    // The written value is not logged, just the width and the port.
    void Out8(uint16_t port, uint8_t) override { Note("out8", port); }
    void Out16(uint16_t port, uint16_t) override { Note("out16", port); }
    void Out32(uint16_t port, uint32_t) override { Note("out32", port); }
    // The width becomes part of the label and the port is taken from the low 16 bits of edx, so
    // one byte to port 0xB2 is logged as "outregs1 b2". The registers are kept in last for the
    // test to inspect and are handed back unchanged.
    hw::Registers OutWithRegisters(const hw::Registers& r, unsigned width) override {
        Note(("outregs" + std::to_string(width)).c_str(), static_cast<uint16_t>(r.edx));
        last = r;
        return r;
    }

private:
    // Ports are logged in hex without prefix or padding, so 0x80 reads "80". The expected strings
    // in the tests depend on that form.
    void Note(const char* what, uint16_t port) {
        char text[32];
        std::snprintf(text, sizeof(text), "%s %x", what, port);
        log.push_back(text);
    }
};

TEST(Ports, PrivilegeByRangeSizesAndThePause) {
    std::vector<std::string> log;
    auto recorder = std::make_unique<Recorder>(log);
    hw::Install(std::move(recorder));
    uint32_t v = 0;

    // A read through GetPortVal includes a pause of at least 10 ms. The steady clock keeps changes
    // of the system time out of the measurement. The log has no iopl entry, since port 0x80 needs
    // no raised level.
    auto start = Clock::now();
    EXPECT_EQ(GetPortVal(0x80, &v, 1), 1);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(10));
    EXPECT_EQ(v, 0x5Au);
    EXPECT_EQ(log, (std::vector<std::string>{"in8 80"}));

    log.clear();
    // A two-byte access at 0x3FF also covers 0x400, so the level is raised although the first port
    // is below that limit. Each call raises and drops the level for itself, which gives two
    // separate pairs.
    EXPECT_EQ(SetPortVal(0x3FF, 1, 2), 1);
    EXPECT_EQ(GetPortVal(0x1000, &v, 4), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"iopl 3", "out16 3ff", "iopl 0", "iopl 3", "in32 1000", "iopl 0"}));

    log.clear();
    EXPECT_EQ(GetPortVal(0x3FF, &v, 3), 0);  // unsupported size still drops the level
    // Port 0x4000 and a null result pointer are turned down before any level change, so the list
    // below holds just the pair from the three-byte read.
    EXPECT_EQ(GetPortVal(0x4000, &v, 1), 0);
    EXPECT_EQ(SetPortVal(0x4000, 0, 1), 0);
    EXPECT_EQ(GetPortVal(0x80, nullptr, 1), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"iopl 3", "iopl 0"}));
}

TEST(Ports, SetPortValRegLoadsTheRegistersWithoutPause) {
    std::vector<std::string> log;
    auto owned = std::make_unique<Recorder>(log);
    // The raw pointer has to be taken before the move empties owned. It stays valid while the
    // installed backend lives.
    Recorder* recorder = owned.get();
    hw::Install(std::move(owned));
    // The 0xEEEEEEEE and 0xDDDDDDDD fillers sit in eax and edx, which the call must overwrite with
    // the value and the port. The other checked registers must arrive as given.
    Registers regs{0xEEEEEEEE, 0x1111, 0x2222, 0xDDDDDDDD, 0x3333, 0x4444, 0x5555};
    auto start = Clock::now();
    EXPECT_EQ(SetPortValReg(0xB2, 0xE1, 1, regs), 1);
    // The generous upper limit keeps a loaded machine from failing the test.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(log, (std::vector<std::string>{"outregs1 b2"}));
    EXPECT_EQ(recorder->last.eax, 0xE1u);
    EXPECT_EQ(recorder->last.edx, 0xB2u);
    EXPECT_EQ(recorder->last.ebx, 0x1111u);
    EXPECT_EQ(recorder->last.ecx, 0x2222u);
    EXPECT_EQ(recorder->last.esi, 0x3333u);
    EXPECT_EQ(recorder->last.edi, 0x4444u);
    EXPECT_EQ(SetPortValReg(0x4000, 0, 1, regs), 0);
    // Above the ports granted at start-up the privilege level is raised.
    log.clear();
    EXPECT_EQ(SetPortValReg(0x400, 0, 4, regs), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"iopl 3", "outregs4 400", "iopl 0"}));
}

// ---------------------------------------------------------------- replacements
TEST(Replacements, ResultsOfTheQuietOnes) {
    // Sleep must return without waiting: five seconds are asked for and less than one may pass.
    auto start = Clock::now();
    Sleep(5000);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(IsDebuggerPresent(), 0u);
    // The pseudo handle for the current process is the pointer value -1, as on Windows.
    EXPECT_EQ(GetCurrentProcess(), reinterpret_cast<void*>(static_cast<intptr_t>(-1)));
    EXPECT_EQ(GetCurrentProcessId(), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(LoadLibraryA("kernel32.dll"), nullptr);
    // The marker 77 shows that VirtualProtect reports success without writing the old protection
    // through its last argument.
    uint32_t old = 77;
    EXPECT_EQ(VirtualProtect(&old, 4, 0x40, &old), 1);
    EXPECT_EQ(old, 77u);

    int64_t counter = 99;
    testing::internal::CaptureStdout();
    EXPECT_EQ(QueryPerformanceCounter(&counter), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "not support QueryPerformanceCounter\n");
    EXPECT_EQ(counter, 99);

    // The time comes as two 32-bit halves, low half first, and is joined below into one 64-bit
    // count.
    uint32_t t1[2], t2[2];
    GetSystemTimeAsFileTime(t1);
    uint32_t tick1 = GetTickCount();
    usleep(30000);
    GetSystemTimeAsFileTime(t2);
    uint32_t tick2 = GetTickCount();
    uint64_t a = (uint64_t(t1[1]) << 32) | t1[0];
    uint64_t b = (uint64_t(t2[1]) << 32) | t2[0];
    // The lower limits sit a little under the 30 ms slept to allow for clock granularity. The
    // differences are unsigned, so a tick counter that wraps between the two calls still gives the
    // right distance.
    EXPECT_GE(b - a, 25000u);  // microseconds
    EXPECT_LT(b - a, 5000000u);
    EXPECT_GE(tick2 - tick1, 25u);  // milliseconds
    timeval now{};
    gettimeofday(&now, nullptr);
    EXPECT_NEAR(double(b) / 1e6, double(now.tv_sec), 5.0);  // epoch 1970, not 1601
}

TEST(ReplacementsDeathTest, RefusingOnesEndTheProcess) {
    // EXPECT_EXIT runs the block in a child process and matches the pattern against its stderr,
    // while the replacement prints to stdout. The dup2 sends stdout to stderr, and because it
    // happens in the child, the test program's own output is unaffected.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            VirtualAlloc(nullptr, 16, 0, 0);
        },
        testing::ExitedWithCode(1), "not support VirtualAlloc\n");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            VirtualFree(nullptr, 0, 0);
        },
        testing::ExitedWithCode(1), "not support VirtualFree\n");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            InterlockedCompareExchangePointer(nullptr, nullptr, nullptr);
        },
        testing::ExitedWithCode(1), "not support InterlockedCompareExchangePointer\n");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            SetUnhandledExceptionFilter(nullptr);
        },
        testing::ExitedWithCode(1), "not support SetUnhandledExceptionFilter\n");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            UnhandledExceptionFilter(nullptr);
        },
        testing::ExitedWithCode(1), "not support UnhandledExceptionFilter\n");
    // The second argument becomes the exit status. The empty pattern accepts any stderr text.
    EXPECT_EXIT(TerminateProcess(nullptr, 42), testing::ExitedWithCode(42), "");
}

TEST(Replacements, BuiltInTableRowsAndLookup) {
    ResetLoader();
    // The table ends at the first row with a null va. Adding or removing a row changes this count
    // and the index of the last name checked below.
    int rows = 0;
    while (builtin[rows].va != nullptr) ++rows;
    EXPECT_EQ(rows, 34);
    EXPECT_STREQ(builtin[0].name, "RtlImageNtHeader");
    EXPECT_STREQ(builtin[33].name, "SEG32_CALLBACK");
    // Some names share one function, so these checks compare addresses: GetCurrentThreadId gives
    // the process id function, and InterlockedExchange gives the one that ends the process with a
    // message.
    EXPECT_EQ(find_export_symbol("GetCurrentThreadId", builtin, &nt.ex_lst),
              reinterpret_cast<void*>(&GetCurrentProcessId));
    EXPECT_EQ(find_export_symbol("InterlockedExchange", builtin, &nt.ex_lst),
              reinterpret_cast<void*>(&InterlockedCompareExchangePointer));
    // A row can also name a variable; the lookup then returns the variable's address.
    EXPECT_EQ(find_export_symbol("debug", builtin, &nt.ex_lst), reinterpret_cast<void*>(&g_debug));
    EXPECT_EQ(find_export_symbol("sleep", builtin, &nt.ex_lst), nullptr);  // case matters
    EXPECT_EQ(find_export_symbol(nullptr, builtin, &nt.ex_lst), nullptr);
    int dummy = 0;
    // The table takes precedence over the list: a node named "Sleep" does not hide the built-in
    // one, while a name missing from the table is found in the list.
    add_export_node("Sleep", &dummy, &nt.ex_lst);
    add_export_node("only_mine", &dummy, &nt.ex_lst);
    EXPECT_EQ(find_export_symbol("Sleep", builtin, &nt.ex_lst), reinterpret_cast<void*>(&Sleep));
    EXPECT_EQ(find_export_symbol("only_mine", builtin, &nt.ex_lst), &dummy);
    // Empties the export list but leaves its head valid, so the check afterwards can still walk
    // it.
    terminate();
    EXPECT_TRUE(list_empty(&nt.ex_lst));
}

TEST(Callback, ProgressLinesByCode) {
    // Codes 0x21 and 0x29 share the read line, 0x05 gives a warning that also shows the buffer
    // address, and 0x00 prints nothing.
    struct Case {
        uint8_t code;
        const char* line;
    } cases[] = {
        {0x20, "stage Flash Enable, block_addr 00010000, block_size 00001000\n"},
        {0x21, "stage Flash Read, block_addr 00010000, block_size 00001000\n"},
        {0x29, "stage Flash Read, block_addr 00010000, block_size 00001000\n"},
        {0x22, "stage Flash Erase, block_addr 00010000, block_size 00001000\n"},
        {0x23, "stage Flash Write, block_addr 00010000, block_size 00001000\n"},
        {0x24, "stage Flash Disable, block_addr 00010000, block_size 00001000\n"},
        {0x05, "Warning!! return code 05, block_addr 00010000, block_size 00001000 buffer 0ABCDEF0 \n"},
        {0x00, ""},
    };
    for (const Case& c : cases) {
        // The record carries buffer, block address, block size, a further value and the code. The
        // 0x1234 appears in none of the expected lines.
        OWLData_Ip rec{0x0ABCDEF0, 0x10000, 0x1000, 0x1234, c.code};
        testing::internal::CaptureStdout();
        EXPECT_EQ(SEG32_CALLBACK(0xFFFF, rec), 0u);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << int(c.code);
    }
}

TEST(PeHelpers, HeaderAndRvaTranslation) {
    // The test is skipped when the fixture library is not available.
    SKIP_WITHOUT_FIXTURE("bioslib.dll");
    Bytes dll = ReadBytes(FixturePath("bioslib.dll"));
    IMAGE_NT_HEADERS* nth = RtlImageNtHeader(dll.data());
    ASSERT_NE(nth, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(nth), dll.data() + 0x80);
    EXPECT_EQ(RtlImageNtHeader(nullptr), nullptr);
    // Directory entry 0 is the export table, whose address is relative to the image base.
    const uint32_t export_rva = nth->OptionalHeader.DataDirectory[0].VirtualAddress;
    IMAGE_SECTION_HEADER* sec = RtlImageRvaToSection(nth, dll.data(), export_rva);
    ASSERT_NE(sec, nullptr);
    // A section name is an eight-byte field that need not end in a zero, so exactly six characters
    // are taken.
    EXPECT_EQ(std::string(sec->Name, 6), ".edata");
    IMAGE_SECTION_HEADER* found = nullptr;
    // The buffer holds the file as stored on disk, so an address is translated through its
    // section: file offset of the section plus distance into it. The export table begins at the
    // start of .edata, so export_rva + 4 lands at PointerToRawData + 4.
    void* va = RtlImageRvaToVa(nth, dll.data(), export_rva + 4, &found);
    EXPECT_EQ(found, sec);
    EXPECT_EQ(va, dll.data() + sec->PointerToRawData + 4);
    // An address outside the sections gives null, and the caller may pass null when it does not
    // want the section.
    EXPECT_EQ(RtlImageRvaToVa(nth, dll.data(), 0x7FFFFFF0, nullptr), nullptr);
    uint32_t size = 0;
    EXPECT_EQ(RtlImageDirectoryEntryToData(dll.data(), 0, 0, &size),
              RtlImageRvaToVa(nth, dll.data(), export_rva, nullptr));
    EXPECT_EQ(size, nth->OptionalHeader.DataDirectory[0].Size);
    // With 1 as the second argument the data is treated as already mapped, so the relative address
    // is added to the base directly. With 0, as above, it goes through the section table.
    EXPECT_EQ(RtlImageDirectoryEntryToData(dll.data(), 1, 0, &size), dll.data() + export_rva);
    // Directory entries run from 0 to 15, so 16 is refused. One byte past the start there is no
    // valid header, so that lookup fails too.
    EXPECT_EQ(RtlImageDirectoryEntryToData(dll.data(), 0, 16, &size), nullptr);
    EXPECT_EQ(RtlImageDirectoryEntryToData(dll.data() + 1, 0, 0, &size), nullptr);
}

// Signals that would end the program are noted and announced once while a
// hold lasts; an ignored one stays ignored; the old handling comes back.
TEST(SignalHoldTest, HoldsAnnouncesAndRestores) {
    // SIGHUP starts as ignored and SIGINT with default handling, which gives the hold one signal
    // to leave alone and one to catch. The earlier SIGHUP handling is saved and put back at the
    // end.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldHup {};
    ::sigaction(SIGHUP, &ignore, &oldHup);
    ::signal(SIGINT, SIG_DFL);
    testing::internal::CaptureStderr();
    int received = 0;
    {
        // The inner scope sets the hold's lifetime, and its end restores the handling. While it
        // lasts, raising SIGINT or SIGTERM must not end the test program.
        SignalHold hold("stopping once the test is done");
        ::raise(SIGHUP);
        EXPECT_EQ(hold.Received(), 0);
        ::raise(SIGINT);
        ::raise(SIGTERM);
        // Read while the hold still exists. Of the two signals caught, the first is the one
        // reported, so SIGTERM does not replace SIGINT.
        received = hold.Received();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(received, SIGINT);
    EXPECT_EQ(err, "\ntarnflash: SIGINT received; stopping once the test is done.\n");
    // A null new action makes sigaction a pure query, so looking at the handling does not change
    // it.
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    ::sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ::sigaction(SIGHUP, &oldHup, nullptr);
}

}  // namespace
}  // namespace updater_test
