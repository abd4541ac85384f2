// Making board directories: the built-in sample and boards from a
// `dmidecode --dump-bin` file (used by tools/mkboard and the tests).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "emulator/firmware.h"

namespace emu {

// The sample firmware's SMBIOS store (2.7, dump format): one structure of every
// type the editor touches (0, 1, 2 twice, 3 twice with contained elements, 4,
// 11, 12, 22 twice, 39 twice) and a few others (16, 17, 32, 127).
std::vector<uint8_t> SampleSmbiosStore();

// A flash part whose every byte says where it is: each 4 KiB block starts with
// "QBOARD FLASH BLOCK nnnn" and the rest follows a position pattern; its
// last 16 bytes are the reset vector of the firmware kind.
std::vector<uint8_t> SampleFlashImage(uint32_t size, FirmwareKind kind);

// board.ini text listing every key with its value.
std::string SampleBoardIni(bool smbios3x);

// Writes a board: checks the store and the settings (with `sets`, key/value
// pairs replacing board.ini lines), then writes board.ini, smbios.bin and
// flash.bin into `dir` (created if needed) and powers the board on once.
// Nothing is written when a check fails; `error` names the file and problem.
bool MakeBoard(const std::string& dir, const std::vector<uint8_t>& store,
               const std::vector<std::pair<std::string, std::string>>& sets, std::string& error);

}  // namespace emu
