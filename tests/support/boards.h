// Emulated boards for the tests: board directories made from the sample,
// boards powered on and installed as the hardware backend, and reads of a
// board's physical memory. Header-only: the 32-bit tests use it too.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "emulator/board_backend.h"
#include "emulator/board_maker.h"
#include "emulator/firmware.h"
#include "emulator/power_on.h"
#include "hw/hw.h"
#include "tests/support/files.h"

namespace support {

using BoardSets = std::vector<std::pair<std::string, std::string>>;

// The sample board with some board.ini keys replaced, in dir/board.
inline std::string MakeSample(const TempDir& dir, const BoardSets& sets = {}) {
    const std::string board = dir.File("board");
    std::string error;
    EXPECT_TRUE(emu::MakeBoard(board, emu::SampleSmbiosStore(), sets, error)) << error;
    return board;
}

// A board in a directory of its own, powered on and installed as the
// hardware backend for the life of the object; then the real machine again.
class InstalledBoard {
public:
    // The sample board with some board.ini keys replaced.
    explicit InstalledBoard(const BoardSets& sets = {}) : dir_("board") {
        if (dir_.Path().empty()) return;
        if (!emu::MakeBoard(Dir(), emu::SampleSmbiosStore(), sets, error_)) return;
        up_ = PowerOnAgain();
    }
    // A board from an SMBIOS store (dump format) and board.ini text.
    InstalledBoard(const std::vector<uint8_t>& smbiosBin, const std::string& ini) : dir_("board") {
        if (dir_.Path().empty()) return;
        WriteBytes(Smbios(), smbiosBin);
        WriteText(dir_.File("board.ini"), ini);
        up_ = PowerOnAgain();
    }
    ~InstalledBoard() { hw::Install(nullptr); }
    InstalledBoard(const InstalledBoard&) = delete;
    InstalledBoard& operator=(const InstalledBoard&) = delete;

    bool Up() const { return up_; }
    const std::string& Error() const { return error_; }

    // Power-on again: physical memory is rebuilt from the board's files.
    bool PowerOnAgain() {
        auto backend = emu::PowerOnBoard(Dir(), error_);
        if (backend == nullptr) return false;
        hw::Install(std::move(backend));
        return true;
    }

    const std::string& Dir() const { return dir_.Path(); }
    std::filesystem::path Smbios() const { return dir_.File("smbios.bin"); }
    std::filesystem::path Physmem() const { return dir_.File("physmem"); }
    std::filesystem::path Root() const { return dir_.File("root"); }
    std::string FlashPath() const { return dir_.File("flash.bin"); }

private:
    TempDir dir_;
    std::string error_;
    bool up_ = false;
};

inline std::vector<uint8_t> Phys(const emu::Board& board, uint64_t address, size_t length) {
    std::vector<uint8_t> bytes(length);
    EXPECT_TRUE(board.ReadPhys(address, bytes.data(), length));
    return bytes;
}

inline std::string PhysText(const emu::Board& board, uint64_t address, size_t length) {
    const auto b = Phys(board, address, length);
    return std::string(b.begin(), b.end());
}

}  // namespace support
