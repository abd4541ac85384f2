// The built-in export table offered to the BIOS library: PE image helpers,
// replacements for the Windows functions it imports, and the progress callback.
#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "updater/updater.h"
#include "updater/worker/link.h"

namespace {

// Wall-clock time, so it can jump when the system clock is set. The seconds are widened to 64 bits
// before multiplying, because the product does not fit in 32.
uint64_t microseconds_since_epoch() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return uint64_t(tv.tv_sec) * 1000000u + uint64_t(tv.tv_usec);
}

// Erases the function's type so that differing signatures fit one table. A caller must cast the
// pointer back to the right signature and calling convention.
template <typename F>
void* fn(F f) {
    return reinterpret_cast<void*>(f);
}

}  // namespace

// ------------------------------------------------------------ PE image functions
IMAGE_NT_HEADERS* WINAPI RtlImageNtHeader(void* module) {
    if (module == nullptr) {
        return nullptr;
    }
    auto* dos = static_cast<IMAGE_DOS_HEADER*>(module);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) {
        return nullptr;
    }
    auto* nth = reinterpret_cast<IMAGE_NT_HEADERS*>(static_cast<uint8_t*>(module) + dos->e_lfanew);
    return nth->Signature == IMAGE_NT_SIGNATURE ? nth : nullptr;
}

// Applies count fixups to the page and returns the position after the last entry, which lets a
// caller walk on from there. A count of 0 returns relocs unchanged.
uint16_t* WINAPI LdrProcessRelocationBlock(uintptr_t page, uint32_t count, uint16_t* relocs, int32_t delta) {
    for (uint32_t i = 0; i < count; ++i, ++relocs) {
        uint16_t entry;
        std::memcpy(&entry, relocs, sizeof(entry));  // tables need not be aligned
        // The low 12 bits are the offset in the page and the top 4 the type: 3ABCh is type 3 at
        // offset ABCh.
        uint16_t offset = entry & 0xFFF;
        unsigned type = entry >> 12;
        auto* at = reinterpret_cast<uint8_t*>(page + offset);
        switch (type) {
            // Padding entry: it patches nothing but still uses up one of count.
            case 0: break;
            case 1: {
                uint16_t v;
                std::memcpy(&v, at, 2);
                // The field holds the high half of an address, so it gets the high half of delta:
                // 0040h with delta 00120000h becomes 0052h.
                v = static_cast<uint16_t>(v + (static_cast<uint32_t>(delta) >> 16));
                std::memcpy(at, &v, 2);
                break;
            }
            case 2: {
                uint16_t v;
                std::memcpy(&v, at, 2);
                v = static_cast<uint16_t>(v + (static_cast<uint32_t>(delta) & 0xFFFF));
                std::memcpy(at, &v, 2);
                break;
            }
            // Unsigned arithmetic makes a negative delta wrap correctly: 10001234h with delta
            // -10000h becomes 0FFF1234h. The value is copied in and out because the address may be
            // unaligned.
            case 3: {
                uint32_t v;
                std::memcpy(&v, at, 4);
                debug("\toff %p, value %.8x, mod  ", static_cast<void*>(at), v);
                v += static_cast<uint32_t>(delta);
                std::memcpy(at, &v, 4);
                debug("%.8x\n", v);
                break;
            }
            default:
                // Entries before this one have already been patched when an unknown type is met.
                std::printf("func %s, line %d, ", "LdrProcessRelocationBlock", 66);
                std::printf("Unknown/unsupported fixup type %x.\n", type);
                StopLibraryCall("LdrProcessRelocationBlock");
        }
    }
    return relocs;
}

IMAGE_SECTION_HEADER* WINAPI RtlImageRvaToSection(IMAGE_NT_HEADERS* nth, void*, uint32_t rva) {
    // 24 is the 4-byte signature plus the 20-byte file header. The section table follows the
    // optional header, whose size is taken from the file header.
    auto* sec = reinterpret_cast<IMAGE_SECTION_HEADER*>(reinterpret_cast<uint8_t*>(nth) + 24 +
                                                        nth->FileHeader.SizeOfOptionalHeader);
    for (unsigned i = 0; i < nth->FileHeader.NumberOfSections; ++i, ++sec) {
        // Tests against the raw size, so an address in a section's zero-filled tail, which has no
        // bytes in the file, finds no section. The end is exclusive: 1000h with size 200h covers
        // 1000h to 11FFh.
        if (rva >= sec->VirtualAddress && rva < sec->VirtualAddress + sec->SizeOfRawData) {
            return sec;
        }
    }
    return nullptr;
}

