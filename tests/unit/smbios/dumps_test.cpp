// The walk on real tables, checked against dmidecode's reading of the same dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "base/le_bytes.h"
#include "smbios/smbios.h"
#include "tests/support/files.h"
#include "tests/support/smbios_tables.h"

namespace fs = std::filesystem;

namespace {

// The structure table of a dmidecode --dump-bin file (2.x or 3.x entry point).
bool TableOf(const std::vector<uint8_t>& bin, std::vector<uint8_t>& table) {
    if (bin.size() < 0x20) return false;
    size_t length = 0;
    if (std::memcmp(bin.data(), "_SM3_", 5) == 0) {
        length = le::Dword(bin, 0x0C);
    } else if (std::memcmp(bin.data(), "_SM_", 4) == 0) {
        length = le::Word(bin, 0x16);
    } else {
        return false;
    }
    if (length > bin.size() - 0x20) return false;
    table.assign(bin.begin() + 0x20, bin.begin() + 0x20 + static_cast<ptrdiff_t>(length));
    return true;
}

std::string ValueAfter(const std::string& text, const std::string& section, const std::string& key) {
    const size_t at = text.find("\n" + section + "\n");
    if (at == std::string::npos) return {};
    const size_t k = text.find("\t" + key + ": ", at);
    if (k == std::string::npos) return {};
    const size_t start = k + key.size() + 3;
    return text.substr(start, text.find('\n', start) - start);
}

TEST(RealDumps, CountsAndStringsAgreeWithDmidecode) {
    const fs::path dir = fs::path(SHARED_DIR) / "smbios-dumps";
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) GTEST_SKIP() << "no shared SMBIOS dumps";
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".bin") continue;
        fs::path textPath = entry.path();
        textPath.replace_extension(".dmidecode.txt");
        if (!fs::exists(textPath)) continue;
        std::ifstream in(textPath);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string text = buffer.str();

        std::vector<uint8_t> table;
        ASSERT_TRUE(TableOf(support::ReadBytes(entry.path()), table)) << entry.path();
        const auto length = static_cast<uint32_t>(table.size());

        std::map<int, uint32_t> expected;
        const std::regex handleLine(R"(Handle 0x[0-9A-F]{4}, DMI type (\d+),)");
        for (std::sregex_iterator it(text.begin(), text.end(), handleLine), end; it != end; ++it) {
            ++expected[std::stoi((*it)[1])];
        }
        ASSERT_FALSE(expected.empty()) << textPath;
        for (const auto& [type, count] : expected) {
            EXPECT_EQ(StructureCount(table.data(), length, static_cast<uint8_t>(type)), count)
                << entry.path().filename() << " type " << type;
        }

        const std::string maker = ValueAfter(text, "System Information", "Manufacturer");
        uint8_t* system = ParseDMI(table.data(), length, 1);
        if (!maker.empty() && system) {
            const char* s = GetStrPtr(system[4], system, table.data() + table.size());
            ASSERT_NE(s, nullptr) << entry.path().filename();
            EXPECT_EQ(std::string(s), maker) << entry.path().filename();
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
