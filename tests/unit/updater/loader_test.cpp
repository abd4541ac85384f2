// The PE loader on crafted images: relocation, DllMain's call, import
// resolution against the built-in table and the library's own exports, and
// hostile headers that must give a status code, never a crash.
#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <string>

#include "pe_builder.h"
#include "test_support.h"

namespace updater_test {
namespace {

// Writes crafted PE images to a temporary directory, loads them and checks the returned status,
// the captured output and the memory at nt.map_base. A test fills a PeSpec, lets PeImage turn it
// into file bytes, may patch a header, and then loads the file through LoadLibraryFile, or through
// ResetLoader, map_dll, analyze and load_image in that order. The loader keeps its results in the
// global nt, so they are read before the next load. Other tests put hand-written 32-bit x86 code
// in an executable page and run it through CallLibrary or call_library3.
uint32_t U32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Takes an offset from nt.map_base, so it reads the loaded image, not the file. There is no bounds
// check: the rva must lie in the mapped area.
uint32_t AreaWord(uint32_t rva) {
    uint32_t v;
    std::memcpy(&v, nt.map_base + rva, 4);
    return v;
}

// DllMain at 1000h, stdcall: stores its first two arguments at 1100h and
// 1104h (absolute addresses, relocated) and returns FALSE.
PeSpec DllMainSpec() {
    // 200h bytes cover RVA 1000h to 11FFh, so the result words at 1100h and 1104h start as zero,
    // and a non-zero value there shows that DllMain ran.
    PeSpec spec;
    spec.data.assign(0x200, 0);
    // With the default base this is 10001100h, stored below as the bytes 00 11 00 10. It is right
    // only at that base, so the code depends on the fixups.
    const uint32_t a = spec.image_base + 0x1100;
    const uint32_t b = spec.image_base + 0x1104;
    const uint8_t code[] = {0x8B,
                            0x44,
                            0x24,
                            0x04,  // mov eax,[esp+4]
                            0xA3,
                            uint8_t(a),
                            uint8_t(a >> 8),
                            uint8_t(a >> 16),
                            uint8_t(a >> 24),  // mov [a],eax
                            0x8B,
                            0x44,
                            0x24,
                            0x08,  // mov eax,[esp+8]
                            0xA3,
                            uint8_t(b),
                            uint8_t(b >> 8),
                            uint8_t(b >> 16),
                            uint8_t(b >> 24),  // mov [b],eax
                            0x31,
                            0xC0,  // xor eax,eax
                            0xC2,
                            0x0C,
                            0x00};  // ret 12
    std::memcpy(spec.data.data(), code, sizeof(code));
    const uint32_t pointer = spec.image_base + 0x1234;
    std::memcpy(spec.data.data() + 0x80, &pointer, 4);
    // The operands of the two stores start at code offsets 5 and 14, giving RVAs 1005h and 100Eh;
    // 1080h is the data pointer set above. A change to the code bytes can shift the first two.
    spec.highlow = {0x1005, 0x100E, 0x1080};
    spec.entry = 0x1000;
    return spec;
}

TEST(Loader, RelocatesThenCallsDllMainWithItsArguments) {
    TempDir dir;
    PeImage pe(DllMainSpec());
    ASSERT_TRUE(WriteBytes(dir.File("main.dll"), pe.bytes()));
    std::string path = dir.File("main.dll");
    testing::internal::CaptureStdout();
    ResetLoader();
    nt.debug_mode = 1;
    nt.load_arg = path.c_str();
    int32_t rc = map_dll();
    if (rc == 0) rc = analyze();
    if (rc == 0) rc = load_image();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0) << out;
    EXPECT_EQ(AreaWord(0x1080), U32(nt.map_base + 0x1234));
    // The first argument is the address of the field nt.map_base, not the base stored in it.
    EXPECT_EQ(AreaWord(0x1100), U32(&nt.map_base));
    EXPECT_EQ(AreaWord(0x1104), 1u);
    // DllMain returns FALSE through its xor eax,eax. That is reported in the output but does not
    // fail the load: rc is still 0.
    EXPECT_NE(out.find("#### DLL init fail ####"), std::string::npos) << out;
    EXPECT_NE(out.find("delta "), std::string::npos);
}

// GetTickCount is both a built-in and an export of this library, at 1010h, so its slot shows which
// is asked first. my_helper exists only as an export.
TEST(Loader, ImportsResolveBuiltInsFirstThenOwnExports) {
    TempDir dir;
    const std::string long_name(100, 'L');
    PeSpec spec;
    spec.data.assign(0x100, 0x90);
    spec.exports = {{"GetTickCount", 0x1010}, {"my_helper", 0x1020}, {long_name, 0x1030}};
    spec.imports = {"GetTickCount", "my_helper"};
    PeImage pe(spec);
    const uint32_t iat = pe.imports()->FirstThunk;
    ASSERT_TRUE(WriteBytes(dir.File("imp.dll"), pe.bytes()));
    ASSERT_EQ(LoadLibraryFile(dir.File("imp.dll")), 0);

    EXPECT_EQ(AreaWord(iat), U32(reinterpret_cast<void*>(&GetTickCount)));
    EXPECT_EQ(AreaWord(iat + 4), U32(nt.map_base + 0x1020));
    // A name of 100 characters must be compared whole: its first 63 characters alone, tried next,
    // find nothing.
    EXPECT_EQ(find_export_symbol(long_name.c_str(), builtin, &nt.ex_lst), nt.map_base + 0x1030);
    EXPECT_EQ(find_export_symbol(long_name.substr(0, 63).c_str(), builtin, &nt.ex_lst), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "my_helper"), nt.map_base + 0x1020);
    EXPECT_EQ(GetProcAddress(nullptr, "MapPhysToLin"), reinterpret_cast<void*>(&MapPhysToLin));
    EXPECT_EQ(GetProcAddress(nullptr, "NoSuchFunction"), nullptr);
}

