// tarnflash: the loader record, the stage table, the status codes and the
// services offered to the BIOS library. The PE parser is updater/pe_image.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "updater/flash_progress.h"
#include "updater/library_call.h"
#include "updater/mapping.h"
#include "updater/pe_format.h"
#include "updater/pe_image.h"
#include "updater/status.h"

// Services are called from 32-bit library code built for 4-byte stack
// alignment; they realign before touching SSE state. The attributes only
// exist for i386 (the 64-bit build of the loader is for fuzzing only).
#if defined(__i386__)
#define WINAPI __attribute__((stdcall, force_align_arg_pointer))
#define CDECLAPI __attribute__((cdecl, force_align_arg_pointer))
#else
#define WINAPI
#define CDECLAPI
#endif

using BOOL8 = uint8_t;

// ---------------------------------------------------------------- lists
struct list_head {
    list_head* next;
    list_head* prev;
};
void INIT_LIST_HEAD(list_head* head);
void list_add_tail(list_head* link, list_head* head);
void list_del(list_head* link);
bool list_empty(const list_head* head);

// One name exported by the library, kept whole however long.
struct export_node {
    std::string name;
    void* va = nullptr;
    list_head list{};
};
using ex_node = export_node;

// One row of the built-in export table.
struct export_table {
    char name[128];
    void* va;
};
using ex_tbl = export_table;

// ---------------------------------------------------------------- library interface
#pragma pack(push, 1)
struct OWLData_Ip {
    uint32_t BufAddr;
    uint32_t BlockAddr;
    uint32_t BlockSize;
    uint32_t ChkSum;
    uint8_t Stage;  // also FuncNum / ReturnCode
};
#pragma pack(pop)
static_assert(sizeof(OWLData_Ip) == 17);

using Win32Callback_PROTO = uint32_t (*)(OWLData_Ip*);

struct bios_export {
    const char* ZOLT_major_version;
    const char* ZOLT_minor_version;
    const char* ZOLT_date;
    uint32_t ZOLT_flash_size;
    const char* ZOLT_mb;
    const char* ZOLT_customer;
    const char* ZOLT_product;
    uint32_t ZOLT_block_count;
    uint32_t ZOLT_boot_block_version;
    uint32_t ZOLT_hardware_compatible_version;
    const char* ZOLT_chipset_name;
    uint32_t* ZOLT_caller_id;
    uint32_t* ZOLT_systemflag;
    char* ZOLT_message;
    void* ZOLT_check_bios_image;
    void* ZOLT_get_bios_image;
    void* ZOLT_update_bios_firmware;
};

// ---------------------------------------------------------------- stages
enum CMD {
    CMD_INIT,
    CMD_FIND_BIOS_DLL,
    CMD_MAP_DLL,
    CMD_ANALYZE,
    CMD_LOAD_IMG,
    CMD_FIND_BIOS_FUNC,
    CMD_UPDATE_BIOS,
    CMD_READ_BIOS,
    CMD_TERMINATE,
    CMD_NUM
};

struct cmd {
    bool valid;
    int32_t (*do_func)();
};

struct nt_module {
    uint32_t board_rom_size;
    export_table* builtin_export;
    list_head ex_lst;
    uint8_t* map_file_base;  // the library's file image (file_image below)
    uint8_t* map_base;       // the 16 MiB load area (load_area below)
    cmd issue_cmd[CMD_NUM];
    const char* load_arg;
    const char* out_arg;
    const char* bios_path;
    const char* backup_arg;  // -b: where the part's contents before a flash are kept
    uint32_t debug_mode;
    bios_export bios_func;

    // What the stages own between them.
    Mapping file_image;          // the library's bytes: the -l file, or its copy out of the image
    size_t library_size;         // bytes of file_image that hold the library
    bool library_cut_by_window;  // the copy ends at the -fs window, not at the end of the image
    std::string library_label;   // names the library in messages
    Mapping load_area;           // the loaded image
    pe::Image pe;                // the parsed library
    ImportStubs stubs;           // for import slots that could not be bound
    Mapping bios_image;          // the -i image as read once
    FlashProgress progress;      // the library's progress reports as lines or a bar (outside a worker)
};

extern nt_module nt;

constexpr uint32_t LOAD_AREA_SIZE = pe::kLoadAreaSize;
constexpr uint32_t CALLER_ID = 0x30300;
constexpr uint32_t DEFAULT_ROM_SIZE = 0x200000;

void FILL_CMD(CMD index, bool valid, int32_t (*fn)());

// Stages.
int32_t init();
int32_t find_bios_dll();
int32_t map_dll();
int32_t analyze();
int32_t load_image();
int32_t find_bios_func();
int32_t update_bios();
int32_t read_bios();
int32_t terminate();

