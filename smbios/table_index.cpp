// The table index: one walk, then every lookup by position, type or handle.
#include "smbios/table_index.h"

#include <algorithm>

#include "smbios/smbios.h"

namespace {

constexpr int kTypes = 256;

uint64_t HandleKey(uint8_t type, uint16_t handle) {
    return static_cast<uint64_t>(type) << 48 | static_cast<uint64_t>(handle) << 32;
}

}  // namespace

TableIndex::TableIndex(std::span<const uint8_t> table) {
    const uint8_t* const start = table.data();
    const uint8_t* const end = start + table.size();
    std::vector<uint32_t> counts(kTypes, 0);
    for (const uint8_t* p = start; p != nullptr && p < end;) {
        const uint8_t* next = NextStructure(p, end);
        if (!next) break;
        positions_.push_back(static_cast<uint32_t>(p - start));
        ++counts[p[0]];
        p = next;
    }

    typeStart_.assign(kTypes + 1, 0);
    for (int t = 0; t < kTypes; ++t) typeStart_[t + 1] = typeStart_[t] + counts[t];
    byType_.resize(positions_.size());
    std::vector<uint32_t> fill(typeStart_.begin(), typeStart_.end() - 1);
    for (uint32_t at : positions_) byType_[fill[start[at]]++] = at;
    table_ = start;
}

std::span<const uint32_t> TableIndex::OfType(uint8_t type) const {
    if (typeStart_.empty()) return {};
    return std::span<const uint32_t>(byType_).subspan(typeStart_[type], typeStart_[type + 1u] - typeStart_[type]);
}

std::optional<uint32_t> TableIndex::FirstWithHandle(uint8_t type, uint16_t handle) const {
    if (!handlesKeyed_) {
        byHandle_.reserve(positions_.size());
        for (uint32_t at : positions_) byHandle_.push_back(HandleKey(table_[at], StructureHandle(table_ + at)) | at);
        std::sort(byHandle_.begin(), byHandle_.end());
        handlesKeyed_ = true;
    }
    const uint64_t key = HandleKey(type, handle);
    const auto it = std::lower_bound(byHandle_.begin(), byHandle_.end(), key);
    if (it == byHandle_.end() || (*it & ~uint64_t{0xFFFFFFFF}) != key) return std::nullopt;
    return static_cast<uint32_t>(*it & 0xFFFFFFFF);
}
