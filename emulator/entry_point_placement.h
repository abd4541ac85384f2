// Where power-on puts the SMBIOS entry points and the structure table, as
// different firmware does: legacy BIOS (the F0000h segment), UEFI (high
// memory, named by the EFI system table) and what the kernel exports (the
// sysfs copies). board.ini key `entry_point_places`.
#pragma once

#include <string>
#include <string_view>

#include "emulator/firmware.h"

namespace emu {

struct EntryPointPlaces {
    bool segment = true;  // "_SM_" / "_SM3_" in F0000h-FFFFFh
    bool efi = false;     // entry points in high memory, root/sys/firmware/efi/systab names them
    bool sysfs = false;   // root/sys/firmware/dmi/tables/smbios_entry_point and DMI
};

// board.ini check of `entry_point_places`: a comma-separated list of
// segment, efi and sysfs, each at most once, or none.
bool ApplyEntryPointPlaces(std::string_view value, BoardConfig& config, std::string& error);
EntryPointPlaces PlacesOf(const BoardConfig& config);

// Physical address of the structure table: E0000h for a table of at most
// 65535 bytes on a board with the segment place, else layout::kLargeTableArea.
uint32_t SmbiosTableAddress(const BoardConfig& config, const SmbiosStore& store);

// Writes the sysfs and EFI files below root/ that the places ask for and
// removes those they do not (power-on only: the kernel takes its copies at
// boot).
bool WriteSmbiosSystemFiles(const Board& board);

}  // namespace emu
