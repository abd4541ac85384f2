#include "emulator/power_on.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "emulator/board_config.h"
#include "emulator/entry_point_placement.h"
#include "emulator/kernel.h"
#include "emulator/phys_image.h"
#include "emulator/physmem_stamp.h"
#include "hw/fd_io.h"
#include "hw/file_view.h"
#include "hw/trusted_path.h"
#include "hw/unique_fd.h"

namespace emu {
namespace {

namespace fs = std::filesystem;

constexpr size_t kCmosSize = 256;

// The reason std::filesystem gives for a size it cannot tell.
std::string NotAFileReason(const struct stat& st) { return std::strerror(S_ISDIR(st.st_mode) ? EISDIR : ENOTSUP); }

// Why a board file with status `st` (never followed through a link) is not
// used, or empty: another user must not be able to have changed it.
std::string UntrustedFile(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "is a symbolic link; not used";
    if (!S_ISREG(st.st_mode)) return NotAFileReason(st);
    if (std::string why = hw::ForeignReason(st.st_mode, st.st_uid); !why.empty()) return why + "; not used";
    return {};
}

// Reads a whole file of at most `limit` bytes whose status `st` (lstat) was
// just taken. false: `error` says why.
bool ReadStatedFile(const std::string& path, const struct stat& st, size_t limit, BulkBytes& out, std::string& error) {
    if (std::string why = UntrustedFile(st); !why.empty()) {
        error = path + ": " + why;
        return false;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    if (size > limit) {
        error = path + ": larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    out.resize(static_cast<size_t>(size));
    const hw::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok() || !hw::PreadFull(fd.get(), out.data(), out.size(), 0)) {
        error = path + ": cannot be read";
        return false;
    }
    return true;
}

// Reads a whole file of at most `limit` bytes. false: `error` says why.
bool ReadFileBytes(const std::string& path, size_t limit, BulkBytes& out, std::string& error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return ReadStatedFile(path, st, limit, out, error);
}

// The flash part's content: flash.bin mapped as it is, or an erased part
// (all FFh) when the board has none. Valid while the object lives.
class FlashPart {
public:
    FlashPart() = default;
    FlashPart(const FlashPart&) = delete;
    FlashPart& operator=(const FlashPart&) = delete;

    // false with `error` when flash.bin is not a part of `size` bytes.
    bool Open(const std::string& path, uint32_t size, std::string& error) {
        size_ = size;
        hw::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.ok()) {
            if (errno == ELOOP) {
                error = path + ": is a symbolic link; not used";
                return false;
            }
            if (errno != ENOENT) {
                error = path + ": " + std::strerror(errno);
                return false;
            }
            erased_.assign(size, 0xFF);
            return true;
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) {
            error = path + ": cannot be read";
            return false;
        }
        if (std::string why = UntrustedFile(st); !why.empty()) {
            error = path + ": " + why;
            return false;
        }
        const auto bytes = static_cast<uint64_t>(st.st_size);
        if (bytes > kMaxFlashFile) {
            error = path + ": larger than " + std::to_string(kMaxFlashFile) + " bytes";
            return false;
        }
        if (bytes != size) {
            error = path + ": " + std::to_string(bytes) + " bytes, flash_size says " + std::to_string(size);
            return false;
        }
        if (size == 0) return true;
        view_ = hw::FileView(fd.get(), 0, size);
        if (!view_.ok()) {
            error = path + ": cannot be read";
            return false;
        }
        stat_ = st;
        return true;
    }

    std::span<const uint8_t> Bytes() const {
        if (view_.ok()) return {view_.data(), view_.size()};
        return erased_;
    }

    // What the bytes are: an erased part of its size, or flash.bin by its
    // identity and change times.
    std::string Source() const {
        if (!stat_) return "erased " + std::to_string(size_);
        return "flash.bin " + std::to_string(stat_->st_dev) + " " + std::to_string(stat_->st_ino) + " " +
               std::to_string(stat_->st_size) + " " + std::to_string(stat_->st_mtim.tv_sec) + "." +
               std::to_string(stat_->st_mtim.tv_nsec) + " " + std::to_string(stat_->st_ctim.tv_sec) + "." +
               std::to_string(stat_->st_ctim.tv_nsec);
    }
    bool FromFile() const { return view_.ok(); }
    // Whether any later change of flash.bin would change its Source.
    bool Settled() const { return !stat_ || TimesSettled(*stat_); }

private:
    static constexpr uint64_t kMaxFlashFile = 1 << 24;
    hw::FileView view_;
    size_t size_ = 0;
    std::vector<uint8_t> erased_;
    std::optional<struct stat> stat_;  // flash.bin as it was mapped
};

// Whether path is a plain file (never followed through a link) that holds
// exactly `text`; `st` is its status.
bool HoldsText(const fs::path& path, std::string_view text, struct stat& st) {
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != text.size())
        return false;
    const hw::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok()) return false;
    std::string held(text.size(), '\0');
    return hw::PreadFull(fd.get(), held.data(), held.size(), 0) && held == text;
}

