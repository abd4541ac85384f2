// The driver-building switches "/makedrv" and "/gendrv": build the module in
// the private directory and keep it as ./orbfldrv_mod.o for later runs, or
// leave the driver kit in gendir. An earlier module is replaced only by one
// that was built.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "framework/atomic_file.h"
#include "platform/driver_build.h"
#include "platform/driver_dir.h"
#include "platform/drvgen.h"
#include "platform/platform.h"

namespace {

constexpr const char* kReadyModule = "./orbfldrv_mod.o";

bool PathExists(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0;
}

// True when path was written at or after start (the kit's compiled core is
// copied fresh by a build that worked; an older one is from an earlier kit).
// A plain file written since start; a link is never taken for the kit's file.
bool WrittenSince(const std::string& path, std::time_t start) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime >= start;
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

void BuildForRunningKernel() { CreateDriverSoueceFile(); }

// The module just built becomes ./orbfldrv_mod.o, replacing an earlier one
// whole; the private copy goes.
bool KeepReadyModule() {
    const std::string module = driver_dir::ModulePath();
    std::ifstream in(module, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool read = static_cast<bool>(in) || in.eof();
    in.close();
    ::unlink(module.c_str());
    if (!read) return false;
    const atomic_file::Result kept =
        atomic_file::WriteFileAtomically(kReadyModule, content.data(), content.size(), 0644);
    if (!kept) {
        std::fprintf(stderr, "%s: %s\n", kReadyModule, atomic_file::Describe(kept).c_str());
        std::fflush(stderr);
    }
    return static_cast<bool>(kept);
}

// The second word: an output directory for the kit, or a kernel tree.
bool BuildWithParameter(std::string_view param) {
    const bool output = param.starts_with("OUTPUT=") || param.starts_with("output=");
    if (!SetGenDir(output ? param.substr(7) : std::string_view("."))) return false;

    if (param.starts_with("KERNEL=")) {
        // A separate build directory is checked through the sources it builds from.
        const std::string sources = drvgen::SourceTreeOf(std::string(param.substr(7)));
        if (!CheckKernelSource(sources.c_str())) return false;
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

    const std::string module = driver_dir::ModulePath();
    if (kit) {
        generatedrv = 0;
        ::unlink(module.c_str());  // the kit is the product
        const std::string dir = gendir;
        return attempted && !KitOutputRefused() &&
               (WrittenSince(dir + "/orbfldrv.o_shipped", start) || WrittenSince(dir + "/orbfldrv.o", start));
    }
    if (!attempted || !PathExists(module.c_str())) return false;
    return KeepReadyModule();
}
