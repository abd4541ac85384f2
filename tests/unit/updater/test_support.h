// Helpers of the updater's tests: boards, fixture files, a fresh loader record.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/boards.h"
#include "tests/support/files.h"
#include "updater/updater.h"

namespace updater_test {

using Bytes = std::vector<uint8_t>;

using support::BoardSets;
using support::InstalledBoard;
using support::ReadBytes;
using support::TempDir;
using support::WriteBytes;

inline std::string FixturePath(const std::string& name) { return std::string(BUILD_DIR) + "/fixtures/" + name; }

#define SKIP_WITHOUT_FIXTURE(name)                                                 \
    do {                                                                           \
        if (!std::filesystem::exists(updater_test::FixturePath(name)))             \
            GTEST_SKIP() << "fixture " << (name) << " not built (mingw missing?)"; \
    } while (0)

// A clean loader record, as main leaves it before the options.
inline void ResetLoader() {
    if (nt.ex_lst.next != nullptr) terminate();
    release_images();
    nt = nt_module{};
    nt.builtin_export = builtin;
    nt.board_rom_size = DEFAULT_ROM_SIZE;
    INIT_LIST_HEAD(&nt.ex_lst);
}

// Runs map_dll, analyze and load_image on a library file; the first failing
// status, or 0.
inline int32_t LoadLibraryFile(const std::string& path) {
    ResetLoader();
    nt.load_arg = path.c_str();
    for (auto stage : {map_dll, analyze, load_image}) {
        if (int32_t rc = stage(); rc != 0) return rc;
    }
    return 0;
}

}  // namespace updater_test
