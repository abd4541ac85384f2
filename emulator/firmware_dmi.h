// The DMI part of the board's firmware model: the SMBIOS 2.x DMI functions
// (50h Get DMI Information, 51h Get Structure, 52h Set Structure), the
// memory-hole query 7Fh, the flash-information probe 24h/25h and the
// secure-flash policy request 26h.
//
// The table logic below works on plain byte tables so it can be checked on
// its own; InstallDmiFirmware (firmware.h) wires it to a board.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulator/firmware.h"

namespace emu::dmi {

// PnP DMI return codes of the DMI functions.
enum : uint8_t {
    kDmiSuccess = 0x00,
    kDmiUnknownFunction = 0x81,
    kDmiFunctionNotSupported = 0x82,
    kDmiInvalidHandle = 0x83,
    kDmiBadParameter = 0x84,
    kDmiInvalidSubfunction = 0x85,
    kDmiNoChange = 0x86,
    kDmiAddStructureFailed = 0x87,
    kDmiReadOnly = 0x8D,
    kDmiLockNotSupported = 0x90,
    kDmiCurrentlyLocked = 0x91,
    kDmiInvalidLock = 0x92,
};

// Set Structure commands.
enum : uint8_t {
    kSetByte = 0x00,
    kSetWord = 0x01,
    kSetDword = 0x02,
    kAddStructure = 0x03,
    kDeleteStructure = 0x04,
    kSetString = 0x05,
    kSetBlock = 0x06,
};

// Layout of the Set Structure data buffer.
inline constexpr size_t kSetHeaderSize = 0x10;  // command .. structure header
inline constexpr size_t kSetBufferSize = 4096;  // what the caller hands over
inline constexpr size_t kMaxSetData = kSetBufferSize - kSetHeaderSize;

struct SetStructureRequest {
    uint8_t command = 0;
    uint8_t fieldOffset = 0;
    uint32_t changeMask = 0;
    uint32_t changeValue = 0;
    uint16_t dataLength = 0;
    uint8_t type = 0;  // structure header as the caller fetched it
    uint8_t length = 0;
    uint16_t handle = 0;
    std::vector<uint8_t> data;  // dataLength bytes from 10h
};

// Decodes a Set Structure data buffer. False (bad parameter) when the
// buffer is shorter than its header or than the data length it announces,
// or the data length exceeds the request buffer.
bool DecodeSetStructure(std::span<const uint8_t> buffer, SetStructureRequest& out);

// The structure with this handle in a table, as {offset, whole length}.
std::optional<StructureSpan> FindStructure(std::span<const uint8_t> table, uint16_t handle);

// True when the firmware keeps strings at fixed length: the first type 0
// structure has byte 0Eh with bit 0 clear (or is too short to have it).
bool FixedLengthStrings(std::span<const uint8_t> table);

// Applies one Set Structure request to the table. Returns a DMI status;
// on success `result` holds the new table (equal to the old one when
// `apply` is false: the request is only validated).
uint8_t ApplySetStructure(std::span<const uint8_t> table, const SetStructureRequest& request, bool apply,
                          std::vector<uint8_t>& result);

// Answers of function 50h for a store.
struct DmiInformation {
    uint8_t revision = 0;
    uint16_t numStructures = 0;
    uint16_t maxStructureSize = 0;
    uint32_t storageBase = 0;
    uint16_t storageSize = 0;
};
DmiInformation DescribeStore(const SmbiosStore& store, uint8_t configuredRevision, uint32_t tableAddress);

// The bytes 51h hands back for a structure, and the handle of the one after
// it (FFFFh after the last).
struct StructureAnswer {
    std::vector<uint8_t> bytes;
    uint16_t nextHandle = 0xFFFF;
};
// Handle 0 that names no structure asks for the first one.
std::optional<StructureAnswer> GetStructure(std::span<const uint8_t> table, uint16_t handle);

}  // namespace emu::dmi
