// Getting the kernel driver into the kernel, opening its node, and removing
// everything again at the end of the run.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hw/hw.h"
#include "hw/process.h"
#include "platform/driver_build.h"
#include "platform/driver_dir.h"
#include "platform/platform.h"

int Fd = 0;
char DrvNode[128] = {};

namespace {

constexpr const char* kReadyModule = "./orbfldrv_mod.o";
constexpr const char* kDeviceName = "orbfldrv";
// The node gives physical memory to whoever opens it: root only.
constexpr unsigned kNodeMode = S_IFCHR | 0600;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

bool FileExists(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0;
}

bool DirectoryOpens(const std::string& path) {
    return std::unique_ptr<DIR, DirCloser>(opendir(path.c_str())) != nullptr;
}

void Run(std::vector<std::string> argv, bool discardOutput = false) { hw::Current().RunCommand(argv, discardOutput); }

// Where a node path lives for the backend: fixed absolute paths follow the
// backend's system tree, a relative one is the current directory.
std::string NodeLocation(const char* node) {
    return node[0] == '/' ? hw::Current().SystemPath(node) : std::string(node);
}

void RemoveNode() {
    if (DrvNode[0] != '\0') ::unlink(NodeLocation(DrvNode).c_str());
}

bool SetDrvNode(const char* path) {
    const int n = std::snprintf(DrvNode, sizeof DrvNode, "%s", path);
    return n > 0 && static_cast<size_t>(n) < sizeof DrvNode;
}

// Major number of the first /proc/devices line naming the driver, or 0.
// Lines are read in pieces of up to 127 characters, as the kernel lists them.
int FindDriverMajor() {
    std::unique_ptr<FILE, FileCloser> devices(std::fopen(hw::Current().SystemPath("/proc/devices").c_str(), "r"));
    if (!devices) return 0;
    char line[128];
    while (std::fgets(line, sizeof line, devices.get()) != nullptr) {
        if (std::strstr(line, kDeviceName) != nullptr) return static_cast<int>(std::strtol(line, nullptr, 10));
    }
    return 0;
}

bool OpenDriverNode() {
    Fd = hw::Current().OpenNode(DrvNode, O_RDWR);
    return Fd >= 0;
}

// Node path: "/dev/orbfl", else "/orbfl" when there is no /dev; never the
// current directory. Whatever sits there is removed.
void ChooseNodePath() {
    SetDrvNode(DirectoryOpens(hw::Current().SystemPath("/dev")) ? "/dev/orbfl" : "/orbfl");
    RemoveNode();
}

// The ready-built module of an earlier "/makedrv" in the private directory,
// when it may be trusted; otherwise the driver is built.
bool TakeReadyModule() {
    struct stat st {};
    if (::lstat(kReadyModule, &st) != 0) return false;
    const std::string refused = driver_dir::CopyTrustedModule(kReadyModule);
    if (refused.empty()) return true;
    std::fprintf(stderr, "%s: %s; not loaded, the driver is built from its sources instead\n", kReadyModule,
                 refused.c_str());
    std::fflush(stderr);
    return false;
}

// format takes the system error number and its text.
ENUM_ERR_ID FailLoad(const char* format) {
    const int err = errno;
    WriteOut(format, err, std::strerror(err));
    RemoveNode();
    Run({"rmmod", "orbfldrv_mod"});
    return ERR_UNABLE_TO_LOAD_DRIVER;
}

}  // namespace

bool CheckORBDevice(int& major, bool verbose) {
    if (const int listed = FindDriverMajor(); listed != 0) major = listed;
    if (major == 0) {
        if (verbose) WriteOut("ERROR : driver \"orbfldrv\" not found\n");
        Run({"rmmod", "orbfldrv_mod"});
        return false;
    }
    return true;
}

bool CheckKernelSource(const char* dir) {
    if (dir == nullptr || !DirectoryOpens(std::string(dir) + "/include/linux")) {
        WriteOut("\nError: Kernel source files cannot be found.\n");
        return false;
    }
    if (!FileExists(hw::Current().SystemPath("/usr/bin/gcc").c_str())) {
        WriteOut("\nError: gcc complier did not exist.\n");
        return false;
    }
    return true;
}

ENUM_ERR_ID FLASH_LoadDriver() {
    FLASH_UnloadDriverHook = FLASH_UnloadDriver;

    if (!driver_dir::PreparePrivateDir(true)) return ERR_UNABLE_TO_LOAD_DRIVER;
    if (!TakeReadyModule() && CreateDriverSoueceFile() == -1) return ERR_KERNEL_SOURCE_NOT_FOUND;
    const std::string module = driver_dir::ModulePath();
    if (!FileExists(module.c_str())) return ERR_UNABLE_TO_LOAD_DRIVER;

    ChooseNodePath();

    // A driver left loaded by an aborted run is replaced by ours.
    if (FindDriverMajor() != 0) Run({"rmmod", "orbfldrv_mod"}, true);
    int major = 0;

    if (OpenDriverNode()) return ERR_SUCCESS;

    major = FindDriverMajor();
    if (major != 0 && hw::Current().MakeCharNode(DrvNode, kNodeMode, major, 0) == 0 && OpenDriverNode())
        return ERR_SUCCESS;

    // Never a module file of the current directory: both tries load ours.
    Run({"insmod", module}, true);
    if (!CheckORBDevice(major, true)) {
        Run({"insmod", module}, true);
        if (!CheckORBDevice(major, true)) {
            WriteOut("ERROR : Unable to load driver.\n");
            return ERR_UNABLE_TO_LOAD_DRIVER;
        }
    }

    if (hw::Current().MakeCharNode(DrvNode, kNodeMode, major, 0) != 0)
        return FailLoad("ERROR : %X Unable to create node orbfl : %s\n");
    if (!OpenDriverNode()) return FailLoad("ERROR : %X Unable to open driver: %s\n");
    return ERR_SUCCESS;
}

void FLASH_UnloadDriver() {
    // A build or copy cut short by an interrupt leaves its files here; a
    // build still running would go on writing them.
    if (Fd == 0) {
        hw::EndRunningCommand();
        return driver_dir::RemoveScratch();
    }
    RestoreKeyboardInput();
    if (Fd > 0) hw::Current().CloseNode(Fd);
    RemoveNode();
    ::unlink(driver_dir::ModulePath().c_str());
    Run({"rmmod", "orbfldrv_mod"});
    Fd = 0;
}
