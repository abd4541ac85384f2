// Inside the test guest: quillon's own platform and table code on the real
// machine, checked against what the kernel exports. Arguments: a string the
// guest's SMBIOS type 1 must carry (QEMU's -smbios option), where the entry
// point must be found: "segment" or "segment3" (the BIOS segment's "_SM_" or
// "_SM3_"), "efi" or "efi3" (the SMBIOS= or SMBIOS3= address of the EFI
// system table), and the SMI command port the firmware's FADT names, in
// hexadecimal (a test firmware names B3h, so the default B2h cannot pass).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "framework/flow.h"
#include "platform/platform.h"
#include "smbios/smbios.h"

namespace {

void Report(bool ok, const char* name, const std::string& detail) {
    if (ok)
        std::printf("PASS %s\n", name);
    else
        std::printf("FAIL %s: %s\n", name, detail.c_str());
    std::fflush(stdout);
}

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    InitializeLibs();
    InitializeGlobalVariables();
    if (!InitMemMgr()) {
        Report(false, "dmi_memory_manager", "InitMemMgr failed on /dev/mem");
        return 1;
    }

    uint16_t port = 0;
    const uint32_t portStatus = VLK_GetAcpiSmiPort(&port);
    const unsigned long wantPort = argc > 3 ? std::strtoul(argv[3], nullptr, 16) : 0xB2;
    Report(portStatus == 0 && port == wantPort, "smi_port_from_fadt",
           "status " + std::to_string(portStatus) + " port " + std::to_string(port) + ", want " +
               std::to_string(wantPort));

    const ENUM_ERR_ID rc = GetDMI();
    const std::string table = ReadFile("/sys/firmware/dmi/tables/DMI");
    const bool same = rc == 0 && pArray != nullptr && !table.empty() && wLength == table.size() &&
                      std::memcmp(pArray, table.data(), table.size()) == 0;
    Report(same, "dmi_copy_equals_sysfs",
           "GetDMI " + std::to_string(rc) + ", " + std::to_string(wLength) + " bytes copied, sysfs " +
               std::to_string(table.size()));

    const std::string entry = ReadFile("/sys/firmware/dmi/tables/smbios_entry_point");
    const size_t n = std::min<size_t>(entry.size(), kEntryPointLength);
    Report(rc == 0 && n > 0 && std::memcmp(pHeader, entry.data(), n) == 0, "dmi_entry_point_equals_sysfs",
           std::to_string(entry.size()) + " bytes in sysfs");

    if (argc > 2) {
        // "segment" ("_SM_"), "segment3" ("_SM3_"), "efi" (SMBIOS= of the EFI
        // system table) or "efi3" (SMBIOS3=).
        const std::string_view want(argv[2]);
        const DmiSource expected = want == "efi3"       ? DmiSource::EfiSmbios3
                                   : want == "efi"      ? DmiSource::EfiSmbios
                                   : want == "segment3" ? DmiSource::Segment3
                                                        : DmiSource::Segment;
        const DmiOrigin origin = DmiEntryPointOrigin();
        const std::string name = "dmi_found_" + std::string(want);
        Report(rc == 0 && origin.source == expected, name.c_str(),
               "source " + std::to_string(static_cast<int>(origin.source)) + ": " + DmiOriginText(origin));
    }
    if (argc > 1 && rc == 0) {
        const std::string_view copy(reinterpret_cast<const char*>(pArray), wLength);
        Report(copy.find(argv[1]) != std::string_view::npos, "dmi_copy_has_qemu_manufacturer", argv[1]);
    }
    return 0;
}
