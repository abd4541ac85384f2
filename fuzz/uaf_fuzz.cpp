// The area walk behind LoadUaf, then lookup and export of every record found.
// libFuzzer options: -max_len=8192 (kMaxImage)
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/le_bytes.h"
#include "platform/uaf.h"

namespace {

// Records larger than this are looked up, not exported: the decoder has its
// own target, and a long expansion per run would starve the area walk.
constexpr uint32_t kMaxExport = 4096;
constexpr size_t kMaxImage = 8192;

// The exports' file: one in memory, named by its descriptor (a file on disk
// made every run, truncated by the second export, was most of the run).
const char* ScratchFile() {
    static const std::string path = [] {
        const int fd = memfd_create("uaf_fuzz_export", 0);
        if (fd < 0) std::abort();
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path.c_str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size = std::min(size, kMaxImage);
    // A private copy: the index points into it.
    std::vector<uint8_t> image(data, data + size);
    IndexUafArea(image.data(), static_cast<uint32_t>(image.size()));
    const uint8_t* begin = image.data();
    const uint8_t* end = begin + image.size();
    for (uint64_t i = 0; i < VLKUafDataList.size(); ++i) {
        const auto* record = reinterpret_cast<const uint8_t*>(VLKUafDataList[i]);
        // The header may sit so close to the end that only its signature fits.
        if (record < begin || record + 4 > end) __builtin_trap();
        char sign[4];
        std::memcpy(sign, record, 4);
        _VLK_UAF_DATA* found = nullptr;
        if (GetUafDataBySign(sign, &found) == nullptr || found == nullptr) __builtin_trap();
        if (i == 0) continue;  // the header has no sizes
        if (record + 24 > end) __builtin_trap();
        if (le::Dword({record, 24}, 20) > kMaxExport) continue;  // keeps each run short
        ExportUafToFile(sign, ScratchFile(), true);
        ExportUafToFile(sign, ScratchFile(), false);
    }
    return 0;
}
