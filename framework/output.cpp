// Output channels, the DMI editor's messages, the page pauses and
// WriteBufferToFile. Every print flushes: the run ends through _exit.
#include "framework/output.h"

#include <cstdarg>
#include <cstdio>

#include "framework/atomic_file.h"
#include "framework/interrupts.h"
#include "framework/report_stream.h"

// Prints text and messages, pausing between pages when a person is present. WriteOut and ErrorOut
// are null until WriteOutInit and ErrorOutInit have run, so start-up must call these before
// anything reports through the channels. The pauses go through one replaceable set of functions,
// which decides whether to pause, switches key input on and off and reads the key. TEV_LineCount
// carries the line total from one TEV_CheckGlobalLineCont call to the next, while
// OutputStringToScreen counts its own lines.
WriteOutFn WriteOut = nullptr;
ErrorOutFn ErrorOut = nullptr;
uint8_t TEV_LineCount = 0;

namespace {

// With these defaults the pause notices are still printed, but nothing waits: ReadKey returns at
// once.
int NoKey() { return EOF; }
void NoInputSwitch(bool) {}
bool AlwaysPresent() { return true; }

PagePauseIo& CurrentPauseIo() {
    // Built on first use, then shared by the whole process.
    static PagePauseIo io{NoKey, NoInputSwitch, AlwaysPresent};
    return io;
}

}  // namespace

bool PagePausesWanted() { return CurrentPauseIo().PersonPresent(); }

int WaitForPageKey() {
    PagePauseIo& io = CurrentPauseIo();
    io.EnableInput(true);
    const int key = io.ReadKey();
    io.EnableInput(false);
    return key;
}

bool QuitKey(int key) { return key == 'q' || key == 'Q'; }

PagePauseIo SetPagePauseIo(PagePauseIo io) {
    PagePauseIo previous = CurrentPauseIo();
    // Null members become the defaults, so the pausing code can call all three unchecked; the old
    // set is returned so that a caller can put it back.
    CurrentPauseIo() = {io.ReadKey ? io.ReadKey : NoKey, io.EnableInput ? io.EnableInput : NoInputSwitch,
                        io.PersonPresent ? io.PersonPresent : AlwaysPresent};
    return previous;
}

int VLKPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
    return written;
}

int VLKPrintfToStderr(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
    return written;
}

ENUM_ERR_ID TranslateErrorCode(ENUM_ERR_ID code) { return code; }

ENUM_ERR_ID VLKErrorPrintf(ENUM_ERR_ID code) {
    ENUM_ERR_ID translated = TranslateErrorCode(code);
    WriteOut("%x - %s\n", translated, GetCoreErrorString(translated));
    // Returns the code, so a caller can print and pass on an error in one expression.
    return translated;
}

void WriteOutInit() { WriteOut = VLKPrintf; }
void ErrorOutInit() { ErrorOut = VLKErrorPrintf; }

void MessagePrint(ENUM_ERR_ID code, const char* text) {
    switch (code) {
        case ERR_DMI_GET_DATA: WriteOut("Error: Fail At Getting DMI Data.\n"); return;
        case ERR_DMI_MAPPING_FAILED: WriteOut("Error: Fail At Physical to Virtual Mapping.\n"); return;
        case ERR_DMI_INIT_SMBIOS: WriteOut("Error: Fail to initialize SMBIOS.\n"); return;
        case ERR_DMI_UNKNOWN_SMI_PORT: WriteOut("Error: Unknown SMI Port %s\n", text ? text : ""); return;
        case ERR_DMI_SMI_NOT_SUPPORTED: WriteOut("Init. SMBIOS ERROR: '/SMI:' is not supported\n"); return;
        case ERR_DMI_INVALID_TYPE: WriteOut("Error: SMBIOS Type '%s' is invalid.\n", text ? text : ""); return;
        default:
            if (text)
                WriteOut("Error: %s\n", text);
            else
                WriteOut("Error!!!\n");
            return;
    }
}

ENUM_ERR_ID DMI_ErrorHandler(uint16_t status) {
    struct Row {
        uint16_t Status;
        const char* Name;
        ENUM_ERR_ID Code;
    };
    static constexpr Row rows[] = {
        {0x81, "ERR_DMI_UNKNOWN_FUNCTION", 0x120101},    {0x82, "ERR_DMI_FUNC_NOT_SUPPORTED", 0x120102},
        {0x83, "ERR_DMI_INVALID_HANDLE", 0x120103},      {0x84, "ERR_DMI_BAD_PARAMETER", 0x120104},
        {0x85, "ERR_DMI_INVALID_SUBFUNCTION", 0x120105}, {0x86, "ERR_DMI_NO_CHANGE", 0x120106},
        {0x87, "ERR_DMI_ADD_STRUCTURE_0", 0x120107},     {0x8D, "ERR_DMI_READ_ONLY", 0x120108},
        {0x90, "ERR_DMI_LOCK_NOT_SUPPORTED", 0x120109},  {0x91, "ERR_DMI_CURRENTLY_LOCKED", 0x12010A},
        {0x92, "ERR_DMI_INVALID_LOCK", 0x12010B},
    };
    for (const Row& row : rows) {
        if (row.Status == status) {
            WriteOut("\n%s\n", row.Name);
            return row.Code;
        }
    }
    // Reached without printing for a status that has no row, 0 included, so the result is nonzero
    // even then; call this only for a failed status.
    return ERR_DMI_STATUS_BASE;
}

void OutputStringToScreen(const char* text) {
    if (!text) return;
    ScreenPager pager;
    pager.Write(text);
    pager.Finish();
}

void TEV_CheckGlobalLineCont(uint32_t count) {
    TEV_LineCount = static_cast<uint8_t>(TEV_LineCount + count);
    if (TEV_LineCount < 18) return;
    if (!PagePausesWanted()) {
        TEV_LineCount = 0;
        return;
    }
    PagePauseIo& io = CurrentPauseIo();
    io.EnableInput(true);
    WriteOut("<Press any key to continue>\r");
    std::fflush(stdout);
    io.ReadKey();
    TEV_LineCount = 0;
    io.EnableInput(false);
}

ENUM_ERR_ID WriteBufferToFile(const char* path, const void* data, uint32_t length) {
    // A temporary file left by an interrupt would be litter beside the target.
    interrupts::SignalHold hold;
    const atomic_file::Result result = atomic_file::WriteFileAtomically(path, data, length);
    return result ? ERR_SUCCESS : ReportFileFailure(path, result);
}

std::string JsonRefusalText(const char* what) {
    std::string text = "Error: /JSON renders /ALL, /DUMP, /DUMPALL, /CHECK and field reads, ";
    text += what == nullptr ? std::string("and none was given") : std::string("not ") + what;
    return text + "; nothing was done.";
}
