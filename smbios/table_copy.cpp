// Finding the SMBIOS entry point in the BIOS segment and taking the one copy
// of the entry point and the structure table that the rest of the run reads.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>
#include "base/bulk_bytes.h"

#include "base/le_bytes.h"
#include "framework/framework.h"
#include "platform/platform.h"
#include "smbios/entry_point_sources.h"
#include "smbios/smbios.h"
#include "smbios/smbios_internal.h"
#include "smbios/table_index.h"

namespace {

constexpr uint32_t kBiosSegmentBase = 0xF0000;
constexpr uint32_t kSearchLength = 0xFFFF;  // F0000h-FFFFEh
constexpr uint32_t kEntryTableLength = 0x16;
constexpr uint32_t kEntryTableAddress = 0x18;
constexpr uint8_t kBiosCharacteristicsExt = 0x0E;  // bit 0: strings may change length

// The heap copies behind pHeader and pArray.
std::vector<uint8_t>& HeaderStore() {
    static std::vector<uint8_t> store;
    return store;
}
BulkBytes& TableStore() {
    static BulkBytes store;
    return store;
}
// The index of the table store, made by the first lookup on it.
std::optional<TableIndex>& IndexStore() {
    static std::optional<TableIndex> index;
    return index;
}
DmiOrigin& OriginStore() {
    static DmiOrigin origin;
    return origin;
}

// The legacy search: "_SM_" in the segment, its 16-bit table length and
// 32-bit address, no checksum. Sets pHeader and the table store.
ENUM_ERR_ID CopyFromSegment(uint8_t* anchor) {
    std::span<uint8_t> segment = smbios_detail::BiosSegment();
    if (segment.data() + segment.size() - anchor < static_cast<ptrdiff_t>(kEntryPointLength)) {
        return ERR_DMI_GET_DATA;  // entry point cut off by the end of the segment
    }
    std::vector<uint8_t>& header = HeaderStore();
    header.assign(anchor, anchor + kEntryPointLength);
    pHeader = header.data();

    const uint32_t address = le::Dword(header, kEntryTableAddress);
    const uint32_t length = le::Word(header, kEntryTableLength);
    if (static_cast<uint64_t>(address) + length > 0x100000000ULL) return ERR_DMI_GET_DATA;

    BulkBytes& table = TableStore();
    table.clear();
    if (length > 0) {
        // One recorded mapping for the whole table; CleanSMIIfc releases it.
        const auto* source = static_cast<const uint8_t*>(MapPhyMem2(address, length));
        if (!source) return ERR_DMI_GET_DATA;
        table.assign(source, source + length);
    }
    OriginStore() = {DmiSource::Segment, kBiosSegmentBase + static_cast<uint64_t>(anchor - segment.data())};
    return ERR_SUCCESS;
}

// Firmware without "_SM_" in the segment. pHeader keeps kEntryPointLength
// bytes so every reader of it sees the same size; a 3.x entry point is
// zero-padded.
ENUM_ERR_ID CopyFromFallback() {
    smbios_detail::FoundSmbios found;
    if (!smbios_detail::FindFallbackSmbios(found)) return ERR_DMI_GET_DATA;
    std::vector<uint8_t>& header = HeaderStore();
    header.assign(kEntryPointLength, 0);
    std::memcpy(header.data(), found.entryPoint.data(), std::min<size_t>(found.entryPoint.size(), kEntryPointLength));
    pHeader = header.data();
    TableStore() = std::move(found.table);
    OriginStore() = found.origin;
    return ERR_SUCCESS;
}

}  // namespace

namespace smbios_detail {

namespace {
constexpr uint32_t kBiosSegmentLength = 0x10000;
uint8_t* gBiosSegment = nullptr;
}  // namespace

std::span<uint8_t> BiosSegment() {
    if (!gBiosSegment) gBiosSegment = static_cast<uint8_t*>(MapPhyMem(kBiosSegmentBase, kBiosSegmentLength));
    if (!gBiosSegment) return {};
    return {gBiosSegment, kBiosSegmentLength};
}

void ReleaseBiosSegment() {
    if (gBiosSegment) UnMapPhyMem(gBiosSegment, kBiosSegmentLength);
    gBiosSegment = nullptr;
}

const TableIndex* CopyIndex(const uint8_t* table, uint32_t length) {
    const BulkBytes& store = TableStore();
    if (store.empty() || table != store.data() || length != store.size()) return nullptr;
    std::optional<TableIndex>& index = IndexStore();
    if (!index) index.emplace(store);
    return &*index;
}

}  // namespace smbios_detail

uint8_t* SearchPort(const char* signature) {
    if (!signature) return nullptr;
    // F0000h-FFFFEh: the last byte of the segment is not searched.
    std::span<uint8_t> segment = smbios_detail::BiosSegment();
    if (segment.empty()) return nullptr;
    segment = segment.first(kSearchLength);
    const size_t n = std::strlen(signature);
    if (n == 0 || n >= kSearchLength) return nullptr;
    long at = smbios_detail::FindSignature(segment, signature, kSearchLength - n);
    return at < 0 ? nullptr : segment.data() + at;
}

ENUM_ERR_ID GetDMI() {
    iStrType = 0;
    gMapAddr.Clear();
    OriginStore() = {};
    IndexStore().reset();  // the store is about to change

    uint8_t* anchor = SearchPort("_SM_");
    const ENUM_ERR_ID copied = anchor ? CopyFromSegment(anchor) : CopyFromFallback();
    if (copied != ERR_SUCCESS) {
        OriginStore() = {};
        return copied;
    }
    BulkBytes& table = TableStore();
    pArray = table.data();
    wLength = static_cast<uint32_t>(table.size());

    const uint8_t* bios = ParseDMI(pArray, wLength, 0);
    if (!bios) {
        WriteOut("SMBIOS Not Found\n");
        return ERR_DMI_GET_DATA;
    }
    const bool variableStrings = bios[1] > kBiosCharacteristicsExt && (bios[kBiosCharacteristicsExt] & 1);
    iStrType = variableStrings ? 0 : 1;
    return ERR_SUCCESS;
}

DmiOrigin DmiEntryPointOrigin() { return OriginStore(); }

ENUM_ERR_ID GetSMBStruc(uint8_t* buffer, uint32_t capacity, uint16_t handle) {
    uint16_t wanted = handle;
    ENUM_ERR_ID status = gbIsSMI ? SMIFunc51h(wanted, buffer, capacity, gwDMISelector, gwBIOSSelector)
                                 : PnPFunc51h(wanted, buffer, capacity, gwDMISelector, gwBIOSSelector);
    return status == ERR_SUCCESS ? ENUM_ERR_ID{ERR_SUCCESS} : ENUM_ERR_ID{ERR_DMI_STRUCTURE_NOT_FOUND};
}
