// The walk over the SMBIOS structure table copy: next structure, selection,
// counting and string lookup. A malformed structure ends the walk; nothing
// here reads outside [table, table + length). Lookups go through an index of
// the table (smbios/table_index.h), made once for the table copy.
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/double_nul.h"
#include "smbios/smbios.h"
#include "smbios/smbios_internal.h"
#include "smbios/table_index.h"

uint8_t* pHeader = nullptr;
uint8_t* pArray = nullptr;
uint32_t wLength = 0;
int32_t iStrType = 0;

uint16_t psHandle = 0;
int32_t curcnt = 0;
bool isAll = false;
bool isDMS = false;
bool isType2 = false;
bool isType3 = false;

namespace {

constexpr uint8_t kChassisElementCount = 0x13;
constexpr uint8_t kChassisElementSize = 0x14;

ParaMap* FindRow(ParaMap* rows, int count, const char* option) {
    for (int i = 0; i < count; ++i) {
        if (rows[i].Option && std::strcmp(rows[i].Option, option) == 0) return &rows[i];
    }
    return nullptr;
}

}  // namespace

int32_t ChassisSkuOffset(const uint8_t* chassis) {
    int32_t offset = kChassisSkuBaseOffset;
    if (chassis != nullptr && chassis[1] > kChassisElementSize) {
        offset += static_cast<int32_t>(chassis[kChassisElementCount]) * chassis[kChassisElementSize];
    }
    return offset;
}

namespace smbios_detail {

void RelocateChassisSku(const uint8_t* chassis) {
    const int32_t offset = ChassisSkuOffset(chassis);
    ParaMap* row =
        isType3 ? FindRow(Type3_2Array, kType3_2ArrayRows, "CSKH") : FindRow(Type3Array, kType3ArrayRows, "CSK");
    if (row) row->Offset = offset;
}

}  // namespace smbios_detail

const uint8_t* NextStructure(const uint8_t* p, const uint8_t* end) {
    if (!p || !end || p >= end || end - p < static_cast<ptrdiff_t>(kStructureHeaderLength)) return nullptr;
    const uint8_t formatted = p[1];
    if (formatted < kStructureHeaderLength || formatted > end - p) return nullptr;
    // The string set ends at the first pair of NULs after the formatted area.
    const uint8_t* pair = FindDoubleNul(p + formatted, end);
    return pair ? pair + 2 : nullptr;
}

namespace {

// The selection rules on an index of the table. The chassis SKU row ends up
// relocated for the last type 3 structure a walk from the table start would
// pass: the one selected, or the table's last when none is.
uint8_t* Select(const TableIndex& index, uint8_t* table, const Selection& selection) {
    const std::span<const uint32_t> ofType = index.OfType(selection.type);
    if (ofType.empty()) return nullptr;
    std::optional<uint32_t> found;
    switch (selection.rule) {
        case Selection::Rule::First: found = ofType.front(); break;
        case Selection::Rule::Ordinal:
            if (selection.which >= 0 && static_cast<size_t>(selection.which) < ofType.size()) {
                found = ofType[static_cast<size_t>(selection.which)];
            }
            break;
        case Selection::Rule::Handle:
            found = index.FirstWithHandle(selection.type, static_cast<uint16_t>(selection.which));
            break;
    }
    if (selection.type == kTypeChassis) smbios_detail::RelocateChassisSku(table + found.value_or(ofType.back()));
    return found ? table + *found : nullptr;
}

// use(index) with the table copy's index, or one made for this table.
template <typename Use>
auto WithIndex(const uint8_t* table, uint32_t length, Use use) {
    if (const TableIndex* index = smbios_detail::CopyIndex(table, length)) return use(*index);
    return use(TableIndex({table, length}));
}

}  // namespace

uint8_t* ParseDMI(uint8_t* table, uint32_t length, uint8_t type) {
    if (!table) return nullptr;
    const Selection selection = CurrentSelection(type);
    return WithIndex(table, length, [&](const TableIndex& index) { return Select(index, table, selection); });
}

uint32_t StructureCount(const uint8_t* table, uint32_t length, uint8_t type) {
    if (!table) return 0;
    return WithIndex(table, length,
                     [type](const TableIndex& index) { return static_cast<uint32_t>(index.OfType(type).size()); });
}

