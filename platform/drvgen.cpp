// Writing the driver's sources into the private build folder, building the
// module with the kernel's build system, and leaving the driver kit for
// "/gendrv".
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/atomic_file.h"
#include "hw/hw.h"
#include "platform/driver_build.h"
#include "platform/driver_dir.h"
#include "platform/drvgen.h"
#include "platform/platform.h"

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

bool DirectoryOpens(const std::string& path) {
    return std::unique_ptr<DIR, DirCloser>(opendir(path.c_str())) != nullptr;
}

}  // namespace

namespace drvgen {

std::optional<MmFacts> ReadMmFacts(const std::string& kernelDir) {
    std::ifstream in(kernelDir + "/include/linux/mm.h", std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ScanMmHeader(text);
}

namespace {

bool HasLinuxHeaders(const std::string& dir) { return DirectoryOpens(dir + "/include/linux"); }

// The tree a build directory's Makefile includes its main Makefile from.
std::optional<std::string> IncludedTree(const std::string& dir) {
    std::ifstream in(dir + "/Makefile");
    std::string line;
    for (int n = 0; n < 32 && std::getline(in, line); ++n) {
        constexpr std::string_view kInclude = "include ";
        constexpr std::string_view kMakefile = "/Makefile";
        if (!line.starts_with(kInclude) || !line.ends_with(kMakefile)) continue;
        std::string tree = line.substr(kInclude.size(), line.size() - kInclude.size() - kMakefile.size());
        if (HasLinuxHeaders(tree)) return tree;
    }
    return std::nullopt;
}

}  // namespace

std::string SourceTreeOf(const std::string& dir) {
    if (HasLinuxHeaders(dir)) return dir;
    if (HasLinuxHeaders(dir + "/source")) return dir + "/source";
    if (std::optional<std::string> tree = IncludedTree(dir)) return *tree;
    return dir;
}

}  // namespace drvgen

namespace {

using drvgen::KernelFamily;

constexpr const char* kKernelPrefix = "KERNEL=";

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Commands run as argument vectors; a quiet one has its output discarded.
void Run(const std::vector<std::string>& argv) { hw::Current().RunCommand(argv, false); }
void RunQuiet(const std::vector<std::string>& argv) { hw::Current().RunCommand(argv, true); }

void WaitOneSecond() { std::this_thread::sleep_for(std::chrono::seconds(1)); }

// First line of "uname -r", at most 127 characters, without its line end.
std::string KernelRelease() {
    std::string out = hw::Current().RunCommand({"uname", "-r"}, true).output;
    out = out.substr(0, out.find('\n'));
    if (out.size() > 127) out.resize(127);
    return out;
}

// "KERNEL=dir " from the switches: the directory without the trailing blank.
std::string KernelDirOfArgument(const char* kernelArg) {
    std::string text(kernelArg);
    if (!text.empty()) text.pop_back();
    if (text.starts_with(kKernelPrefix)) text.erase(0, std::char_traits<char>::length(kKernelPrefix));
    return text;
}

struct KernelTree {
    KernelFamily family = KernelFamily::Linux26;
    std::string release;
    std::string dir;
};

// The running kernel's tree: build/ for 2.4, otherwise source/ and then build/.
std::optional<std::string> RunningKernelDir(KernelFamily family, const std::string& release) {
    const std::string build = hw::Current().SystemPath("/lib/modules/" + release + "/build/");
    if (family == KernelFamily::Linux24) {
        if (DirectoryOpens(build)) return build;
        return std::nullopt;
    }
    const std::string source = hw::Current().SystemPath("/lib/modules/" + release + "/source/");
    if (DirectoryOpens(source)) return source;
    if (DirectoryOpens(build)) return build;
    return std::nullopt;
}

// Family and directory of the tree to build against; nothing (after the
// messages, when verbose) when no usable tree is found.
std::optional<KernelTree> LocateKernelTree(const char* kernelArg, bool verbose) {
    KernelTree tree;
    tree.release = KernelRelease();
    tree.family = drvgen::FamilyOfRelease(tree.release);
    if (kernelArg != nullptr) {
        tree.dir = KernelDirOfArgument(kernelArg);
        return tree;
    }
    std::optional<std::string> dir = RunningKernelDir(tree.family, tree.release);
    if (!dir || !CheckKernelSource(dir->c_str())) {
        if (verbose) WriteOut("Error: Cannot locate kernel source.\n");
        return std::nullopt;
    }
    tree.dir = *dir;
    return tree;
}

std::string TempPath(const char* name) { return driver_dir::BuildDir() + "/" + name; }

bool gKitRefused = false;

// Notes a kit file refused for what its name is, and says so.
void ReportKitWrite(const std::string& to, const atomic_file::Result& written) {
    if (written) return;
    if (written.failure == atomic_file::Failure::IsSymlink || written.failure == atomic_file::Failure::NotRegular)
        gKitRefused = true;
    std::fprintf(stderr, "%s: %s\n", to.c_str(), atomic_file::Describe(written).c_str());
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    return static_cast<bool>(atomic_file::WriteFileAtomically(path, text.data(), text.size()));
}

// A file of the build copied into the kit folder the user named.
bool CopyIntoKit(const std::string& from, const std::string& dir) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string to = dir + from.substr(from.rfind('/'));
    const atomic_file::Result written = atomic_file::WriteFileAtomically(to, content.data(), content.size());
    ReportKitWrite(to, written);
    return static_cast<bool>(written);
}

void RemoveBuildDir() {
    std::error_code ec;
    std::filesystem::remove_all(driver_dir::BuildDir(), ec);
}

bool RedhatRelease() { return PathExists(hw::Current().SystemPath("/etc/redhat-release")); }

// 2.4 builds read the running kernel's configuration from the tree.
void CopyRunningConfig(const KernelTree& tree) {
    Run({"cp", "-f", "--", hw::Current().SystemPath("/boot/config-" + tree.release), tree.dir + "/.config"});
}

// Runs make in the build folder: clean first, then the default goal. The
// kernel directory goes to make as one "KERNEL=dir" word.
void MakeModule(const KernelTree& tree, const char* kernelArg) {
    const std::string buildDir = driver_dir::BuildDir();
    std::vector<std::string> clean = {"make", "-C", buildDir, "clean"};
    std::vector<std::string> build = {"make", "-C", buildDir};
    if (kernelArg != nullptr) {
        const std::string assignment = std::string(kKernelPrefix) + tree.dir;
        if (tree.family == KernelFamily::Linux24) clean.push_back(assignment);
        build.push_back(assignment);
    }
    RunQuiet(clean);
    RunQuiet(build);
}

enum class SourceWrite { Written, NoMmHeader, NoMakefile };

// The five files of the build folder; a source file that cannot be created is skipped.
SourceWrite WriteDriverSources(const KernelTree& tree) {
    WriteTextFile(TempPath("orbwrap.h"), drvgen::WrapHeaderText());
    const std::optional<drvgen::MmFacts> mm = drvgen::ReadMmFacts(drvgen::SourceTreeOf(tree.dir));
    if (!mm) return SourceWrite::NoMmHeader;
    WriteTextFile(TempPath("orbwrap.c"), drvgen::WrapSourceText(tree.family, *mm));
    WriteTextFile(TempPath("orbfldrv.h"), drvgen::CoreHeaderText());
    WriteTextFile(TempPath("orbfldrv.c"), drvgen::CoreSourceText());
    if (!WriteTextFile(TempPath("Makefile"), drvgen::BuildMakefileText(tree.family, RedhatRelease())))
        return SourceWrite::NoMakefile;
    return SourceWrite::Written;
}

}  // namespace

