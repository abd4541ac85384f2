// Small operating-system services of the framework's service set.
#include <cpuid.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <x86intrin.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "hw/hw.h"
#include "hw/orbfldrv_abi.h"
#include "platform/platform.h"

int getch() {
    termios saved{};
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        // The interrupt keys are read as keys here and raised once the
        // terminal is back as it was, so an interrupt never leaves it raw.
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    const int c = std::getchar();
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        const auto key = static_cast<cc_t>(c);
        if (c != EOF && key != _POSIX_VDISABLE) {
            if (key == saved.c_cc[VINTR]) std::raise(SIGINT);
            if (key == saved.c_cc[VQUIT]) std::raise(SIGQUIT);
            if (key == saved.c_cc[VSUSP]) std::raise(SIGTSTP);
        }
    }
    return c;
}

bool StdioIsTerminal() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

namespace {
bool gKeyboardLocked = false;  // quillon has disabled the keyboard line
}  // namespace

// Input is switched on only where quillon switched it off: the line is left
// as the run found it, and an enable the kernel never disabled would be
// unbalanced.
void TevEnableInput(bool enable) {
    if (Fd <= 0) return;  // no driver: nothing to lock or unlock
    if (enable != gKeyboardLocked) return;
    if (hw::Current().Ioctl(Fd, enable ? CMD_UNLOCK_KB : CMD_LOCK_KB, nullptr) == 0) gKeyboardLocked = !enable;
}

void RestoreKeyboardInput() {
    TevEnableInput(true);
    gKeyboardLocked = false;  // the node is about to close, which undoes any lock anyway
}

uint64_t CPU_rdtsc() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(0, a, b, c, d);  // serialise before reading the counter
    return __rdtsc();
}

uint32_t Delay(uint32_t seconds) { return sleep(seconds); }

void OsSetNMI_WatchdogValue() {
    const std::string path = hw::Current().SystemPath("/proc/sys/kernel/nmi_watchdog");
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0) {
        static constexpr char kOff[] = "0\n";
        [[maybe_unused]] ssize_t written = ::write(fd, kOff, sizeof kOff - 1);
        ::close(fd);
    }
    ::sync();
}

int OsRestart() { return hw::Current().RunCommand({"shutdown", "-r", "now"}, false).status; }

int OsShutDown() { return hw::Current().RunCommand({"shutdown", "-h", "now"}, false).status; }

bool VLK_GetFileBaseName(char* path, char* out, uint32_t limit) {
    if (path == nullptr || out == nullptr) return false;
    // POSIX basename: trailing slashes are cut off in place; "" gives ".".
    size_t end = std::strlen(path);
    while (end > 1 && path[end - 1] == '/') path[--end] = '\0';
    std::string_view whole(path, end);
    std::string_view base = whole.empty() ? std::string_view(".") : whole;
    if (base != "/") {
        const size_t slash = base.rfind('/');
        if (slash != std::string_view::npos) base.remove_prefix(slash + 1);
    }
    if (base.size() > limit) return false;
    std::memcpy(out, base.data(), base.size());
    out[base.size()] = '\0';
    return true;
}
