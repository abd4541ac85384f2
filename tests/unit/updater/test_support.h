// Helpers of the updater's tests: boards, fixture files, a fresh loader record.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "emulator/board_backend.h"
#include "emulator/board_maker.h"
#include "hw/hw.h"
#include "updater/updater.h"

namespace updater_test {

using Bytes = std::vector<uint8_t>;

// A directory under the build tree, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = std::string(BUILD_DIR) + "/updater_test.XXXXXX";
        path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    Bytes bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline std::string FixturePath(const std::string& name) { return std::string(BUILD_DIR) + "/fixtures/" + name; }

#define SKIP_WITHOUT_FIXTURE(name)                                                 \
    do {                                                                           \
        if (!std::filesystem::exists(updater_test::FixturePath(name)))             \
            GTEST_SKIP() << "fixture " << (name) << " not built (mingw missing?)"; \
    } while (0)

using BoardSets = std::vector<std::pair<std::string, std::string>>;

// An emulated board made from the built-in sample, powered on and installed
// as the hardware backend.
class Board {
public:
    explicit Board(BoardSets sets = {}) {
        std::string error;
        dir_ = dir.file("board");
        ok_ = emu::MakeBoard(dir_, emu::SampleSmbiosStore(), sets, error);
        if (ok_) {
            auto backend = emu::PowerOnBoard(dir_, error);
            ok_ = backend != nullptr;
            if (ok_) hw::Install(std::move(backend));
        }
        error_ = error;
    }
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    // Power-on again: physical memory is rebuilt from the board's files.
    bool PowerOnAgain() {
        auto backend = emu::PowerOnBoard(dir_, error_);
        if (backend == nullptr) return false;
        hw::Install(std::move(backend));
        return true;
    }
    std::string FlashPath() const { return dir_ + "/flash.bin"; }
    TempDir dir;

private:
    std::string dir_;
    bool ok_ = false;
    std::string error_;
};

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
