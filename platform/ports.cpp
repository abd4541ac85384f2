// I/O ports, the SMI-raising port writes, CMOS and the ACPI SMI command port.
#include <cstdio>
#include <memory>
#include <span>

#include "base/le_bytes.h"
#include "hw/hw.h"
#include "platform/platform.h"
#include "platform/port_io.h"

// Sends port accesses through the hardware backend and builds CMOS access and the SMI port lookup
// on them. OutPortByte, DMIAccessIOByte and GetMemoryHoleLocation share Raise, differing in what
// they load into EBX and ECX and in which register they return. The lookup stores its result
// through the caller's pointer and leaves gSmiPort alone.
uint16_t gSmiPort = 0;

namespace {

constexpr uint16_t kCmosIndexPort = 0x70;
constexpr uint16_t kCmosDataPort = 0x71;

// Where the FADT is looked for, in order.
constexpr const char* AcpiTablePath[] = {"/sys/firmware/acpi/tables/FACP", "/proc/acpi/fadt"};
constexpr size_t kFadtCopySize = 244;  // an ACPI 2.0+ FADT
constexpr size_t kFadtSmiCmdOffset = 48;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Returns the registers as they stand after the write, since an SMI handler can answer by changing
// them.
hw::Registers Raise(uint16_t port, uint8_t value, uint32_t ebx, uint32_t ecx) {
    hw::Registers regs;
    regs.eax = value;
    regs.edx = port;
    regs.ebx = ebx;
    regs.ecx = ecx;
    return hw::Current().OutWithRegisters(regs, 1);
}

}  // namespace

uint8_t inb(uint16_t port) { return hw::Current().In8(port); }
uint16_t inw(uint16_t port) { return hw::Current().In16(port); }
uint32_t inl(uint16_t port) { return hw::Current().In32(port); }
void outw(uint16_t value, uint16_t port) { hw::Current().Out16(port, value); }
void outl(uint32_t value, uint16_t port) { hw::Current().Out32(port, value); }

uint8_t InPortByte(uint16_t port) { return inb(port); }
uint16_t InPortWord(uint16_t port) { return inw(port); }
uint32_t InPortDword(uint16_t port) { return inl(port); }
void OutPortWord(uint16_t port, uint16_t value) { outw(value, port); }
void OutPortDword(uint16_t port, uint32_t value) { outl(value, port); }

void OutPortByte(uint16_t port, uint8_t value) { Raise(port, value, gIntrBufPhyAddr, 0); }

uint32_t DMIAccessIOByte(uint16_t port, uint8_t value, uint32_t param) { return Raise(port, value, param, param).eax; }

uint32_t GetMemoryHoleLocation(uint16_t port, uint8_t value) { return Raise(port, value, 0, 0).ebx; }

uint8_t ReadCmos(uint8_t index) {
    // The index must be written first, as it selects the cell that port 0x71 then reaches; another
    // write to 0x70 in between would redirect the access.
    OutPortByte(kCmosIndexPort, index);
    return InPortByte(kCmosDataPort);
}

void WriteCmos(uint8_t index, uint8_t value) {
    OutPortByte(kCmosIndexPort, index);
    OutPortByte(kCmosDataPort, value);
}

uint32_t VLK_GetAcpiSmiPort(uint16_t* port) {
    std::unique_ptr<FILE, FileCloser> table;
    // The first file that opens is used, even if it then proves too short.
    for (const char* path : AcpiTablePath) {
        table.reset(std::fopen(hw::Current().SystemPath(path).c_str(), "rb"));
        if (table) break;
    }
    if (!table) return 0xFF;
    uint8_t AcpiFadt[kFadtCopySize] = {};
    const size_t read = std::fread(AcpiFadt, 1, sizeof AcpiFadt, table.get());
    return ParseAcpiFadtSmiPort(AcpiFadt, read, port);
}

// Only a table of the ACPI 2.0 size or more counts (a 1.0 FADT of 116
// bytes does not), though SMI_CMD lies at the same place in both.
uint32_t ParseAcpiFadtSmiPort(const uint8_t* fadt, size_t size, uint16_t* port) {
    // The size test also keeps the four bytes read at offset 48 inside the buffer.
    if (fadt == nullptr || size < kFadtCopySize) return 0xFF;
    const uint32_t smiCmd = le::Dword(std::span<const uint8_t>(fadt, size), kFadtSmiCmdOffset);
    // I/O ports are 16 bits wide, so the upper half is dropped: bytes B2 00 00 00 give port 0xB2.
    // A zero field still returns 0, with *port set to 0.
    if (port != nullptr) *port = static_cast<uint16_t>(smiCmd);
    return 0;
}
