// The SMI DMI interface: the SMI port, the buffer shared with the firmware,
// the firmware-kind probe and the DMI functions 50h, 51h and 52h.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "base/le_bytes.h"
#include "framework/framework.h"
#include "hw/hw.h"
#include "platform/platform.h"
#include "smbios/smbios.h"
#include "smbios/smbios_internal.h"

uint32_t bIsEFI = BIOS_KIND_UNDETECTED;
bool gbIsSMI = false;
uint8_t gbDMIBIOSRevision = 0;
uint16_t gwNumStructures = 0;
uint16_t gwMaxStructureSize = 0;
uint32_t gdwDMIStorageBase = 0;
uint16_t gwDMIStorageSize = 0;
uint16_t gwDMISelector = 0;
uint16_t gwBIOSSelector = 0;
uint32_t dwStatus52 = 0;
uint8_t* g_OWLData = nullptr;

namespace {

constexpr uint16_t kDefaultSmiPort = 0xB2;
constexpr uint32_t kBiosSegmentLength = 0x10000;
constexpr uint8_t kSmiMemoryHole = 0x7F;
constexpr uint8_t kSmiFlashDisable = 0x24;
constexpr uint8_t kSmiFlashInfo = 0x25;
constexpr uint8_t kSmiSecureFlash = 0x26;
constexpr uint8_t kFunc50 = 0x50;
constexpr uint8_t kFunc51 = 0x51;
constexpr uint8_t kFunc52 = 0x52;
constexpr uint32_t kFunc51StructureOffset = 0x13;
constexpr uint32_t kFunc52DataOffset = 0x0F;
constexpr uint32_t kProbeByteAddress = 0xFF479;
constexpr uint32_t kResetVectorAddress = 0xFFFFFFF0;
constexpr uint32_t kFirmwareMarkAddress = 0xFF572;

// The firmware-reserved buffer mapping (CleanSMIIfc releases it).
void* gHoleMapping = nullptr;

// The shared buffer's bytes; empty before it is set up.
std::span<uint8_t> SharedBuffer() {
    return gpIntrBuf ? std::span<uint8_t>(static_cast<uint8_t*>(gpIntrBuf), kSmiBufferSize) : std::span<uint8_t>();
}

void ZeroSharedBuffer() {
    if (gpIntrBuf) std::memset(gpIntrBuf, 0, kSmiBufferSize);
}

// Raises one DMI function; the firmware answers in EAX.
uint32_t RaiseDmiFunction(uint8_t function) { return DMIAccessIOByte(gSmiPort, function, gIntrBufPhyAddr); }

bool KernelIsXen() {
    hw::CommandResult result = hw::Current().RunCommand({"uname", "-r"}, true);
    std::string release = result.output.substr(0, 128);
    std::transform(release.begin(), release.end(), release.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return release.find("XEN") != std::string::npos;
}

}  // namespace

uint16_t GetSystemSmiPort() {
    uint16_t port = 0;
    if (VLK_GetAcpiSmiPort(&port) == 0) return port;

    std::span<uint8_t> segment = smbios_detail::BiosSegment();
    if (segment.empty()) return kDefaultSmiPort;
    long at = smbios_detail::FindSignature(segment, "$OWL", 0xFFFC);
    // The port word at +0Ch must lie inside the segment.
    if (at < 0 || static_cast<uint32_t>(at) + 0x0E > kBiosSegmentLength) {
        g_OWLData = nullptr;
        return kDefaultSmiPort;
    }
    uint8_t* owl = segment.data() + at;
    const uint32_t dataOffset = static_cast<uint32_t>(at) + owl[4];
    // ShadowFlash stores a dword there; keep it inside the mapping.
    g_OWLData = dataOffset + 4 <= kBiosSegmentLength ? segment.data() + dataOffset : nullptr;
    return le::Word(segment, static_cast<size_t>(at) + 0x0C);
}

ENUM_ERR_ID SetupSmiBuffer() {
    if (gSmiPort == 0) {
        VLK_GetAcpiSmiPort(&gSmiPort);
        if (gSmiPort == 0) gSmiPort = kDefaultSmiPort;
    }
    const uint32_t hole = GetMemoryHoleLocation(gSmiPort, kSmiMemoryHole) & ~0xFFFu;
    if (hole != 0) {
        void* mapping = MapPhyMem_3(hole, kSmiBufferSize);
        if (!mapping) return ERR_ALLOCATE_BIOS_BUFFER;
        gHoleMapping = mapping;
        gpIntrBuf = mapping;
        gIntrBufPhyAddr = hole;
        return ERR_SUCCESS;
    }
    if (KernelIsXen()) return ERR_SYSTEM_NOT_SUPPORTED;
    FLASH_LoadDriver();  // an allocation failure below tells whether it worked
    uint32_t phys = 0;
    void* virt = nullptr;
    if (!AllocPhyMem(kSmiBufferSize, &phys, &virt)) return ERR_ALLOCATE_BIOS_BUFFER;
    gIntrBufPhyAddr = phys;
    gpIntrBuf = virt;
    ZeroSharedBuffer();
    return ERR_SUCCESS;
}

ENUM_ERR_ID GetROMLast16BYTES() {
    if (!MapPhyMem2(kProbeByteAddress, 1)) return ERR_DMI_MAPPING_FAILED;
    const auto* reset = static_cast<const uint8_t*>(MapPhyMem2(kResetVectorAddress, 16));
    // A far jump into F000h followed by a date "mm/dd/yy": a legacy BIOS.
    if (reset && reset[0] == 0xEA && le::Word({reset, 16}, 3) == 0xF000 && reset[7] == '/' && reset[10] == '/') {
        bIsEFI = BIOS_KIND_UNSUPPORTED;
        return ERR_SUCCESS;
    }
    const auto* mark = static_cast<const uint8_t*>(MapPhyMem2(kFirmwareMarkAddress, 3));
    bIsEFI = (mark && std::memcmp(mark, "04.", 3) == 0) ? BIOS_KIND_SMI : BIOS_KIND_UNKNOWN;
    return ERR_SUCCESS;
}

void SMI_GetFlashInfo() { OutPortByte(gSmiPort, kSmiFlashInfo); }
void SMI_DisableFlash() { OutPortByte(gSmiPort, kSmiFlashDisable); }

void ShadowFlash() {
    if (g_OWLData) le::PutDword({g_OWLData, 4}, 0, gIntrBufPhyAddr);
}

void SWSMI_SECFLASH() {
    ShadowFlash();
    OutPortByte(gSmiPort, kSmiSecureFlash);
}

ENUM_ERR_ID InitFlash() {
    const std::span<uint8_t> buffer = SharedBuffer();
    if (buffer.empty()) {
        bIsEFI = BIOS_KIND_UNSUPPORTED;
        return ERR_SUCCESS;
    }
    ZeroSharedBuffer();
    le::PutDword(buffer, 0, 0x5000);  // room offered for the answer
    buffer[4] = 1;                    // request pending
    SMI_GetFlashInfo();
    bIsEFI = (buffer[4] == 0 || buffer[5] == 0x0C) ? BIOS_KIND_SMI : BIOS_KIND_UNSUPPORTED;
    SMI_DisableFlash();
    return ERR_SUCCESS;
}

ENUM_ERR_ID SMIFunc50h(uint8_t& revision, uint16_t& numStructures, uint16_t& maxSize, uint32_t& storageBase,
                       uint16_t& storageSize, uint16_t biosSelector) {
    const std::span<uint8_t> b = SharedBuffer();
    if (b.empty()) return ERR_DMI_FUNC50;
    ZeroSharedBuffer();
    le::PutWord(b, 0x00, kFunc50);
    le::PutDword(b, 0x02, gIntrBufPhyAddr + 0x18);
    le::PutDword(b, 0x06, gIntrBufPhyAddr + 0x1C);
    le::PutDword(b, 0x0A, gIntrBufPhyAddr + 0x20);
    le::PutDword(b, 0x0E, gIntrBufPhyAddr + 0x24);
    le::PutDword(b, 0x12, gIntrBufPhyAddr + 0x28);
    le::PutWord(b, 0x16, biosSelector);
    const uint32_t eax = RaiseDmiFunction(kFunc50);
    if (eax == kFunc50) return 0x50;
    if (eax != 0) return ERR_DMI_FUNC50;
    revision = b[0x18];
    numStructures = le::Word(b, 0x1C);
    maxSize = le::Word(b, 0x20);
    storageBase = le::Dword(b, 0x24);
    storageSize = le::Word(b, 0x28);
    return ERR_SUCCESS;
}

ENUM_ERR_ID SMIFunc51h(uint16_t& handle, uint8_t* destination, uint32_t capacity, uint16_t dmiSelector,
                       uint16_t biosSelector) {
    const std::span<uint8_t> b = SharedBuffer();
    if (b.empty()) return ERR_DMI_FUNC51;
    ZeroSharedBuffer();
    le::PutWord(b, 0x00, kFunc51);
    le::PutDword(b, 0x02, gIntrBufPhyAddr + 0x11);
    le::PutDword(b, 0x06, gIntrBufPhyAddr + kFunc51StructureOffset);
    le::PutWord(b, 0x0A, dmiSelector);
    le::PutWord(b, 0x0C, biosSelector);
    le::PutWord(b, 0x11, handle);
    if (RaiseDmiFunction(kFunc51) != 0) return ERR_DMI_FUNC51;
    handle = le::Word(b, 0x11);
    // The firmware's largest-structure size bounds the copy, and so do both buffers.
    uint32_t count = std::min<uint32_t>(gwMaxStructureSize, capacity);
    count = std::min(count, kSmiBufferSize - kFunc51StructureOffset);
    if (destination && count) std::memcpy(destination, b.data() + kFunc51StructureOffset, count);
    return ERR_SUCCESS;
}

ENUM_ERR_ID SMIFunc52h(const uint8_t* data, const uint8_t*, uint8_t control, uint16_t dmiSelector,
                       uint16_t biosSelector) {
    const std::span<uint8_t> b = SharedBuffer();
    if (b.empty()) return ERR_DMI_FUNC52;
    ZeroSharedBuffer();
    le::PutWord(b, 0x00, kFunc52);
    le::PutDword(b, 0x02, gIntrBufPhyAddr + kFunc52DataOffset);
    le::PutDword(b, 0x06, 0);
    b[0x0A] = control;
    le::PutWord(b, 0x0B, dmiSelector);
    le::PutWord(b, 0x0D, biosSelector);
    if (data) std::memcpy(b.data() + kFunc52DataOffset, data, kSetStructureDataSize);
    dwStatus52 = RaiseDmiFunction(kFunc52);
    return dwStatus52 == 0 ? ENUM_ERR_ID{ERR_SUCCESS} : ENUM_ERR_ID{ERR_DMI_FUNC52};
}

// The real-mode PnP entry is not reachable from this platform.
ENUM_ERR_ID PnPFunc50h(uint8_t&, uint16_t&, uint16_t&, uint32_t&, uint16_t&, uint16_t) { return ERR_DMI_PNP_CALL; }
ENUM_ERR_ID PnPFunc51h(uint16_t&, uint8_t*, uint32_t, uint16_t, uint16_t) { return ERR_DMI_PNP_CALL; }
ENUM_ERR_ID PnPFunc52h(const uint8_t*, const uint8_t*, uint8_t, uint16_t, uint16_t) { return ERR_DMI_PNP_CALL; }

ENUM_ERR_ID InitSMBIfc() {
    gwNumStructures = 0;
    std::span<uint8_t> segment = smbios_detail::BiosSegment();
    if (uint8_t* pnp = SearchPort("$PnP"); pnp && segment.data() + segment.size() - pnp >= 0x1D) {
        const std::span<const uint8_t> header(pnp, segment.data() + segment.size());
        if (le::Word(header, 0x0D) != 0 || le::Word(header, 0x0F) != 0) gwBIOSSelector = le::Word(header, 0x1B);
    }
    ENUM_ERR_ID status = SMIFunc50h(gbDMIBIOSRevision, gwNumStructures, gwMaxStructureSize, gdwDMIStorageBase,
                                    gwDMIStorageSize, gwBIOSSelector);
    if (status == 0x50) {
        CleanSMIIfc();
        return 0x50;
    }
    if (gwNumStructures != 0) {
        gbIsSMI = true;
        gwDMISelector = static_cast<uint16_t>(gdwDMIStorageBase >> 4);
        return ERR_SUCCESS;
    }
    CleanSMIIfc();
    return ERR_DMI_INIT_SMBIOS;
}

void CleanSMIIfc() {
    if (gHoleMapping) {
        FreePhyMem(gIntrBufPhyAddr, kSmiBufferSize);  // nothing was allocated: only forgets it
        UnMapPhyMem(gHoleMapping, kSmiBufferSize);
        if (gpIntrBuf == gHoleMapping) {
            gpIntrBuf = nullptr;
            gIntrBufPhyAddr = 0;
        }
        gHoleMapping = nullptr;
    }
    for (const PHY_MAPPING& m : gMapAddr.Entries) UnmapPhyMem(m.Start, m.Length);
    gMapAddr.Clear();
}

void CleanBiosInfo() {
    smbios_detail::ReleaseBiosSegment();
    g_OWLData = nullptr;
    if (!gHoleMapping) FreePhyMem(gIntrBufPhyAddr, kSmiBufferSize);
    gIntrBufPhyAddr = 0;
    gpIntrBuf = nullptr;
}
