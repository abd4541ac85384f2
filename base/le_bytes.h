// Little-endian numbers in byte buffers: the one place the byte order of
// firmware data, tables and files is spelled out. Every access is checked
// against the end of the buffer it is given: a read that does not fit gives
// 0, a write that does not fit changes nothing and returns false (Fits tells
// beforehand where 0 could be a value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace le {

// Whether `count` bytes at `offset` lie inside `bytes`.
constexpr bool Fits(std::span<const uint8_t> bytes, size_t offset, size_t count) {
    return offset <= bytes.size() && count <= bytes.size() - offset;
}

template <typename T>
constexpr T Read(std::span<const uint8_t> bytes, size_t offset) {
    static_assert(std::is_unsigned_v<T>);
    if (!Fits(bytes, offset, sizeof(T))) return 0;
    T value = 0;
    for (size_t i = sizeof(T); i-- > 0;) value = static_cast<T>(value << 8 | bytes[offset + i]);
    return value;
}

template <typename T>
constexpr bool Write(std::span<uint8_t> bytes, size_t offset, T value) {
    static_assert(std::is_unsigned_v<T>);
    if (!Fits(bytes, offset, sizeof(T))) return false;
    for (size_t i = 0; i < sizeof(T); ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return true;
}

// Appends the value's bytes, low byte first.
template <typename T>
void Append(std::vector<uint8_t>& out, T value) {
    static_assert(std::is_unsigned_v<T>);
    for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

constexpr uint16_t Word(std::span<const uint8_t> bytes, size_t offset) { return Read<uint16_t>(bytes, offset); }
constexpr uint32_t Dword(std::span<const uint8_t> bytes, size_t offset) { return Read<uint32_t>(bytes, offset); }
constexpr uint64_t Qword(std::span<const uint8_t> bytes, size_t offset) { return Read<uint64_t>(bytes, offset); }

constexpr bool PutWord(std::span<uint8_t> bytes, size_t offset, uint16_t value) { return Write(bytes, offset, value); }
constexpr bool PutDword(std::span<uint8_t> bytes, size_t offset, uint32_t value) { return Write(bytes, offset, value); }
constexpr bool PutQword(std::span<uint8_t> bytes, size_t offset, uint64_t value) { return Write(bytes, offset, value); }

}  // namespace le
