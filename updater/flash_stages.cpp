// The stages that call the library to change or read the flash part. They
// run in the worker: what the part holds afterwards, the saved copy and the
// output files are the supervisor's (updater/supervisor/), which reads the
// part itself. The worker asks before the first erase and reports how the
// library's update came back; the -o bytes go to the supervisor to write.
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "updater/bios_image.h"
#include "updater/updater.h"
#include "updater/worker/link.h"

namespace {

constexpr uint32_t kFlags = 4;

uint32_t ToU32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

uint32_t CallbackAddress() { return ToU32(reinterpret_cast<void*>(&SEG32_CALLBACK)); }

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

}  // namespace

int32_t update_bios() {
    debug("flashing bios ......................\n");
    const bios_export& f = nt.bios_func;
    if (f.ZOLT_update_bios_firmware == nullptr || f.ZOLT_check_bios_image == nullptr || f.ZOLT_message == nullptr) {
        return -STATUS_CANT_FIND_DLL_ENTRY;
    }
    const bool restoring = worker::CurrentRole() == proto::Role::Restore;
    // The supervisor's bytes: the image it read (and will compare the part
    // with), or the copy of the part it kept.
    // An image is read from its file with the file's own checks first.
    if (!restoring) {
        if (int32_t rc = ReadBiosImage(); rc != 0) return rc;
    }
    const std::vector<uint8_t> bytes = worker::ImageToFlash();
    if (bytes.empty()) return -STATUS_BIOS_FILE_MAP_ERR;
    if (!restoring && !std::ranges::equal(bytes, nt.bios_image.bytes())) {
        std::printf("The BIOS image changed while it was read. Nothing was changed.\n");
        return -STATUS_BIOS_FILE_MAP_ERR;
    }
    const std::span<const uint8_t> image(bytes);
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

    // A write-back skips the check: the kept copy need not carry this
    // library's signature.
    if (!restoring) {
        const LibraryCallResult check =
            CallLibrary(f.ZOLT_check_bios_image, ToU32(work.get()), CallbackAddress(), kFlags);
        BeforeOtherOutput();
        if (!check.returned()) {
            std::printf("The library's image check %s; nothing was changed.\n", check.Describe().c_str());
            return -STATUS_DLL_CALL_ABORTED;
        }
        PrintLibraryMessage();
        if (check.value != 0) return -STATUS_UPDATE_FAILURE;
    }
    // A library that does not know its part's size refuses in its check;
    // one that passes it anyway is refused here.
    if (sizeMismatch) return refuseSize();
    const uint32_t systemFlag = f.ZOLT_systemflag != nullptr ? *f.ZOLT_systemflag : 0;
    worker::MayFlash(f.ZOLT_flash_size, systemFlag, f.ZOLT_block_count);
    const LibraryCallResult update =
        CallLibrary(f.ZOLT_update_bios_firmware, ToU32(work.get()), CallbackAddress(), kFlags);
    BeforeOtherOutput();
    std::printf("Turn Back from ZOLT_update_bios_firmware\n");
    // After a call that did not return the library's message is stale.
    if (update.returned()) PrintLibraryMessage();
    worker::UpdateEnded(update.returned(), update.value, update.returned() ? "" : update.Describe().c_str());
    return 0;
}

int32_t read_bios() {
    debug("read bios ......................\n");
    bios_export& f = nt.bios_func;
    if (f.ZOLT_get_bios_image == nullptr || f.ZOLT_message == nullptr) return -STATUS_CANT_FIND_DLL_ENTRY;
    const uint32_t part = f.ZOLT_flash_size;
    Mapping buffer = Mapping::Anonymous(part, PROT_READ | PROT_WRITE);
    if (!buffer.ok()) return -STATUS_BIOS_FILE_MAP_ERR;
    const LibraryCallResult call =
        CallLibrary(f.ZOLT_get_bios_image, ToU32(buffer.get()), ToU32(&f.ZOLT_flash_size), 0);
    BeforeOtherOutput();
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
    const uint32_t written = worker::ReadBytes({buffer.get(), total});
    return written == 0 ? 0 : -static_cast<int32_t>(written);
}