// Writes text to path unless the file already holds exactly that (a file
// cut short and rewritten costs a flush on some file systems). `mode`, when
// given, is the file's mode afterwards.
bool WriteTextFile(const fs::path& path, std::string_view text, std::optional<fs::perms> mode = std::nullopt) {
    struct stat st {};
    if (HoldsText(path, text, st)) {
        if (mode && (st.st_mode & 07777) != static_cast<mode_t>(*mode)) {
            std::error_code ec;
            fs::permissions(path, *mode, ec);
        }
        return true;
    }
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        fs::remove(path, ec);  // a plain file of its own, never written through a link
    }
    fs::create_directories(path.parent_path(), ec);
    // A link planted since the look above is not written through.
    const hw::UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    const bool written = out.ok() && hw::PwriteFull(out.get(), text.data(), text.size(), 0);
    if (mode && out.ok()) ::fchmod(out.get(), static_cast<mode_t>(*mode));
    return written;
}

// A battery-backed CMOS as a freshly set-up board has it: RTC fields (BCD),
// status registers, 640 KiB base memory, and the standard checksum.
std::array<uint8_t, kCmosSize> DefaultCmos() {
    std::array<uint8_t, kCmosSize> c{};
    const uint8_t rtc[] = {0x00, 0x00, 0x30, 0x00, 0x08, 0x00, 0x03, 0x15, 0x12, 0x26};
    std::memcpy(c.data(), rtc, sizeof rtc);
    c[0x0A] = 0x26;
    c[0x0B] = 0x02;
    c[0x0D] = 0x80;
    c[0x10] = 0x40;  // one 1.44 MB drive
    c[0x14] = 0x0D;  // equipment byte
    c[0x15] = 0x80;  // base memory 280h KiB
    c[0x16] = 0x02;
    c[0x17] = 0xFF;  // extended memory (clamped)
    c[0x18] = 0xFF;
    c[0x32] = 0x20;  // century
    uint16_t sum = 0;
    for (size_t i = 0x10; i <= 0x2D; ++i) sum = static_cast<uint16_t>(sum + c[i]);
    c[0x2E] = static_cast<uint8_t>(sum >> 8);
    c[0x2F] = static_cast<uint8_t>(sum);
    return c;
}