// An import nobody offers is refused before the entry point runs, naming the
// library, the DLL and the function; its slot holds a refusing stub.
TEST(Loader, UnknownImportIsRefusedBeforeTheEntryPoint) {
    TempDir dir;
    // DllMainSpec is reused for its stores: had the entry point run, 1104h would hold 1.
    PeSpec spec = DllMainSpec();
    spec.imports = {"Sleep", "NoSuchFunction"};
    PeImage pe(spec);
    const uint32_t iat = pe.imports()->FirstThunk;
    const std::string path = dir.File("unknown.dll");
    ASSERT_TRUE(WriteBytes(path, pe.bytes()));
    testing::internal::CaptureStdout();
    const int32_t rc = LoadLibraryFile(path);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, -STATUS_DLL_IMPORT_UNKNOWN);
    EXPECT_NE(out.find("Library refused (" + path + "): it imports NoSuchFunction from hwaccess.dll"),
              std::string::npos)
        << out;
    EXPECT_EQ(AreaWord(0x1104), 0u) << "DllMain ran";
    // Runs the stub whose address the refused load left in the second slot; the call must end with
    // the import's name as its reason.
    const LibraryCallResult call = CallLibrary(reinterpret_cast<void*>(uintptr_t{AreaWord(iat + 4)}), 0, 0, 0);
    EXPECT_EQ(call.end, LibraryCallResult::End::Refused);
    EXPECT_EQ(call.reason, "NoSuchFunction");
}

TEST(Loader, LibraryWithoutDirectoriesLoads) {
    TempDir dir;
    PeImage pe(PeSpec{});
    ASSERT_TRUE(WriteBytes(dir.File("bare.dll"), pe.bytes()));
    EXPECT_EQ(LoadLibraryFile(dir.File("bare.dll")), 0);
    EXPECT_TRUE(list_empty(&nt.ex_lst));
    EXPECT_EQ(nt.map_base[kDataRva], 0xCC);
}

// Each table gets at least one valid entry, so that a patch meets the table it is meant to break.
// The sections are numbered .data 0, .edata 1, .idata 2 and .reloc 3.
PeSpec HostileBase() {
    PeSpec spec;
    spec.data.assign(0x100, 0);
    spec.exports = {{"alpha", 0x1010}, {"beta", 0x1020}};
    spec.imports = {"Sleep"};
    spec.highlow = {0x1040};
    return spec;
}

// The stage names the library and the place, and gives the status of the code.
TEST(Loader, RefusalsNameThePlaceAndGiveTheStatus) {
    struct Case {
        const char* what;
        std::function<void(PeImage&)> patch;
        int32_t status;
        const char* line;
    };
    const Case cases[] = {
        {"entry point in zero-filled memory",
         [](PeImage& p) {
             // The 100h data bytes take 200h in the file, up to RVA 11FFh, while a memory size of
             // 800h reaches 17FFh. Entry 1400h is thus inside the section but has no bytes from
             // the file.
             p.section(0).Misc.VirtualSize = 0x800;
             p.nt()->OptionalHeader.AddressOfEntryPoint = kDataRva + 0x400;
         },
         -STATUS_FILE_INCORRECT, "entry point at RVA 00001400 lies in the zero-filled part of section 0 (.data)"},
        {"export count", [](PeImage& p) { p.exports()->NumberOfFunctions = 3; }, -STATUS_DLL_EXP_ERR,
         "export directory: 3 functions, 2 names"},
        {"relocation page", [](PeImage& p) { p.relocs()->VirtualAddress = 0x01000000; }, -STATUS_RELOC_ADDR_ERR,
         "relocation block for page 01000000"},
        {"section past the area", [](PeImage& p) { p.section(0).VirtualAddress = 0x01001000; },
         -STATUS_SECTION_TOO_LARGE, "section 0 (.data) at RVA 01001000"},
    };
    TempDir dir;
    const std::string path = dir.File("hostile.dll");
    for (const Case& c : cases) {
        PeImage pe(HostileBase());
        c.patch(pe);
        ASSERT_TRUE(WriteBytes(path, pe.bytes()));
        testing::internal::CaptureStdout();
        const int32_t rc = LoadLibraryFile(path);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, c.status) << c.what;
        EXPECT_NE(out.find("Library refused (" + path + "): " + c.line), std::string::npos) << c.what << "\n" << out;
    }
}

