#include "hw/linux_backend.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "hw/process.h"

namespace hw {
namespace {

// One OUT with EAX, EBX, ECX, EDX, ESI and EDI loaded from r, and r refilled
// from the registers afterwards: the firmware's SMI handler runs during the
// OUT and may change any of them. The PAUSE right after it holds the CPU
// where a machine delivers the SMI late (QEMU without KVM takes it only at
// the end of a translated block, after the registers would have been read).
template <unsigned Width>
void RaiseWithRegisters(Registers& r) {
#if defined(__x86_64__)
    uint32_t a = r.eax, b = r.ebx, c = r.ecx, d = r.edx, s = r.esi, di = r.edi;
    if constexpr (Width == 1) {
        // Each "+" operand is both input and output, so the compiler loads the six values before
        // the OUT and takes whatever the handler left afterwards. The "memory" clobber stops it
        // from keeping memory contents in registers across the instruction, since a handler may
        // also write to memory.
        asm volatile("outb %%al, %%dx\n\tpause" : "+a"(a), "+b"(b), "+c"(c), "+d"(d), "+S"(s), "+D"(di) : : "memory");
    } else if constexpr (Width == 2) {
        asm volatile("outw %%ax, %%dx\n\tpause" : "+a"(a), "+b"(b), "+c"(c), "+d"(d), "+S"(s), "+D"(di) : : "memory");
    } else {
        asm volatile("outl %%eax, %%dx\n\tpause" : "+a"(a), "+b"(b), "+c"(c), "+d"(d), "+S"(s), "+D"(di) : : "memory");
    }
    r = Registers{a, b, c, d, s, di};
#elif defined(__i386__)
    // EBX may hold the GOT pointer and EBP the frame pointer, so the block
    // keeps EBX itself and works through the record's address in EAX.
    Registers* p = &r;
// EAX is loaded last because it is the base address until then. After the OUT the new EAX is
// pushed on top of the saved address, which is therefore found at 4(%esp). EBX to EDI are stored
// first; only then is ECX free to carry the new EAX from the stack to offset 0. The addl drops the
// saved address and the last pop restores EBX. Offsets 0 to 20 follow the field order of
// Registers, so reordering that struct breaks this block.
#define HW_RAISE_BODY(OUTINSN)         \
    "pushl %%ebx\n\t"                  \
    "pushl %%eax\n\t"                  \
    "movl 4(%%eax), %%ebx\n\t"         \
    "movl 8(%%eax), %%ecx\n\t"         \
    "movl 12(%%eax), %%edx\n\t"        \
    "movl 16(%%eax), %%esi\n\t"        \
    "movl 20(%%eax), %%edi\n\t"        \
    "movl 0(%%eax), %%eax\n\t" OUTINSN \
    "\n\t"                             \
    "pushl %%eax\n\t"                  \
    "movl 4(%%esp), %%eax\n\t"         \
    "movl %%ebx, 4(%%eax)\n\t"         \
    "movl %%ecx, 8(%%eax)\n\t"         \
    "movl %%edx, 12(%%eax)\n\t"        \
    "movl %%esi, 16(%%eax)\n\t"        \
    "movl %%edi, 20(%%eax)\n\t"        \
    "popl %%ecx\n\t"                   \
    "movl %%ecx, 0(%%eax)\n\t"         \
    "addl $4, %%esp\n\t"               \
    "popl %%ebx\n\t"
    if constexpr (Width == 1) {
        // EAX ends up holding the record's address again, so p keeps its value. EBX is missing
        // from the clobbers because the block restores it itself.
        asm volatile(HW_RAISE_BODY("outb %%al, %%dx\n\tpause")
                     : "+a"(p)
                     :
                     : "ecx", "edx", "esi", "edi", "memory", "cc");
    } else if constexpr (Width == 2) {
        asm volatile(HW_RAISE_BODY("outw %%ax, %%dx\n\tpause")
                     : "+a"(p)
                     :
                     : "ecx", "edx", "esi", "edi", "memory", "cc");
    } else {
        asm volatile(HW_RAISE_BODY("outl %%eax, %%dx\n\tpause")
                     : "+a"(p)
                     :
                     : "ecx", "edx", "esi", "edi", "memory", "cc");
    }
#undef HW_RAISE_BODY
#else
#error "the hardware seam needs an x86 processor"
#endif
}

class LinuxBackend final : public Backend {
public:
    std::string MemDevicePath() const override { return "/dev/mem"; }

    int SetIoPrivilegeLevel(int level) override { return ::iopl(level); }
    int SetIoPermission(unsigned long from, unsigned long count, int on) override { return ::ioperm(from, count, on); }

    uint8_t In8(uint16_t port) override {
        uint8_t v;
        // "Nd" lets the compiler encode a constant port from 0 to 255 in the instruction itself;
        // other ports go through DX.
        asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
        return v;
    }
    uint16_t In16(uint16_t port) override {
        uint16_t v;
        asm volatile("inw %1, %0" : "=a"(v) : "Nd"(port));
        return v;
    }
    uint32_t In32(uint16_t port) override {
        uint32_t v;
        asm volatile("inl %1, %0" : "=a"(v) : "Nd"(port));
        return v;
    }
    void Out8(uint16_t port, uint8_t value) override { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }
    void Out16(uint16_t port, uint16_t value) override { asm volatile("outw %0, %1" : : "a"(value), "Nd"(port)); }
    void Out32(uint16_t port, uint32_t value) override { asm volatile("outl %0, %1" : : "a"(value), "Nd"(port)); }

    Registers OutWithRegisters(const Registers& regs, unsigned width) override {
        Registers r = regs;
        switch (width) {
            case 1: RaiseWithRegisters<1>(r); break;
            case 2: RaiseWithRegisters<2>(r); break;
            case 4: RaiseWithRegisters<4>(r); break;
            default: break;
        }
        return r;
    }

    std::string SystemPath(const std::string& path) const override { return path; }

    CommandResult RunCommand(const std::vector<std::string>& argv, bool captureOutput) override {
        return RunProcess(argv, captureOutput);
    }

    int MakeCharNode(const std::string& path, unsigned mode, unsigned major, unsigned minor) override {
        // The mask keeps only permission and set-id/sticky bits, so a file type in mode cannot mix
        // with S_IFCHR: 0100644 becomes 020644. The process's umask still applies to the result.
        return ::mknod(path.c_str(), S_IFCHR | (mode & 07777), makedev(major, minor));
    }
    // Close-on-exec keeps node descriptors out of the programs started by RunCommand.
    int OpenNode(const std::string& path, int flags) override { return ::open(path.c_str(), flags | O_CLOEXEC); }
    int CloseNode(int fd) override { return ::close(fd); }
    int Ioctl(int fd, unsigned long request, void* arg) override { return ::ioctl(fd, request, arg); }
    void* MmapNode(void* addr, size_t length, int prot, int flags, int fd, uint64_t offset) override {
        // The offset must be a multiple of the page size, or mmap fails with EINVAL.
        return ::mmap(addr, length, prot, flags, fd, static_cast<off_t>(offset));
    }
    int MunmapNode(void* addr, size_t length) override { return ::munmap(addr, length); }

    int BindToCpu0() override { return BindProcessToCpu0(); }

    std::string Describe() const override { return "this machine"; }
};

}  // namespace

int BindProcessToCpu0() {
    // A set of 1024 CPUs with CPU 0 alone in it.
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    return ::sched_setaffinity(0, sizeof(set), &set);
}

std::unique_ptr<Backend> MakeLinuxBackend() { return std::make_unique<LinuxBackend>(); }

}  // namespace hw
