// The message tables: framework codes and UEFI status names.
#include <algorithm>
#include <iterator>

#include "framework/output.h"

const VLK_ERROR_ENTRY _InternalErrorList[] = {
    {0x00, "Success: Successfully completed."},
    {0x01, "Error: Unknown command."},
    {0x02, "Error: BIOS has no flash information available."},
    {0x03, "Error: ROM file size does not match existing BIOS size."},
    {0x04, "Error: ROM file ROMID is not compatible with existing BIOS ROMID."},
    {0x05, "Error: Bootblock error."},
    {0x06, "Error: This BIOS version has more Non-Critical blocks than supported."},
    {0x07, "Error: BIOS checksum error."},
    {0x08, "Error: Invalid option"},
    {0x09, "Error: Size of ROM file does not match the size of system ROM."},
    {0x0A, "Error: Unable to update ROM hole"},
    {0x0B, "Error: ROMHOLE not exist."},
    {0x0C, "Error: BIOS update cancelled by user."},
    {0x0D, "Error: FLRQ OEM Error."},
    {0x0E, "Error: Kernel source files cannot be found."},
    {0x0F, "Check: the configuration file differs from the table."},
    {0x10, "Error: Unable to load driver."},
    {0x11, "Error: Unable to unload driver."},
    {0x12, "Error: No non-critical blocks found in ROM file."},
    {0x13, "Error: Requested non-critical block not available in ROM file."},
    {0x14, "Error: Non-critical blocks in ROM image file do not match those in the system."},
    {0x15, "Error: Secure Flash function is not supported on this platform."},
    {0x16, "Error: Unable to get Secure Flash policy from BIOS."},
    {0x17, "Error: Unsupported Secure Flash policy."},
    {0x18, "Error: Unable to start a Secure Flash session."},
    {0x19, "Error: Failed to erase flash chip (at Runtime Secure Flash)."},
    {0x1A, "Error: Failed to update flash chip (at Runtime Secure Flash)."},
    {0x1B, "Error: Failed to read flash chip (at Runtime Secure Flash)."},
    {0x1C, "Error: Failed to verify flash chip (at Runtime Secure Flash)."},
    {0x1D, "Error: Failed to load image into memory."},
    {0x1E, "Error: Secure Flash function is not supported on this file."},
    {0x1F, "Error: Reserved for Secure Flash."},
    {0x20, "Error: Unable to initialize memory manager."},
    {0x21, "Error: Unable to close memory manager."},
    {0x22, "Error: Problem allocating memory."},
    {0x23, "Error: Problem freeing memory."},
    {0x24, "Error: Problem allocating BIOS buffer."},
    {0x25, "Error: Problem freeing BIOS buffer."},
    {0x26, "Error: Problem freeing mapping BIOS."},
    {0x27, "Error: Problem freeing unmapping BIOS."},
    {0x28, "Error: Problem mapping BIOS data."},
    {0x29, "Error: Problem unmapping BIOS data."},
    {0x30, "Error: Problem opening file for reading."},
    {0x31, "Error: Problem reading file."},
    {0x32, "Error: Problem opening file to write."},
    {0x33, "Error: Problem writting file."},
    {0x40, "Error: BIOS is write-protected."},
    {0x41, "Error: Can not close flash interface."},
    {0x42, "Error: Problem reading flash."},
    {0x43, "Error: Problem erasing flash."},
    {0x44, "Error: Problem writting flash."},
    {0x45, "Error: Problem verifying flash."},
    {0x46, "Error: Problem getting flash information."},
    {0x47, "Error: No firmware id."},
    {0x48, "Error: Power cord not connected. Plug in power cord to flash."},
    {0x49, "Error: A platform condition has prevented flashing."},
    {0x50, "Error: This program must be run in MS-DOS mode."},
    {0x60, "Error: Accessing registry."},
    {0x61, "Error: Program already running."},
    {0x70, "Error: BSD access IO."},
    {0x80, "Error: Size of system ROM mismatches size of ROM file."},
    {0x81, "Error: ROM ID mismatch."},
    {0x82, "Error: Bootblock checksum error."},
    {0x90, "Error: Error to shutdown."},
    {0x91, "Error: Error to restart..."},
    {0x92, "Error: Can't open ROM ID file."},
    {0x93, "Error: ROM ID file is not a ROM file."},
    {0x94, "Error: Invalid MAC address."},
    {0x95, "Error: Invalid load current CMOS option."},
    {0x96, "Error: Invalid retry count."},
    {0x97, "Error: Invalid defined ROM ID length."},
    {0x98, "Error: Invalid SMI."},
    {0x99, "Error: ROM File ID don't exist."},
    {0x9A, "Error: System ROM ID don't exist."},
    {0x9B, "Error: Password Retry count exceeded."},
    {0x9C, "Error: BIOS don't support NVRAM/SETUP preserve funtion."},
    {0x9D, "Error: Store SETUP setting error."},
    {0x9E, "Error: Restore SETUP setting error."},
    {0x9F, "Error: Can not analyze ROM file. ROM file may be corrupted."},
    {0xA0, "Error: Can not analyze the ME Data. ROM file may be corrupted."},
    {0xA1, "Error: BIOS does not support ME Entire Firmware update."},
    {0xA2, "Error: BIOS does not support ME Ignition Firmware update."},
    {0xA3, "Error: Invalid EC ROM file."},
    {0xA4, "Error: EC ROM file checksum error."},
    {0xA5, "Error: Can't enter EC flash mode."},
    {0xA6, "Error: Erasing EC flash memory fail."},
    {0xA7, "Error: Initial EC programming fail."},
    {0xA8, "Error: EC flash data transmit error."},
    {0xA9, "Error: Writting EC flash memory fail."},
    {0xAA, "Error: Exit EC programming mode fail."},
    {0xAB, "Error: ROM Chip ID mismatch."},
    {0xAC, "Error: Invalid EC Header Table."},
    {0xAD, "Error: EC does not permit BIOS update."},
    {0xAE, "Error: BIOS doesn't support OEMCMD function."},
    {0xAF, "Error: Store DMI Data error."},
    {0xB0, "Error: Restore DMI Data error."},
    {0xB9, "Error: BIOS doesn't support Clear event log function."},
    {0xBA, "Error: Clear event log error."},
    {0xBB, "Error: Rom image layout detected RomHole is redesigned."},
    {0xBC, "Error: BIOS have more than one RomHole's GUID is the same."},
    {0xBD, "Error: Requested Rom Hole not available in ROM file."},
    {0xBE, "Error: Romholes in ROM image file do not match those in the system."},
    {0xC0, "Error: BIOS doesn't support process ME information."},
    {0xC1, "Error: BIOS return error, when trying to re-flash ME Firmware data."},
    {0xC2, "Error: Region is write-protected"},
    {0xC6, "Error: No EC blocks found in system ROM."},
    {0xC7, "Error: BIOS doesn't support all ROM flashing function."},
    {0xD4, "Error: The system DMI data size is greater than ROM file's DMI data length."},
    {0xD5, "Error: DMI Data read failed."},
    {0xD6, "Error: DMI Data write failed."},
    {0xD7, "Error: System doesn't support."},
    {0xD8, "Error: System doesn't support to write a null field."},
    {0xD9, "Error: BIOS doesn't support EC Battery Check function."},
    {0xDA, "Check: a replay would refuse keys of the configuration file."},
    {0xFF, "Error: Undefined Error Code"},
};

