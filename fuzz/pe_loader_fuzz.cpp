// Fuzz target for the updater's PE parser (updater/pe_image, linked alone):
// every step the loader takes on a library's file image, from the headers to
// the loaded image in a 16 MiB area, with imports bound to a fixed value.
// Nothing of the library is run. Seeds: every library the fixtures build
// (build/release/fixtures/seeds/pe_loader_fuzz).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "updater/pe_image.h"

namespace {

std::span<uint8_t> Area() {
    static std::vector<uint8_t> area(pe::kLoadAreaSize);
    return area;
}

// Clears what the last input wrote, and only that (16 MiB per input would
// dominate the run).
void ClearArea(const pe::Image& image) {
    std::vector<pe::SectionCopy> plan;
    if (!pe::PlanSections(image, plan).ok()) return;
    for (const pe::SectionCopy& copy : plan) {
        const uint64_t end = std::min<uint64_t>(copy.areaStart + copy.fileSize, pe::kLoadAreaSize);
        if (copy.areaStart < end) std::memset(Area().data() + copy.areaStart, 0, end - copy.areaStart);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A private copy, so a read past the input is caught at its exact end.
    const std::vector<uint8_t> file(data, data + size);
    pe::Image image;
    bool ok = pe::ReadHeaders(image, file).ok() && pe::CheckHeaders(image).ok() && pe::ReadExports(image).ok() &&
              pe::ReadImports(image).ok() && pe::ReadRelocations(image).ok() && pe::CheckEntryPoint(image).ok();
    if (!ok) return 0;
    ok = pe::MapSections(image, Area()).ok() &&
         pe::ApplyRelocations(image, Area(), 0x12340000, [](uint32_t, uint32_t, uint32_t) {}).ok();
    if (ok) {
        pe::BindImports(image, Area(), [](const pe::Import& imp) { return imp.slotRva ^ 0xA5A5A5A5u; });
        for (const pe::Export& e : image.exports) {
            pe::InInitialisedData(image, e.rva, 1);
            pe::InSectionMemory(image, e.rva, 4);
        }
    }
    ClearArea(image);
    return 0;
}
