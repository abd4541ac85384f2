// Fallback sources of the SMBIOS entry point for firmware that keeps no
// "_SM_" in the legacy segment: UEFI firmware (entry point in high memory,
// named by the EFI system table) and 3.x-only firmware ("_SM3_").
#include "smbios/entry_point_sources.h"

#include "platform/platform.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "base/le_bytes.h"
#include "hw/hw.h"
#include "smbios/smbios_internal.h"

namespace smbios_detail {

namespace {

constexpr uint32_t kBiosSegmentBase = 0xF0000;
constexpr size_t kEntryPoint2Minimum = 0x1E;  // some 2.1 firmware gives 1Eh instead of 1Fh
constexpr size_t kIntermediateOffset = 0x10;
constexpr size_t kIntermediateLength = 0x0F;
constexpr size_t kMaxEntryPointFile = 0x100;
constexpr const char* kSystabPath = "/sys/firmware/efi/systab";
constexpr const char* kSysfsEntryPointPath = "/sys/firmware/dmi/tables/smbios_entry_point";
constexpr const char* kSysfsTablePath = "/sys/firmware/dmi/tables/DMI";

uint8_t Sum(std::span<const uint8_t> bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    return sum;
}

// A fixed system file of at most `limit` bytes, read whole; false when it
// cannot be opened or read, or is larger.
bool ReadSystemFile(const char* path, uint64_t limit, BulkBytes& out) {
    std::ifstream in(hw::Current().SystemPath(path), std::ios::binary);
    if (!in) return false;
    out.clear();
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        out.insert(out.end(), buffer, buffer + in.gcount());
        if (out.size() > limit) return false;
    }
    return in.eof() && !in.bad();
}

// The entry point at a physical address: its length byte decides how much
// is read, then it is checked.
bool ReadEntryPointAt(uint64_t address, bool smbios3, BulkBytes& out) {
    const size_t minimum = smbios3 ? kEntryPoint3Length : kEntryPointLength;
    if (!ReadPhysical(address, minimum, out)) return false;
    const size_t declared = smbios3 ? out[6] : out[5];
    if (smbios3 && declared > minimum && !ReadPhysical(address, declared, out)) return false;
    return smbios3 ? IsEntryPoint3(out) : IsEntryPoint2(out);
}

// The table the checked entry point names, copied into found. Memory the
// kernel will not show reads as zeros: a table must start with a whole
// structure.
bool TakeTable(FoundSmbios& found) {
    const std::optional<TableLocation> where = LocateTable(found.entryPoint);
    if (!where || !ReadPhysical(where->address, where->length, found.table)) return false;
    return NextStructure(found.table.data(), found.table.data() + found.table.size()) != nullptr;
}

void KeepEntryPoint(FoundSmbios& found, std::span<const uint8_t> bytes) {
    const size_t n = std::memcmp(bytes.data(), "_SM3_", 5) == 0 ? kEntryPoint3Length : kEntryPointLength;
    found.entryPoint.assign(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(std::min(n, bytes.size())));
}

bool FromSegment3(FoundSmbios& found) {
    const std::span<uint8_t> segment = BiosSegment();
    if (segment.empty()) return false;
    for (size_t at = 0; at + kEntryPoint3Length <= segment.size(); ++at) {
        const long hit = FindSignature(segment.subspan(at), "_SM3_", segment.size() - at);
        if (hit < 0) return false;
        at += static_cast<size_t>(hit);
        if (!IsEntryPoint3(segment.subspan(at))) continue;
        KeepEntryPoint(found, segment.subspan(at));
        found.origin = {DmiSource::Segment3, kBiosSegmentBase + at};
        if (TakeTable(found)) return true;
        return false;  // a checked entry point whose table cannot be read
    }
    return false;
}

bool FromSystab(FoundSmbios& found, bool smbios3) {
    BulkBytes text;
    if (!ReadSystemFile(kSystabPath, 1u << 16, text)) return false;
    const std::optional<uint64_t> address = SystabAddress(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), smbios3 ? "SMBIOS3" : "SMBIOS");
    if (!address) return false;
    BulkBytes entry;
    if (!ReadEntryPointAt(*address, smbios3, entry)) return false;
    KeepEntryPoint(found, entry);
    found.origin = {smbios3 ? DmiSource::EfiSmbios3 : DmiSource::EfiSmbios, *address};
    return TakeTable(found);
}

