// A board directory of its own for each test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emulator/board_maker.h"
#include "emulator/firmware.h"
#include "emulator/power_on.h"

namespace emu_test {

class TempDir {
public:
    TempDir() {
        std::string pattern = std::string(BUILD_DIR) + "/emu-test-XXXXXX";
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The sample board with some board.ini keys replaced.
inline std::string MakeSample(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& sets = {}) {
    const std::string board = dir.Path() + "/board";
    std::string error;
    EXPECT_TRUE(emu::MakeBoard(board, emu::SampleSmbiosStore(), sets, error)) << error;
    return board;
}

inline std::vector<uint8_t> Phys(const emu::Board& board, uint64_t address, size_t length) {
    std::vector<uint8_t> bytes(length);
    EXPECT_TRUE(board.ReadPhys(address, bytes.data(), length));
    return bytes;
}

inline std::string PhysText(const emu::Board& board, uint64_t address, size_t length) {
    const auto b = Phys(board, address, length);
    return std::string(b.begin(), b.end());
}

}  // namespace emu_test
