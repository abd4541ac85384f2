// The SMI DMI interface on emulated boards: port settlement, shared buffer,
// firmware kinds, function 50h/51h outcomes and the secure-flash query.
#include <gtest/gtest.h>

#include <cstring>

#include "smbios/smbios.h"
#include "tests/support/board_session.h"

namespace {

class SmiInterfaceTest : public support::BoardSession {};

TEST_F(SmiInterfaceTest, PortFromFadtElseOwlElseB2) {
    struct Case {
        const char* ini;
        uint16_t port;
        bool owl;
    } cases[] = {
        {"fadt = 244\nsmi_port = 52Eh\n", 0x52E, false},
        {"fadt = none\nsmi_port = B0h\nowl_port = B0h\n", 0xB0, true},
        {"fadt = 116\nsmi_port = B2h\nowl_port = none\n", 0xB2, false},
    };
    for (const Case& c : cases) {
        Boot(support::SampleTable(), c.ini);
        EXPECT_EQ(gSmiPort, c.port) << c.ini;
        EXPECT_EQ(g_OWLData != nullptr, c.owl) << c.ini;
        EXPECT_EQ(initResult_, 0u) << "DMI calls reach the firmware through that port: " << c.ini;
        TearDown();
    }
}

TEST_F(SmiInterfaceTest, MemoryHoleBufferStartsAtItsPage) {
    Boot(support::SampleTable(), "memory_hole = 7FF00123h\n");
    EXPECT_EQ(gIntrBufPhyAddr, 0x7FF00000u);
    EXPECT_NE(gpIntrBuf, nullptr);
    EXPECT_EQ(gwDMISelector, 0xE000) << "storage base E0000h >> 4";
    EXPECT_EQ(gwNumStructures, 9);
}

TEST_F(SmiInterfaceTest, FirmwareKinds) {
    struct Case {
        const char* ini;
        uint32_t kind;
    } cases[] = {
        {"firmware = smi\n", BIOS_KIND_SMI},
        {"firmware = legacy\n", BIOS_KIND_UNSUPPORTED},
        {"firmware = unknown-answers-probe\n", BIOS_KIND_SMI},
        {"firmware = unknown-ignores-probe\n", BIOS_KIND_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        Boot(support::SampleTable(), c.ini);
        EXPECT_EQ(bIsEFI, c.kind) << c.ini;
        TearDown();
    }
}

TEST_F(SmiInterfaceTest, Function50hOutcomes) {
    struct Case {
        const char* ini;
        ENUM_ERR_ID result;
    } cases[] = {
        {"fault = 50h status=50\n", 0x50},
        {"fault = 50h status=82\n", ERR_DMI_INIT_SMBIOS},
    };
    for (const Case& c : cases) {
        Boot(support::SampleTable(), c.ini);
        EXPECT_EQ(initResult_, c.result) << c.ini;
        EXPECT_FALSE(gbIsSMI);
        EXPECT_EQ(gpIntrBuf, nullptr) << "the interface was cleaned up";
        uint8_t buffer[8] = {};
        EXPECT_EQ(GetSMBStruc(buffer, sizeof buffer, 1), ERR_DMI_STRUCTURE_NOT_FOUND);
        TearDown();
    }
}

TEST_F(SmiInterfaceTest, Function51hReturnsTheStructureOrLeavesOutputsAlone) {
    Boot(support::SampleTable(), "fault = 51h handle=0003 status=83\n");
    ASSERT_TRUE(gbIsSMI);
    uint8_t buffer[64];
    std::memset(buffer, 0xEE, sizeof buffer);
    uint16_t handle = 0x0002;
    ASSERT_EQ(SMIFunc51h(handle, buffer, sizeof buffer, gwDMISelector, gwBIOSSelector), 0u);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_EQ(buffer[2] | buffer[3] << 8, 0x0002);
    EXPECT_EQ(handle, 0x0102) << "the next structure's handle";
    std::memset(buffer, 0xEE, sizeof buffer);
    handle = 0x0003;
    EXPECT_EQ(SMIFunc51h(handle, buffer, sizeof buffer, gwDMISelector, gwBIOSSelector), ERR_DMI_FUNC51);
    EXPECT_EQ(handle, 0x0003);
    EXPECT_EQ(buffer[0], 0xEE);
    // The copy never exceeds the caller's buffer, whatever the largest size.
    uint8_t small[8];
    std::memset(small, 0xEE, sizeof small);
    handle = 0x0001;
    ASSERT_EQ(SMIFunc51h(handle, small, 5, gwDMISelector, gwBIOSSelector), 0u);
    EXPECT_EQ(small[0], 1);
    EXPECT_EQ(small[5], 0xEE);
    EXPECT_EQ(small[7], 0xEE);
}

TEST_F(SmiInterfaceTest, SecureFlashPolicyQuery) {
    Boot(support::SampleTable());
    uint8_t* request = FLRQHeaderGen(FLRQ_SF_GET_SUPPORTED_POLICY);
    ASSERT_NE(request, nullptr);
    const uint8_t expected[] = {'F',  'L', 'R', 'Q', 0,    0, 0x1C, 0, 0x40, 0, 0,    0,    0,    0,
                                0x12, 0,   4,   0,   0x70, 1, 2,    0, 4,    0, 0xAA, 0x55, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(request, expected, sizeof expected), 0);
    EXPECT_EQ(FLASH_InitialSecureFlashPolicy(), 1);
    EXPECT_EQ(FlashSessionBlock[0], 0xFF);
    EXPECT_EQ(FlashSessionBlock[1], 0);
    TearDown();

    Boot(support::SampleTable(), "secure_flash_policy = ignored\n");
    EXPECT_EQ(FLASH_InitialSecureFlashPolicy(), 0);
}

TEST_F(SmiInterfaceTest, XenKernelWithoutReservedBufferIsRefused) {
    support::InstalledBoard board(support::DumpBin(support::SampleTable()),
                                  "memory_hole = 0\nkernel_release = 4.19.0-xen-amd64\n");
    ASSERT_TRUE(board.Up()) << board.Error();
    ASSERT_TRUE(InitMemMgr());
    EXPECT_EQ(SetupSmiBuffer(), ERR_SYSTEM_NOT_SUPPORTED);
    EXPECT_EQ(gpIntrBuf, nullptr);
}

TEST_F(SmiInterfaceTest, TableWithoutBiosStructureIsNotFound) {
    std::vector<uint8_t> table;
    support::AddStructure(table, 1, 1, {1, 0, 0, 0}, {"M"});
    support::InstalledBoard board(support::DumpBin(table), "");
    ASSERT_TRUE(board.Up()) << board.Error();
    ASSERT_TRUE(InitMemMgr());
    WriteOutInit();
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetDMI(), ERR_DMI_GET_DATA);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SMBIOS Not Found\n");
}

}  // namespace
