// tarnflash: the loader record, the stage table, the status codes, the PE
// structures and the services offered to the BIOS library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// ---------------------------------------------------------------- PE format
#pragma pack(push, 1)
struct IMAGE_DOS_HEADER {
    uint16_t e_magic;
    uint16_t e_cblp, e_cp, e_crlc, e_cparhdr, e_minalloc, e_maxalloc, e_ss, e_sp, e_csum, e_ip, e_cs, e_lfarlc, e_ovno;
    uint16_t e_res[4];
    uint16_t e_oemid, e_oeminfo;
    uint16_t e_res2[10];
    int32_t e_lfanew;
};
struct IMAGE_FILE_HEADER {
    uint16_t Machine;
    uint16_t NumberOfSections;
    uint32_t TimeDateStamp;
    uint32_t PointerToSymbolTable;
    uint32_t NumberOfSymbols;
    uint16_t SizeOfOptionalHeader;
    uint16_t Characteristics;
};
struct IMAGE_DATA_DIRECTORY {
    uint32_t VirtualAddress;
    uint32_t Size;
};
constexpr int IMAGE_NUMBEROF_DIRECTORY_ENTRIES = 16;
struct IMAGE_OPTIONAL_HEADER32 {
    uint16_t Magic;
    uint8_t MajorLinkerVersion, MinorLinkerVersion;
    uint32_t SizeOfCode, SizeOfInitializedData, SizeOfUninitializedData;
    uint32_t AddressOfEntryPoint, BaseOfCode, BaseOfData, ImageBase;
    uint32_t SectionAlignment, FileAlignment;
    uint16_t MajorOperatingSystemVersion, MinorOperatingSystemVersion;
    uint16_t MajorImageVersion, MinorImageVersion;
    uint16_t MajorSubsystemVersion, MinorSubsystemVersion;
    uint32_t Win32VersionValue, SizeOfImage, SizeOfHeaders, CheckSum;
    uint16_t Subsystem, DllCharacteristics;
    uint32_t SizeOfStackReserve, SizeOfStackCommit, SizeOfHeapReserve, SizeOfHeapCommit;
    uint32_t LoaderFlags, NumberOfRvaAndSizes;
    IMAGE_DATA_DIRECTORY DataDirectory[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];
};
struct IMAGE_NT_HEADERS {
    uint32_t Signature;
    IMAGE_FILE_HEADER FileHeader;
    IMAGE_OPTIONAL_HEADER32 OptionalHeader;
};
struct IMAGE_SECTION_HEADER {
    char Name[8];
    union {
        uint32_t PhysicalAddress;
        uint32_t VirtualSize;
    } Misc;
    uint32_t VirtualAddress, SizeOfRawData, PointerToRawData;
    uint32_t PointerToRelocations, PointerToLinenumbers;
    uint16_t NumberOfRelocations, NumberOfLinenumbers;
    uint32_t Characteristics;
};
struct IMAGE_EXPORT_DIRECTORY {
    uint32_t Characteristics, TimeDateStamp;
    uint16_t MajorVersion, MinorVersion;
    uint32_t Name, Base, NumberOfFunctions, NumberOfNames;
    uint32_t AddressOfFunctions, AddressOfNames, AddressOfNameOrdinals;
};
struct IMAGE_IMPORT_DESCRIPTOR {
    uint32_t OriginalFirstThunk, TimeDateStamp, ForwarderChain, Name, FirstThunk;
};
struct IMAGE_THUNK_DATA32 {
    union {
        uint32_t ForwarderString, Function, Ordinal, AddressOfData;
    } u1;
};
struct IMAGE_IMPORT_BY_NAME {
    uint16_t Hint;
    char Name[1];
};
struct IMAGE_BASE_RELOCATION {
    uint32_t VirtualAddress;
    uint32_t SizeOfBlock;
};
#pragma pack(pop)

static_assert(sizeof(IMAGE_DOS_HEADER) == 64);
static_assert(sizeof(IMAGE_NT_HEADERS) == 248);
static_assert(sizeof(IMAGE_SECTION_HEADER) == 40);
static_assert(sizeof(IMAGE_EXPORT_DIRECTORY) == 40);
static_assert(sizeof(IMAGE_IMPORT_DESCRIPTOR) == 20);