// Reads the -i image into nt.bios_image once (find_bios_dll and update_bios
// share it, so the image flashed is the image searched); 0 or a status.
int32_t ReadBiosImage();
// A zero-terminated text of the library at va (inside the load area), else null.
const char* ExportText(const void* va);
// True when the named output file must not be written: it is one of the
// inputs or the other output. Says which.
bool OutputNamesAnInput();

// Unmaps the file image, the loaded image and the BIOS image (after
// terminate, or between loader runs in tests).
void release_images();

// The program without backend selection: options, stage loop; returns the
// exit status.
int tarnflash_main(int argc, char** argv);
void print_usage();

int get_fdzero();
int add_export_node(const char* name, void* va, list_head* head);
void* find_export_symbol(const char* name, const export_table* build_in_tbl, list_head* native);

// Takes a progress bar off the line before other output (the supervisor's,
// in the worker).
void BeforeOtherOutput();

// printf-style trace, printed only with -L.
int debug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------- built-in services
extern export_table builtin[128];

struct mem_node {
    uint64_t lin_addr;
    uint64_t raddr;
    uint32_t size;
};
using mm_node = mem_node;

struct Registers {
    uint32_t _EAX, _EBX, _ECX, _EDX, _ESI, _EDI, _EBP;
};
struct pass_cmd_t {
    uint32_t cmd;
    uint32_t argv[5];
    Registers x86Regs;
};

IMAGE_NT_HEADERS* WINAPI RtlImageNtHeader(void* module);
uint16_t* WINAPI LdrProcessRelocationBlock(uintptr_t page, uint32_t count, uint16_t* relocs, int32_t delta);
IMAGE_SECTION_HEADER* WINAPI RtlImageRvaToSection(IMAGE_NT_HEADERS* nth, void* base, uint32_t rva);
void* WINAPI RtlImageRvaToVa(IMAGE_NT_HEADERS* nth, void* base, uint32_t rva, IMAGE_SECTION_HEADER** section);
void* WINAPI RtlImageDirectoryEntryToData(void* base, BOOL8 image, uint16_t dir, uint32_t* size);

uint32_t WINAPI IsDebuggerPresent();
uint32_t WINAPI UnhandledExceptionFilter(void* exception_pointers);
void* WINAPI GetCurrentProcess();
BOOL8 WINAPI TerminateProcess(void* handle, uint32_t exit_code);
void WINAPI GetSystemTimeAsFileTime(uint32_t* file_time);
uint32_t WINAPI GetCurrentProcessId();
uint32_t WINAPI GetTickCount();
BOOL8 WINAPI QueryPerformanceCounter(int64_t* counter);
void* WINAPI InterlockedCompareExchangePointer(void** destination, void* exchange, void* comparand);
void WINAPI Sleep(uint32_t milliseconds);
void* WINAPI SetUnhandledExceptionFilter(void* filter);
void* WINAPI LoadLibraryA(const char* name);
void* WINAPI GetProcAddress(void* module, const char* name);
BOOL8 WINAPI VirtualProtect(void* address, uint32_t size, uint32_t protection, uint32_t* old);
void* WINAPI VirtualAlloc(void* address, uint32_t size, uint32_t type, uint32_t protection);
BOOL8 WINAPI VirtualFree(void* address, uint32_t size, uint32_t type);
extern "C" CDECLAPI int g_debug(const char* fmt, ...);
extern "C" CDECLAPI uint32_t SEG32_CALLBACK(uint32_t SegOffset, ...);

void* WINAPI MapPhysToLin(uint32_t phys, uint32_t size, mem_node** handle_out);
BOOL8 WINAPI UnmapPhysicalMemory(mem_node* handle, void* linear);
uint32_t WINAPI AllocatePhysMemory(uint32_t size, mem_node** handle_out);
void WINAPI FreePhysMemory(mem_node* handle);
BOOL8 WINAPI GetPhysLong(uint32_t phys, uint32_t* value_out);
BOOL8 WINAPI SetPhysLong(uint32_t phys, uint32_t value);
BOOL8 WINAPI GetPortVal(uint16_t port, uint32_t* value_out, uint8_t size);
BOOL8 WINAPI SetPortVal(uint16_t port, uint32_t value, uint8_t size);
BOOL8 WINAPI SetPortValReg(uint16_t port, uint32_t value, uint8_t size, Registers regs);

// Memory and port manager.
BOOL8 InitMemMgr();
BOOL8 CleanMemMgr();
BOOL8 GetReservedMemeoryBlock(uint32_t* large_start, uint32_t* small_start);
int map_phy_mem(void** address, uint32_t phys, uint32_t size, int prot, int flags);
int unmap_phy_mem(void* address, uint32_t size);
int execute_command(const pass_cmd_t& command);