void* WINAPI RtlImageRvaToVa(IMAGE_NT_HEADERS* nth, void* base, uint32_t rva, IMAGE_SECTION_HEADER** section) {
    // section is both input and output: the caller must set *section to null or a valid header
    // first. A remembered section that covers rva saves the table walk; a failed lookup leaves it
    // unchanged.
    IMAGE_SECTION_HEADER* sec = section != nullptr ? *section : nullptr;
    if (sec == nullptr || rva < sec->VirtualAddress || rva >= sec->VirtualAddress + sec->SizeOfRawData) {
        sec = RtlImageRvaToSection(nth, base, rva);
        if (sec == nullptr) {
            return nullptr;
        }
        if (section != nullptr) {
            *section = sec;
        }
    }
    // base is an image in file layout. With a section at 1000h whose data starts at file offset
    // 400h, rva 1234h gives base + 634h.
    return static_cast<uint8_t*>(base) + sec->PointerToRawData + (rva - sec->VirtualAddress);
}

void* WINAPI RtlImageDirectoryEntryToData(void* base, BOOL8 image, uint16_t dir, uint32_t* size) {
    // Windows tags modules mapped as data files with the low address bit; such a tagged pointer
    // gets null here.
    if ((reinterpret_cast<uintptr_t>(base) & 1) != 0) {
        return nullptr;
    }
    IMAGE_NT_HEADERS* nth = RtlImageNtHeader(base);
    if (nth == nullptr || dir >= nth->OptionalHeader.NumberOfRvaAndSizes) {
        return nullptr;
    }
    uint32_t rva = nth->OptionalHeader.DataDirectory[dir].VirtualAddress;
    if (rva == 0) {
        return nullptr;
    }
    *size = nth->OptionalHeader.DataDirectory[dir].Size;
    // A nonzero image means the sections lie at their virtual addresses. In file layout this holds
    // only for the headers, which have the same offsets in both; anything else is translated
    // through the section table.
    if (image || rva < nth->OptionalHeader.SizeOfHeaders) {
        return static_cast<uint8_t*>(base) + rva;
    }
    return RtlImageRvaToVa(nth, base, rva, nullptr);
}

// ------------------------------------------------------------ Windows replacements
uint32_t WINAPI IsDebuggerPresent() { return 0; }

// There is no return statement here or in the other refused services, so RefuseService must not
// come back.
uint32_t WINAPI UnhandledExceptionFilter(void*) { RefuseService("UnhandledExceptionFilter"); }

// Windows' pseudo-handle for the current process is -1. TerminateProcess below ignores the handle
// it is given.
void* WINAPI GetCurrentProcess() { return reinterpret_cast<void*>(static_cast<intptr_t>(-1)); }

BOOL8 WINAPI TerminateProcess(void*, uint32_t exit_code) { EndProcessForLibrary(exit_code); }

// Microseconds since 1970, low word first (not the Windows unit and epoch).
void WINAPI GetSystemTimeAsFileTime(uint32_t* file_time) {
    worker::Alive();
    uint64_t t = microseconds_since_epoch();
    file_time[0] = static_cast<uint32_t>(t);
    file_time[1] = static_cast<uint32_t>(t >> 32);
}

// The table offers this as GetCurrentThreadId too, so both ids are equal.
uint32_t WINAPI GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

uint32_t WINAPI GetTickCount() {
    worker::Alive();
    return static_cast<uint32_t>(microseconds_since_epoch() / 1000);
}

BOOL8 WINAPI QueryPerformanceCounter(int64_t*) {
    BeforeOtherOutput();
    std::printf("not support %s\n", "QueryPerformanceCounter");
    return 0;
}

// Also listed as InterlockedExchange, which takes fewer arguments; that works only because the
// call does not return.
void* WINAPI InterlockedCompareExchangePointer(void**, void*, void*) {
    RefuseService("InterlockedCompareExchangePointer");
}

// The library's waits are for real hardware; the flash model needs none.
void WINAPI Sleep(uint32_t) { worker::Alive(); }

void* WINAPI SetUnhandledExceptionFilter(void*) { RefuseService("SetUnhandledExceptionFilter"); }

void* WINAPI LoadLibraryA(const char* name) {
    debug("need to load %s, skip...\n", name != nullptr ? name : "(null)");
    return nullptr;
}

void* WINAPI GetProcAddress(void*, const char* name) {
    void* va = find_export_symbol(name, nt.builtin_export, &nt.ex_lst);
    debug("GetProcAddress %s --> %p\n", name != nullptr ? name : "(null)", va);
    return va;
}

