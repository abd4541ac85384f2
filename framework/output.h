// Output channels, the message table and the page pauses.
#pragma once

#include <cstdint>
#include <string>

#include "framework/framework.h"

// One row of a message table.
struct VLK_ERROR_ENTRY {
    uint32_t Code;
    const char* Message;
};

extern const VLK_ERROR_ENTRY _InternalErrorList[];
extern const VLK_ERROR_ENTRY* const CoreErrorList;
extern const uint32_t CoreErrorListSize;
extern const char* const UnknownErrorString;  // "Unknown Error..."

// printf to standard output, flushed at once (the run ends through _exit).
int VLKPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same to standard error: WriteOut of a run whose standard output
// carries a document for programs (the JSON report), so that the banner,
// progress and error lines stay out of it.
int VLKPrintfToStderr(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints "%x - %s\n" for the translated code and returns that code.
ENUM_ERR_ID VLKErrorPrintf(ENUM_ERR_ID code);
ENUM_ERR_ID TranslateErrorCode(ENUM_ERR_ID code);
void WriteOutInit();
void ErrorOutInit();

// Message of the first row with this code, else UnknownErrorString.
const char* GetCoreErrorString(ENUM_ERR_ID code);
// Name of a UEFI status value (EFI_SUCCESS, EFI_LOAD_ERROR, ...).
const char* GetEfiErrorString(uint64_t status);

// Start-up messages of the DMI editor; text may be null.
void MessagePrint(ENUM_ERR_ID code, const char* text);
// Firmware DMI status (function 52h) to 0x120100..0x12010B; names the known ones.
ENUM_ERR_ID DMI_ErrorHandler(uint16_t status);

// Prints a CR LF report with a "-- More --" pause every 22 line ends (when
// a person is present); q or Q at a pause ends the report there.
void OutputStringToScreen(const char* text);
// Adds count to TEV_LineCount; at 18 or more resets it, pausing for a key
// when a person is present.
void TEV_CheckGlobalLineCont(uint32_t count);
extern uint8_t TEV_LineCount;

// Writes length bytes as the whole new content of path through the atomic
// file writer (never through a link; on failure the old file stays): 0,
// ERR_OPEN_FILE_WRITE (50: the name is a link or not a regular file, or no
// file can be created beside it) or ERR_WRITE_FILE (51: writing or replacing
// failed). A failure also puts one line on standard error naming the file
// and the reason.
ENUM_ERR_ID WriteBufferToFile(const char* path, const void* data, uint32_t length);

// The key wait of both page pauses: enable input, read one key, disable.
// quillon installs the platform's getch and TevEnableInput at start-up;
// until then (and for a null field) a pause waits for nothing.
// PersonPresent tells whether anyone is there to press a key: without one
// the pauses and their prompts are left out and the text runs on unbroken.
// A null field counts as present.
struct PagePauseIo {
    int (*ReadKey)();
    void (*EnableInput)(bool enable);
    bool (*PersonPresent)() = nullptr;
};
// Installs io (null fields restore the defaults); returns the previous one.
PagePauseIo SetPagePauseIo(PagePauseIo io);
// Whether the pauses are wanted (someone is there), the key wait of a
// "-- More --" pause (the key read), and whether that key ends the report:
// as in every pager, q.
bool PagePausesWanted();
int WaitForPageKey();
bool QuitKey(int key);

// The one refusal of a run given /JSON that it cannot render: what names the
// command ("/DMS", "a write (/SM)"), or null when no command was given.
std::string JsonRefusalText(const char* what);