// Points at the first row. The pointer carries no length, so a walk over the table needs
// CoreErrorListSize as its bound.
const VLK_ERROR_ENTRY* const CoreErrorList = _InternalErrorList;
// Counts rows, not bytes, and takes the number from the array itself, so a row added above is
// included without a change here. std::size has to be given the array; it would not compile on the
// pointer CoreErrorList.
const uint32_t CoreErrorListSize = std::size(_InternalErrorList);
// Shared fallback of both lookups. Because they return it instead of null, their result can go
// straight to a %s, as VLKErrorPrintf does.
const char* const UnknownErrorString = "Unknown Error...";

namespace {

// One row of the UEFI table: the full 64-bit status, error bit included, and the name returned for
// it.
struct EFI_STATUS_ENTRY {
    uint64_t Status;
    const char* Name;
};

// Sets bit 63, which marks a UEFI status as an error on 64-bit platforms, and keeps the number in
// the low bits: EfiError(14) is 0x800000000000000E. Being constexpr, it lets the table below be
// built at compile time.
constexpr uint64_t EfiError(uint64_t n) { return 0x8000000000000000ULL | n; }

// EFI_SUCCESS is the one row without the error bit. A warning status such as 1 therefore has no
// row and is not confused with EFI_LOAD_ERROR, which is 0x8000000000000001. The numbers 29 and 30
// have no row either, so the lookup gives the fallback for them.
constexpr EFI_STATUS_ENTRY EfiStatusList[] = {
    {0, "EFI_SUCCESS"},
    {EfiError(1), "EFI_LOAD_ERROR"},
    {EfiError(2), "EFI_INVALID_PARAMETER"},
    {EfiError(3), "EFI_UNSUPPORTED"},
    {EfiError(4), "EFI_BAD_BUFFER_SIZE"},
    {EfiError(5), "EFI_BUFFER_TOO_SMALL"},
    {EfiError(6), "EFI_NOT_READY"},
    {EfiError(7), "EFI_DEVICE_ERROR"},
    {EfiError(8), "EFI_WRITE_PROTECTED"},
    {EfiError(9), "EFI_OUT_OF_RESOURCES"},
    {EfiError(10), "EFI_VOLUME_CORRUPTED"},
    {EfiError(11), "EFI_VOLUME_FULL"},
    {EfiError(12), "EFI_NO_MEDIA"},
    {EfiError(13), "EFI_MEDIA_CHANGED"},
    {EfiError(14), "EFI_NOT_FOUND"},
    {EfiError(15), "EFI_ACCESS_DENIED"},
    {EfiError(16), "EFI_NO_RESPONSE"},
    {EfiError(17), "EFI_NO_MAPPING"},
    {EfiError(18), "EFI_TIMEOUT"},
    {EfiError(19), "EFI_NOT_STARTED"},
    {EfiError(20), "EFI_ALREADY_STARTED"},
    {EfiError(21), "EFI_ABORTED"},
    {EfiError(22), "EFI_ICMP_ERROR"},
    {EfiError(23), "EFI_TFTP_ERROR"},
    {EfiError(24), "EFI_PROTOCOL_ERROR"},
    {EfiError(25), "EFI_INCOMPATIBLE_VERSION"},
    {EfiError(26), "EFI_SECURITY_VIOLATION"},
    {EfiError(27), "EFI_CRC_ERROR"},
    {EfiError(28), "EFI_END_OF_MEDIA"},
    {EfiError(31), "EFI_END_OF_FILE"},
    {EfiError(32), "EFI_INVALID_LANGUAGE"},
    {EfiError(33), "EFI_COMPROMISED_DATA"},
    {EfiError(34), "EFI_IP_ADDRESS_CONFLICT"},
    {EfiError(35), "EFI_HTTP_ERROR"},
};
// Stops the build when a row is added or lost and this number is not changed with it: 0 to 28 make
// 29 rows and 31 to 35 make 5, together 34.
static_assert(std::size(EfiStatusList) == 34);

}  // namespace

// No masking is done: 0xD5 finds the DMI read message, while 0x120001 does not match row 0x01 in
// spite of its low byte and gives the fallback. Callers must pass the full code, not an exit
// status.
const char* GetCoreErrorString(ENUM_ERR_ID code) {
    // One past the last row. find_if returns this same pointer on a miss, which is how the return
    // line tells a miss from a hit.
    const VLK_ERROR_ENTRY* end = CoreErrorList + CoreErrorListSize;
    const VLK_ERROR_ENTRY* row =
        std::find_if(CoreErrorList, end, [code](const VLK_ERROR_ENTRY& e) { return e.Code == code; });
    return row == end ? UnknownErrorString : row->Message;
}

// Expects the status with its error bit in place: 0x800000000000000E gives EFI_NOT_FOUND, a bare
// 14 gives the fallback.
const char* GetEfiErrorString(uint64_t status) {
    const auto* row = std::find_if(std::begin(EfiStatusList), std::end(EfiStatusList),
                                   [status](const EFI_STATUS_ENTRY& e) { return e.Status == status; });
    // The end test has to come before the access, since on a miss row points past the table and
    // holds no name.
    return row == std::end(EfiStatusList) ? UnknownErrorString : row->Name;
}