namespace {

// The types of the structures at these offsets, in their order.
std::vector<uint8_t> TypesAt(const uint8_t* table, const std::vector<uint32_t>& offsets) {
    std::vector<uint8_t> types;
    for (const uint32_t at : offsets) types.push_back(table[at]);
    return types;
}

std::string RepeatedHandleText(uint16_t handle, const std::vector<uint8_t>& types) {
    std::string text;
    AppendFormat(text, "handle %04Xh is carried by %zu structures (types ", handle, types.size());
    for (size_t i = 0; i < types.size(); ++i) {
        if (i > 0) text += i + 1 == types.size() ? " and " : ", ";
        text += std::to_string(types[i]);
    }
    return text + ")";
}

}  // namespace

std::string HandleAddressProblem(uint16_t handle, uint8_t type) {
    std::string text;
    if (!pArray) {
        AppendFormat(text, "no structure has handle %04Xh", handle);
        return text;
    }
    const std::vector<uint8_t> types = TypesAt(
        pArray, WithIndex(pArray, wLength, [handle](const TableIndex& index) { return index.WithHandle(handle); }));
    if (types.empty()) {
        AppendFormat(text, "no structure has handle %04Xh", handle);
    } else if (types.size() > 1) {
        text = RepeatedHandleText(handle, types);
    } else if (types.front() != type) {
        AppendFormat(text, "handle %04Xh is a type %u structure, not type %u", handle, types.front(), type);
    }
    return text;
}

std::vector<std::string> RepeatedHandles(const uint8_t* table, uint32_t length) {
    std::vector<std::string> lines;
    if (!table) return lines;
    WithIndex(table, length, [&](const TableIndex& index) {
        if (!index.AnyHandleRepeats()) return 0;
        std::set<uint16_t> reported;
        for (const uint32_t at : index.Positions()) {
            const uint16_t handle = StructureHandle(table + at);
            // Counted first: the carriers are only gathered for a handle that repeats.
            if (index.CountWithHandle(handle) < 2 || reported.count(handle) != 0) continue;
            reported.insert(handle);
            lines.push_back(RepeatedHandleText(handle, TypesAt(table, index.WithHandle(handle))));
        }
        return 0;
    });
    return lines;
}

namespace {

// The string set's start of a structure in a buffer that ends at end, when
// the formatted area ends before end.
const uint8_t* StringSetStart(const uint8_t* structure, const uint8_t* end) {
    if (!structure || !end || structure >= end || end - structure < 2) return nullptr;
    const uint8_t formatted = structure[1];
    if (formatted < kStructureHeaderLength || formatted >= end - structure) return nullptr;
    return structure + formatted;
}

}  // namespace

const uint8_t* StringSetStart(const uint8_t* structure) {
    if (!pArray || structure < pArray || structure >= pArray + wLength) return nullptr;
    return StringSetStart(structure, pArray + wLength);
}

char* GetStrPtr(uint16_t n, uint8_t* structure, const uint8_t* end) {
    const uint8_t* start = StringSetStart(structure, end);
    if (!start) return nullptr;
    uint8_t* c = structure + (start - structure);
    for (uint16_t i = 1; i < n; ++i) {
        const void* nul = std::memchr(c, 0, static_cast<size_t>(end - c));
        if (!nul) return nullptr;
        c = static_cast<uint8_t*>(const_cast<void*>(nul)) + 1;
        if (c >= end || *c == 0) return nullptr;
    }
    // The string itself must end inside the buffer.
    if (!std::memchr(c, 0, static_cast<size_t>(end - c))) return nullptr;
    return reinterpret_cast<char*>(c);
}

std::string_view StructureString(uint8_t* structure, uint16_t number) {
    if (number == 0) return {};
    const char* s = GetStrPtr(number, structure);
    return s ? std::string_view(s) : std::string_view();
}

uint16_t PresentStringCount(uint8_t* structure) {
    uint16_t count = 0;
    for (uint16_t n = 1; n != 0; ++n) {
        const char* s = GetStrPtr(n, structure);
        if (s == nullptr || *s == '\0') break;
        count = n;
    }
    return count;
}

char* GetStrPtr(uint16_t n, uint8_t* structure) {
    if (!pArray || structure < pArray || structure >= pArray + wLength) return nullptr;
    return GetStrPtr(n, structure, pArray + wLength);
}
