// The table walk, the lookups and the field engine over arbitrary table
// bytes. Input: one selection byte, then the table. The table is copied into
// a block of exactly its size so that any read past its end is caught.
// When the table bytes begin with "_SM3_" or "_SM_" they are an entry point
// first (checksum repaired when selection bit 7 is set, so its fields get
// explored), the table follows it and is cut to the length it names, and the
// dump renders the entry point; the same bytes are also read as EFI system table text.
// libFuzzer options: -max_len=4121 (selection, entry point, 4 KiB of table)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dump/dump.h"
#include "framework/framework.h"
#include "smbios/entry_point_sources.h"
#include "smbios/smbios.h"
#include "smbios/table_index.h"

namespace {

int Quiet(const char*, ...) { return 0; }

// The update engine's refusals go to standard error, one line a run: into a
// stream that drops them (the sanitizers and libFuzzer write to the
// descriptor or their own stream, and still report).
void QuietStandardError() {
    static FILE* const dropped = [] {
        cookie_io_functions_t io{};
        io.write = [](void*, const char*, size_t n) -> ssize_t { return static_cast<ssize_t>(n); };
        FILE* f = fopencookie(nullptr, "w", io);
        if (f == nullptr) std::abort();
        return f;
    }();
    stderr = dropped;
}

ParaMap kRows[] = {
    {"SM", 1, 4, PARA_SIZE_STRING, "T ", "[S]", "K = "},   {"SU", 1, 8, PARA_SIZE_UUID, "T ", "[S]", "K = "},
    {"CT", 3, 5, PARA_SIZE_BYTE, "T ", "[S]", "K = "},     {"CO", 3, 13, PARA_SIZE_DWORD, "T ", "[S]", "K = "},
    {"CSK", 3, 21, PARA_SIZE_STRING, "T ", "[S]", "K = "}, {"BH", 2, 2, PARA_SIZE_WORD, "T ", "[S]", "K = "},
    {"PBCA", 22, 10, PARA_SIZE_WORD, "T ", "[S]", "K = "}, {"PU", 39, 4, PARA_SIZE_BYTE, "T ", "[S]", "K = "},
    {"OS", 11, 4, PARA_SIZE_STRING, "T ", "[S]", "K = "},  {"SCO", 12, 4, PARA_SIZE_STRING, "T ", "[S]", "K = "},
    {"IV", 0, 5, PARA_SIZE_STRING, "T ", "[S]", "K = "},   {"XX", 4, 250, PARA_SIZE_UUID, "T ", "[S]", "K = "},
};

// The lookup as a plain walk from the table start, as the index must answer
// it: the selected structure, and the last chassis the walk passed (whose
// SKU row ends up relocated).
uint8_t* WalkLookup(uint8_t* table, uint32_t length, uint8_t type, const uint8_t*& lastChassis) {
    const bool bySelection = type == 22 || type == 39 || (type == 2 && isType2) || (type == 3 && isType3);
    int32_t ordinal = 0;
    lastChassis = nullptr;
    const uint8_t* end = table + length;
    for (uint8_t* p = table; p < end;) {
        const uint8_t* next = NextStructure(p, end);
        if (!next) return nullptr;
        if (p[0] == type) {
            if (type == 3) lastChassis = p;
            if (!bySelection) return p;
            if (isAll || isDMS) {
                if (ordinal++ == curcnt) return p;
            } else if (StructureHandle(p) == psHandle) {
                return p;
            }
        }
        p = const_cast<uint8_t*>(next);
    }
    return nullptr;
}

uint32_t WalkCount(const uint8_t* table, uint32_t length, uint8_t type) {
    uint32_t count = 0;
    const uint8_t* end = table + length;
    for (const uint8_t* p = table; p < end;) {
        const uint8_t* next = NextStructure(p, end);
        if (!next) break;
        count += p[0] == type;
        p = next;
    }
    return count;
}

ParaMap& SkuRow() {
    for (ParaMap& row : Type3_2Array)
        if (isType3 && std::strcmp(row.Option, "CSKH") == 0) return row;
    for (ParaMap& row : Type3Array)
        if (std::strcmp(row.Option, "CSK") == 0) return row;
    __builtin_trap();
}

// ParseDMI and StructureCount against the plain walk, for one type.
void CheckLookup(uint8_t* table, uint32_t length, uint8_t type) {
    if (StructureCount(table, length, type) != WalkCount(table, length, type)) __builtin_trap();
    ParaMap& sku = SkuRow();
    const int32_t saved = sku.Offset;
    sku.Offset = -1;
    const uint8_t* lastChassis = nullptr;
    const uint8_t* expected = WalkLookup(table, length, type, lastChassis);
    if (ParseDMI(table, length, type) != expected) __builtin_trap();
    if (sku.Offset != (lastChassis ? ChassisSkuOffset(lastChassis) : -1)) __builtin_trap();
    sku.Offset = saved;
}

// Every structure carrying the handle, by the index and by a plain walk.
void CheckHandle(const uint8_t* table, uint32_t length, uint16_t handle) {
    std::vector<uint32_t> expected;
    const uint8_t* end = table + length;
    for (const uint8_t* p = table; p < end;) {
        const uint8_t* next = NextStructure(p, end);
        if (!next) break;
        if (StructureHandle(p) == handle) expected.push_back(static_cast<uint32_t>(p - table));
        p = next;
    }
    if (TableIndex({table, length}).WithHandle(handle) != expected) __builtin_trap();
}

// Splits an entry point off the front of body. Returns the table bytes the
// entry point allows (all of them when there is no entry point).
std::vector<uint8_t> TakeEntryPoint(std::vector<uint8_t> body, bool repair, std::vector<uint8_t>& entryPoint) {
    entryPoint.clear();
    const bool three = body.size() >= 5 && std::memcmp(body.data(), "_SM3_", 5) == 0;
    const bool two = !three && body.size() >= 4 && std::memcmp(body.data(), "_SM_", 4) == 0;
    if (!three && !two) return body;
    const size_t length = std::min<size_t>(body.size(), three ? kEntryPoint3Length : kEntryPointLength);
    entryPoint.assign(body.begin(), body.begin() + static_cast<ptrdiff_t>(length));
    if (repair && three && entryPoint.size() > 6 && entryPoint[6] >= kEntryPoint3Length &&
        entryPoint[6] <= entryPoint.size()) {
        entryPoint[5] = 0;
        uint8_t sum = 0;
        for (size_t i = 0; i < entryPoint[6]; ++i) sum = static_cast<uint8_t>(sum + entryPoint[i]);
        entryPoint[5] = static_cast<uint8_t>(-sum);
    }
    (void)smbios_detail::IsEntryPoint2(entryPoint);
    std::vector<uint8_t> table(body.begin() + static_cast<ptrdiff_t>(length), body.end());
    if (const auto where = smbios_detail::LocateTable(entryPoint)) {
        if (where->length < table.size()) table.resize(static_cast<size_t>(where->length));
    }
    entryPoint.resize(kEntryPointLength, 0);  // pHeader's size, as GetDMI keeps it
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // A selection byte, an entry point and 4 KiB of table: a few dozen
    // structures reach every path, and each run walks the table many times.
    size = std::min<size_t>(size, 1 + kEntryPoint3Length + 4096);
    WriteOut = Quiet;
    QuietStandardError();
    const uint8_t selection = data[0];
    const std::string_view systab(reinterpret_cast<const char*>(data + 1), size - 1);
    (void)smbios_detail::SystabAddress(systab, "SMBIOS3");
    (void)smbios_detail::SystabAddress(systab, "SMBIOS");
    std::vector<uint8_t> entryPoint;
    std::vector<uint8_t> table =
        TakeEntryPoint(std::vector<uint8_t>(data + 1, data + size), (selection & 0x80) != 0, entryPoint);
    table.shrink_to_fit();  // exactly its size
    // The entry point's section of the dump (the structures have their own target).
    if (!entryPoint.empty()) (void)dump::RenderDump(entryPoint, {}, {});
    uint8_t* copy = table.data();
    pArray = copy;
    wLength = static_cast<uint32_t>(table.size());
    iStrType = selection & 1;
    isType2 = selection & 2;
    isType3 = selection & 4;
    isDMS = selection & 8;
    curcnt = selection >> 4;
    psHandle = table.size() >= kStructureHeaderLength ? StructureHandle(copy) : 0;
    gbIsSMI = false;
    gbDMIBIOSRevision = (selection & 0x10) ? 0x26 : 0x27;

    const uint8_t* end = copy + wLength;
    int visited = 0;  // each lookup indexes the table again: a few per run
    CheckLookup(copy, wLength, 3);
    CheckLookup(copy, wLength, 0xFF);  // absent from most tables
    for (const uint8_t* p = copy; p && p < end && visited < 16; p = NextStructure(p, end), ++visited) {
        if (visited < 4) {
            if (end - p >= kStructureHeaderLength) CheckHandle(copy, wLength, StructureHandle(p));
            CheckLookup(copy, wLength, p[0]);
            const bool ordinal = isDMS;
            isAll = !ordinal;  // the other mode too
            isDMS = false;
            CheckLookup(copy, wLength, p[0]);
            isAll = false;
            isDMS = ordinal;
        }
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