// A call into the library that reaches a refusing service, an unbound
// import, TerminateProcess or a fault comes back to the caller; the caller's
// stack is intact and the next call works.
TEST(LibraryCall, RefusalsAndFaultsEndTheCallNotTheProcess) {
    // The page is written and then executed, so it needs all three permissions. The routines start
    // 64 bytes apart.
    void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    auto* code = static_cast<uint8_t*>(page);
    // The code written here leaves removing the arguments to the target, so args must match the
    // number the target pops; otherwise the closing ret would take a wrong address from the stack.
    auto call_through = [&](size_t at, void* target, uint8_t args) {
        // push 0 (args times); mov eax, target; call eax; ret
        size_t i = at;
        for (uint8_t n = 0; n < args; ++n) code[i++] = 0x6A, code[i++] = 0x00;
        const uint32_t t = U32(target);
        code[i++] = 0xB8;
        std::memcpy(code + i, &t, 4);
        i += 4;
        code[i++] = 0xFF, code[i++] = 0xD0, code[i++] = 0xC3;
    };
    call_through(0, reinterpret_cast<void*>(&VirtualAlloc), 4);
    call_through(64, reinterpret_cast<void*>(&TerminateProcess), 2);
    // Address 0 is not mapped, so the load raises SIGSEGV, which is signal 11 on Linux.
    code[128] = 0xA1;  // mov eax, [0]
    std::memset(code + 129, 0, 4);
    const uint8_t ret7[] = {0xB8, 7, 0, 0, 0, 0xC3};  // mov eax, 7; ret
    std::memcpy(code + 192, ret7, sizeof(ret7));
    ImportStubs stubs;
    const uint32_t stub = stubs.Add("Frobnicate");
    ASSERT_NE(stub, 0u);

    testing::internal::CaptureStdout();
    // volatile makes the compiler read the value from memory again after the calls, so an
    // overwritten stack slot would be seen.
    volatile uint32_t guard = 0x5EED;
    const LibraryCallResult refused = CallLibrary(code, 0, 0, 0);
    const LibraryCallResult terminated = CallLibrary(code + 64, 0, 0, 0);
    const LibraryCallResult faulted = CallLibrary(code + 128, 0, 0, 0);
    const LibraryCallResult unbound = CallLibrary(reinterpret_cast<void*>(uintptr_t{stub}), 0, 0, 0);
    const LibraryCallResult fine = CallLibrary(code + 192, 0, 0, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(refused.end, LibraryCallResult::End::Refused);
    EXPECT_EQ(refused.Describe(), "stopped in VirtualAlloc");
    EXPECT_EQ(terminated.Describe(), "stopped in TerminateProcess (status 0)");
    EXPECT_EQ(faulted.end, LibraryCallResult::End::Faulted);
    EXPECT_NE(faulted.reason.find("signal 11"), std::string::npos) << faulted.reason;
    EXPECT_EQ(unbound.Describe(), "stopped in Frobnicate");
    EXPECT_TRUE(fine.returned());
    EXPECT_EQ(fine.value, 7u);
    // Only the refusing service and the unbound import print a message; the terminated and the
    // faulting call add nothing.
    EXPECT_EQ(out, "not support VirtualAlloc\nnot support Frobnicate\n");
    EXPECT_EQ(guard, 0x5EEDu);
    ::munmap(page, 4096);
}

TEST(Loader, MapDllStatusesForMissingAndEmptyFiles) {
    TempDir dir;
    ResetLoader();
    EXPECT_EQ(map_dll(), -STATUS_ARG_ERR);
    EXPECT_EQ(LoadLibraryFile(dir.File("missing.dll")), -STATUS_CANT_OPEN_DLL_FILE);
    ASSERT_TRUE(WriteBytes(dir.File("empty.dll"), {}));
    EXPECT_EQ(LoadLibraryFile(dir.File("empty.dll")), -STATUS_DLL_FILE_SIZE_ZERO);
    // The magic is right, but three bytes cannot hold the 64-byte DOS header, so the length is
    // what is refused.
    ASSERT_TRUE(WriteBytes(dir.File("mz.dll"), {'M', 'Z', 0}));
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadLibraryFile(dir.File("mz.dll")), -STATUS_FILE_INCORRECT);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("DOS header: the library holds only 00000003 bytes"),
              std::string::npos);
}

