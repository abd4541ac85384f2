// The table index: one walk, then every lookup by position, type or handle.
#include "smbios/table_index.h"

#include <algorithm>

#include "smbios/smbios.h"

namespace {

constexpr int kTypes = 256;

// Offsets take the low 32 bits of a key.
constexpr uint64_t kOffsetBits = 0xFFFFFFFF;

uint64_t HandleKey(uint16_t handle, uint8_t type = 0) {
    return static_cast<uint64_t>(handle) << 48 | static_cast<uint64_t>(type) << 32;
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

void TableIndex::KeyHandles() const {
    if (handlesKeyed_) return;
    byHandle_.reserve(positions_.size());
    for (uint32_t at : positions_) byHandle_.push_back(HandleKey(StructureHandle(table_ + at), table_[at]) | at);
    std::sort(byHandle_.begin(), byHandle_.end());
    handlesKeyed_ = true;
}

std::optional<uint32_t> TableIndex::FirstWithHandle(uint8_t type, uint16_t handle) const {
    KeyHandles();
    const uint64_t key = HandleKey(handle, type);
    const auto it = std::lower_bound(byHandle_.begin(), byHandle_.end(), key);
    if (it == byHandle_.end() || (*it & ~kOffsetBits) != key) return std::nullopt;
    return static_cast<uint32_t>(*it & kOffsetBits);
}

std::vector<uint32_t> TableIndex::WithHandle(uint16_t handle) const {
    KeyHandles();
    std::vector<uint32_t> found;
    for (auto it = std::lower_bound(byHandle_.begin(), byHandle_.end(), HandleKey(handle));
         it != byHandle_.end() && *it >> 48 == handle; ++it) {
        found.push_back(static_cast<uint32_t>(*it & kOffsetBits));
    }
    std::sort(found.begin(), found.end());
    return found;
}

size_t TableIndex::CountWithHandle(uint16_t handle) const {
    KeyHandles();
    const auto first = std::lower_bound(byHandle_.begin(), byHandle_.end(), HandleKey(handle));
    const auto last = std::upper_bound(first, byHandle_.end(), HandleKey(handle) | ~(~uint64_t{0} << 48));
    return static_cast<size_t>(last - first);
}

bool TableIndex::AnyHandleRepeats() const {
    KeyHandles();
    // The keys of a handle are next to each other.
    return std::adjacent_find(byHandle_.begin(), byHandle_.end(),
                              [](uint64_t a, uint64_t b) { return a >> 48 == b >> 48; }) != byHandle_.end();
}
