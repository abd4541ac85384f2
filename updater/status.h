// tarnflash's status codes and their messages: the stages' failures, and
// the refusals beyond them that keep the flash part whole. Shared by the
// worker (the stages) and the supervisor (the verdict).
#pragma once

#include <cstdint>

enum : int32_t {
    STATUS_SUCCESS = 0,
    STATUS_BIOS_DLL_NOT_FOUND,
    STATUS_INIT_FAIL,
    STATUS_BIOS_FILE_ERR,
    STATUS_BIOS_FILE_STAT_ERR,
    STATUS_BIOS_FILE_MAP_ERR,
    STATUS_CANT_FIND_DLL_ENTRY,
    STATUS_UPDATE_FAILURE,
    STATUS_MMAP_PHY_MEM_ERR,
    STATUS_UNMMAP_PHY_MEM_ERR,
    STATUS_ARG_ERR,
    STATUS_CANT_OPEN_DLL_FILE,
    STATUS_CANT_GET_DLL_FILE_INFO,
    STATUS_DLL_FILE_SIZE_ZERO,
    STATUS_DLL_FILE_MAP_ERR,
    STATUS_DLL_DOS_SIG_ERR,
    STATUS_DLL_MACHINE_ERR,
    STATUS_DLL_NT_SIG_ERR,
    STATUS_DLL_FLAG_ERR,
    STATUS_DLL_HEADER_MAGIC_ERR,
    STATUS_DLL_NUM_DIR_ERR,
    STATUS_DLL_EXP_ERR,
    STATUS_DLL_EXP_INDIRECT_ERR,
    STATUS_DLL_RELOC_TYPE_ERR,
    STATUS_MAP_EXE_ERR,
    STATUS_SECTION_TOO_LARGE,
    STATUS_RELOC_STRIPPED,
    STATUS_RELOC_ADDR_ERR,
    STATUS_RELOC_FAIL,
    STATUS_FILE_INCORRECT,
    STATUS_BIOS_SIZE_TOO_SMALL,
    STATUS_OPEN_FILE_FOR_WRITE_ERR,
    STATUS_READ_BIOS_ERR,
    // Beyond the library's own failures: refusals that keep the flash part whole.
    STATUS_DLL_IMPORT_UNKNOWN,
    STATUS_IMAGE_SIZE_MISMATCH,
    STATUS_SAVE_FLASH_ERR,
    STATUS_FLASH_RESTORED,
    STATUS_RESTORE_FAILED,
    STATUS_OUTPUT_IS_INPUT,
    STATUS_DLL_CALL_ABORTED,
    STATUS_INTERRUPTED_UPDATE,
    STATUS_BOARD_MISMATCH,
    STATUS_NOT_A_SAVED_COPY,
    STATUS_COUNT
};
// A held signal ends the run with 128 + its number, the shell's convention.
constexpr int kSignalStatusBase = 128;
extern const char* const err_msg_tbl[STATUS_COUNT];
