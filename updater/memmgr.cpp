// Memory and port manager of tarnflash and the hardware services the BIOS
// library calls: physical mappings, the physical block allocator, port
// access and the register-loaded port write that raises an SMI.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "hw/access_diagnosis.h"
#include "hw/hw.h"
#include "updater/updater.h"
#include "updater/worker/link.h"

namespace {

constexpr uint32_t kPageSize = 4096;
// Requests of this size or more get the fixed large block; 0xFFFF bytes still come from the small
// area.
constexpr uint32_t kLargeBlockThreshold = 0x10000;
constexpr uint32_t kDefaultLargeStart = 0x50000;
constexpr uint32_t kSmallAreaOffset = 0x20000;
constexpr char kReservedSignature[] = "$LINUXBIOSUPDATE";
// The signature's length without the terminating zero; the address is stored directly behind it.
constexpr size_t kReservedSignatureLen = 16;
// 256 pages of 4096 bytes cover the first 1 MiB of physical memory.
constexpr uint32_t kLowMemoryPages = 256;
constexpr uint16_t kHighestPort = 0x3FFF;
constexpr uint16_t kFirstRaisedPort = 0x3FF;
constexpr uint16_t kFirstUngrantedPort = 0x400;
constexpr unsigned kPortPauseMicroseconds = 10000;

// Descriptor of the memory device, used by map_phy_mem. -1 means closed, and AllocatePhysMemory
// then refuses to hand out addresses.
int spi_fd = -1;
uint32_t large_memory_start = kDefaultLargeStart;
// Moves up with each small allocation, while large_memory_start stays where InitMemMgr put it.
uint32_t small_block_memory_start = kDefaultLargeStart + kSmallAreaOffset;

// Rounds down to a page boundary, 0x12345 to 0x12000, since mmap accepts only page-aligned
// offsets.
uint32_t page_start(uint32_t phys) { return phys & ~(kPageSize - 1); }

// Raises the I/O privilege level for ports from `first` up and drops it
// again when the access is over.
class PortAccess {
public:
    // Ports below first need no raise and leave ok() true. If the raise fails, raised_ is cleared
    // so that the destructor does not lower a level that was never raised.
    PortAccess(uint16_t port, uint16_t first) : raised_(port >= first) {
        if (raised_ && hw::Current().SetIoPrivilegeLevel(3) != 0) {
            debug("request IO region fail.\n");
            ok_ = false;
            raised_ = false;
        }
    }
    ~PortAccess() {
        if (raised_) {
            // Drops to level 0, not to the level found before, so two raised instances must not
            // overlap: the inner one would end the outer one's access.
            hw::Current().SetIoPrivilegeLevel(0);
        }
    }
    PortAccess(const PortAccess&) = delete;
    PortAccess& operator=(const PortAccess&) = delete;
    bool ok() const { return ok_; }

private:
    bool raised_;
    bool ok_ = true;
};

}  // namespace

// ------------------------------------------------------------ manager
BOOL8 GetReservedMemeoryBlock(uint32_t* large_start, uint32_t* small_start) {
    int fd = ::open(hw::Current().MemDevicePath().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    BOOL8 found = 0;
    // Stops at the first page that begins with the signature, or at the first page that cannot be
    // mapped. The outputs are written only on a match, so the caller's values survive a failed
    // search. A stored address of 0x80000 gives a small area at 0x80000 and a large block at
    // 0xA0000.
    for (uint32_t page = 0; page < kLowMemoryPages && !found; ++page) {
        void* p = ::mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(page) * kPageSize);
        if (p == MAP_FAILED) {
            break;
        }
        const auto* bytes = static_cast<const uint8_t*>(p);
        if (std::memcmp(bytes, kReservedSignature, kReservedSignatureLen) == 0) {
            uint32_t addr;
            std::memcpy(&addr, bytes + kReservedSignatureLen, sizeof(addr));
            std::printf("PhyReservedAddress = 0x%08X\n", addr);
            *small_start = addr;
            *large_start = addr + kSmallAreaOffset;
            found = 1;
        }
        ::munmap(p, kPageSize);
    }
    ::close(fd);
    return found;
}

// Can be called again: it closes the previous descriptor and restores the default addresses, which
// also starts the small allocations over. The defaults must be set before the search for a
// reserved block, because that search changes them only when it succeeds.
BOOL8 InitMemMgr() {
    large_memory_start = kDefaultLargeStart;
    small_block_memory_start = kDefaultLargeStart + kSmallAreaOffset;
    if (spi_fd >= 0) {
        ::close(spi_fd);
    }
    spi_fd = ::open(hw::Current().MemDevicePath().c_str(), O_RDWR | O_CLOEXEC);
    if (spi_fd < 0) {
        const int openError = errno;  // output may change errno
        debug("open /dev/mem err in %s\n", "InitMemMgr");
        hw::ReportAccessFailure(hw::AccessTarget::MemoryDevice, openError);
        return 0;
    }
    // Grants ports 0 to 0x3FF for the whole run; PortAccess raises the privilege level for higher
    // ones.
    if (hw::Current().SetIoPermission(0, 0x400, 1) != 0) {
        hw::ReportAccessFailure(hw::AccessTarget::IoPorts, errno);
        return 0;
    }
    // The result is ignored because not finding a block simply leaves the defaults in force.
    GetReservedMemeoryBlock(&large_memory_start, &small_block_memory_start);
    std::printf("large_memory_start = 0x%08X\n", large_memory_start);
    std::printf("small_block_memory_start = 0x%08X\n", small_block_memory_start);
    return 1;
}

