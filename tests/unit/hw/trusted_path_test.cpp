// Folders inside a sound folder: a folder another user could change, or a
// link that leads somewhere they could change, is named; a folder that is
// not there yet is no problem; a link the owner put there is followed when
// all of where it leads is sound.
#include "hw/trusted_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

TEST(TrustedPath, FoldersBelowASoundFolder) {
    support::TempDir dir("trusted_path");
    ASSERT_FALSE(dir.Path().empty());
    ::chmod(dir.Path().c_str(), 0755);
    if (!hw::UntrustedComponent(dir.Path()).empty())
        GTEST_SKIP() << "the build folder itself is not sound here: " << hw::UntrustedComponent(dir.Path());
    const std::string base = dir.File("base");
    const std::string away = dir.File("away");
    for (const char* d : {"base/a/b", "base/open/x", "base/sticky/x", "away/sound/deep", "away/open/deep"})
        fs::create_directories(dir.File(d));
    ::chmod(dir.File("base/open").c_str(), 0777);
    ::chmod(dir.File("base/sticky").c_str(), 01777);
    ::chmod(dir.File("away/open").c_str(), 0777);
    ::close(::creat(dir.File("base/file").c_str(), 0644));
    fs::create_symlink(away + "/sound", dir.File("base/to-sound"));
    fs::create_symlink("../away/sound", dir.File("base/relative"));
    fs::create_symlink(away + "/open", dir.File("base/to-open"));
    fs::create_symlink(away + "/open/deep", dir.File("base/through-open"));
    fs::create_symlink("a/../a", dir.File("base/dotdot"));
    fs::create_symlink("base/to-sound", dir.File("chain"));
    fs::create_symlink(dir.File("chain"), dir.File("base/to-chain"));

    const struct {
        const char* below;
        const char* problem;  // empty: sound
    } cases[] = {
        {"a/b", ""},
        {"a/b/not/yet", ""},
        {"open/x", "base/open is writable by users other than its owner"},
        {"sticky/x", "base/sticky is writable by users other than its owner"},
        {"file/x", "base/file is not a directory"},
        {"../base", "base/.. climbs out of its folder"},
        {"to-sound/deep", ""},
        {"relative/deep/not/yet", ""},
        {"to-open/deep", "away/open is writable by users other than its owner"},
        {"through-open", "away/open is writable by users other than its owner"},
        {"dotdot/b", "base/dotdot is a symbolic link that cannot be followed safely"},
        {"to-chain/deep", "chain is a symbolic link"},
    };
    for (const auto& c : cases) {
        const std::string why = hw::UntrustedBelow(base, c.below);
        if (*c.problem == '\0') {
            EXPECT_EQ(why, "") << c.below;
        } else {
            EXPECT_NE(why.find(c.problem), std::string::npos) << c.below << ": " << why;
        }
    }
}

}  // namespace
