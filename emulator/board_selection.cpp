/*
 * Checks the first argument alone: with the board prefix it powers that directory's board on,
 * hands the backend to the hardware seam and closes the gap in argv.
 */
#include "emulator/board_selection.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "emulator/board_backend.h"
#include "hw/hw.h"

namespace emu {
namespace {

constexpr std::string_view kBoardOption = "--board=";

}  // namespace

int SelectBoardFromArgs(int& argc, char** argv) {
    if (argc < 2 || argv[1] == nullptr) return 0;
    const std::string_view word = argv[1];
    if (word.substr(0, kBoardOption.size()) != kBoardOption) return 0;

    const std::string dir(word.substr(kBoardOption.size()));
    std::string error;
    std::unique_ptr<hw::Backend> board = dir.empty() ? nullptr : PowerOnBoard(dir, error);
    if (!board) {
        if (dir.empty()) error = "--board= needs a board directory";
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    // Describe has to come before the move, which leaves board null.
    std::fprintf(stderr, "%s\n", board->Describe().c_str());
    hw::Install(std::move(board));

    // Take the word out so every later count and position is as without it.
    for (int i = 1; i < argc; ++i) argv[i] = argv[i + 1];
    // The shift also moved the null at argv[argc] down, so the shorter list still ends in null.
    --argc;
    return 0;
}

}  // namespace emu
