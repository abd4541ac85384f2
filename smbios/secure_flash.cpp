// The secure-flash policy query (an FLRQ request through SMI 26h) and the
// two always-enabled start-up modules: BIOS information and secure flash.
#include <cstring>

#include "framework/framework.h"
#include "platform/platform.h"
#include "smbios/smbios.h"
#include "smbios/smbios_internal.h"

using smbios_detail::GetWord;
using smbios_detail::PutDword;
using smbios_detail::PutWord;

FLASH_POLICY_INFO_BLOCK FlashPolicyBlock{};
std::array<uint8_t, kFlashSessionBlockSize> FlashSessionBlock{};
bool IsSecureFlashSupported = false;
bool IsRomImageLoaded = false;
bool IsFlashSessionOpened = false;

namespace {

constexpr uint32_t kFlrqRunningOffset = 0x06;
constexpr uint32_t kPolicyStatusOffset = FLRQ_REPLY_OFFSET + kFlashPolicyInfoSize - 1;

// Keeps the builders inside the shared buffer whatever the running offset says.
bool Fits(uint32_t offset, uint32_t length) { return offset + length <= kSmiBufferSize; }

VLK_QUEUE_ITEM InitBiosInfoQueueItem;
VLK_QUEUE_ITEM SecureFlashQueueItem;

namespace bios_info {

uint32_t ParsingCommandFunction(ArgvList&, VLK_QUEUE_ITEM*) { return ERR_SUCCESS; }
uint32_t ExecutionActionFunction(QueueList&) { return ERR_SUCCESS; }
void CommandHelp(bool) {}

uint32_t RegisterFunction(QueueList& queue) {
    InitBiosInfoQueueItem = VLK_QUEUE_ITEM{};
    InitBiosInfoQueueItem.ModuleId = 5;
    InitBiosInfoQueueItem.ModuleTag = 16384;
    InitBiosInfoQueueItem.ParsingCommand = ParsingCommandFunction;
    InitBiosInfoQueueItem.ExecutionAction = ExecutionActionFunction;
    InitBiosInfoQueueItem.HelpCommand = CommandHelp;
    InitBiosInfoQueueItem.Enabled = true;
    queue.push_back(&InitBiosInfoQueueItem);
    gSmiPort = GetSystemSmiPort();
    CleanBiosInfoHook = CleanBiosInfo;
    return ERR_SUCCESS;
}

}  // namespace bios_info

namespace secure_flash {

uint32_t ExecutionActionFunction(QueueList&) {
    IsSecureFlashSupported = FLASH_InitialSecureFlashPolicy() != 0;
    return ERR_SUCCESS;
}

uint32_t RegisterFunction(QueueList& queue) {
    SecureFlashQueueItem = VLK_QUEUE_ITEM{};
    SecureFlashQueueItem.ModuleId = 6;
    SecureFlashQueueItem.ModuleTag = 24576;
    SecureFlashQueueItem.ExecutionAction = ExecutionActionFunction;
    SecureFlashQueueItem.Enabled = true;
    queue.push_back(&SecureFlashQueueItem);
    IsSecureFlashSupported = false;
    IsRomImageLoaded = false;
    IsFlashSessionOpened = false;
    return ERR_SUCCESS;
}

}  // namespace secure_flash

}  // namespace

RegisterFn RegisterInitBiosInfoQueueItem = bios_info::RegisterFunction;
RegisterFn RegisterSecureFlashQueueItem = secure_flash::RegisterFunction;

uint16_t Flrq_Desc_Header(uint8_t* buffer, uint32_t functionSelect) {
    std::memcpy(buffer, "FLRQ", 4);
    PutWord(buffer + 0x04, 0);
    PutWord(buffer + kFlrqRunningOffset, FLRQ_DESC_HEADER_SIZE);
    PutDword(buffer + 0x08, functionSelect);
    PutWord(buffer + 0x0C, 0);
    PutWord(buffer + 0x0E, FLRQ_DESC_HEADER_SIZE);
    PutWord(buffer + 0x10, FLRQ_OS_LINUX);
    return FLRQ_DESC_HEADER_SIZE;
}

uint16_t Flrq_Ext_Header(uint8_t* buffer, uint8_t typeCode, uint8_t count, uint16_t recordSize) {
    const uint16_t at = GetWord(buffer + kFlrqRunningOffset);
    const uint32_t dataLength = static_cast<uint32_t>(count) * recordSize;
    if (!Fits(at, 4 + dataLength)) return at;
    buffer[at] = typeCode;
    buffer[at + 1] = count;
    PutWord(buffer + at + 2, recordSize);
    PutWord(buffer + kFlrqRunningOffset, static_cast<uint16_t>(at + 4 + dataLength));
    return static_cast<uint16_t>(at + 4);
}

uint16_t Flrq_TC_End_Header(uint8_t* buffer) {
    const uint16_t at = GetWord(buffer + kFlrqRunningOffset);
    if (!Fits(at, 4)) return at;
    PutDword(buffer + at, FLRQ_EXT_TBL_END);
    PutWord(buffer + kFlrqRunningOffset, static_cast<uint16_t>(at + 4));
    return static_cast<uint16_t>(at + 4);
}

uint8_t* FLRQHeaderGen(uint8_t subFunction) {
    auto* buffer = static_cast<uint8_t*>(gpIntrBuf);
    if (!buffer) return nullptr;
    std::memset(buffer, 0, kSmiBufferSize);
    Flrq_Desc_Header(buffer, FLRQ_FS_SECURE_FLASH);
    const uint16_t data = Flrq_Ext_Header(buffer, FLRQ_EXT_TC_SECURE_FLASH, 1, 2);
    Flrq_TC_End_Header(buffer);
    buffer[data] = subFunction;
    return buffer;
}

int FLRQ_GetSupportedPolicy(FLASH_POLICY_INFO_BLOCK& block) {
    uint8_t* buffer = FLRQHeaderGen(FLRQ_SF_GET_SUPPORTED_POLICY);
    if (!buffer) return 0;
    buffer[kPolicyStatusOffset] = 1;  // the firmware clears it once the block is filled
    SWSMI_SECFLASH();
    if (buffer[kPolicyStatusOffset] != 0) return 0;
    std::memcpy(block.data(), buffer + FLRQ_REPLY_OFFSET, block.size());
    return 1;
}

int FLASH_InitialSecureFlashPolicy() {
    FLASH_POLICY_INFO_BLOCK block{};
    if (!FLRQ_GetSupportedPolicy(block)) return 0;
    FlashPolicyBlock = block;
    FlashSessionBlock.fill(0);
    FlashSessionBlock[0] = 0xFF;
    FlashSessionBlock[1] = 0;
    return 1;
}
