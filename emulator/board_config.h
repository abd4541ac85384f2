// board.ini: `key = value` lines, `#` or `;` comments, every key optional.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "emulator/firmware.h"

namespace emu {

struct BoardKey {
    std::string_view name;
    std::string_view defaultValue;  // empty: no value unless set
    bool repeatable;                // may appear on several lines
    // Checks one value and stores it in the config; false with a reason.
    bool (*apply)(std::string_view value, BoardConfig& config, std::string& error);
};

// Every key board.ini knows, in the order emulator/README.md lists them.
const std::vector<BoardKey>& BoardKeys();

// Parses board.ini text over the defaults. On failure `error` reads
// "line N: <problem>" and `config` is unspecified.
bool ParseBoardIni(std::string_view text, BoardConfig& config, std::string& error);

// A number as board.ini writes it: decimal, "0x..." or "...h" hexadecimal.
bool ParseBoardNumber(std::string_view text, uint64_t& value);

// Replaces (or appends) one `key = value` line in board.ini text; the result
// is checked by ParseBoardIni before use.
std::string SetBoardIniKey(std::string_view text, std::string_view key, std::string_view value);

}  // namespace emu