constexpr uint16_t IMAGE_DOS_SIGNATURE = 0x5A4D;
constexpr uint32_t IMAGE_NT_SIGNATURE = 0x4550;
constexpr uint16_t IMAGE_FILE_MACHINE_I386 = 0x14C;
constexpr uint16_t IMAGE_FILE_RELOCS_STRIPPED = 0x0001;
constexpr uint16_t IMAGE_FILE_DLL = 0x2000;
constexpr uint32_t IMAGE_ORDINAL_FLAG32 = 0x80000000u;
constexpr int IMAGE_DIRECTORY_ENTRY_EXPORT = 0;
constexpr int IMAGE_DIRECTORY_ENTRY_IMPORT = 1;
constexpr int IMAGE_DIRECTORY_ENTRY_BASERELOC = 5;

// ---------------------------------------------------------------- lists
struct list_head {
    list_head* next;
    list_head* prev;
};
void INIT_LIST_HEAD(list_head* head);
void list_add_tail(list_head* link, list_head* head);
void list_del(list_head* link);
bool list_empty(const list_head* head);

// One name exported by the library. The name is kept whole, however long; it
// is not copied but refers to the text in the loaded image (or to a caller's
// string that lives as long as the list).
struct export_node {
    std::string_view name;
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

// ---------------------------------------------------------------- status codes
enum : int32_t {
    STATUS_SUCCESS = 0,
    STATUS_BIOS_DLL_NOT_FOUND,
    STATUS_INIT_FAIL,
    STATUS_BIOS_FILE_ERR,
    STATUS_BIOS_FILE_STAT_ERR,
    STATUS_BIOS_FILE_MAP_ERR,
    STATUS_CANT_FIND_DLL_ENTRY,
    STATUS_UPDATE_FAILURE,
    STATUS_MMAP_PHY_MEM_ERR,
    STATUS_UNMMAP_PHY_MEM_ERR,
    STATUS_ARG_ERR,
    STATUS_CANT_OPEN_DLL_FILE,
    STATUS_CANT_GET_DLL_FILE_INFO,
    STATUS_DLL_FILE_SIZE_ZERO,
    STATUS_DLL_FILE_MAP_ERR,
    STATUS_DLL_DOS_SIG_ERR,
    STATUS_DLL_MACHINE_ERR,
    STATUS_DLL_NT_SIG_ERR,
    STATUS_DLL_FLAG_ERR,
    STATUS_DLL_HEADER_MAGIC_ERR,
    STATUS_DLL_NUM_DIR_ERR,
    STATUS_DLL_EXP_ERR,
    STATUS_DLL_EXP_INDIRECT_ERR,
    STATUS_DLL_RELOC_TYPE_ERR,
    STATUS_MAP_EXE_ERR,
    STATUS_SECTION_TOO_LARGE,
    STATUS_RELOC_STRIPPED,
    STATUS_RELOC_ADDR_ERR,
    STATUS_RELOC_FAIL,
    STATUS_FILE_INCORRECT,
    STATUS_BIOS_SIZE_TOO_SMALL,
    STATUS_OPEN_FILE_FOR_WRITE_ERR,
    STATUS_READ_BIOS_ERR,
    STATUS_COUNT
};
extern const char* const err_msg_tbl[STATUS_COUNT];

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
    IMAGE_DOS_HEADER* pdos;
    IMAGE_NT_HEADERS* pnt;
    IMAGE_DATA_DIRECTORY* pimport;
    IMAGE_DATA_DIRECTORY* pexport;
    IMAGE_DATA_DIRECTORY* preloc;
    IMAGE_SECTION_HEADER* psec;
    export_table* builtin_export;
    list_head ex_lst;
    uint8_t* map_file_base;
    uint8_t* map_base;
    cmd issue_cmd[CMD_NUM];
    const char* load_arg;
    const char* out_arg;
    const char* bios_path;
    uint32_t debug_mode;
    bios_export bios_func;
    // Bytes of the file image at map_file_base (for bounds and unmapping).
    size_t map_file_size;
};

extern nt_module nt;

constexpr uint32_t LOAD_AREA_SIZE = 16u * 1024 * 1024;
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

// Unmaps the file image and the loaded image (after terminate, or between
// loader runs in tests and the fuzz target).
void release_images();

// The program without backend selection: options, stage loop; returns the
// exit status.
int tarnflash_main(int argc, char** argv);
void print_usage();

// Ends the process at once (fatal loader and service conditions). Weak, so the
// fuzz target can replace it.
[[noreturn]] void end_process(int status);

int get_fdzero();
int add_export_node(const char* name, void* va, list_head* head);
void* find_export_symbol(const char* name, const export_table* build_in_tbl, list_head* native);

// printf-style trace, printed only with -L.
int debug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Calls a library function with three 32-bit arguments, restoring the stack
// pointer afterwards so cdecl and stdcall callees both work.
uint32_t call_library3(void* fn, uint32_t a1, uint32_t a2, uint32_t a3);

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
