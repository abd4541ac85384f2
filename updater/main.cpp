// Command line, stage loop and status messages of tarnflash.
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "hw/linux_backend.h"
#include "updater/signal_hold.h"
#include "updater/updater.h"

nt_module nt;

const char* const err_msg_tbl[STATUS_COUNT] = {
    "Reserved",
    "The dll file is not including in BIOS.",
    "Initiallize failure.",
    "Open BIOS image file Error.",
    "Can't get the BIOS image information.",
    "Can't map  BIOS image file to memory.",
    "Can't find DLL entry to execute.",
    "Update BIOS failure.",
    "Mapping physical memory error.",
    "Unmapping physical memory error.",
    "Arguments error.",
    "Can't open dll file.",
    "Can't get dll information.",
    "The size of this dll file is zero.",
    "Can't map this dll file to physical memory.",
    "The dos signature in this dll file is not correct.",
    "The machine type that this dll file indicated dos not match this computer.",
    "The windows NT signature in this dll file is not correct.",
    "The dll file is not real dll file format.",
    "Unknown the magic number in NT optional header.",
    "The number of directories is not correct.",
    "Export table error. The number of names and functions don't match each other.",
    "Not support export table indirection.",
    "The relocation type is not support.",
    "Can't create a space to map this dll file for execution.",
    "Section too large.",
    "Need relocation. But this dll file is stripped.",
    "Relocation address error.",
    "Relocation failure.",
    "The file format is not correct.",
    "The BIOS rom on this board is too small (less than 1MB).",
    "Can't open a file for writing.",
    "Read bios error.",
    "The dll file imports a function that this updater does not offer.",
    "The BIOS image size does not match the flash part.",
    "Can't read the flash part before the update. Nothing was changed.",
    "Update BIOS failure. The previous BIOS was written back and verified.",
    "Update BIOS failure. The previous BIOS could not be written back!",
    "An output file names the BIOS image, the dll file or the other output file.",
    "The dll file called a function that is not supported, or crashed.",
};

void FILL_CMD(CMD index, bool valid, int32_t (*fn)()) {
    nt.issue_cmd[index].valid = valid;
    nt.issue_cmd[index].do_func = fn;
}

void print_usage() {
    std::printf(
        "CMD: -i bios image [-l DLL_PATH] [-fs BIOS_SIZE] [-o OUT_FILE]\n"
        "   : no arguments will load the dll file within bios\n"
        "-i : load bios image that you want to update.\n"
        "-l : load dll by path\n"
        "-L : log message output, for debug\n"
        "-fs : BIOS_SIZE on this board = (1, 2, 4, 8, 16), default is 2(2MB)\n"
        "-b : keep the flash contents found before the update in BACKUP_FILE\n"
        "-h : help\n"
        "-v : show tarnflash's version\n");
}

namespace {

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 1;

// Parses the -fs value: 1, 2, 4, 8 or 16 (MiB). Returns 0 when invalid.
uint32_t parse_rom_size(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    std::string_view v(text);
    for (std::string_view ok : {"1", "2", "4", "8", "16"}) {
        if (v == ok) {
            return static_cast<uint32_t>(std::atoi(text)) * 0x100000u;
        }
    }
    return 0;
}

// Reads the options into nt. Returns -1 to go on with the stages, otherwise
// the exit status to end with.
int parse_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view opt(argv[i]);
        const char* value = (i + 1 < argc) ? argv[i + 1] : nullptr;
        if (opt == "-l") {
            nt.load_arg = value;
            nt.issue_cmd[CMD_FIND_BIOS_DLL].valid = false;
            ++i;
        } else if (opt == "-i") {
            nt.bios_path = value;
            nt.issue_cmd[CMD_UPDATE_BIOS].valid = true;
            ++i;
        } else if (opt == "-h") {
            print_usage();
            return 0;
        } else if (opt == "-L") {
            nt.debug_mode = 1;
        } else if (opt == "-fs") {
            uint32_t size = parse_rom_size(value);
            if (size == 0) {
                print_usage();
                return 1;
            }
            nt.board_rom_size = size;
            ++i;
        } else if (opt == "-b") {
            nt.backup_arg = value;
            ++i;
        } else if (opt == "-o") {
            nt.out_arg = value;
            nt.issue_cmd[CMD_READ_BIOS].valid = true;
            ++i;
        } else if (opt == "-v") {
            std::printf("[VORA Linux BIOS Updater] : version %d.%02d\n", kVersionMajor, kVersionMinor);
            return 0;
        } else {
            print_usage();
            return 1;
        }
    }
    return -1;
}

int TerminalWidth(int fd) {
    constexpr int kUsual = 80;
    winsize size{};
    return ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : kUsual;
}

