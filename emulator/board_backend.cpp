#include "emulator/board_backend.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <set>

#include "emulator/firmware.h"
#include "emulator/kernel.h"
#include "emulator/power_on.h"
#include "hw/process.h"
#include "hw/unique_fd.h"

namespace emu {

void InstallFirmwareModels(Board& board);  // firmware_install.cpp

namespace {

constexpr uint16_t kCmosIndexPort = 0x70;
constexpr uint16_t kCmosDataPort = 0x71;
constexpr uint16_t kCmosHighIndexPort = 0x72;
constexpr uint16_t kCmosHighDataPort = 0x73;

class BoardBackend final : public hw::Backend {
public:
    BoardBackend(std::unique_ptr<Board> board, hw::UniqueFd lock)
        : lock_(std::move(lock)), board_(std::move(board)), driver_(*board_), kernel_(*board_, driver_) {}

    ~BoardBackend() override {
        for (int fd : driverFds_) ::close(fd);
    }

    std::string MemDevicePath() const override { return board_->PhysmemPath(); }

    int SetIoPrivilegeLevel(int) override { return 0; }
    int SetIoPermission(unsigned long, unsigned long, int) override { return 0; }

    uint8_t In8(uint16_t port) override {
        switch (port) {
            case kCmosDataPort: return board_->ReadCmos(cmosIndex_);
            // The high index keeps seven bits, and setting bit 7 here selects the upper half:
            // after index 05h is written to port 72h, this reads cell 85h.
            case kCmosHighDataPort: return board_->ReadCmos(static_cast<uint8_t>(cmosHighIndex_ | 0x80));
            default: return 0xFF;  // nothing answers: the bus floats high
        }
    }
    uint16_t In16(uint16_t port) override {
        // Built from byte reads, so each byte is answered by its own port: a word read at 71h has
        // the CMOS cell in its low byte and FFh from port 72h in its high byte.
        return static_cast<uint16_t>(In8(port) | In8(static_cast<uint16_t>(port + 1)) << 8);
    }
    uint32_t In32(uint16_t port) override { return In16(port) | uint32_t{In16(static_cast<uint16_t>(port + 2))} << 16; }

    void Out8(uint16_t port, uint8_t value) override {
        hw::Registers regs;
        regs.eax = value;
        regs.edx = port;
        Write(regs, 1);
    }
    void Out16(uint16_t port, uint16_t value) override {
        hw::Registers regs;
        regs.eax = value;
        regs.edx = port;
        Write(regs, 2);
    }
    void Out32(uint16_t port, uint32_t value) override {
        hw::Registers regs;
        regs.eax = value;
        regs.edx = port;
        Write(regs, 4);
    }

    // Out8, Out16 and Out32 drop their registers; this returns the copy that Write worked on, so a
    // change made to it during the SMI reaches the caller. With a width other than 1, 2 or 4
    // nothing is written and the registers come back as given.
    hw::Registers OutWithRegisters(const hw::Registers& regs, unsigned width) override {
        hw::Registers r = regs;
        if (width == 1 || width == 2 || width == 4) Write(r, width);
        return r;
    }

    // The board's firmware serves an SMI from any CPU; the host's tests
    // keep their own scheduling.
    int BindToCpu0() override { return 0; }

    std::string SystemPath(const std::string& path) const override { return BoardHostPath(*board_, path); }

    hw::CommandResult RunCommand(const std::vector<std::string>& argv, bool captureOutput) override {
        hw::CommandResult result;
        if (kernel_.Run(argv, captureOutput, result)) return result;
        // Ordinary commands run for real; a build finds the board's kernel tree.
        const std::string tree = board_->RootPath() + "/lib/modules/" + board_->Config().kernelRelease + "/build";
        return hw::RunProcess(argv, captureOutput, {"KERNEL=" + tree});
    }

    int MakeCharNode(const std::string& path, unsigned mode, unsigned major, unsigned minor) override {
        return kernel_.MakeNode(BoardHostPath(*board_, path), mode, major, minor);
    }

    int OpenNode(const std::string& path, int flags) override {
        const std::string host = BoardHostPath(*board_, path);
        unsigned major = 0, minor = 0;
        if (!EmulatedKernel::ReadNode(host, major, minor)) return ::open(host.c_str(), flags | O_CLOEXEC);
        if (!kernel_.DriverLoaded() || major != kernel_.DriverMajor() || minor != 0) {
            errno = ENXIO;  // a node whose driver is not there
            return -1;
        }
        // This descriptor of the host file gives the caller a number that is unique in the
        // process; being in driverFds_ is what routes later calls to the driver.
        const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        if (const int rc = driver_.Open(); rc != 0) {
            ::close(fd);
            // Set after close, which may itself change errno. The driver reports errors as
            // negative errno values.
            errno = -rc;
            return -1;
        }
        driverFds_.insert(fd);
        return fd;
    }

