// Records, channels, hooks and error codes shared by every part of quillon.
#pragma once

#include <cstdint>
#include <cstdio>

#include "framework/vlk_list.h"

using ENUM_ERR_ID = uint32_t;

// General codes used by the editor (the full message table is in errors.cpp).
enum : ENUM_ERR_ID {
    ERR_SUCCESS = 0x00,
    ERR_UNKNOWN_COMMAND = 0x01,
    ERR_KERNEL_SOURCE_NOT_FOUND = 0x0E,
    ERR_CHECK_DIFFERS = 0x0F,  // /CHECK: a replay of the file would change the table
    ERR_UNABLE_TO_LOAD_DRIVER = 0x10,
    ERR_INIT_MEMORY_MANAGER = 0x20,
    ERR_ALLOCATE_MEMORY = 0x22,
    ERR_ALLOCATE_BIOS_BUFFER = 0x24,
    ERR_OPEN_FILE_READ = 0x30,
    ERR_READ_FILE = 0x31,
    ERR_OPEN_FILE_WRITE = 0x32,
    ERR_WRITE_FILE = 0x33,
    ERR_DMI_READ_FAILED = 0xD5,
    ERR_DMI_WRITE_FAILED = 0xD6,
    ERR_SYSTEM_NOT_SUPPORTED = 0xD7,
    ERR_CHECK_REFUSED = 0xDA,  // /CHECK: a replay of the file would refuse some of its keys
    ERR_UNDEFINED = 0xFF,
};

// Codes of the DMI editor (no message row: printed as "Unknown Error...").
enum : ENUM_ERR_ID {
    ERR_DMI_ALLOC_BUFFER = 0x120001,
    ERR_DMI_STRUCTURE_NOT_FOUND = 0x120002,
    ERR_DMI_MAPPING_FAILED = 0x120007,
    ERR_DMI_GET_DATA = 0x12000E,
    ERR_DMI_INIT_SMBIOS = 0x12000F,
    ERR_DMI_PNP_CALL = 0x120015,
    ERR_DMI_FUNC50 = 0x120016,
    ERR_DMI_FUNC51 = 0x120017,
    ERR_DMI_FUNC52 = 0x120018,
    ERR_DMI_UNKNOWN_SMI_PORT = 0x12001A,
    ERR_DMI_SMI_NOT_SUPPORTED = 0x12001B,
    ERR_DMI_INVALID_TYPE = 0x12001C,
    ERR_DMI_STATUS_BASE = 0x120100,
};

struct VLK_ARGV_ITEM {
    char* Text = nullptr;
    bool Consumed = false;
};

struct VLK_QUEUE_ITEM;
using ArgvList = VLKList<VLK_ARGV_ITEM*>;
using QueueList = VLKList<VLK_QUEUE_ITEM*>;

using ParsingCommandFn = uint32_t (*)(ArgvList&, VLK_QUEUE_ITEM*);
using ExecutionActionFn = uint32_t (*)(QueueList&);
using HelpCommandFn = void (*)(bool);
using ErrorActionFn = void (*)();
using RegisterFn = uint32_t (*)(QueueList&);

struct VLK_QUEUE_ITEM {
    uint32_t ModuleId = 0;
    ParsingCommandFn ParsingCommand = nullptr;
    ExecutionActionFn ExecutionAction = nullptr;
    HelpCommandFn HelpCommand = nullptr;
    ErrorActionFn ErrorAction = nullptr;
    bool Enabled = false;
    bool StopParsing = false;
    uint16_t ModuleTag = 0;
};

struct VLK_INPUT_ITEM {
    int32_t ArgIndex = 0;
    char* Option = nullptr;
    bool HasValue = false;
    char* Value = nullptr;
    int32_t OptionIndex = 0;
    bool WithHandle = false;
    char* ExtraText = nullptr;
};

using InputList = VLKList<VLK_INPUT_ITEM*>;

// Process-wide state of the run.
extern ArgvList ArgvItemList;
extern QueueList QueueItemList;
extern ENUM_ERR_ID g_LastErrorCode;

// Output channels, installed by InitializeGlobalVariables.
using WriteOutFn = int (*)(const char* format, ...);
using ErrorOutFn = ENUM_ERR_ID (*)(ENUM_ERR_ID code);
extern WriteOutFn WriteOut;
extern ErrorOutFn ErrorOut;

// Clean-up hooks, walked by CleanAll in this order. Defined in
// framework/hooks.cpp, null until the subsystem that acquires the resource
// stores its clean-up function (CleanFlashIfcHook stays null). quillon's
// start-up stores CleanSMIIfc and FLASH_UnloadDriver before anything else.
using HookFn = void (*)();
extern HookFn CleanUpFileHubHook;
extern HookFn CleanFlashIfcHook;
extern HookFn CleanMemMgrHook;
extern HookFn CleanBiosInfoHook;
extern HookFn CleanSMIIfcHook;
extern HookFn FLASH_UnloadDriverHook;

// Start-up hooks (InitializeGlobalVariables) and GUI initialisers
// (CheckGuiInitialize). A GUI initialiser returning true skips parse and run.
using InitGlobalVariableFn = void (*)();
using GuiInitFn = bool (*)(int argc, char** argv, ArgvList& args, QueueList& queue);
extern InitGlobalVariableFn InitErrorOut;
extern InitGlobalVariableFn InitWriteOut;

// Closers of the hook lists: never assigned, always null.
extern RegisterFn PtrLastQueueItem;
extern GuiInitFn PtrLastGuiInitHook;
extern HookFn PtrLastCleanUpResourceHook;
extern InitGlobalVariableFn PtrLastInitGlobalVariableHook;
