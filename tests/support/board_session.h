// Runs quillon's SMBIOS start-up (port, shared buffer, table copy, firmware
// kind, function 50h) on a throw-away board, and resets the global state
// of the run afterwards so the next test starts clean.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "base/le_bytes.h"
#include "framework/output.h"
#include "platform/platform.h"
#include "smbios/smbios.h"
#include "tests/support/boards.h"
#include "tests/support/files.h"
#include "tests/support/smbios_tables.h"

namespace support {

// The table the firmware now keeps in the board's smbios.bin.
inline std::vector<uint8_t> StoredTable(const InstalledBoard& board) {
    std::vector<uint8_t> bin = ReadBytes(board.Smbios());
    const size_t length = bin.size() >= 0x20 ? le::Word(bin, 0x16) : 0;
    if (bin.size() < 0x20 + length) return {};
    return std::vector<uint8_t>(bin.begin() + 0x20, bin.begin() + 0x20 + static_cast<ptrdiff_t>(length));
}

// String `field` names in the structure with `handle` of a table, or "<none>".
inline std::string StoredString(std::vector<uint8_t> table, uint8_t type, uint16_t handle, uint8_t field) {
    uint8_t* end = table.data() + table.size();
    for (uint8_t* p = table.data(); p && p < end;) {
        const uint8_t* next = NextStructure(p, end);
        if (!next) break;
        if (p[0] == type && StructureHandle(p) == handle) {
            if (field >= p[1]) return "<none>";
            const char* s = GetStrPtr(p[field], p, end);
            return s ? s : "<none>";
        }
        p = const_cast<uint8_t*>(next);
    }
    return "<none>";
}

inline std::vector<uint8_t> StoredBytes(std::vector<uint8_t> table, uint16_t handle, uint8_t offset, size_t n) {
    uint8_t* end = table.data() + table.size();
    for (uint8_t* p = table.data(); p && p < end;) {
        const uint8_t* next = NextStructure(p, end);
        if (!next) break;
        if (StructureHandle(p) == handle && offset + n <= p[1]) return {p + offset, p + offset + n};
        p = const_cast<uint8_t*>(next);
    }
    return {};
}

class BoardSession : public ::testing::Test {
protected:
    // Powers the board on and runs the start-up; `initResult` is what
    // InitSMBIfc gave.
    void Boot(const std::vector<uint8_t>& table, const std::string& ini = "", uint8_t minor = 7) {
        WriteOutInit();
        ErrorOutInit();
        board_ = std::make_unique<InstalledBoard>(DumpBin(table, 2, minor), ini);
        ASSERT_TRUE(board_->Up()) << board_->Error();
        ASSERT_TRUE(InitMemMgr());
        gSmiPort = GetSystemSmiPort();
        ASSERT_EQ(SetupSmiBuffer(), 0u);
        ASSERT_EQ(GetDMI(), 0u);
        ASSERT_EQ(GetROMLast16BYTES(), 0u);
        if (bIsEFI == BIOS_KIND_UNKNOWN) InitFlash();
        initResult_ = InitSMBIfc();
    }

    void TearDown() override {
        CleanBiosInfo();
        CleanSMIIfc();
        CleanMemMgr();
        gSmiPort = 0;
        gbIsSMI = false;
        bIsEFI = BIOS_KIND_UNDETECTED;
        gbDMIBIOSRevision = 0;
        gwBIOSSelector = 0;
        bIsTitle = false;
        psHandle = 0;
        curcnt = 0;
        isAll = isDMS = isType2 = isType3 = false;
        board_.reset();
    }

    std::unique_ptr<InstalledBoard> board_;
    ENUM_ERR_ID initResult_ = 0;
};

}  // namespace support