    int CloseNode(int fd) override {
        // The number leaves the set before the descriptor is closed, since the system may then
        // hand the same number out for another file.
        if (driverFds_.erase(fd) != 0) driver_.Release();
        return ::close(fd);
    }

    int Ioctl(int fd, unsigned long request, void* arg) override {
        if (driverFds_.count(fd) == 0) return ::ioctl(fd, request, arg);
        const int rc = driver_.Ioctl(request, arg);
        if (rc == 0) return 0;
        errno = -rc;
        return -1;
    }

    void* MmapNode(void* addr, size_t length, int prot, int flags, int fd, uint64_t offset) override {
        if (driverFds_.count(fd) == 0) return ::mmap(addr, length, prot, flags, fd, static_cast<off_t>(offset));
        uint64_t physical = 0;
        if (const int rc = driver_.CheckMapping(offset, length, prot, flags, physical); rc != 0) {
            errno = -rc;
            return MAP_FAILED;
        }
        void* mapped = ::mmap(addr, length, prot, flags, board_->PhysmemFd(), static_cast<off_t>(physical));
        if (mapped != MAP_FAILED) {
            driverMaps_[mapped] = physical;
            driver_.CountMapping(physical, +1);
        }
        return mapped;
    }

    int MunmapNode(void* addr, size_t length) override {
        const int rc = ::munmap(addr, length);
        if (rc == 0) {
            if (auto it = driverMaps_.find(addr); it != driverMaps_.end()) {
                driver_.CountMapping(it->second, -1);
                driverMaps_.erase(it);
            }
        }
        return rc;
    }

    std::string Describe() const override { return "Emulated board: " + board_->Dir(); }

    Board& TheBoard() { return *board_; }

private:
    // One port write of the given width, registers as the processor holds them.
    void Write(hw::Registers& regs, unsigned width) {
        // Comparing before the split into bytes makes a wide write to the SMI port one SMI with
        // the full registers, not one per byte. Elsewhere the low byte goes first: a word write of
        // 5A10h to port 70h sets the index to 10h, then stores 5Ah in that cell through port 71h.
        const auto port = static_cast<uint16_t>(regs.edx);
        if (port == board_->Config().smiPort) {
            board_->RaiseSmi(regs);
            return;
        }
        for (unsigned i = 0; i < width; ++i)
            WriteByte(static_cast<uint16_t>(port + i), static_cast<uint8_t>(regs.eax >> (8 * i)));
    }

    void WriteByte(uint16_t port, uint8_t value) {
        switch (port) {
            case kCmosIndexPort: cmosIndex_ = value & 0x7F; break;  // bit 7 masks NMI
            case kCmosDataPort: board_->WriteCmos(cmosIndex_, value); break;
            case kCmosHighIndexPort: cmosHighIndex_ = value & 0x7F; break;
            case kCmosHighDataPort: board_->WriteCmos(static_cast<uint8_t>(cmosHighIndex_ | 0x80), value); break;
            default: break;  // nothing listens
        }
    }

    hw::UniqueFd lock_;  // the board is ours while this is open
    std::unique_ptr<Board> board_;
    EmulatedDriver driver_;
    EmulatedKernel kernel_;
    uint8_t cmosIndex_ = 0;
    uint8_t cmosHighIndex_ = 0;
    std::set<int> driverFds_;
    std::map<void*, uint64_t> driverMaps_;  // driver mappings: start -> allocation
};

// One run at a time on a board, as on a machine: a second run waits (and
// says so) until the first has ended, from power-on to the last write. A
// record lock on the board's lock file: the process's own, so it is not
// handed on to the commands a run starts.
hw::UniqueFd LockBoard(const std::string& dir) {
    hw::UniqueFd fd(::open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.ok()) return fd;  // power-on names the problem with the directory
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    // EACCES and EAGAIN both mean that another process holds the lock; POSIX allows either. Trying
    // without waiting comes first so that the message below appears just when there is a wait.
    if (::fcntl(fd.get(), F_SETLK, &whole) == 0 || (errno != EACCES && errno != EAGAIN)) return fd;
    std::fprintf(stderr, "%s: the board is in use by another run; waiting for it to end\n", dir.c_str());
    std::fflush(stderr);
    while (::fcntl(fd.get(), F_SETLKW, &whole) != 0 && errno == EINTR) {}
    return fd;
}

}  // namespace

Board* BoardOf(hw::Backend& backend) {
    auto* board = dynamic_cast<BoardBackend*>(&backend);
    return board ? &board->TheBoard() : nullptr;
}

std::unique_ptr<hw::Backend> PowerOnBoard(const std::string& dir, std::string& error) {
    // Taken before PowerOn, which rebuilds the board's physmem. If PowerOn fails, returning closes
    // the descriptor and frees the lock.
    hw::UniqueFd lock = LockBoard(dir);
    std::unique_ptr<Board> board = PowerOn(dir, error);
    if (!board) return nullptr;
    InstallFirmwareModels(*board);
    return std::make_unique<BoardBackend>(std::move(board), std::move(lock));
}

}  // namespace emu