// The library and every hardware access must run on CPU 0.
bool pin_to_cpu0() {
    const int rc = hw::BindProcessToCpu0();
    if (rc != 0) {
        std::printf("set cpu affinity error, status %d\n", rc);
        return false;
    }
    return true;
}

void reset_nt() {
    release_images();
    nt = nt_module{};
    FILL_CMD(CMD_INIT, true, init);
    FILL_CMD(CMD_FIND_BIOS_DLL, true, find_bios_dll);
    FILL_CMD(CMD_MAP_DLL, true, map_dll);
    FILL_CMD(CMD_ANALYZE, true, analyze);
    FILL_CMD(CMD_LOAD_IMG, true, load_image);
    FILL_CMD(CMD_FIND_BIOS_FUNC, true, find_bios_func);
    FILL_CMD(CMD_UPDATE_BIOS, false, update_bios);
    FILL_CMD(CMD_READ_BIOS, false, read_bios);
    FILL_CMD(CMD_TERMINATE, true, terminate);
}

// Runs the enabled stages; a failure prints its message, cleans up and
// becomes the exit status.
int run_stages() {
    for (int i = 0; i < CMD_NUM; ++i) {
        const cmd& stage = nt.issue_cmd[i];
        if (!stage.valid) {
            continue;
        }
        if (stage.do_func == nullptr) {
            std::printf("func empty");
            continue;
        }
        int32_t rc = stage.do_func();
        if (rc >= 0 && nt.held_signal == 0) continue;
        int status = 0;
        if (rc < 0) {
            const int32_t code = -rc;
            std::printf("%s\n", code < STATUS_COUNT ? err_msg_tbl[code] : "Unknown status");
            status = code < 256 ? code : 255;
        }
        if (nt.held_signal != 0) {
            std::printf("Stopped by %s.\n", SignalName(nt.held_signal));
            status = kSignalStatusBase + nt.held_signal;
        }
        terminate();
        return status;
    }
    return 0;
}

// The same file: both exist and are one inode, or neither exists and the
// names lead to one place.
bool SameFile(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    struct stat sa {
    }, sb{};
    const bool hasA = ::stat(a, &sa) == 0;
    const bool hasB = ::stat(b, &sb) == 0;
    if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (hasA || hasB) return false;
    char ra[PATH_MAX], rb[PATH_MAX];
    auto canonical = [](const char* path, char* out) {
        std::string p(path);
        const size_t slash = p.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
        if (::realpath(dir.c_str(), out) == nullptr) return std::string();
        return std::string(out) + "/" + p.substr(slash == std::string::npos ? 0 : slash + 1);
    };
    const std::string ca = canonical(a, ra);
    return !ca.empty() && ca == canonical(b, rb);
}

}  // namespace

bool OutputNamesAnInput() {
    struct Output {
        const char* option;
        const char* path;
    };
    const Output outputs[] = {{"-o", nt.out_arg}, {"-b", nt.backup_arg}};
    for (const Output& out : outputs) {
        if (out.path == nullptr) continue;
        const char* clash = SameFile(out.path, nt.bios_path)  ? "the BIOS image (-i)"
                            : SameFile(out.path, nt.load_arg) ? "the dll file (-l)"
                                                              : nullptr;
        if (clash == nullptr && out.option[1] == 'o' && SameFile(out.path, nt.backup_arg)) clash = "the -b file";
        if (clash != nullptr) {
            std::printf("%s %s names %s.\n", out.option, out.path, clash);
            return true;
        }
    }
    return false;
}

int32_t init() {
    nt.builtin_export = builtin;
    INIT_LIST_HEAD(&nt.ex_lst);
    if (OutputNamesAnInput()) return -STATUS_OUTPUT_IS_INPUT;
    if (!InitMemMgr()) return -STATUS_INIT_FAIL;
    nt.bios_func = bios_export{};
    return 0;
}

int tarnflash_main(int argc, char** argv) {
    if (!pin_to_cpu0()) {
        std::fflush(stdout);
        return 255;
    }
    reset_nt();
    if (argc <= 1) {
        print_usage();
        return 0;
    }
    nt.board_rom_size = DEFAULT_ROM_SIZE;
    int status = parse_options(argc, argv);
    if (status < 0) {
        // A person at a terminal gets a bar; a file, a pipe or a -L trace
        // keeps every stage line.
        if (nt.debug_mode == 0 && ::isatty(STDOUT_FILENO) == 1) {
            nt.progress.UseBar(STDOUT_FILENO, TerminalWidth(STDOUT_FILENO),
                               [] { return std::chrono::steady_clock::now(); });
        }
        status = run_stages();
    }
    std::fflush(stdout);
    return status;
}

int debug(const char* fmt, ...) {
    if (nt.debug_mode == 0) {
        return 0;
    }
    va_list ap;
    va_start(ap, fmt);
    int n = std::vprintf(fmt, ap);
    va_end(ap);
    return n;
}
