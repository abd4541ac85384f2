// Command line, stage loop and status messages of tarnflash.
#include <limits.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "hw/linux_backend.h"
#include "updater/signal_hold.h"
#include "updater/supervisor/supervisor.h"
#include "updater/updater.h"
#include "updater/worker/link.h"

// State shared by the option parser, the stages and debug(). reset_nt has to fill it before
// parse_options runs, because the options only adjust what is already there.
nt_module nt;

// Sets a stage's switch and function separately, so an option can later turn the stage on or off
// through valid alone while do_func stays in place.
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
        "-r : write back SAVED_FILE, the copy kept before an interrupted update\n"
        "-w : end a library call silent for SECONDS (default 600)\n"
        "-I : flash although an interrupted update is recorded\n"
        "-M : flash an image made for another board\n"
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
            // The exact comparison comes first, so atoi sees nothing but the five listed texts:
            // "4" gives 4 * 0x100000 = 0x400000 bytes, while "04" or "4MB" falls through to 0.
            return static_cast<uint32_t>(std::atoi(text)) * 0x100000u;
        }
    }
    return 0;
}

// The -w value: whole seconds from 1 to a day. 0 when invalid.
unsigned parse_seconds(const char* text) {
    if (text == nullptr || *text == '\0' || std::strlen(text) > 5) return 0;
    unsigned v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        v = v * 10 + static_cast<unsigned>(*p - '0');
    }
    return v <= 86400 ? v : 0;
}

// What the supervisor takes from the command line beyond nt.
supervisor::Options gRunOptions;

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
        } else if (opt == "-r") {
            gRunOptions.restore = value;
            ++i;
        } else if (opt == "-w") {
            const unsigned seconds = parse_seconds(value);
            if (seconds == 0) {
                print_usage();
                return 1;
            }
            gRunOptions.watchdogSeconds = seconds;
            ++i;
        } else if (opt == "-I") {
            gRunOptions.ignoreJournal = true;
        } else if (opt == "-M") {
            gRunOptions.anyBoard = true;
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

// Puts nt back to its defaults. Update and read start disabled until -i or -o asks for them; the
// other stages start enabled. The stages run in the order of their CMD index, not in the order of
// these calls.
void reset_nt() {
    // Must precede the assignment below, which overwrites whatever nt still holds from an earlier
    // run.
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
        if (rc >= 0) continue;
        const int32_t code = -rc;
        std::printf("%s\n", code < STATUS_COUNT ? err_msg_tbl[code] : "Unknown status");
        terminate();
        return code < 256 ? code : 255;
    }
    return 0;
}

// The worker: the stages, the library and its services, in a process of its
// own that the supervisor may end at any moment.
void RunWorker(int fd, const char* libraryImage, const char* libraryFile) {
    // The terminal's signals reach the whole process group; the supervisor
    // decides what they mean.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) ::signal(s, SIG_IGN);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const proto::Role role = worker::Attach(fd);
    if (libraryFile != nullptr) {
        nt.load_arg = libraryFile;
        nt.issue_cmd[CMD_FIND_BIOS_DLL].valid = false;
    }
    if (libraryImage != nullptr) nt.bios_path = libraryImage;
    if (role == proto::Role::Restore) {
        nt.issue_cmd[CMD_UPDATE_BIOS].valid = true;
        nt.issue_cmd[CMD_READ_BIOS].valid = false;
    }
    worker::StagesEnded(run_stages());
}

// The same file: both exist and are one inode, or neither exists and the
// names lead to one place.
bool SameFile(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    struct stat sa {
    }, sb{};
    const bool hasA = ::stat(a, &sa) == 0;
    const bool hasB = ::stat(b, &sb) == 0;
    // Comparing device and inode also catches hard links and symbolic links, where the two names
    // differ as text.
    if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (hasA || hasB) return false;
    char ra[PATH_MAX], rb[PATH_MAX];
    // An output file may not exist yet and realpath needs an existing path, so only the directory
    // is resolved and the last component is appended. From the same working directory, "out.bin"
    // and "./out.bin" both become that directory plus "/out.bin".
    auto canonical = [](const char* path, char* out) {
        std::string p(path);
        const size_t slash = p.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
        if (::realpath(dir.c_str(), out) == nullptr) return std::string();
        return std::string(out) + "/" + p.substr(slash == std::string::npos ? 0 : slash + 1);
    };
    const std::string ca = canonical(a, ra);
    // An unresolvable directory gives an empty string; without the empty check, two such names
    // would compare as equal.
    return !ca.empty() && ca == canonical(b, rb);
}

}  // namespace

// Compares each output with both inputs, and -o also with -b; that pair needs one check because
// SameFile is symmetric. Options that were not given are null and match nothing.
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
    // Done before InitMemMgr, so a clash in the file names ends the run before the memory device
    // is opened or port access is requested.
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
    gRunOptions = supervisor::Options{};
    int status = parse_options(argc, argv);
    if (status < 0) {
        supervisor::Options o = gRunOptions;
        o.image = nt.bios_path;
        o.library = nt.load_arg;
        o.output = nt.out_arg;
        o.backup = nt.backup_arg;
        o.searchWindow = nt.board_rom_size;
        // A person at a terminal gets a bar; a file, a pipe or a -L trace
        // keeps every stage line.
        if (nt.debug_mode == 0 && ::isatty(STDOUT_FILENO) == 1) o.barWidth = TerminalWidth(STDOUT_FILENO);
        if (o.restore != nullptr && o.image != nullptr) {
            std::printf("-r writes a kept copy back; it does not go with -i.\n");
            status = 1;
        } else {
            status = supervisor::Run(o, RunWorker);
        }
    }
    std::fflush(stdout);
    return status;
}

// Prints only after -L has been parsed and returns vprintf's count, or 0 while logging is off.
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
