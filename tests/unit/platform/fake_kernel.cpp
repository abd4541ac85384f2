/*
 * Records the commands the driver generator issues and answers "uname -r" and make itself, while
 * the rest run as real processes. A make call is stored with a snapshot of its build folder taken
 * before any result is written, so tests see what the generator prepared. System paths are
 * redirected below the scratch root, so lookups land in the fake tree.
 */
#include "fake_kernel.h"

#include <utility>

#include "hw/process.h"
#include "tests/support/files.h"

namespace driver_test {

namespace fs = std::filesystem;

FakeKernel::FakeKernel(fs::path root, std::string release) : root_(std::move(root)), release_(std::move(release)) {}

// The pointer refers into makes, so a later make run can invalidate it; null when no build was
// recorded.
const MakeCall* FakeKernel::LastBuild() const {
    for (auto it = makes.rbegin(); it != makes.rend(); ++it) {
        bool clean = false;
        for (const std::string& word : it->argv) clean = clean || word == "clean";
        if (!clean) return &*it;
    }
    return nullptr;
}

// The leading slash is dropped because joining an absolute path would discard root_; path must not
// be empty.
std::string FakeKernel::SystemPath(const std::string& path) const { return (root_ / path.substr(1)).string(); }

hw::CommandResult FakeKernel::RunCommand(const std::vector<std::string>& argv, bool captureOutput) {
    commands.push_back(argv);
    if (argv.size() == 2 && argv[0] == "uname" && argv[1] == "-r") return {0, release_ + "\n"};
    if (!argv.empty() && argv[0] == "make") return FakeMake(argv);
    return hw::RunProcess(argv, captureOutput);
}

// make -C DIR [clean] [KERNEL=dir]: leaves what the generated Makefile
// would, judged by its text (the 2.4 build keeps orbfldrv.o, kbuild renames
// it, the module goes to DIR/../orbfldrv_mod).
hw::CommandResult FakeKernel::FakeMake(const std::vector<std::string>& argv) {
    MakeCall call{argv, {}};
    const fs::path temp = argv.size() > 2 && argv[1] == "-C" ? fs::path(argv[2]) : fs::path(".");
    bool clean = false;
    for (const std::string& word : argv) clean = clean || word == "clean";
    if (fs::is_directory(temp))
        for (const auto& entry : fs::directory_iterator(temp))
            call.tempFiles[entry.path().filename().string()] = support::ReadText(entry.path());
    makes.push_back(std::move(call));
    // A clean run returns 0 even when makeSucceeds is false, and it writes no files.
    if (clean || !makeSucceeds) return {clean ? 0 : 2, ""};

    const std::string makefile = support::ReadText(temp / "Makefile");
    const bool kbuild = makefile.find("obj-m") != std::string::npos;
    support::WriteText(temp / (kbuild ? "orbfldrv.o_shipped" : "orbfldrv.o"), "compiled core");
    support::WriteText(temp.parent_path() / "orbfldrv_mod", "module");
    return {0, ""};
}

}  // namespace driver_test
