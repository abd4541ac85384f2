// Physical memory: the memory device, recorded and exact mappings, and
// driver memory with a known physical address.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "hw/access_diagnosis.h"
#include "hw/fd_io.h"
#include "hw/hw.h"
#include "hw/orbfldrv_abi.h"
#include "hw/unique_fd.h"
#include "platform/platform.h"

// Gives the process physical memory in three ways: shared mappings of the memory device, blocks
// allocated by the driver behind Fd, and plain reads. MapPhyMem yields null until InitMemMgr has
// succeeded, while MapPhyMem2, MapPhyMem_3 and ReadPhyMem open the device themselves. AllocPhyMem
// and FreePhyMem share VirtualAddr and so keep track of one block at a time.
int fdm = -1;
int Fdm = -1;
void* VirtualAddr = nullptr;
MAP_ADDR_TABLE gMapAddr;
uint32_t gIntrBufPhyAddr = 0;
void* gpIntrBuf = nullptr;

namespace {

// On the memory device, O_SYNC asks Linux for an uncached mapping; MapPhyMem2 opens without it.
constexpr int kMemOpenFlags = O_RDWR | O_SYNC;

uint64_t PageSize() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

int OpenMemDevice(int flags) { return ::open(hw::Current().MemDevicePath().c_str(), flags | O_CLOEXEC); }

void* MapShared(int fd, uint64_t physAddr, uint64_t length) {
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(physAddr));
    return p == MAP_FAILED ? nullptr : p;
}

// Resetting to -1 makes a second call harmless: the old number may by then belong to another file.
void CloseIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

bool InitMemMgr() {
    CloseIfOpen(fdm);
    fdm = OpenMemDevice(kMemOpenFlags);
    if (fdm < 0) {
        const int openError = errno;  // output may change errno
        WriteOut(" error opening /dev/mem!\n");
        hw::ReportAccessFailure(hw::AccessTarget::MemoryDevice, openError);
        return false;
    }
    CleanMemMgrHook = CleanMemMgr;
    return true;
}

void CleanMemMgr() {
    // Mappings stay valid after their descriptor is closed.
    CloseIfOpen(fdm);
    CloseIfOpen(Fdm);
}

void* MapPhyMem(uint32_t physAddr, uint32_t length) {
    if (fdm < 0) return nullptr;
    return MapShared(fdm, physAddr, length);
}

bool UnMapPhyMem(void* addr, uint32_t length) {
    if (addr != nullptr) ::munmap(addr, length);
    return true;
}

void* MapPhyMem2(uint32_t physAddr, uint32_t length) {
    int fd = OpenMemDevice(O_RDWR);
    if (fd < 0) {
        WriteOut(" open '/dev/mem' error!\n");
        return nullptr;
    }
    const uint64_t page = PageSize();
    // mmap takes only page-aligned offsets, so the mapping starts lower and grows by the same
    // amount. With 4096-byte pages, address 0xF0010 and length 0x20 give offset 0x10, a mapping of
    // 0x30 bytes at 0xF0000, and a result 0x10 past its start.
    const uint64_t offset = physAddr % page;
    const uint64_t mapLength = static_cast<uint64_t>(length) + offset;
    // The table records 32-bit lengths: a span that does not fit is refused.
    void* start = mapLength <= UINT32_MAX ? MapShared(fd, physAddr - offset, mapLength) : nullptr;
    ::close(fd);
    if (start == nullptr) {
        WriteOut(" mmap error!");
        return nullptr;
    }
    gMapAddr.Entries.push_back({start, static_cast<uint32_t>(mapLength)});
    return static_cast<uint8_t*>(start) + offset;
}

// For a MapPhyMem2 mapping, pass the Start and Length recorded in gMapAddr, not the returned
// pointer, which may lie inside a page and which munmap then rejects. The table entry stays.
void UnmapPhyMem(void* addr, uint32_t length) {
    if (addr != nullptr) ::munmap(addr, length);
}

void* MapPhyMem_3(uint64_t physAddr, uint64_t length) {
    // Opened on first use and kept until CleanMemMgr; after a failed open Fdm is still -1, so the
    // next call tries again.
    if (Fdm == -1) Fdm = OpenMemDevice(kMemOpenFlags);
    if (Fdm == -1) return nullptr;
    const uint64_t page = PageSize();
    // Only a warning: mmap rounds the length up to whole pages, but an unaligned address makes it
    // fail and the result null.
    if (length % page != 0)
        WriteOut("Try to map unaligned size 0x%08llX(0x%08llX)\n", static_cast<unsigned long long>(length),
                 static_cast<unsigned long long>(page));
    if (physAddr % page != 0)
        WriteOut("Try to map unaligned address 0x%08llX(0x%08llX)\n", static_cast<unsigned long long>(physAddr),
                 static_cast<unsigned long long>(page));
    return MapShared(Fdm, physAddr, length);
}

bool AllocPhyMem(uint32_t size, uint32_t* physAddr, void** virtAddr) {
    // Forgets any earlier block, so release that one with FreePhyMem first.
    VirtualAddr = nullptr;
    if (Fd <= 0) return false;  // the driver was never opened
    ORBFLDRV_ALLOC request{};
    request.size = size;
    hw::Backend& backend = hw::Current();
    if (backend.Ioctl(Fd, CMD_ALLOC, &request) != 0) return false;
    void* mapped = backend.MmapNode(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
    if (mapped == MAP_FAILED || mapped == nullptr) return false;
    VirtualAddr = mapped;
    if (physAddr != nullptr) *physAddr = static_cast<uint32_t>(request.kphysadd);
    if (virtAddr != nullptr) *virtAddr = VirtualAddr;
    return true;
}

bool FreePhyMem(uint32_t physAddr, uint32_t size) {
    if (VirtualAddr == nullptr) return true;
    hw::Backend& backend = hw::Current();
    // Unmapped before CMD_FREE, so the process no longer maps the pages when the driver gets them
    // back. VirtualAddr still holds the address mmap gave, and size must be the allocated one.
    backend.MunmapNode(VirtualAddr, size);
    ORBFLDRV_ALLOC request{};
    request.size = size;
    request.kphysadd = physAddr;
    backend.Ioctl(Fd, CMD_FREE, &request);
    VirtualAddr = nullptr;
    return true;
}

bool ReadPhyMem(uint64_t address, uint64_t length, BulkBytes& out) {
    if (length == 0 || address > UINT64_MAX - length) return false;
    if (address + length > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
    // A plain read, not an uncached mapping: UEFI firmware keeps its tables in
    // memory the kernel maps write-back and refuses a second, uncached mapping
    // of it. A board's memory file simply ends (short read).
    const hw::UniqueFd fd(::open(hw::Current().MemDevicePath().c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    out.resize(length);  // every byte is read into, or nothing is kept
    if (hw::PreadFull(fd.get(), out.data(), length, address)) return true;
    out.clear();
    return false;
}
