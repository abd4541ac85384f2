// The hardware seam: the only way either program touches the machine.
//
// One backend is in use: the real Linux machine (default) or one that a layer
// above installs at start-up (the emulated board, emulator/board_selection.h).
// Everything above this layer is identical on both, so what runs here on a
// board is what runs on a real machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hw {

// Processor registers seen by an SMI handler at the port write that raised it
// (AL = the byte written, DX = the port), and as the handler left them.
struct Registers {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
    uint32_t esi = 0;
    uint32_t edi = 0;
};

// Result of running a command: exit status (or -1 when it could not be started)
// and what it wrote to standard output when capture was requested.
struct CommandResult {
    int status = -1;
    std::string output;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Path of the physical memory device. Real: "/dev/mem"; board: its physmem file.
    // Mapping code opens and mmaps this path the same way on both.
    virtual std::string MemDevicePath() const = 0;

    // I/O privilege: iopl(level) / ioperm(from, count, on). Board: always granted.
    virtual int SetIoPrivilegeLevel(int level) = 0;
    virtual int SetIoPermission(unsigned long from, unsigned long count, int on) = 0;

    // Port input and output, 8/16/32 bits.
    virtual uint8_t In8(uint16_t port) = 0;
    virtual uint16_t In16(uint16_t port) = 0;
    virtual uint32_t In32(uint16_t port) = 0;
    virtual void Out8(uint16_t port, uint8_t value) = 0;
    virtual void Out16(uint16_t port, uint16_t value) = 0;
    virtual void Out32(uint16_t port, uint32_t value) = 0;

    // One OUT to the port in regs.edx's low 16 bits of AL (width 1), AX (2) or
    // EAX (4), with all six registers loaded first; returns the registers as
    // they are after the write (an SMI handler may change them). This is how
    // SMIs are raised. Any other width writes nothing and returns regs.
    virtual Registers OutWithRegisters(const Registers& regs, unsigned width = 1) = 0;

    // A fixed system path ("/sys/firmware/acpi/tables/FACP", "/proc/devices",
    // "/dev/zero", "/boot/config-<release>", "/lib/modules/...") as this backend
    // sees it. Real: unchanged; board: the same path below the board's root/
    // ("/dev/mem" is its physmem; "/dev/null", "/dev/zero", "/dev/tty" stay the
    // host's; a path already below the board is returned as it is).
    virtual std::string SystemPath(const std::string& path) const = 0;

    // Runs a command given as an argument vector (never through a shell).
    // Board: kernel-facing commands (uname, insmod, rmmod, lsmod, mknod,
    // shutdown, ...) are emulated; ordinary commands (cp, rm, mv, make, sync)
    // run for real with KERNEL naming the board's kernel build tree.
    // Paths in the arguments are used as given: pass system paths through
    // SystemPath first.
    virtual CommandResult RunCommand(const std::vector<std::string>& argv, bool captureOutput) = 0;

    // Device nodes and the driver node. Paths are named as the program knows
    // them ("/dev/orbfl"); a board keeps them below its root/. Return values
    // follow the system calls (-1 and errno on failure; MmapNode gives
    // MAP_FAILED). Descriptors that are not driver nodes get the plain calls.
    virtual int MakeCharNode(const std::string& path, unsigned mode, unsigned major, unsigned minor) = 0;
    virtual int OpenNode(const std::string& path, int flags) = 0;
    virtual int CloseNode(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void* MmapNode(void* addr, size_t length, int prot, int flags, int fd, uint64_t offset) = 0;
    virtual int MunmapNode(void* addr, size_t length) = 0;

    // Binds the calling process to CPU 0, where firmware that reads only the
    // boot CPU's saved registers expects its SMIs to come from. Real:
    // sched_setaffinity; result as that call's (0, or -1 and errno). Board:
    // its firmware serves any CPU, so the host's scheduling is left alone.
    virtual int BindToCpu0() = 0;

    // Human-readable name of the backend, for the one-line board notice.
    virtual std::string Describe() const = 0;
};

// The backend in use. Real Linux until a board is selected.
Backend& Current();

// Replaces the backend in use (the board selection, tests); null goes back to
// the real machine.
void Install(std::unique_ptr<Backend> backend);

}  // namespace hw