// Resetting the descriptor to -1 makes a second call do nothing and keeps a closed number from
// being used again.
BOOL8 CleanMemMgr() {
    if (spi_fd >= 0) {
        ::close(spi_fd);
        spi_fd = -1;
    }
    return 1;
}

// Maps through spi_fd, so InitMemMgr must have opened the device. phys has to be page-aligned,
// which the callers here ensure with page_start, and physical page 0 is refused. On failure
// *address is left unchanged.
int map_phy_mem(void** address, uint32_t phys, uint32_t size, int prot, int flags) {
    if (address == nullptr || phys == 0 || size == 0) {
        debug("err arg in %s\n", "map_phy_mem");
        return -STATUS_MMAP_PHY_MEM_ERR;
    }
    void* p = ::mmap(nullptr, size, prot, flags, spi_fd, off_t(phys));
    if (p == MAP_FAILED) {
        std::printf("err map in %s\n", "map_phy_mem");
        return -STATUS_MMAP_PHY_MEM_ERR;
    }
    *address = p;
    return 0;
}

int unmap_phy_mem(void* address, uint32_t size) {
    if (address == nullptr || size == 0) {
        debug("err arg %p %d in %s\n", address, static_cast<int>(size), "unmap_phy_mem");
        return -STATUS_UNMMAP_PHY_MEM_ERR;
    }
    if (::munmap(address, size) != 0) {
        debug("err unmap %p %d in %s\n", address, static_cast<int>(size), "unmap_phy_mem");
        return -STATUS_UNMMAP_PHY_MEM_ERR;
    }
    return 0;
}

// Loads the registers for a port write. The x86 OUT instruction takes its value from eax and its
// port from dx, so those two come from argv and only the others from x86Regs. Commands other than
// 1 are ignored and also return 0.
int execute_command(const pass_cmd_t& command) {
    if (command.cmd != 1) {
        return 0;
    }
    hw::Registers regs;
    regs.eax = command.argv[1];
    regs.ebx = command.x86Regs._EBX;
    regs.ecx = command.x86Regs._ECX;
    regs.edx = command.argv[0];
    regs.esi = command.x86Regs._ESI;
    regs.edi = command.x86Regs._EDI;
    // Widths other than 1, 2 and 4 write nothing.
    hw::Current().OutWithRegisters(regs, command.argv[2]);
    return 0;
}

// ------------------------------------------------------------ hardware services
void* WINAPI MapPhysToLin(uint32_t phys, uint32_t size, mem_node** handle_out) {
    worker::Alive();
    if (handle_out == nullptr) {
        debug("handle err in %s\n", "MapPhysToLin");
        return nullptr;
    }
    uint32_t start = page_start(phys);
    uint32_t offset = phys - start;
    // A range that runs past 4 GiB would wrap to a short mapping at its start.
    if (uint64_t{phys} + size > (uint64_t{1} << 32)) {
        debug("map err in %s\n", "MapPhysToLin");
        return nullptr;
    }
    uint32_t length = size + offset;
    void* p = nullptr;
    int rc = map_phy_mem(&p, start, length, PROT_READ | PROT_WRITE, MAP_SHARED);
    debug("Map %p %p %d\n", p, reinterpret_cast<void*>(uintptr_t{start}), static_cast<int>(length));
    if (rc != 0) {
        debug("map err in %s\n", "MapPhysToLin");
        return nullptr;
    }
    auto node = std::make_unique<mem_node>();
    node->lin_addr = 0;
    node->raddr = start;
    node->size = length;
    debug("add %llX %llX 0x%x\n", static_cast<unsigned long long>(node->lin_addr),
          static_cast<unsigned long long>(node->raddr), node->size);
    *handle_out = node.release();  // freed by UnmapPhysicalMemory
    return static_cast<uint8_t*>(p) + offset;
}

BOOL8 WINAPI UnmapPhysicalMemory(mem_node* handle, void* linear) {
    worker::Alive();
    if (handle == nullptr) {
        return 0;
    }
    auto addr = reinterpret_cast<uintptr_t>(linear) & ~uintptr_t{kPageSize - 1};
    int rc = unmap_phy_mem(reinterpret_cast<void*>(addr), handle->size);
    debug("unmap %.8x %llX %d\n", static_cast<uint32_t>(addr), static_cast<unsigned long long>(handle->raddr),
          static_cast<int>(handle->size));
    if (rc != 0) {
        return 0;
    }
    std::unique_ptr<mem_node> owned(handle);
    return 1;
}