std::vector<uint8_t> Fadt(const BoardConfig& config) {
    const size_t length = config.fadt == FadtKind::Acpi1 ? 116 : 244;
    std::vector<uint8_t> t(length, 0);
    std::memcpy(&t[0], "FACP", 4);
    t[4] = static_cast<uint8_t>(length);
    t[8] = config.fadt == FadtKind::Acpi1 ? 1 : 4;
    std::memcpy(&t[10], "QBOARD", 6);
    std::memcpy(&t[16], "EMUBOARD", 8);
    t[24] = 1;
    std::memcpy(&t[28], "QBRD", 4);
    t[32] = 1;
    t[46] = 9;  // SCI_INT
    t[48] = static_cast<uint8_t>(config.smiPort);
    t[49] = static_cast<uint8_t>(config.smiPort >> 8);
    t[52] = 0xF0;  // ACPI_ENABLE
    t[53] = 0xF1;  // ACPI_DISABLE
    uint8_t sum = 0;
    for (uint8_t b : t) sum = static_cast<uint8_t>(sum + b);
    t[9] = static_cast<uint8_t>(-sum);
    return t;
}

}  // namespace

std::array<uint8_t, 16> ResetVector(FirmwareKind kind) {
    if (kind == FirmwareKind::Legacy) {
        // Far jump into F000h followed by the BIOS date, as legacy ROMs have it.
        return {0xEA, 0x5B, 0xE0, 0x00, 0xF0, '0', '1', '/', '0', '1', '/', '1', '2', 0x00, 0xFC, 0x00};
    }
    // A near jump into the flash part, as UEFI firmware has it.
    return {0x90, 0x90, 0xE9, 0x93, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}

namespace {

std::array<uint8_t, 0x21> PnpHeader() {
    std::array<uint8_t, 0x21> h{};
    std::memcpy(h.data(), "$PnP", 4);
    h[4] = 0x10;     // version 1.0
    h[5] = 0x21;     // length
    h[0x0D] = 0xC5;  // real-mode entry offset E2C5h
    h[0x0E] = 0xE2;
    h[0x0F] = 0x00;  // real-mode code segment F000h
    h[0x10] = 0xF0;
    h[0x11] = 0xC5;  // protected-mode entry offset
    h[0x12] = 0xE2;
    h[0x15] = 0x0F;  // protected-mode code base 000F0000h
    h[0x1B] = 0x40;  // real-mode data segment 0040h
    h[0x1D] = 0x00;  // protected-mode data base 00000400h
    h[0x1E] = 0x04;
    uint8_t sum = 0;
    for (uint8_t b : h) sum = static_cast<uint8_t>(sum + b);
    h[8] = static_cast<uint8_t>(-sum);
    return h;
}

std::array<uint8_t, 0x20> OwlStructure(uint16_t port) {
    std::array<uint8_t, 0x20> s{};
    std::memcpy(s.data(), "$OWL", 4);
    s[4] = 0x10;  // offset of the data area
    s[5] = 0x01;  // version
    s[0x0C] = static_cast<uint8_t>(port);
    s[0x0D] = static_cast<uint8_t>(port >> 8);
    return s;
}

// Draws the power-on memory into `image` (the board's writes go there while
// it is drawn); `part` fills the flash window below 4 GiB.
bool LayOutMemory(Board& board, PhysImage& image, const FlashPart& part) {
    const std::span<const uint8_t> flash = part.Bytes();
    const BoardConfig& c = board.Config();
    bool ok = PlaceSmbios(board, board.Smbios());

    const auto pnp = PnpHeader();
    ok = ok && board.WritePhys(layout::kPnpHeader, pnp.data(), pnp.size());
    if (c.owlPort) {
        const auto owl = OwlStructure(*c.owlPort);
        ok = ok && board.WritePhys(layout::kOwlStructure, owl.data(), owl.size());
    }
    const uint8_t probe = 0x01;
    ok = ok && board.WritePhys(layout::kProbeByte, &probe, 1);
    if (c.firmwareKind == FirmwareKind::Smi) ok = ok && board.WritePhys(layout::kFirmwareMark, "04.", 3);

    // The window is the part, byte for byte, as a chip's window is: what the
    // part's firmware holds at its top is what the processor meets at reset
    // (and at the real-mode alias FFFF0h). An erased part gets the reset
    // vector of the board's firmware kind.
    image.Borrow(layout::kPhysicalSize - flash.size(), flash, part.Source());
    std::array<uint8_t, 16> reset = ResetVector(c.firmwareKind);
    if (part.FromFile() && flash.size() >= reset.size()) {
        std::copy(flash.end() - reset.size(), flash.end(), reset.begin());
    } else {
        ok = ok && board.WritePhys(layout::kResetVector, reset.data(), reset.size());
    }
    ok = ok && board.WritePhys(0xFFFF0, reset.data(), reset.size());

    if (c.reservedMemoryDescriptor != 0) {
        uint8_t d[20];
        std::memcpy(d, "$LINUXBIOSUPDATE", 16);
        for (int i = 0; i < 4; ++i) d[16 + i] = static_cast<uint8_t>(c.reservedMemoryBlock >> (8 * i));
        ok = ok && board.WritePhys(c.reservedMemoryDescriptor, d, sizeof d);
    }
    return ok;
}

constexpr std::string_view kKernelMakefile =
    "# Emulated kernel build tree. `make -C <this dir> M=<dir> modules` (or\n"
    "# SUBDIRS=<dir>) turns the driver's sources into a module file that the\n"
    "# board's emulated kernel accepts.\n"
    "M ?= $(SUBDIRS)\n"
    "modules:\n"
    "\t@test -n \"$(M)\" || { echo \"make: no module directory given (M=)\" >&2; exit 2; }\n"
    "\t@test -f \"$(M)/orbwrap.c\" || { echo \"make: *** No rule to make target 'orbwrap.o'\" >&2; exit 2; }\n"
    "\t@if test -f \"$(M)/orbfldrv.c\"; then echo 'emulated object: orbfldrv core' > \"$(M)/orbfldrv.o\"; \\\n"
    "\t elif test -f \"$(M)/orbfldrv.o_shipped\"; then cp \"$(M)/orbfldrv.o_shipped\" \"$(M)/orbfldrv.o\"; \\\n"
    "\t else echo \"make: *** No rule to make target 'orbfldrv.o'\" >&2; exit 2; fi\n"
    "\t@echo 'emulated object: orbwrap' > \"$(M)/orbwrap.o\"\n"
    "\t@echo 'emulated kernel module: orbfldrv_mod (orbfldrv)' > \"$(M)/orbfldrv_mod.ko\"\n"
    "\t@cp \"$(M)/orbfldrv_mod.ko\" \"$(M)/orbfldrv_mod.o\"\n"
    "clean:\n"
    "\t@true\n"
    ".PHONY: modules clean\n";

constexpr std::string_view kKernelMmH =
    "/* Emulated kernel tree: the declarations a driver build looks for. */\n"
    "#ifndef _LINUX_MM_H\n#define _LINUX_MM_H\n"
    "int remap_pfn_range(struct vm_area_struct *vma, unsigned long addr, unsigned long pfn,\n"
    "                    unsigned long size, pgprot_t prot);\n"
    "#endif\n";

// Files the programs read at fixed system paths; /proc and /dev start afresh.
bool WriteRootFiles(const Board& board) {
    const BoardConfig& c = board.Config();
    const fs::path root = board.RootPath();
    std::error_code ec;
    const fs::path facp = root / "sys/firmware/acpi/tables/FACP";
    fs::remove(root / "proc/acpi/fadt", ec);
    bool ok = true;
    if (c.fadt != FadtKind::None) {
        const auto t = Fadt(c);
        ok = WriteTextFile(facp, std::string_view(reinterpret_cast<const char*>(t.data()), t.size()));
    } else {
        fs::remove(facp, ec);
    }
    ok = ok && WriteTextFile(root / "proc/devices", ProcDevicesText(0));
    ok = ok && WriteSmbiosSystemFiles(board);

    fs::create_directories(root / "dev", ec);
    for (const auto& entry : fs::directory_iterator(root / "dev", ec)) {
        // Only the board's own node files, read without following a link or
        // waiting on a FIFO.
        const hw::UniqueFd in(::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat nst {};
        std::string head(kNodeMarker.size(), '\0');
        if (in.ok() && ::fstat(in.get(), &nst) == 0 && S_ISREG(nst.st_mode) &&
            hw::PreadFull(in.get(), head.data(), head.size(), 0) && head == kNodeMarker) {
            fs::remove(entry.path(), ec);
        }
    }

    // The compiler check looks for the file; builds run the host's own gcc.
    const fs::path gcc = root / "usr/bin/gcc";
    if (!c.gcc) {
        fs::remove(gcc, ec);
    } else {
        ok = ok && WriteTextFile(gcc, "#!/bin/sh\nexec gcc \"$@\"\n",
                                 fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    }

    const fs::path config = root / "boot" / ("config-" + c.kernelRelease);
    if (!fs::exists(config, ec)) ok = ok && WriteTextFile(config, "CONFIG_MODULES=y\nCONFIG_SMP=y\nCONFIG_X86_64=y\n");
    const fs::path modules = root / "lib/modules" / c.kernelRelease;
    if (!fs::exists(modules, ec)) {
        ok = ok && WriteTextFile(modules / "build/Makefile", kKernelMakefile);
        ok = ok && WriteTextFile(modules / "build/include/linux/mm.h", kKernelMmH);
    }
    return ok;
}

// The folders of the board's system folder that its files are written to
// and removed from, and the kernel tree whose Makefile a driver build runs:
// another user who could change one of them would choose where root's
// writes go, or what its build runs. The private folder below run has
// checks of its own. Empty, or why not.
std::string UntrustedSystemFolders(const std::string& rootDir, const std::string& release) {
    struct stat st {};
    if (::lstat(rootDir.c_str(), &st) != 0) return {};  // made afresh below a sound board folder
    const std::string modules = "lib/modules/" + release;
    const std::string folders[] = {"sys/firmware/acpi/tables",
                                   "sys/firmware/dmi/tables",
                                   "sys/firmware/efi",
                                   "proc/acpi",
                                   "dev",
                                   "usr/bin",
                                   "boot",
                                   modules + "/build/include/linux",
                                   modules + "/source/include/linux"};
    for (const std::string& folder : folders)
        if (std::string why = hw::UntrustedBelow(rootDir, folder); !why.empty()) return why;
    for (const char* file :
         {"/build/Makefile", "/build/include/linux/mm.h", "/source/Makefile", "/source/include/linux/mm.h"}) {
        const std::string path = rootDir + "/" + modules + file;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) return path + ": is a symbolic link";
        if (std::string why = hw::ForeignReason(st.st_mode, st.st_uid); !why.empty()) return path + ": " + why;
    }
    return {};
}

}  // namespace

std::string ProcDevicesText(unsigned driverMajor) {
    std::string text =
        "Character devices:\n"
        "  1 mem\n"
        "  4 /dev/vc/0\n"
        "  4 tty\n"
        "  4 ttyS\n"
        "  5 /dev/tty\n"
        "  5 /dev/console\n"
        "  5 /dev/ptmx\n"
        "  7 vcs\n"
        " 10 misc\n"
        " 13 input\n"
        " 29 fb\n"
        "128 ptm\n"
        "136 pts\n"
        "180 usb\n"
        "189 usb_device\n";
    if (driverMajor != 0) text += std::to_string(driverMajor) + " orbfldrv\n";
    text +=
        "248 hidraw\n"
        "249 bsg\n"
        "250 watchdog\n"
        "251 ptp\n"
        "252 pps\n"
        "253 rtc\n"
        "254 gpiochip\n"
        "\n"
        "Block devices:\n"
        "  7 loop\n"
        "  8 sd\n"
        "  9 md\n"
        "259 blkext\n";
    return text;
}

// physmem is sparse. The ranges a run maps (and writes through its
// mappings) hold real blocks: a page faulted into a hole of a full file
// system would end the run with SIGBUS instead of an error.
struct MappedRange {
    uint64_t start, length;
};
std::vector<MappedRange> MappedRanges(const BoardConfig& config) {
    const uint64_t hole = config.memoryHole & ~uint64_t{0xFFF};
    std::vector<MappedRange> ranges = {
        {0, 0x100000},  // the first MiB: BIOS segment, table area, firmware structures
        {layout::kLargeTableArea, layout::kLargeTableAreaSize + 0x1000},  // large tables, EFI entry points
        {layout::kPhysicalSize - config.flashSize, config.flashSize},     // the flash window
    };
    if (hole != 0 && hole < layout::kPhysicalSize) ranges.push_back({hole, 0x11000});  // the reserved SMI buffer
    for (MappedRange& r : ranges)
        r.length = std::min(r.length, layout::kPhysicalSize - std::min(r.start, layout::kPhysicalSize));
    return ranges;
}

// Writes zeros into the holes of [start, start + length) (the image keeps
// these ranges, so a later power-on compares them instead of punching them
// out again). Why not, or empty.
std::string FillHoles(int fd, uint64_t start, uint64_t length) {
    static const uint8_t zeros[64 * 1024] = {};
    const uint64_t end = start + length;
    for (uint64_t at = start; at < end;) {
        off_t hole = ::lseek(fd, static_cast<off_t>(at), SEEK_HOLE);
        if (hole < 0) return {};  // holes cannot be told apart here: as before
        if (static_cast<uint64_t>(hole) >= end) break;
        off_t data = ::lseek(fd, hole, SEEK_DATA);
        const uint64_t stop = data < 0 ? end : std::min(end, static_cast<uint64_t>(data));
        for (uint64_t w = static_cast<uint64_t>(hole); w < stop;) {
            const uint64_t n = std::min<uint64_t>(sizeof zeros, stop - w);
            if (!hw::PwriteFull(fd, zeros, n, w))
                return std::string("no room for the board's memory (") + std::strerror(errno) + ")";
            w += n;
        }
        at = stop;
    }
    return {};
}

std::unique_ptr<Board> PowerOn(const std::string& dirText, std::string& error) {
    std::error_code ec;
    // The board is its real folder: a link in the name is resolved once, and
    // everything after uses what it resolved to.
    const fs::path dirPath = fs::canonical(dirText, ec);
    const std::string dir = dirPath.string();
    if (ec || !fs::is_directory(dir, ec)) {
        error = dirText + ": not a board directory";
        return nullptr;
    }
    // A folder another user can write is one where they plant links to
    // root's files or swap the board's files for their own.
    if (std::string why = hw::UntrustedComponent(dir); !why.empty()) {
        error = dirText + ": " + why + "; not used as a board";
        return nullptr;
    }
    // Sticky or not: in a board folder open to others they would make the
    // files a run makes (the next table, the CMOS image) before it does.
    if (std::string why = hw::UntrustedBelow(fs::path(dir).parent_path().string(), dirPath.filename().string());
        !why.empty()) {
        error = dirText + ": " + why + "; not used as a board";
        return nullptr;
    }
    // Its system folder likewise: the driver's private folder lies below it.
    const std::string rootDir = dir + "/root";
    struct stat rst {};
    if (::lstat(rootDir.c_str(), &rst) == 0) {
        std::string why = S_ISLNK(rst.st_mode)    ? "is a symbolic link"
                          : !S_ISDIR(rst.st_mode) ? "is not a directory"
                                                  : hw::ForeignReason(rst.st_mode & ~S_ISVTX, rst.st_uid);
        if (!why.empty()) {
            error = rootDir + ": " + why + "; not used as a board";
            return nullptr;
        }
    }

    BoardConfig config;
    const std::string ini = dir + "/board.ini";
    BulkBytes bytes;
    struct stat st {};
    // A board without the file (or whose file cannot be looked up) has the defaults.
    if (::lstat(ini.c_str(), &st) == 0) {
        if (!ReadStatedFile(ini, st, 1 << 16, bytes, error)) return nullptr;
    }
    std::string problem;
    if (!ParseBoardIni(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), config, problem)) {
        error = ini + ": " + problem;
        return nullptr;
    }

    if (std::string why = UntrustedSystemFolders(rootDir, config.kernelRelease); !why.empty()) {
        error = why + "; not used as a board";
        return nullptr;
    }

    const std::string smbiosPath = dir + "/smbios.bin";
    SmbiosStore store;
    if (!ReadFileBytes(smbiosPath, 1 << 20, bytes, error)) return nullptr;
    if (!store.Parse(std::move(bytes), problem)) {
        error = smbiosPath + ": " + problem;
        return nullptr;
    }

    FlashPart flash;
    if (!flash.Open(dir + "/flash.bin", config.flashSize, error)) return nullptr;

    std::array<uint8_t, kCmosSize> cmos = DefaultCmos();
    const std::string cmosPath = dir + "/cmos.bin";
    if (::lstat(cmosPath.c_str(), &st) == 0) {
        BulkBytes image;
        if (!ReadStatedFile(cmosPath, st, kCmosSize, image, error)) return nullptr;
        if (image.size() != kCmosSize) {
            error = cmosPath + ": " + std::to_string(image.size()) + " bytes, a CMOS image has 256";
            return nullptr;
        }
        std::memcpy(cmos.data(), image.data(), kCmosSize);
    }

    // Everything is sound: power on. The layout is drawn in memory first;
    // physmem then takes on its bytes where they differ, so it reads as a
    // freshly filled file without rewriting what the last run left as it was.
    const std::string physmem = dir + "/physmem";
    const int fd = ::open(physmem.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = physmem + ": " + (errno == ELOOP ? std::string("is a symbolic link; not used") : std::strerror(errno));
        return nullptr;
    }
    if (::fstat(fd, &st) != 0 || !UntrustedFile(st).empty()) {
        error = physmem + ": " + (UntrustedFile(st).empty() ? std::strerror(errno) : UntrustedFile(st));
        ::close(fd);
        return nullptr;
    }
    auto board = std::make_unique<Board>(dir, std::move(config), std::move(store), fd);
    board->LoadCmos(cmos);
    if (::fstat(fd, &st) != 0 || (static_cast<uint64_t>(st.st_size) != layout::kPhysicalSize &&
                                  ::ftruncate(fd, static_cast<off_t>(layout::kPhysicalSize)) != 0)) {
        error = physmem + ": " + std::strerror(errno);
        return nullptr;
    }
    PhysImage image;
    for (const MappedRange& r : MappedRanges(board->Config())) image.Zero(r.start, r.length);
    board->DrawInto(&image);
    const bool drawn = LayOutMemory(*board, image, flash);
    board->DrawInto(nullptr);
    if (!drawn) {
        error = physmem + ": cannot lay out the power-on memory";
        return nullptr;
    }
    // Nothing to compare while physmem has not changed since it last held
    // this very layout (emulator/physmem_stamp.h).
    const std::string stamp = dir + "/physmem.stamp";
    const std::optional<uint64_t> print = image.Fingerprint();
    if (!print || !StampHolds(fd, stamp, *print)) {
        if (!image.Apply(fd, layout::kPhysicalSize)) {
            const int err = errno;
            ::unlink(stamp.c_str());
            error = physmem + ": cannot write the power-on layout: " + std::strerror(err);
            return nullptr;
        }
        for (const MappedRange& r : MappedRanges(board->Config())) {
            if (std::string why = FillHoles(fd, r.start, r.length); !why.empty()) {
                ::unlink(stamp.c_str());
                error = physmem + ": " + why;
                return nullptr;
            }
        }
        RenewStamp(fd, stamp, print.value_or(0), print.has_value() && flash.Settled());
    }
    if (!WriteRootFiles(*board)) {
        error = board->RootPath() + ": cannot write the board's system files";
        return nullptr;
    }
    return board;
}

}  // namespace emu
