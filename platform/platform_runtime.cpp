// Start and end of the run around the module queue.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/flow.h"
#include "framework/interrupts.h"
#include "framework/output.h"
#include "framework/strings.h"
#include "hw/hw.h"
#include "platform/driver_build.h"
#include "platform/driver_dir.h"
#include "platform/platform.h"

int generatedrv = 0;
char gendir[128] = {};

namespace {

// Runs the driver-building switch and ends the run.
[[noreturn]] void RunDriverSwitch(ArgvList& args, const char* title) {
    WriteOut(" - Program initializing .. \n");
    WriteOut("%s", title);
    if (BuildOrbflDrv(args)) {
        WriteOut("ok\n");
        WriteOut(" - Program ended normally.\n");
        g_LastErrorCode = ERR_SUCCESS;
    } else {
        WriteOut("fail\n");
        g_LastErrorCode = KitOutputRefused() ? ERR_OPEN_FILE_WRITE : ERR_UNABLE_TO_LOAD_DRIVER;
    }
    PlatformFinalize(args);
}

// /JSON renders reports; a driver build has none, so the two together are
// refused before anything is done.
const char* DriverSwitchUnderJson(ArgvList& args) {
    bool json = false;
    const char* driverSwitch = nullptr;
    for (uint64_t i = 1; i < args.size(); ++i) {
        const char* text = args[i]->Text;
        if (text == nullptr) continue;
        if (IdentifyArg(text, "/JSON", true)) json = true;
        if (driverSwitch == nullptr && (IdentifyArg(text, "/makedrv", true) || IdentifyArg(text, "/gendrv", true))) {
            driverSwitch = text;
        }
    }
    return json ? driverSwitch : nullptr;
}

}  // namespace

ENUM_ERR_ID PlatformInitialize(ArgvList& args) {
    if (const char* driverSwitch = DriverSwitchUnderJson(args)) {
        std::string word(driverSwitch);
        StrToUpper(word.data());
        std::fprintf(stderr, "%s\n", JsonRefusalText(word.c_str()).c_str());
        std::fflush(stderr);
        // As in every run given /JSON, standard output is kept for the document.
        WriteOut = VLKPrintfToStderr;
        return ERR_UNKNOWN_COMMAND;
    }
    // One run at a time on a machine; what a killed run left goes first.
    if (driver_dir::PreparePrivateDir(false)) {
        driver_dir::HoldMachineLock();
        driver_dir::RemoveLeftovers();
    }
    for (uint64_t i = 1; i < args.size(); ++i) {
        const char* text = args[i]->Text;
        if (text == nullptr) continue;
        if (IdentifyArg(text, "/makedrv", true)) RunDriverSwitch(args, " - Make KORVIN driver .... ");
        if (IdentifyArg(text, "/gendrv", true)) RunDriverSwitch(args, " - Generate KORVIN driver .... ");
    }
    // Much firmware reads the saved registers of the boot CPU only, and a
    // chipset delivers the SMI to every CPU: every SMI of the run comes from CPU 0.
    if (hw::Current().BindToCpu0() != 0) {
        std::fprintf(stderr, "Cannot bind the run to CPU 0, where the firmware expects its SMIs: %s\n",
                     std::strerror(errno));
        std::fflush(stderr);
        return ERR_SYSTEM_NOT_SUPPORTED;
    }
    // Port access for the rest of the run; a refusal shows up at the first port use.
    hw::Current().SetIoPrivilegeLevel(3);
    if (!InitMemMgr()) return ERR_INIT_MEMORY_MANAGER;
    return g_LastErrorCode;
}

void PlatformFinalize(ArgvList& /*args*/) {
    // The clean-up is under way: an interrupt now would only start it twice.
    interrupts::SignalHold hold;
    if (g_LastErrorCode != ERR_SUCCESS) g_LastErrorCode = ErrorOut(g_LastErrorCode);
    CleanAll();
    hw::Current().SetIoPrivilegeLevel(0);
    std::fflush(nullptr);
    _exit(ExitStatusForCode(g_LastErrorCode));
}

char* GetCurrentFilePath(int /*unused*/, const char* path) {
    if (path == nullptr) return nullptr;
    const size_t length = std::strlen(path);
    if (length > UINT32_MAX - 256) return nullptr;
    auto* copy = static_cast<char*>(AllocMem(static_cast<uint32_t>(length + 256)));
    if (copy != nullptr) std::memcpy(copy, path, length);
    return copy;
}
