// The stages that call the library to change or read the flash part.
//
// update_bios never leaves the part half written because of tarnflash: the
// image must fit the part exactly; the whole part is read into memory before
// the first erase; the new image is read back after the library's update;
// and when the update does not end with the new image verified (the library
// failed, refused, crashed, or the read-back differs) the saved copy is
// written back and verified. Signals that would end the program are held
// from the saved copy to the end of that work.
#include <limits.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>
#include <string>

#include "framework/atomic_file.h"
#include "updater/bios_image.h"
#include "updater/signal_hold.h"
#include "updater/updater.h"

namespace {

constexpr uint32_t kFlags = 4;
constexpr mode_t kOutputMode = 0600;

uint32_t ToU32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

uint32_t CallbackAddress() { return ToU32(reinterpret_cast<void*>(&SEG32_CALLBACK)); }

// The library's progress reports between its construction and its end
// belong to one phase of the flash; at the end the bar line, if any, is gone.
class ProgressPhase {
public:
    explicit ProgressPhase(FlashPhase phase) {
        nt.progress.Begin(phase, nt.bios_func.ZOLT_flash_size, nt.bios_func.ZOLT_block_count);
    }
    ~ProgressPhase() { nt.progress.End(); }
    ProgressPhase(const ProgressPhase&) = delete;
    ProgressPhase& operator=(const ProgressPhase&) = delete;
};

template <typename Work>
auto InPhase(FlashPhase phase, Work work) {
    const ProgressPhase shown(phase);
    return work();
}

void PrintLibraryMessage() {
    const char* text = ExportText(nt.bios_func.ZOLT_message);
    std::printf("%s\n", text != nullptr ? text : "");
}

// A private writable copy of bytes for the library, which may write into the
// image it is given.
Mapping CopyForLibrary(std::span<const uint8_t> bytes) {
    Mapping copy = Mapping::Anonymous(bytes.size(), PROT_READ | PROT_WRITE);
    if (copy.ok()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}

// Reads the whole part through the library into `into`; why says what went
// wrong otherwise. The library's size word is a local one: the part's size in
// nt stays what the library reported at load.
bool ReadPart(Mapping& into, std::string& why) {
    const uint32_t part = nt.bios_func.ZOLT_flash_size;
    into = Mapping::Anonymous(part, PROT_READ | PROT_WRITE);
    if (!into.ok()) {
        why = "no memory for " + std::to_string(part) + " bytes";
        return false;
    }
    uint32_t size = part;
    const LibraryCallResult call = CallLibrary(nt.bios_func.ZOLT_get_bios_image, ToU32(into.get()), ToU32(&size), 0);
    if (!call.returned()) {
        why = "the library's read " + call.Describe();
        return false;
    }
    if (call.value != 0) {
        const char* message = ExportText(nt.bios_func.ZOLT_message);
        why = "the library's read returned " + std::to_string(call.value) + " (" + (message ? message : "") + ")";
        return false;
    }
    if (size != part) {
        why = "the library read " + std::to_string(size) + " of the part's " + std::to_string(part) + " bytes";
        return false;
    }
    return true;
}

// Reads the part back and compares it with expected.
bool PartHolds(std::span<const uint8_t> expected, std::string& why) {
    Mapping now;
    if (!InPhase(FlashPhase::Verifying, [&] { return ReadPart(now, why); })) return false;
    const auto [mine, theirs] = std::mismatch(expected.begin(), expected.end(), now.get());
    if (mine != expected.end()) {
        why = "the part differs at offset " + pe::Hex(static_cast<uint64_t>(mine - expected.begin()));
        return false;
    }
    return true;
}

// Writes bytes to path through the one output helper; an empty text when it
// worked, else why not.
std::string WriteOutput(const char* path, std::span<const uint8_t> bytes) {
    const atomic_file::Result r =
        atomic_file::WriteFileAtomically(path != nullptr ? path : "", bytes.data(), bytes.size(), kOutputMode);
    return r ? std::string() : atomic_file::Describe(r);
}

// Keeps the part's old contents in a new file when writing them back failed
// and no -b file holds them; the file's name, or empty when none could be
// written.
std::string KeepSavedCopy(std::span<const uint8_t> saved) {
    if (nt.backup_arg != nullptr) return nt.backup_arg;
    char name[64];
    const time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(name, sizeof(name), "tarnflash-previous-bios-%Y%m%d-%H%M%S.bin", &local);
    char here[PATH_MAX];
    const char* cwd = ::getcwd(here, sizeof(here));
    for (const char* dir : {cwd, "/var/tmp", "/tmp"}) {
        if (dir == nullptr) continue;
        const std::string path = std::string(dir) + "/" + name;
        if (WriteOutput(path.c_str(), saved).empty()) return path;
    }
    return {};
}

// Writes the saved copy back after a failed update. Returns the stage's status.
int32_t RestorePrevious(std::span<const uint8_t> saved) {
    std::printf("Writing back the previous BIOS (%zu bytes).\n", saved.size());
    if (nt.bios_func.ZOLT_caller_id != nullptr) *nt.bios_func.ZOLT_caller_id = CALLER_ID;
    std::string why;
    Mapping work = CopyForLibrary(saved);
    bool restored = false;
    if (!work.ok()) {
        why = "no memory for a copy of it";
    } else {
        const LibraryCallResult call = InPhase(FlashPhase::Restoring, [&] {
            return CallLibrary(nt.bios_func.ZOLT_update_bios_firmware, ToU32(work.get()), CallbackAddress(), kFlags);
        });
        if (call.returned()) PrintLibraryMessage();
        if (!call.returned()) {
            why = "the library's update " + call.Describe();
        } else if (call.value != 0) {
            why = "the library's update returned " + std::to_string(call.value);
        } else {
            restored = PartHolds(saved, why);
        }
    }
    if (restored) {
        std::printf("The previous BIOS was written back and verified; the flash part holds it whole.\n");
        return -STATUS_FLASH_RESTORED;
    }
    std::printf("Writing back the previous BIOS failed: %s.\n", why.c_str());
    const std::string file = KeepSavedCopy(saved);
    std::printf("!!! The flash part holds neither the previous nor the new BIOS. !!!\n");
    if (!file.empty()) {
        std::printf("!!! The previous BIOS is saved in %s. Do not restart or power off: flash it back first. !!!\n",
                    file.c_str());
    } else {
        std::printf("!!! The previous BIOS could not be saved in a file either. Do not restart or power off. !!!\n");
    }
    return -STATUS_RESTORE_FAILED;
}

// The flash itself, with the saved copy; signals are held throughout.
int32_t FlashWithSavedCopy(const Mapping& work, std::span<const uint8_t> payload) {
    SignalHold hold("stopping once the flash part holds a whole BIOS");
    const auto finish = [&](int32_t status) {
        nt.held_signal = hold.Received();
        return status;
    };
    std::printf("Saving the flash part (%u bytes) before the update.\n", nt.bios_func.ZOLT_flash_size);
    Mapping saved;
    std::string why;
    if (!InPhase(FlashPhase::Saving, [&] { return ReadPart(saved, why); })) {
        std::printf("Can't save the flash part: %s. Nothing was flashed.\n", why.c_str());
        return finish(-STATUS_SAVE_FLASH_ERR);
    }
    if (nt.backup_arg != nullptr) {
        if (std::string failed = WriteOutput(nt.backup_arg, saved.bytes()); !failed.empty()) {
            std::printf("Can't write %s: %s. Nothing was flashed.\n", nt.backup_arg, failed.c_str());
            return finish(-STATUS_OPEN_FILE_FOR_WRITE_ERR);
        }
        std::printf("The flash part as it was is kept in %s.\n", nt.backup_arg);
    }
    if (hold.Received() != 0) {
        std::printf("Nothing was flashed; the flash part was not changed.\n");
        return finish(0);
    }
    const LibraryCallResult update = InPhase(FlashPhase::Flashing, [&] {
        return CallLibrary(nt.bios_func.ZOLT_update_bios_firmware, ToU32(work.get()), CallbackAddress(), kFlags);
    });
    std::printf("Turn Back from ZOLT_update_bios_firmware\n");
    // After a call that did not return the library's message is stale.
    if (update.returned()) PrintLibraryMessage();
    bool updated = false;
    if (!update.returned()) {
        why = "the library's update " + update.Describe();
    } else if (update.value != 0) {
        why = "the library's update returned " + std::to_string(update.value);
    } else {
        updated = PartHolds(payload, why);
    }
    if (!updated) {
        std::printf("The update did not complete: %s.\n", why.c_str());
        return finish(RestorePrevious(saved.bytes()));
    }
    std::printf("The flash part was read back and holds the new BIOS.\n");
    const bool shutdown = nt.bios_func.ZOLT_systemflag != nullptr && (*nt.bios_func.ZOLT_systemflag & 1) != 0;
    std::printf("##############################################\n");
    std::printf(shutdown ? "### Need to shutdown computer for new bios ###\n"
                         : "### Need to restart computer for new bios  ###\n");
    std::printf("##############################################\n");
    return finish(0);
}

}  // namespace

int32_t update_bios() {
    debug("flashing bios ......................\n");
    const bios_export& f = nt.bios_func;
    if (f.ZOLT_update_bios_firmware == nullptr || f.ZOLT_check_bios_image == nullptr || f.ZOLT_message == nullptr) {
        return -STATUS_CANT_FIND_DLL_ENTRY;
    }
    if (f.ZOLT_get_bios_image == nullptr) {
        std::printf("The library cannot read the flash part, so no copy of it can be kept.\n");
        return -STATUS_CANT_FIND_DLL_ENTRY;
    }
    if (int32_t rc = ReadBiosImage(); rc != 0) return rc;
    const std::span<const uint8_t> image = nt.bios_image.bytes();
    debug("rom file size : %x\n", static_cast<uint32_t>(image.size()));
    const Mapping work = CopyForLibrary(image);
    if (!work.ok()) return -STATUS_BIOS_FILE_MAP_ERR;
    // The image must fill the part exactly; it is checked before the library
    // sees the image (a library that knows its part reads that many bytes).
    const std::span<const uint8_t> payload = bios_image::Payload(image);
    const bool sizeMismatch = payload.size() != f.ZOLT_flash_size;
    const auto refuseSize = [&] {
        std::printf("The image holds %zu bytes%s; the flash part holds %u. Nothing was changed.\n", payload.size(),
                    bios_image::HasCapsuleHeader(image) ? " after its capsule header" : "", f.ZOLT_flash_size);
        return -STATUS_IMAGE_SIZE_MISMATCH;
    };
    if (sizeMismatch && f.ZOLT_flash_size != 0) return refuseSize();
    if (f.ZOLT_caller_id != nullptr) *f.ZOLT_caller_id = CALLER_ID;

    const LibraryCallResult check = InPhase(FlashPhase::None, [&] {
        return CallLibrary(f.ZOLT_check_bios_image, ToU32(work.get()), CallbackAddress(), kFlags);
    });
    if (!check.returned()) {
        std::printf("The library's image check %s; nothing was changed.\n", check.Describe().c_str());
        return -STATUS_DLL_CALL_ABORTED;
    }
    PrintLibraryMessage();
    if (check.value != 0) return -STATUS_UPDATE_FAILURE;
    // A library that does not know its part's size refuses in its check;
    // one that passes it anyway is refused here.
    if (sizeMismatch) return refuseSize();
    return FlashWithSavedCopy(work, payload);
}

int32_t read_bios() {
    debug("read bios ......................\n");
    bios_export& f = nt.bios_func;
    if (f.ZOLT_get_bios_image == nullptr || f.ZOLT_message == nullptr) return -STATUS_CANT_FIND_DLL_ENTRY;
    const uint32_t part = f.ZOLT_flash_size;
    Mapping buffer = Mapping::Anonymous(part, PROT_READ | PROT_WRITE);
    if (!buffer.ok()) return -STATUS_BIOS_FILE_MAP_ERR;
    const LibraryCallResult call = InPhase(FlashPhase::Reading, [&] {
        return CallLibrary(f.ZOLT_get_bios_image, ToU32(buffer.get()), ToU32(&f.ZOLT_flash_size), 0);
    });
    PrintLibraryMessage();
    if (!call.returned()) {
        std::printf("The library's read %s.\n", call.Describe().c_str());
        return -STATUS_DLL_CALL_ABORTED;
    }
    if (call.value != 0) return -STATUS_READ_BIOS_ERR;
    // The library may shrink the size; it can never grow past the buffer.
    const size_t total = std::min<size_t>(f.ZOLT_flash_size, buffer.size());
    if (total < part) {
        std::printf("The library read %zu of the flash part's %u bytes; %s holds only those.\n", total, part,
                    nt.out_arg != nullptr ? nt.out_arg : "the file");
    }
    SignalHold hold("stopping once the file is written whole");
    const atomic_file::Result r =
        atomic_file::WriteFileAtomically(nt.out_arg != nullptr ? nt.out_arg : "", buffer.get(), total, kOutputMode);
    nt.held_signal = hold.Received();
    if (r) return 0;
    const bool opened = r.failure == atomic_file::Failure::Write || r.failure == atomic_file::Failure::Rename;
    if (opened) std::printf("write file error\n");
    std::printf("Can't write %s: %s.\n", nt.out_arg != nullptr ? nt.out_arg : "(no file named)",
                atomic_file::Describe(r).c_str());
    return opened ? -STATUS_READ_BIOS_ERR : -STATUS_OPEN_FILE_FOR_WRITE_ERR;
}
