// Numbers of the board firmware's flash protocol (emulator/FLASH_PROTOCOL.md),
// shared by the firmware model and its tests. The test BIOS library repeats
// them in C (fixtures/biosdll/).
#pragma once

#include <cstdint>

namespace emu::flashproto {

constexpr uint8_t kSmiFunction = 0xE1;
constexpr uint32_t kRequestSize = 32;

constexpr uint32_t kCommandInfo = 1;
constexpr uint32_t kCommandErase = 2;
constexpr uint32_t kCommandWrite = 3;
constexpr uint32_t kCommandRead = 4;

constexpr uint32_t kStatusOk = 0;
constexpr uint32_t kStatusBadCommand = 1;
constexpr uint32_t kStatusBadRange = 2;
constexpr uint32_t kStatusBadBuffer = 3;
constexpr uint32_t kStatusBusy = 4;
constexpr uint32_t kStatusDeviceError = 5;

// Erase granularity: 64 KiB blocks, or 4 KiB for a part whose size is not a
// multiple of 64 KiB.
uint32_t BlockSizeFor(uint32_t flashSize);

}  // namespace emu::flashproto