int CreateDriverSoueceFile(const char* kernelArg) {
    // Everything is built in the private directory; the module lands there.
    if (!driver_dir::PreparePrivateDir(true)) return 0;
    const std::string module = driver_dir::ModulePath();
    ::unlink(module.c_str());
    if (PathExists(module)) return 0;

    std::optional<KernelTree> tree = LocateKernelTree(kernelArg, true);
    if (!tree) return -1;
    // The named tree goes to make, which would read $(...) in it, and on to
    // its recipe shell, which would read ; or blanks.
    if (kernelArg != nullptr && !drvgen::IsPlainKernelDir(tree->dir)) {
        WriteOut("\nError: Kernel directory name has characters the kernel build cannot take.\n");
        return -1;
    }

    const std::string buildDir = driver_dir::BuildDir();
    RemoveBuildDir();
    if (::mkdir(buildDir.c_str(), 0700) != 0) return 0;
    switch (WriteDriverSources(*tree)) {
        case SourceWrite::NoMmHeader: return -1;
        case SourceWrite::NoMakefile: WaitOneSecond(); return 0;
        case SourceWrite::Written: break;
    }

    if (tree->family == KernelFamily::Linux24 && kernelArg == nullptr) CopyRunningConfig(*tree);
    MakeModule(*tree, kernelArg);
    GenerateDriverSoueceFile(kernelArg);

    RemoveBuildDir();
    WaitOneSecond();
    return 0;
}

bool KitOutputRefused() { return gKitRefused; }

int GenerateDriverSoueceFile(const char* kernelArg) {
    if (generatedrv == 0) return 0;
    Run({"sync"});

    std::optional<KernelTree> tree = LocateKernelTree(kernelArg, false);
    if (!tree) return 1;

    const std::string dir = gendir;
    // "--": a directory name that begins with "-" stays a name.
    if (dir != "./") Run({"mkdir", "-p", "--", dir});
    // Each kit file replaces its old copy whole, never through a link.
    CopyIntoKit(TempPath("orbwrap.c"), dir);
    CopyIntoKit(TempPath("orbwrap.h"), dir);

    const std::string makefile = drvgen::KitMakefileText(tree->family, RedhatRelease());
    const atomic_file::Result written =
        atomic_file::WriteFileAtomically(dir + "/Makefile", makefile.data(), makefile.size());
    if (!written) {
        ReportKitWrite(dir + "/Makefile", written);
        return 0;
    }

    // A failed build left no compiled core: the kit stays without one.
    const bool old = tree->family == KernelFamily::Linux24;
    const std::string core = TempPath(old ? "orbfldrv.o" : "orbfldrv.o_shipped");
    if (PathExists(core)) CopyIntoKit(core, dir);
    if (old && kernelArg == nullptr) CopyRunningConfig(*tree);
    return 1;
}
