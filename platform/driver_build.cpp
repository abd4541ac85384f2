// The driver-building switches "/makedrv" and "/gendrv": build the module
// into ./orbfldrv_mod.o for later runs, or leave the driver kit in gendir.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "hw/hw.h"
#include "platform/driver_build.h"
#include "platform/drvgen.h"
#include "platform/platform.h"

namespace {

constexpr const char* kModule = "./orbfldrv_mod";
constexpr const char* kReadyModule = "./orbfldrv_mod.o";

bool PathExists(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0;
}

// True when path was written at or after start (the kit's compiled core is
// copied fresh by a build that worked; an older one is from an earlier kit).
bool WrittenSince(const std::string& path, std::time_t start) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_mtime >= start;
}

// gendir from the text after "OUTPUT=": one trailing slash dropped, "." when
// nothing is left. False when the name does not fit.
bool SetGenDir(std::string_view dir) {
    if (dir.ends_with('/')) dir.remove_suffix(1);
    if (dir.empty()) dir = ".";
    if (dir.size() >= sizeof gendir) {
        WriteOut("\nError: Output directory name is too long.\n");
        return false;
    }
    std::memcpy(gendir, dir.data(), dir.size());
    gendir[dir.size()] = '\0';
    return true;
}

void BuildForRunningKernel() {
    hw::Current().RunCommand({"rm", "-f", kReadyModule}, false);
    CreateDriverSoueceFile();
}

// The second word: an output directory for the kit, or a kernel tree.
bool BuildWithParameter(std::string_view param) {
    const bool output = param.starts_with("OUTPUT=") || param.starts_with("output=");
    if (!SetGenDir(output ? param.substr(7) : std::string_view("."))) return false;

    if (param.starts_with("KERNEL=")) {
        // A separate build directory is checked through the sources it builds from.
        const std::string sources = drvgen::SourceTreeOf(std::string(param.substr(7)));
        if (!CheckKernelSource(sources.c_str())) return false;
        hw::Current().RunCommand({"rm", "-f", kReadyModule}, false);
        const std::string kernelArg = std::string(param) + " ";
        CreateDriverSoueceFile(kernelArg.c_str());
        return true;
    }
    BuildForRunningKernel();
    return true;
}

}  // namespace

bool BuildOrbflDrv(ArgvList& args) {
    const uint64_t count = args.size();
    const char* first = count > 1 ? args[1]->Text : nullptr;
    const char* second = count > 2 ? args[2]->Text : nullptr;

    // The kit needs the switch written all upper or all lower case.
    const bool kit = first != nullptr && (std::strcmp(first, "/GENDRV") == 0 || std::strcmp(first, "/gendrv") == 0);
    if (kit) {
        generatedrv = 1;
        SetGenDir(".");
    }
    const std::time_t start = std::time(nullptr);

    bool attempted = true;
    if (second != nullptr) {
        attempted = BuildWithParameter(second);
    } else {
        BuildForRunningKernel();
    }

    if (kit) {
        generatedrv = 0;
        if (PathExists(kModule)) hw::Current().RunCommand({"rm", "-f", kModule}, false);
        const std::string dir = gendir;
        return attempted &&
               (WrittenSince(dir + "/orbfldrv.o_shipped", start) || WrittenSince(dir + "/orbfldrv.o", start));
    }
    if (!attempted || !PathExists(kModule)) return false;
    hw::Current().RunCommand({"mv", kModule, kReadyModule}, false);
    return true;
}
