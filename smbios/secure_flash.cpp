// The secure-flash policy query (an FLRQ request through SMI 26h) and the
// two always-enabled start-up modules: BIOS information and secure flash.
#include <cstring>

#include "base/le_bytes.h"
#include "framework/framework.h"
#include "platform/platform.h"
#include "smbios/smbios.h"

FLASH_POLICY_INFO_BLOCK FlashPolicyBlock{};
std::array<uint8_t, kFlashSessionBlockSize> FlashSessionBlock{};
bool IsSecureFlashSupported = false;
bool IsRomImageLoaded = false;
bool IsFlashSessionOpened = false;

namespace {

constexpr uint32_t kFlrqRunningOffset = 0x06;
constexpr uint32_t kPolicyStatusOffset = FLRQ_REPLY_OFFSET + kFlashPolicyInfoSize - 1;

// The request buffer: the builders stay inside it whatever the running
// offset says.
std::span<uint8_t> RequestBytes(uint8_t* buffer) { return {buffer, kSmiBufferSize}; }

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
    const std::span<uint8_t> b = RequestBytes(buffer);
    std::memcpy(b.data(), "FLRQ", 4);
    le::PutWord(b, 0x04, 0);
    le::PutWord(b, kFlrqRunningOffset, FLRQ_DESC_HEADER_SIZE);
    le::PutDword(b, 0x08, functionSelect);
    le::PutWord(b, 0x0C, 0);
    le::PutWord(b, 0x0E, FLRQ_DESC_HEADER_SIZE);
    le::PutWord(b, 0x10, FLRQ_OS_LINUX);
    return FLRQ_DESC_HEADER_SIZE;
}

uint16_t Flrq_Ext_Header(uint8_t* buffer, uint8_t typeCode, uint8_t count, uint16_t recordSize) {
    const std::span<uint8_t> b = RequestBytes(buffer);
    const uint16_t at = le::Word(b, kFlrqRunningOffset);
    const uint32_t dataLength = static_cast<uint32_t>(count) * recordSize;
    if (!le::Fits(b, at, 4 + dataLength)) return at;
    b[at] = typeCode;
    b[at + 1] = count;
    le::PutWord(b, at + 2, recordSize);
    le::PutWord(b, kFlrqRunningOffset, static_cast<uint16_t>(at + 4 + dataLength));
    return static_cast<uint16_t>(at + 4);
}

uint16_t Flrq_TC_End_Header(uint8_t* buffer) {
    const std::span<uint8_t> b = RequestBytes(buffer);
    const uint16_t at = le::Word(b, kFlrqRunningOffset);
    if (!le::PutDword(b, at, FLRQ_EXT_TBL_END)) return at;
    le::PutWord(b, kFlrqRunningOffset, static_cast<uint16_t>(at + 4));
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
