// Power-on: checking the board's files and laying out its physical memory.
#pragma once

#include <array>
#include <cstdint>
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

// The 16 bytes the processor meets at reset on firmware of this kind: the
// top of the flash part. An erased part (no flash.bin) shows them in its
// window; a part with flash.bin shows its own last 16 bytes there, as a chip
// does, and the sample part carries them.
std::array<uint8_t, 16> ResetVector(FirmwareKind kind);

// The fixed text of /proc/devices, with the driver's line when it is loaded.
std::string ProcDevicesText(unsigned driverMajor);

}  // namespace emu
