// An index of a structure table, made in one walk: the whole structures in
// table order, the structures of each type in table order, and the first
// structure of each type and handle. The walk is the one every lookup
// follows (NextStructure): it ends at the table end or at the first
// structure that is not whole, so the index holds exactly the structures a
// walk from the table start would visit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class TableIndex {
public:
    TableIndex() = default;
    // The table must stay as it is, where it is, while the index is used.
    explicit TableIndex(std::span<const uint8_t> table);

    // Offsets of the whole structures, in table order.
    std::span<const uint32_t> Positions() const { return positions_; }
    // Offsets of the structures of one type, in table order.
    std::span<const uint32_t> OfType(uint8_t type) const;
    // Offset of the first structure of the type with that handle.
    std::optional<uint32_t> FirstWithHandle(uint8_t type, uint16_t handle) const;
    // Offsets of every structure with that handle, whatever its type, in
    // table order.
    std::vector<uint32_t> WithHandle(uint16_t handle) const;
    // How many structures carry that handle, whatever their type.
    size_t CountWithHandle(uint16_t handle) const;
    // Whether any handle is carried by more than one structure.
    bool AnyHandleRepeats() const;

private:
    std::vector<uint32_t> positions_;
    // positions_ grouped by type: the structures of type t are
    // byType_[typeStart_[t] .. typeStart_[t + 1]).
    std::vector<uint32_t> byType_;
    std::vector<uint32_t> typeStart_;
    // (handle, type, table order) keys, sorted: the first key of a handle and
    // type is the first such structure, and the keys of a handle are next to
    // each other. Made by the first handle lookup: lookups by position (/ALL,
    // /DMS) never need them.
    void KeyHandles() const;
    const uint8_t* table_ = nullptr;
    mutable std::vector<uint64_t> byHandle_;
    mutable bool handlesKeyed_ = false;
};