bool FromSysfs(FoundSmbios& found) {
    BulkBytes entry;
    if (!ReadSystemFile(kSysfsEntryPointPath, kMaxEntryPointFile, entry)) return false;
    if (!IsEntryPoint3(entry) && !IsEntryPoint2(entry)) return false;
    if (!ReadSystemFile(kSysfsTablePath, kMaxFallbackTableLength, found.table) ||
        !NextStructure(found.table.data(), found.table.data() + found.table.size()))
        return false;
    KeepEntryPoint(found, entry);
    found.origin = {DmiSource::Sysfs, 0};
    return true;
}

}  // namespace

bool IsEntryPoint3(std::span<const uint8_t> bytes) {
    if (bytes.size() < kEntryPoint3Length || std::memcmp(bytes.data(), "_SM3_", 5) != 0) return false;
    const size_t length = bytes[6];
    return length >= kEntryPoint3Length && length <= bytes.size() && Sum(bytes.first(length)) == 0;
}

bool IsEntryPoint2(std::span<const uint8_t> bytes) {
    if (bytes.size() < kEntryPointLength || std::memcmp(bytes.data(), "_SM_", 4) != 0) return false;
    const size_t length = bytes[5];
    return length >= kEntryPoint2Minimum && length <= kEntryPointLength && Sum(bytes.first(length)) == 0 &&
           std::memcmp(bytes.data() + kIntermediateOffset, "_DMI_", 5) == 0 &&
           Sum(bytes.subspan(kIntermediateOffset, kIntermediateLength)) == 0;
}

std::optional<TableLocation> LocateTable(std::span<const uint8_t> entryPoint) {
    TableLocation where;
    if (IsEntryPoint3(entryPoint)) {
        where = {le::Qword(entryPoint, 0x10), le::Dword(entryPoint, 0x0C)};
    } else if (IsEntryPoint2(entryPoint)) {
        where = {le::Dword(entryPoint, 0x18), le::Word(entryPoint, 0x16)};
    } else {
        return std::nullopt;
    }
    if (where.length == 0 || where.length > kMaxFallbackTableLength || where.address > UINT64_MAX - where.length)
        return std::nullopt;
    return where;
}

std::optional<uint64_t> SystabAddress(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') continue;
        line.remove_prefix(key.size() + 1);
        if (line.size() > 2 && line[0] == '0' && (line[1] == 'x' || line[1] == 'X')) line.remove_prefix(2);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        uint64_t value = 0;
        const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), value, 16);
        if (line.empty() || ec != std::errc() || ptr != line.data() + line.size()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

bool ReadPhysical(uint64_t address, uint64_t length, BulkBytes& out) {
    if (length == 0 || length > kMaxFallbackTableLength) return false;
    return ReadPhyMem(address, length, out);
}

bool FindFallbackSmbios(FoundSmbios& found) {
    return FromSegment3(found) || FromSystab(found, true) || FromSystab(found, false) || FromSysfs(found);
}

}  // namespace smbios_detail

std::string DmiOriginText(const DmiOrigin& origin) {
    char text[96];
    const auto address = static_cast<unsigned long long>(origin.address);
    switch (origin.source) {
        case DmiSource::Segment3:
            std::snprintf(text, sizeof text, "BIOS segment, _SM3_ at %.8llXh", address);
            return text;
        case DmiSource::EfiSmbios3:
            std::snprintf(text, sizeof text, "EFI system table, SMBIOS3=%.8llXh", address);
            return text;
        case DmiSource::EfiSmbios:
            std::snprintf(text, sizeof text, "EFI system table, SMBIOS=%.8llXh", address);
            return text;
        case DmiSource::Sysfs: return "/sys/firmware/dmi/tables";
        case DmiSource::None:
        case DmiSource::Segment: break;
    }
    return {};
}