// Reports success without changing protection, and does not store the old protection through the
// last pointer.
BOOL8 WINAPI VirtualProtect(void* address, uint32_t size, uint32_t, uint32_t*) {
    debug("VirtualProtect addr = %p, size = 0x%08X, skip ...\n", address, size);
    return 1;
}

void* WINAPI VirtualAlloc(void*, uint32_t, uint32_t, uint32_t) { RefuseService("VirtualAlloc"); }

BOOL8 WINAPI VirtualFree(void*, uint32_t, uint32_t) { RefuseService("VirtualFree"); }

extern "C" CDECLAPI int g_debug(const char* fmt, ...) {
    BeforeOtherOutput();
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    return 0;
}

// The OWLData_Ip record arrives by value as five argument words (17 bytes
// rounded up); its stage byte is the low byte of the fifth.
extern "C" CDECLAPI uint32_t SEG32_CALLBACK(uint32_t SegOffset, ...) {
    va_list ap;
    va_start(ap, SegOffset);
    uint32_t words[5];
    for (uint32_t& w : words) {
        w = va_arg(ap, uint32_t);
    }
    va_end(ap);
    OWLData_Ip data{};
    std::memcpy(&data, words, sizeof(data));
    // In the worker the supervisor shows the record; elsewhere it is shown here.
    if (worker::Attached()) {
        worker::Progress({data.BufAddr, data.BlockAddr, data.BlockSize, data.ChkSum, data.Stage});
        return 0;
    }
    nt.progress.Report(data.Stage, data.BufAddr, data.BlockAddr, data.BlockSize);
    std::fflush(stdout);
    return 0;
}

void BeforeOtherOutput() {
    if (worker::Attached()) {
        worker::BeforeOutput();
    } else {
        nt.progress.BeforeOtherOutput();
    }
}

// ------------------------------------------------------------ the table
export_table builtin[128] = {
    {"RtlImageNtHeader", fn(&RtlImageNtHeader)},
    {"LdrProcessRelocationBlock", fn(&LdrProcessRelocationBlock)},
    {"RtlImageRvaToSection", fn(&RtlImageRvaToSection)},
    {"RtlImageRvaToVa", fn(&RtlImageRvaToVa)},
    {"RtlImageDirectoryEntryToData", fn(&RtlImageDirectoryEntryToData)},
    {"IsDebuggerPresent", fn(&IsDebuggerPresent)},
    {"UnhandledExceptionFilter", fn(&UnhandledExceptionFilter)},
    {"GetCurrentProcess", fn(&GetCurrentProcess)},
    {"TerminateProcess", fn(&TerminateProcess)},
    {"GetSystemTimeAsFileTime", fn(&GetSystemTimeAsFileTime)},
    {"GetCurrentProcessId", fn(&GetCurrentProcessId)},
    {"GetCurrentThreadId", fn(&GetCurrentProcessId)},
    {"GetTickCount", fn(&GetTickCount)},
    {"QueryPerformanceCounter", fn(&QueryPerformanceCounter)},
    {"InterlockedCompareExchangePointer", fn(&InterlockedCompareExchangePointer)},
    {"Sleep", fn(&Sleep)},
    {"InterlockedExchange", fn(&InterlockedCompareExchangePointer)},
    {"SetUnhandledExceptionFilter", fn(&SetUnhandledExceptionFilter)},
    {"debug", fn(&g_debug)},
    {"MapPhysToLin", fn(&MapPhysToLin)},
    {"UnmapPhysicalMemory", fn(&UnmapPhysicalMemory)},
    {"AllocatePhysMemory", fn(&AllocatePhysMemory)},
    {"FreePhysMemory", fn(&FreePhysMemory)},
    {"GetPhysLong", fn(&GetPhysLong)},
    {"SetPhysLong", fn(&SetPhysLong)},
    {"GetPortVal", fn(&GetPortVal)},
    {"SetPortVal", fn(&SetPortVal)},
    {"SetPortValReg", fn(&SetPortValReg)},
    {"LoadLibraryA", fn(&LoadLibraryA)},
    {"GetProcAddress", fn(&GetProcAddress)},
    {"VirtualProtect", fn(&VirtualProtect)},
    {"VirtualAlloc", fn(&VirtualAlloc)},
    {"VirtualFree", fn(&VirtualFree)},
    {"SEG32_CALLBACK", fn(&SEG32_CALLBACK)},
};
