// Fuzz target for the updater's PE loader: map_dll, analyze and load_image on
// an arbitrary file image. This is a 64-bit build of the loader, so the
// library's entry point is never called. The loader's fatal conditions end
// the process in the product; here they unwind back to the harness instead.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "updater/updater.h"

namespace {

struct ProcessEnded {
    int status;
};

void UnloadAll() {
    while (nt.ex_lst.next != nullptr && !list_empty(&nt.ex_lst)) {
        terminate();
    }
    release_images();
}

}  // namespace

// Replaces the product's weak definition.
void end_process(int status) { throw ProcessEnded{status}; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The loader's fatal lines go to standard output; keep the fuzzer's log readable.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    void* copy = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) return 0;
    std::memcpy(copy, data, size);

    nt = nt_module{};
    nt.builtin_export = builtin;
    INIT_LIST_HEAD(&nt.ex_lst);
    nt.map_file_base = static_cast<uint8_t*>(copy);
    nt.map_file_size = size;
    try {
        if (map_dll() == 0 && analyze() == 0) {
            load_image();
        }
    } catch (const ProcessEnded&) {
        // an import by ordinal, a zero-sized section, an unknown fixup type
    }
    UnloadAll();
    return 0;
}
