// Links the firmware model parts into power-on. A part's file is only pulled
// from the library when something refers to it, so the reference is strong
// once the file exists and weak (skipped when absent) before.
#include "emulator/firmware.h"

namespace emu {

#if !__has_include("emulator/firmware_dmi.cpp")
[[gnu::weak]] void InstallDmiFirmware(Board& board);
#endif
#if !__has_include("emulator/firmware_flash.cpp")
[[gnu::weak]] void InstallFlashFirmware(Board& board);
#endif

void InstallFirmwareModels(Board& board) {
#if __has_include("emulator/firmware_dmi.cpp")
    InstallDmiFirmware(board);
#else
    if (&InstallDmiFirmware != nullptr) InstallDmiFirmware(board);
#endif
#if __has_include("emulator/firmware_flash.cpp")
    InstallFlashFirmware(board);
#else
    if (&InstallFlashFirmware != nullptr) InstallFlashFirmware(board);
#endif
}

}  // namespace emu
