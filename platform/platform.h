// Platform access of quillon: start-up and end of the run, the kernel driver's
// lifecycle, physical memory, ports, CMOS, the SMI port and a few OS services.
// Everything here reaches the machine through the hardware seam (hw/hw.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>
#include "base/bulk_bytes.h"

#include "framework/framework.h"
#include "framework/strings.h"  // AllocMem, FreeMem

// ---- Start-up, end, driver lifecycle -------------------------------------

extern int Fd;             // open driver node; 0 never opened, -1 failed open
extern char DrvNode[128];  // path of the driver's device node
extern int generatedrv;    // 1 while "/gendrv" builds the driver kit
extern char gendir[128];   // output directory of the driver kit

// Handles "/makedrv" and "/gendrv" (these end the run), binds the run to
// CPU 0 for its SMIs, raises the I/O privilege and starts the memory manager.
// 0, ERR_SYSTEM_NOT_SUPPORTED (no CPU 0) or ERR_INIT_MEMORY_MANAGER.
ENUM_ERR_ID PlatformInitialize(ArgvList& args);

// Prints a nonzero g_LastErrorCode, runs CleanAll, drops the I/O privilege
// and ends the process at once. A code whose low 8 bits are 0 exits with 255.
[[noreturn]] void PlatformFinalize(ArgvList& args);

// Copy of path in a new AllocMem block of strlen(path) + 256 bytes (room to
// extend it). Release with FreeMem. Null when path is null or memory is short.
char* GetCurrentFilePath(int unused, const char* path);

// Gets orbfldrv_mod into the kernel and opens its node into Fd.
// 0, ERR_KERNEL_SOURCE_NOT_FOUND (14) or ERR_UNABLE_TO_LOAD_DRIVER (16).
ENUM_ERR_ID FLASH_LoadDriver();
// Closes Fd, removes the node and module file, unloads the module (if Fd != 0).
void FLASH_UnloadDriver();
// True when /proc/devices lists "orbfldrv"; its major number goes to major.
bool CheckORBDevice(int& major, bool verbose);
// True when dir/include/linux opens and the compiler is present.
bool CheckKernelSource(const char* dir);

// ---- Memory manager and physical memory ----------------------------------

extern int fdm;            // memory device opened by InitMemMgr
extern int Fdm;            // memory device kept open by MapPhyMem_3
extern void* VirtualAddr;  // mapping of the current driver allocation, or null

// One mapping made by MapPhyMem2: page-aligned start and length in bytes.
struct PHY_MAPPING {
    void* Start = nullptr;
    uint32_t Length = 0;
};

// Mappings made by MapPhyMem2. Grows as needed; GetDMI empties it with
// Clear(), CleanSMIIfc unmaps each entry with UnmapPhyMem and then clears it.
struct MAP_ADDR_TABLE {
    std::vector<PHY_MAPPING> Entries;
    uint32_t Count() const { return static_cast<uint32_t>(Entries.size()); }
    void Clear() { Entries.clear(); }
};
extern MAP_ADDR_TABLE gMapAddr;

extern uint32_t gIntrBufPhyAddr;  // physical address of the 64 KiB SMI buffer
extern void* gpIntrBuf;           // the same buffer mapped into the process
extern uint16_t gSmiPort;         // SMI command port, 0 until settled

bool InitMemMgr();
void CleanMemMgr();
// Exact shared mapping through fdm; address must be page-aligned. Null on failure.
void* MapPhyMem(uint32_t physAddr, uint32_t length);
bool UnMapPhyMem(void* addr, uint32_t length);
// Any address; the pointer points at the requested byte. Recorded in gMapAddr.
void* MapPhyMem2(uint32_t physAddr, uint32_t length);
void UnmapPhyMem(void* addr, uint32_t length);
// Exact mapping through Fdm; warns about (does not fix) unaligned values.
void* MapPhyMem_3(uint64_t physAddr, uint64_t length);
// Reads length bytes of physical memory at address with plain reads of the
// memory device (for firmware tables outside the BIOS segment).
bool ReadPhyMem(uint64_t address, uint64_t length, BulkBytes& out);
// Driver memory with a physical address below 4 GiB. Contents are a fill
// pattern: callers clear it. Outputs untouched on failure.
bool AllocPhyMem(uint32_t size, uint32_t* physAddr, void** virtAddr);
bool FreePhyMem(uint32_t physAddr, uint32_t size);

// ---- Ports, SMI, CMOS ----------------------------------------------------

uint8_t InPortByte(uint16_t port);
uint16_t InPortWord(uint16_t port);
uint32_t InPortDword(uint16_t port);
// AL = value, DX = port, EBX = gIntrBufPhyAddr, ECX = 0 at the write.
void OutPortByte(uint16_t port, uint8_t value);
void OutPortWord(uint16_t port, uint16_t value);
void OutPortDword(uint16_t port, uint32_t value);
// AL = value, EBX = ECX = param at the write; returns EAX after it.
uint32_t DMIAccessIOByte(uint16_t port, uint8_t value, uint32_t param);
// AL = value, EBX = 0 at the write; returns EBX after it.
uint32_t GetMemoryHoleLocation(uint16_t port, uint8_t value);
uint8_t ReadCmos(uint8_t index);
void WriteCmos(uint8_t index, uint8_t value);
// SMI_CMD of the ACPI FADT into *port: 0, or 0xFF (port unchanged).
uint32_t VLK_GetAcpiSmiPort(uint16_t* port);
// The same from the first `size` bytes of a FADT held in memory.
uint32_t ParseAcpiFadtSmiPort(const uint8_t* fadt, size_t size, uint16_t* port);

// ---- Operating-system services -------------------------------------------

int getch();  // one key, no echo, no Enter needed
// Driver: unlock (true) / lock the keyboard IRQ; an unlock undoes only
// quillon's own lock.
void TevEnableInput(bool enable);
// Ends quillon's keyboard lock, if it holds one (the end of every run).
void RestoreKeyboardInput();
// Standard input and output are both terminals: a person can answer a pause.
bool StdioIsTerminal();
uint64_t CPU_rdtsc();  // serialised time-stamp counter
uint32_t Delay(uint32_t seconds);
void OsSetNMI_WatchdogValue();
int OsRestart();
int OsShutDown();
// Last path component (POSIX basename rules) into out (limit + 1 bytes).
bool VLK_GetFileBaseName(char* path, char* out, uint32_t limit);