uint32_t WINAPI AllocatePhysMemory(uint32_t size, mem_node** handle_out) {
    worker::Alive();
    debug("AllocatePhysMemory, size = %x\n", size);
    if (handle_out == nullptr || spi_fd < 0) {
        return 0;
    }
    auto node = std::make_unique<mem_node>();
    node->size = size;
    node->lin_addr = 0;
    if (size >= kLargeBlockThreshold) {
        // One large block at a time: every large request gets the same one.
        node->raddr = large_memory_start;
    } else {
        node->raddr = small_block_memory_start;
        small_block_memory_start += (size + 0xFF) & ~0xFFu;
    }
    debug("add %llX %llX %X\n", static_cast<unsigned long long>(node->lin_addr),
          static_cast<unsigned long long>(node->raddr), node->size);
    auto raddr = static_cast<uint32_t>(node->raddr);
    *handle_out = node.release();  // allocations are never given back
    debug("AllocatePhysMemory done\n");
    return raddr;
}

// Does nothing, as small blocks are only ever handed out upwards; the addresses become available
// again when InitMemMgr resets the start.
void WINAPI FreePhysMemory(mem_node*) {}

BOOL8 WINAPI GetPhysLong(uint32_t phys, uint32_t* value_out) {
    worker::Alive();
    if (phys == 0 || value_out == nullptr) {
        return 0;
    }
    debug("GetPhysLong %p\n", reinterpret_cast<void*>(uintptr_t{phys}));
    void* p = nullptr;
    if (map_phy_mem(&p, page_start(phys), kPageSize, PROT_READ, MAP_SHARED) != 0) {
        return 0;
    }
    // A value in the last bytes of the page would cross into an unmapped
    // page; read only what the page holds.
    uint32_t offset = phys & (kPageSize - 1);
    uint32_t value = 0;
    std::memcpy(&value, static_cast<uint8_t*>(p) + offset, std::min<uint32_t>(sizeof(value), kPageSize - offset));
    if (unmap_phy_mem(p, kPageSize) != 0) {
        return 0;
    }
    *value_out = value;
    return 1;
}

BOOL8 WINAPI SetPhysLong(uint32_t phys, uint32_t value) {
    worker::Alive();
    if (phys == 0) {
        return 0;
    }
    void* p = nullptr;
    if (map_phy_mem(&p, page_start(phys), kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED) != 0) {
        return 0;
    }
    uint32_t offset = phys & (kPageSize - 1);
    std::memcpy(static_cast<uint8_t*>(p) + offset, &value, std::min<uint32_t>(sizeof(value), kPageSize - offset));
    return unmap_phy_mem(p, kPageSize) == 0 ? 1 : 0;
}

BOOL8 WINAPI GetPortVal(uint16_t port, uint32_t* value_out, uint8_t size) {
    worker::Alive();
    if (port > kHighestPort || value_out == nullptr) {
        return 0;
    }
    PortAccess access(port, kFirstRaisedPort);
    if (!access.ok()) {
        return 0;
    }
    hw::Backend& backend = hw::Current();
    switch (size) {
        case 1: *value_out = backend.In8(port); break;
        case 2: *value_out = backend.In16(port); break;
        case 4: *value_out = backend.In32(port); break;
        default: return 0;
    }
    usleep(kPortPauseMicroseconds);
    return 1;
}

BOOL8 WINAPI SetPortVal(uint16_t port, uint32_t value, uint8_t size) {
    worker::Alive();
    if (port > kHighestPort) {
        return 0;
    }
    PortAccess access(port, kFirstRaisedPort);
    if (!access.ok()) {
        return 0;
    }
    hw::Backend& backend = hw::Current();
    switch (size) {
        case 1: backend.Out8(port, static_cast<uint8_t>(value)); break;
        case 2: backend.Out16(port, static_cast<uint16_t>(value)); break;
        case 4: backend.Out32(port, value); break;
        default: return 0;
    }
    usleep(kPortPauseMicroseconds);
    return 1;
}

BOOL8 WINAPI SetPortValReg(uint16_t port, uint32_t value, uint8_t size, Registers regs) {
    worker::Alive();
    if (port > kHighestPort) {
        return 0;
    }
    // Ports above the start-up grant would fault on a real machine; the
    // privilege level is raised for them as for the general port services.
    PortAccess access(port, kFirstUngrantedPort);
    if (!access.ok()) {
        return 0;
    }
    pass_cmd_t command{};
    command.cmd = 1;
    command.argv[0] = port;
    command.argv[1] = value;
    command.argv[2] = size;
    command.x86Regs = regs;
    return execute_command(command) == 0 ? 1 : 0;
}
