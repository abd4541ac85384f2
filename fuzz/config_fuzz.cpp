// The configuration-file reader's check pass (grammar, state machine and
// structure lookups, no writes) over arbitrary text, against a fixed table
// with every structure type the file names. The text is copied into a block
// of exactly its size so that any read past its end is caught.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "commands/config_file.h"
#include "framework/framework.h"
#include "smbios/smbios.h"
#include "tests/support/smbios_tables.h"

namespace {

int Quiet(const char*, ...) { return 0; }

using support::AddStructure;

std::vector<uint8_t> FixedTable() {
    std::vector<uint8_t> t;
    AddStructure(t, 0, 0x0000, {1, 2, 0x00, 0xF0, 3, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {"V", "1.0", "01/01/2020"});
    std::vector<uint8_t> sys(0x17, 0);
    sys[0] = 1;
    sys[1] = 2;
    AddStructure(t, 1, 0x0001, sys, {"Maker", "Product"});
    AddStructure(t, 2, 0x0002, {1, 2, 0, 0, 0, 0, 0}, {"Board", "B1"});
    AddStructure(t, 2, 0x0102, {1, 1, 0, 0, 0, 0, 0}, {"Board2"});  // two fields name one string
    std::vector<uint8_t> ch = {1, 3, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0, 1, 1, 2, 3, 0, 0, 0, 0, 0, 0, 2};
    AddStructure(t, 3, 0x0003, ch, {"Case", "SKU"});
    AddStructure(t, 3, 0x0103, {1, 3, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0}, {"Case2"});
    AddStructure(t, 11, 0x000B, {2}, {"one", "two"});
    AddStructure(t, 12, 0x000C, {1}, {"opt"});
    AddStructure(t, 22, 0x0016, std::vector<uint8_t>(22, 0), {});
    AddStructure(t, 39, 0x0027, std::vector<uint8_t>(18, 0), {});
    AddStructure(t, 127, 0x00FF, {}, {});
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> table = FixedTable();
    WriteOut = Quiet;
    pArray = table.data();
    wLength = static_cast<uint32_t>(table.size());
    iStrType = 0;
    psHandle = 0;
    isType2 = isType3 = isAll = isDMS = false;

    const std::vector<char> text(data, data + size);  // allocated at exactly its size
    const std::string_view view(text.data(), text.size());
    ConfigRejection rejection;
    if (!CheckConfigText(view, rejection)) {
        (void)DescribeRejection("fuzz.dms", rejection);
    } else {
        // The compare pass of /CHECK judges every key as a replay would.
        std::vector<ConfigDifference> differences;
        std::vector<ConfigDifference> refusals;
        uint32_t unchanged = 0;
        CompareConfigText(view, differences, refusals, unchanged);
        for (const ConfigDifference& d : refusals) {
            if (d.Reason.empty()) __builtin_trap();
        }
    }
    // The check pass leaves the selection state as it found it.
    if (psHandle != 0 || isType2 || isType3) __builtin_trap();
    return 0;
}
