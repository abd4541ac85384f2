#include "emulator/kernel.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "emulator/power_on.h"

namespace emu {
namespace {

constexpr uint64_t kPage = 4096;
constexpr uint64_t kDirectMap = 0xffff888000000000ull;  // kernel addresses of physical memory
constexpr uint64_t kKmallocHeader = 0x40;               // blocks do not start on a page

// Rounds up: 0 stays 0, 1 becomes 4096 and 4097 becomes 8192.
uint64_t RoundToPage(uint64_t n) { return (n + kPage - 1) / kPage * kPage; }

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The message goes straight to stderr and not into the result, so a caller capturing output gets
// an empty string with exit code 1.
hw::CommandResult Failure(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return hw::CommandResult{1, {}};
}

}  // namespace

// ---------------------------------------------------------------- driver

int EmulatedDriver::Open() {
    // One opener at a time: the count never passes 1, and rmmod relies on it to see whether the
    // driver is in use.
    if (openCount_ > 0) return -EBUSY;
    ++openCount_;
    return 0;
}

void EmulatedDriver::Release() {
    if (openCount_ > 0) --openCount_;
    keyboardLocked_ = false;  // the handle's lock goes with it
    currentBlock_ = 0;        // the next handle maps only what it allocates
}

int EmulatedDriver::Ioctl(unsigned long request, void* arg) {
    switch (request) {
        case kCmdAlloc: return Alloc(arg);
        case kCmdFree: return Free(arg);
        // Once per handle either way: a second lock or a stray unlock changes nothing.
        case kCmdLockKb: keyboardLocked_ = true; return 0;
        case kCmdUnlockKb: keyboardLocked_ = false; return 0;
        default: return -ENOTTY;
    }
}

// First fit over blocks_, which is keyed by physical start and must be walked in rising order.
// With blocks of 3000h at the region start S and another at S+5000h, a request for 2000h skips the
// first and lands in the gap at S+3000h. Returns 0 when nothing fits.
uint64_t EmulatedDriver::TakeBlock(uint64_t bytes) {
    uint64_t candidate = layout::kDmaRegionStart;
    for (const auto& [start, length] : blocks_) {
        if (candidate + bytes <= start) break;
        candidate = std::max(candidate, start + length);
    }
    if (candidate + bytes > layout::kDmaRegionEnd) return 0;
    blocks_[candidate] = bytes;
    return candidate;
}

// Takes the kernel address that Alloc recorded and removes both offsets to get back the physical
// start used as key.
void EmulatedDriver::ReturnBlock(uint64_t kernelBlock) { blocks_.erase(kernelBlock - kDirectMap - kKmallocHeader); }

int EmulatedDriver::Alloc(void* arg) {
    if (kcount_ == kDriverTableSize) return -EINVAL;
    currentBlock_ = 0;  // a refused request leaves no current allocation
    if (arg == nullptr) return -EINVAL;
    DriverAllocRecord rec;
    std::memcpy(&rec, arg, sizeof rec);
    if (rec.size > kDriverMaxSize || rec.size < 0) return -EINVAL;

    const uint64_t len = RoundToPage(static_cast<uint64_t>(rec.size));
    const uint64_t blockPhys = TakeBlock(len + 2 * kPage);
    if (blockPhys == 0) return -ENOMEM;
    const uint64_t kernelBlock = kDirectMap + blockPhys + kKmallocHeader;
    const uint64_t area = RoundToPage(blockPhys + kKmallocHeader);

    std::vector<uint32_t> fill(len / 4);
    for (size_t i = 0; i < fill.size(); ++i) fill[i] = (kDriverFillTag << 16) + static_cast<uint32_t>(i);
    if (!board_.WritePhys(area, fill.data(), fill.size() * 4)) {
        ReturnBlock(kernelBlock);
        return -ENOMEM;
    }

    mapped_[static_cast<size_t>(kcount_)] = 0;
    DriverAllocRecord& entry = table_[static_cast<size_t>(kcount_++)];
    entry = DriverAllocRecord{rec.size, len, kernelBlock, kDirectMap + area, area};
    currentBlock_ = kernelBlock;
    currentArea_ = area;
    currentLen_ = len;

    rec.kvirtadd = entry.kvirtadd;
    rec.kphysadd = entry.kphysadd;
    std::memcpy(arg, &rec, sizeof rec);
    return 0;
}

int EmulatedDriver::Find(uint64_t physical) const {
    for (int i = 0; i < kcount_; ++i)
        if (table_[static_cast<size_t>(i)].kphysadd == physical) return i;
    return -1;
}

int EmulatedDriver::Free(void* arg) {
    if (arg == nullptr) return -EFAULT;
    DriverAllocRecord rec;
    std::memcpy(&rec, arg, sizeof rec);
    const int i = Find(rec.kphysadd);
    if (i < 0) return -EINVAL;                               // not an address it handed out
    if (mapped_[static_cast<size_t>(i)] > 0) return -EBUSY;  // its pages are still visible

    ReturnBlock(table_[static_cast<size_t>(i)].kmallocptr);
    currentBlock_ = 0;
    --kcount_;
    // Keep the table dense: the last entry fills the gap.
    if (i != kcount_) {
        table_[static_cast<size_t>(i)] = table_[static_cast<size_t>(kcount_)];
        mapped_[static_cast<size_t>(i)] = mapped_[static_cast<size_t>(kcount_)];
    }
    table_[static_cast<size_t>(kcount_)] = DriverAllocRecord{};
    mapped_[static_cast<size_t>(kcount_)] = 0;
    return 0;
}

void EmulatedDriver::CountMapping(uint64_t physical, int delta) {
    const int i = Find(physical);
    if (i < 0) return;
    int& count = mapped_[static_cast<size_t>(i)];
    count = std::max(0, count + delta);
}

int EmulatedDriver::CheckMapping(uint64_t offset, size_t length, int prot, int flags, uint64_t& physical) const {
    const uint64_t size = RoundToPage(length);
    // The length counts in whole pages. In an area of 8192 bytes, 1 byte at offset 4096 passes,
    // while 4097 bytes there round up to 8192 and run past the end.
    if (offset % kPage != 0 || currentBlock_ == 0 || size > currentLen_ || offset + size > currentLen_) {
        return -ENXIO;
    }
    // Writes to a private mapping would land in a copy and never reach the board's memory, so a
    // writable mapping has to be shared.
    if ((prot & PROT_WRITE) && !(flags & MAP_SHARED)) return -EINVAL;
    physical = currentArea_;  // the offset is checked, never applied
    return 0;
}

void EmulatedDriver::Unload() {
    blocks_.clear();
    table_ = {};
    mapped_ = {};
    kcount_ = 0;
    currentBlock_ = 0;
    keyboardLocked_ = false;
}

// ---------------------------------------------------------------- kernel

std::string BoardHostPath(const Board& board, const std::string& path) {
    // A relative path is returned unchanged, so only absolute ones are moved into the board.
    if (path.empty() || path[0] != '/') return path;
    // Already translated (a caller that went through SystemPath first).
    if (path.rfind(board.Dir() + "/", 0) == 0) return path;
    if (path == "/dev/mem") return board.PhysmemPath();
    if (path == "/dev/null" || path == "/dev/zero" || path == "/dev/tty") return path;
    return board.RootPath() + path;
}

// The return value tells whether the command is emulated, not whether it worked; a failed command
// returns true with its exit code in the result. On false the result is untouched.
bool EmulatedKernel::Run(const std::vector<std::string>& argv, bool captureOutput, hw::CommandResult& result) {
    if (argv.empty()) return false;
    const std::string name = BaseName(argv[0]);
    if (name == "uname") {
        result = Uname(argv);
    } else if (name == "insmod") {
        result = Insmod(argv);
    } else if (name == "rmmod") {
        result = Rmmod(argv);
    } else if (name == "lsmod") {
        result = hw::CommandResult{0, "Module                  Size  Used by\n"};
        if (DriverLoaded())
            result.output += "orbfldrv_mod           16384  " + std::to_string(driver_.IsOpen() ? 1 : 0) + "\n";
    } else if (name == "mknod") {
        // mknod [-m MODE] NAME c MAJOR MINOR
        size_t i = 1;
        unsigned mode = 0666;
        if (argv.size() > 2 && argv[1] == "-m") {
            mode = static_cast<unsigned>(std::strtoul(argv[2].c_str(), nullptr, 8));
            i = 3;
        }
        // Here i is the index of NAME, and exactly four words must remain. "mknod -m 600 n c 10 1"
        // has 7 words and i = 3. The count is tested first so that the index after it is valid.
        if (argv.size() != i + 4 || argv[i + 1] != "c") {
            result = Failure("mknod: the board makes character nodes only: mknod [-m MODE] NAME c MAJOR MINOR");
        } else if (MakeNode(BoardHostPath(board_, argv[i]), mode,
                            static_cast<unsigned>(std::strtoul(argv[i + 2].c_str(), nullptr, 0)),
                            static_cast<unsigned>(std::strtoul(argv[i + 3].c_str(), nullptr, 0))) != 0) {
            result = Failure("mknod: " + argv[i] + ": " + std::strerror(errno));
        } else {
            result = hw::CommandResult{0, {}};
        }
    } else if (name == "shutdown" || name == "reboot" || name == "poweroff" || name == "halt") {
        // Never the host: the board only notes it.
        std::fprintf(stderr, "board: %s (emulated, nothing happens)\n", name.c_str());
        result = hw::CommandResult{0, {}};
    } else {
        return false;
    }
    // Output not asked for goes where the command's own would: to the console.
    if (!captureOutput && !result.output.empty()) {
        // Cleared after printing so that the caller does not get the same text a second time.
        std::fwrite(result.output.data(), 1, result.output.size(), stdout);
        std::fflush(stdout);
        result.output.clear();
    }
    return true;
}

hw::CommandResult EmulatedKernel::Uname(const std::vector<std::string>& argv) {
    const std::string& rel = board_.Config().kernelRelease;
    std::string flags;
    for (size_t i = 1; i < argv.size(); ++i) {
        if (argv[i].size() < 2 || argv[i][0] != '-')
            return Failure(std::string("uname: extra operand '").append(argv[i]).append("'"));
        // Letters from separate options are pooled, so "-s -r" equals "-sr".
        flags += argv[i].substr(1);
    }
    if (flags.empty()) flags.push_back('s');
    if (flags.find('a') != std::string::npos) flags = "snrvmo";
    std::string out;
    auto add = [&out](const std::string& word) { out.append(out.empty() ? "" : " ").append(word); };
    // The words follow this fixed order, not that of the options: "-rs" still prints the system
    // name before the release.
    for (char f : std::string("snrvmo")) {
        if (flags.find(f) == std::string::npos) continue;
        switch (f) {
            case 's': add("Linux"); break;
            case 'n': add("board"); break;
            case 'r': add(rel); break;
            case 'v': add("#1 SMP PREEMPT_DYNAMIC Debian " + rel); break;
            case 'm': add("x86_64"); break;
            case 'o': add("GNU/Linux"); break;
        }
    }
    return hw::CommandResult{0, out + "\n"};
}

hw::CommandResult EmulatedKernel::Insmod(const std::vector<std::string>& argv) {
    if (argv.size() < 2) return Failure("insmod: ERROR: missing filename.");
    const std::string& file = argv[1];
    // The module file is the program's own file, not a system path.
    std::ifstream in(file, std::ios::binary);
    if (!in) return Failure("insmod: ERROR: could not load module " + file + ": No such file or directory");
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Any file carrying the driver's name is taken as our module.
    if (content.find(kModuleMark) == std::string::npos) {
        return Failure("insmod: ERROR: could not insert module " + file + ": Invalid module format");
    }
    if (DriverLoaded()) return Failure("insmod: ERROR: could not insert module " + file + ": File exists");
    // The major number has to be set before WriteProcDevices, which builds its text from it; the
    // reset gives the new module an empty allocation table.
    major_ = kDriverMajor;
    driver_.Unload();
    WriteProcDevices();
    return hw::CommandResult{0, {}};
}

hw::CommandResult EmulatedKernel::Rmmod(const std::vector<std::string>& argv) {
    if (argv.size() < 2) return Failure("rmmod: ERROR: missing module name.");
    std::string name = BaseName(argv[1]);
    // Accepts the module's file name as well as its bare name; the length test keeps a plain ".ko"
    // from becoming empty.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ko") == 0) name.resize(name.size() - 3);
    if (name != kModuleName || !DriverLoaded()) {
        return Failure("rmmod: ERROR: Module " + name + " is not currently loaded");
    }
    // Unloading drops every allocation, so it must not happen under a client that still has the
    // driver open.
    if (driver_.IsOpen()) return Failure("rmmod: ERROR: Module " + name + " is in use");
    driver_.Unload();
    major_ = 0;
    WriteProcDevices();
    return hw::CommandResult{0, {}};
}

void EmulatedKernel::WriteProcDevices() {
    std::ofstream out(board_.RootPath() + "/proc/devices", std::ios::binary | std::ios::trunc);
    out << ProcDevicesText(major_);
}

// Writes the marker, major and minor as text that ReadNode parses back. O_EXCL makes an existing
// name fail, and the caller reads the reason from errno.
int EmulatedKernel::MakeNode(const std::string& hostPath, unsigned mode, unsigned major, unsigned minor) {
    const int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    const std::string text = std::string(kNodeMarker) + std::to_string(major) + " " + std::to_string(minor) + "\n";
    // The mode given to open is subject to the umask, so fchmod sets the requested bits exactly.
    const bool ok =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fchmod(fd, mode & 07777) == 0;
    // Saved at once because close and unlink may overwrite it before the caller reports it.
    const int err = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(hostPath.c_str());
        errno = err;
        return -1;
    }
    return 0;
}

bool EmulatedKernel::ReadNode(const std::string& hostPath, unsigned& major, unsigned& minor) {
    std::ifstream in(hostPath, std::ios::binary);
    std::string head(kNodeMarker.size(), '\0');
    // A file shorter than the marker or starting differently is no node, and both numbers then
    // stay as the caller had them.
    if (!in.read(head.data(), static_cast<std::streamsize>(head.size())) || head != kNodeMarker) return false;
    return static_cast<bool>(in >> major >> minor);
}

}  // namespace emu
