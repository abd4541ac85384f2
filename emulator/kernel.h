// The board's emulated kernel: its release, its module list, the driver
// module "orbfldrv_mod" and the character nodes made for it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/firmware.h"
#include "hw/hw.h"
#include "hw/orbfldrv_abi.h"

namespace emu {

// The driver's allocation record and requests, shared with the user side.
using DriverAllocRecord = ORBFLDRV_ALLOC;

constexpr unsigned long kCmdAlloc = CMD_ALLOC;
constexpr unsigned long kCmdFree = CMD_FREE;
constexpr unsigned long kCmdLockKb = CMD_LOCK_KB;
constexpr unsigned long kCmdUnlockKb = CMD_UNLOCK_KB;
constexpr int kDriverTableSize = ORBFLDRV_MAX_ALLOCS;
constexpr int64_t kDriverMaxSize = ORBFLDRV_MAX_SIZE;
constexpr uint32_t kDriverFillTag = ORBFLDRV_FILL_TAG;

// The loaded driver: allocation table, current allocation, single open.
// Its blocks come from the DMA region of the board's physical memory. A
// block still mapped is not freed, nor an address it did not hand out; the
// keyboard lock is taken once per open handle and undone at its release.
class EmulatedDriver {
public:
    explicit EmulatedDriver(Board& board) : board_(board) {}

    int Open();  // 0, or -EBUSY while a handle is open
    void Release();
    bool IsOpen() const { return openCount_ > 0; }

    // One request; arg is the caller's record. 0 or a negated errno.
    int Ioctl(unsigned long request, void* arg);

    // Checks a mapping of `length` bytes at page offset `offset`; on success
    // gives the physical address the mapping shows (the current allocation).
    int CheckMapping(uint64_t offset, size_t length, int prot, int flags, uint64_t& physical) const;
    // A mapping of the allocation at `physical` was made (+1) or removed (-1).
    void CountMapping(uint64_t physical, int delta);

    // Module end: frees every block.
    void Unload();

    int Count() const { return kcount_; }
    const DriverAllocRecord& Entry(int i) const { return table_[static_cast<size_t>(i)]; }
    bool HasCurrent() const { return currentBlock_ != 0; }
    bool KeyboardLocked() const { return keyboardLocked_; }

private:
    int Alloc(void* arg);
    int Free(void* arg);
    // First fit of `bytes` (page multiple) in the DMA region; 0 when full.
    uint64_t TakeBlock(uint64_t bytes);
    void ReturnBlock(uint64_t kernelBlock);
    int Find(uint64_t physical) const;  // entry index, or -1

    Board& board_;
    std::array<DriverAllocRecord, kDriverTableSize> table_{};
    std::array<int, kDriverTableSize> mapped_{};  // live mappings of each entry
    int kcount_ = 0;
    uint64_t currentBlock_ = 0;  // kernel address of the current block; 0 = none
    uint64_t currentArea_ = 0;   // physical address of its page-aligned area
    uint64_t currentLen_ = 0;
    int openCount_ = 0;
    bool keyboardLocked_ = false;
    std::map<uint64_t, uint64_t> blocks_;  // physical page start -> bytes, in use
};

// Kernel-facing commands on the board. Run() answers uname, insmod, rmmod,
// lsmod, mknod and the power commands; everything else is not its business.
class EmulatedKernel {
public:
    EmulatedKernel(Board& board, EmulatedDriver& driver) : board_(board), driver_(driver) {}

    // True when argv was a kernel command; `result` then holds its outcome.
    bool Run(const std::vector<std::string>& argv, bool captureOutput, hw::CommandResult& result);

    bool DriverLoaded() const { return major_ != 0; }
    unsigned DriverMajor() const { return major_; }

    // Device node files: a board has no real device nodes, so a node is a
    // small file naming its type and numbers.
    int MakeNode(const std::string& hostPath, unsigned mode, unsigned major, unsigned minor);
    // The major number of a node file; false when the file is not a node.
    static bool ReadNode(const std::string& hostPath, unsigned& major, unsigned& minor);

private:
    hw::CommandResult Insmod(const std::vector<std::string>& argv);
    hw::CommandResult Rmmod(const std::vector<std::string>& argv);
    hw::CommandResult Uname(const std::vector<std::string>& argv);
    void WriteProcDevices();

    Board& board_;
    EmulatedDriver& driver_;
    unsigned major_ = 0;
};

// The first bytes of every node file.
constexpr std::string_view kNodeMarker = "emulated-char-device ";
constexpr unsigned kDriverMajor = 247;  // first free dynamic major on this board
constexpr std::string_view kModuleName = "orbfldrv_mod";
constexpr std::string_view kModuleMark = "orbfldrv";

}  // namespace emu

namespace emu {

// Where a path the program names lies on the host: absolute paths below the
// board's root/ (the memory device is the board's physmem; /dev/null,
// /dev/zero and /dev/tty are the host's own), relative paths unchanged.
std::string BoardHostPath(const Board& board, const std::string& path);

}  // namespace emu
