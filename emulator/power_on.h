// Power-on: checking the board's files and laying out its physical memory.
#pragma once

#include <memory>
#include <string>

#include "emulator/firmware.h"

namespace emu {

// Reads board.ini, smbios.bin, flash.bin and cmos.bin, checks them, and only
// then renews physmem (rewriting only what differs from the power-on layout,
// clearing what a run left elsewhere) and the fixed files below root/. Null
// with `error` ("<file>: <problem>") when something is malformed; the board is
// untouched then.
std::unique_ptr<Board> PowerOn(const std::string& dir, std::string& error);

// The fixed text of /proc/devices, with the driver's line when it is loaded.
std::string ProcDevicesText(unsigned driverMajor);

}  // namespace emu