// Both images end the process with code 1 instead of giving a status, so each load runs in a child
// process. EXPECT_EXIT matches the child's stderr against a regular expression; dup2(2, 1) sends
// stdout there too, and the parentheses in the text are escaped.
TEST(LoaderDeathTest, OrdinalImportAndZeroVirtualSizeEndTheProcess) {
    TempDir dir;
    PeImage ordinal(HostileBase());
    *ordinal.at<uint32_t>(ordinal.imports()->OriginalFirstThunk) = IMAGE_ORDINAL_FLAG32 | 3;
    ASSERT_TRUE(WriteBytes(dir.File("ord.dll"), ordinal.bytes()));
    PeImage vsize(HostileBase());
    vsize.section(1).Misc.VirtualSize = 0;
    ASSERT_TRUE(WriteBytes(dir.File("vs.dll"), vsize.bytes()));
    std::string ord = dir.File("ord.dll");
    std::string vs = dir.File("vs.dll");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            LoadLibraryFile(ord);
        },
        testing::ExitedWithCode(1),
        "import 0 of \"hwaccess.dll\" is by ordinal 3\n"
        "func analyze, line 337, IMAGE_SNAP_BY_ORDINAL\\(import_lst->u1.Ordinal\\),\nerr\n");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            LoadLibraryFile(vs);
        },
        testing::ExitedWithCode(1), "func analyze, line 257, p_sec->Misc.VirtualSize == 0,\nerr 1\n");
}

// Entry points may be cdecl or pop their own arguments; the caller's stack
// must be intact either way.
TEST(Loader, LibraryCallsSurviveCdeclAndStdcallCallees) {
    void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    auto* code = static_cast<uint8_t*>(page);
    // At entry the return address is at esp, so the arguments are at esp+4, esp+8 and esp+0Ch.
    // This routine leaves their 12 bytes for the caller to remove; the next one pops them itself.
    const uint8_t cdecl_third[] = {0x8B, 0x44, 0x24, 0x0C, 0xC3};                // return a3; ret
    const uint8_t stdcall_first[] = {0x8B, 0x44, 0x24, 0x04, 0xC2, 0x0C, 0x00};  // return a1; ret 12
    std::memcpy(code, cdecl_third, sizeof(cdecl_third));
    std::memcpy(code + 64, stdcall_first, sizeof(stdcall_first));
    volatile uint32_t guard = 0x5EED;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(call_library3(code, 1, 2, 3), 3u);
        EXPECT_EQ(call_library3(code + 64, 7, 8, 9), 7u);
    }
    EXPECT_EQ(guard, 0x5EEDu);
    ::munmap(page, 4096);
}

TEST(Loader, RelocationBlockAppliesEachType) {
    alignas(4) uint8_t page[16] = {};
    const uint32_t word = 0x11223344;
    std::memcpy(page, &word, 4);
    const uint16_t high = 0x1234, low = 0x0100;
    std::memcpy(page + 8, &high, 2);
    std::memcpy(page + 12, &low, 2);
    // The top four bits are the type and the low twelve the offset in the page: type 3 at 0, type
    // 1 at 8, type 2 at 0Ch, and a type 0 entry, which changes nothing but is counted.
    uint16_t relocs[] = {0x3000, 0x1008, 0x200C, 0x0000};
    const int32_t delta = 0x00020010;
    uint16_t* next = LdrProcessRelocationBlock(reinterpret_cast<uintptr_t>(page), 4, relocs, delta);
    EXPECT_EQ(next, relocs + 4);
    uint32_t w;
    uint16_t h, l;
    std::memcpy(&w, page, 4);
    std::memcpy(&h, page + 8, 2);
    std::memcpy(&l, page + 12, 2);
    // Type 3 adds the whole delta: 11223344h + 00020010h = 11243354h. Type 1 adds its high half,
    // 1234h + 2 = 1236h, and type 2 its low half, 0100h + 10h = 0110h.
    EXPECT_EQ(w, 0x11243354u);
    EXPECT_EQ(h, 0x1236);
    EXPECT_EQ(l, 0x0110);
    uint16_t bad[] = {0x4000};
    EXPECT_EXIT(
        {
            dup2(2, 1);
            LdrProcessRelocationBlock(reinterpret_cast<uintptr_t>(page), 1, bad, delta);
        },
        testing::ExitedWithCode(1), "func LdrProcessRelocationBlock, line 66, Unknown/unsupported fixup type 4.");
}

}  // namespace
}  // namespace updater_test
