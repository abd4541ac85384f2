// Powering a board on and the backend that stands for its machine.
#pragma once

#include <memory>
#include <string>

#include "hw/hw.h"

namespace emu {

// Reads and checks the board's files, rebuilds its physmem ("power-on") and
// returns its backend. On a malformed board returns null with one line in
// `error` naming the file and the problem; nothing of the board is changed.
std::unique_ptr<hw::Backend> PowerOnBoard(const std::string& dir, std::string& error);

class Board;

// The board behind a backend made by PowerOnBoard; null for any other backend.
// For tests and tools that look at the board's state.
Board* BoardOf(hw::Backend& backend);

}  // namespace emu
