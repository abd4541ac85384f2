// The table walk, the lookups and the field engine over arbitrary table
// bytes. Input: one selection byte, then the table. The table is copied into
// a block of exactly its size so that any read past its end is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "smbios/smbios.h"

namespace {

int Quiet(const char*, ...) { return 0; }

ParaMap kRows[] = {
    {"SM", 1, 4, PARA_SIZE_STRING, "T ", "[S]", "K = "},   {"SU", 1, 8, PARA_SIZE_UUID, "T ", "[S]", "K = "},
    {"CT", 3, 5, PARA_SIZE_BYTE, "T ", "[S]", "K = "},     {"CO", 3, 13, PARA_SIZE_DWORD, "T ", "[S]", "K = "},
    {"CSK", 3, 21, PARA_SIZE_STRING, "T ", "[S]", "K = "}, {"BH", 2, 2, PARA_SIZE_WORD, "T ", "[S]", "K = "},
    {"PBCA", 22, 10, PARA_SIZE_WORD, "T ", "[S]", "K = "}, {"PU", 39, 4, PARA_SIZE_BYTE, "T ", "[S]", "K = "},
    {"OS", 11, 4, PARA_SIZE_STRING, "T ", "[S]", "K = "},  {"SCO", 12, 4, PARA_SIZE_STRING, "T ", "[S]", "K = "},
    {"IV", 0, 5, PARA_SIZE_STRING, "T ", "[S]", "K = "},   {"XX", 4, 250, PARA_SIZE_UUID, "T ", "[S]", "K = "},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    WriteOut = Quiet;
    const uint8_t selection = data[0];
    std::vector<uint8_t> table(data + 1, data + size);  // allocated at exactly its size
    uint8_t* copy = table.data();
    pArray = copy;
    wLength = static_cast<uint32_t>(table.size());
    iStrType = selection & 1;
    isType2 = selection & 2;
    isType3 = selection & 4;
    isDMS = selection & 8;
    curcnt = selection >> 4;
    psHandle = table.size() >= 4 ? static_cast<uint16_t>(copy[2] | copy[3] << 8) : 0;
    gbIsSMI = false;
    gbDMIBIOSRevision = (selection & 0x10) ? 0x26 : 0x27;

    const uint8_t* end = copy + wLength;
    int visited = 0;  // each step walks the table again: keep it linear in practice
    for (const uint8_t* p = copy; p && p < end && visited < 32; p = NextStructure(p, end), ++visited) {
        (void)StructureCount(copy, wLength, p[0]);
        uint8_t* found = ParseDMI(copy, wLength, p[0]);
        if (found) {
            for (uint16_t n = 0; n < 4; ++n) {
                if (const char* s = GetStrPtr(n, found)) (void)std::strlen(s);
            }
            if (found[1] > 4) (void)GetStrPtr(found[4], found);
        }
    }
    std::string report;
    const std::string value(reinterpret_cast<const char*>(copy), table.size() < 20 ? table.size() : 20);
    const std::string text(value.c_str());  // up to the first NUL
    for (const ParaMap& row : kRows) {
        bIsTitle = false;
        report.clear();
        (void)ReadDMIMM(row, row.Type, nullptr, report);
        // Writes stop at the checks or at the unavailable PnP path: no firmware here.
        if (row.Size != PARA_SIZE_UUID || text.size() != 4) {
            (void)SMISetCompositeTypes(row, row.Type, true, text.c_str(), "v", report);
        }
    }
    pArray = nullptr;
    wLength = 0;
    return 0;
}
