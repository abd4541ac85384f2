// Start-up reads only the end of the program file: the index it builds must
// be the one a walk over the whole file gives, wherever the area lies.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/uaf.h"
#include "tests/support/platform_env.h"

using support::ScratchDir;

namespace {

using Bytes = std::vector<uint8_t>;

void PutU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// `body` bytes of code, then an area with `records` records of `payload`
// bytes each (padded to 16), its header at a 16-byte boundary.
Bytes Program(size_t body, int records, size_t payload) {
    Bytes b(body, 0x90);
    while (b.size() % 16) b.push_back(0);
    for (char c : {'@', 'U', 'A', 'F'}) b.push_back(static_cast<uint8_t>(c));
    PutU32(b, 0);
    b.insert(b.end(), 8, 0);
    for (int r = 0; r < records; ++r) {
        const char sign[4] = {'R', 'E', 'C', static_cast<char>('0' + r)};
        const uint32_t length = static_cast<uint32_t>((24 + payload + 15) & ~size_t{15});
        b.insert(b.end(), sign, sign + 4);
        PutU32(b, length);
        b.insert(b.end(), 8, 0);
        PutU32(b, static_cast<uint32_t>(payload));
        PutU32(b, static_cast<uint32_t>(payload));
        b.resize(b.size() + length - 24, static_cast<uint8_t>(r));
    }
    return b;
}

// Each element as its bytes up to the next one (or the end): what the index
// shows of the file, wherever it keeps it.
std::vector<Bytes> IndexedBytes(const uint8_t* end) {
    std::vector<Bytes> out;
    for (uint64_t i = 0; i < VLKUafDataList.size(); ++i) {
        const auto* at = reinterpret_cast<const uint8_t*>(VLKUafDataList[i]);
        const auto* next =
            i + 1 < VLKUafDataList.size() ? reinterpret_cast<const uint8_t*>(VLKUafDataList[i + 1]) : end;
        out.emplace_back(at, next);
    }
    return out;
}

TEST(UafLoad, ReadsTheEndOfTheFileAndIndexesAsTheWholeFileWalk) {
    ScratchDir dir;
    struct Case {
        const char* what;
        Bytes file;
    };
    Bytes twoAreas = Program(5000, 1, 40);
    const Bytes second = Program(0, 2, 8);
    twoAreas.insert(twoAreas.end(), second.begin(), second.end());
    Bytes noArea(3u << 20, 0x90);
    Bytes cutHeader(4096 + 12, 0x90);
    cutHeader.insert(cutHeader.end(), {'@', 'U', 'A', 'F'});
    const Case cases[] = {
        {"small area after 3 MiB of code (quillon's shape)", Program(3u << 20, 1, 64)},
        {"area larger than the first windows", Program(100000, 40, 3000)},
        {"header at the lowest offset examined", Program(16, 3, 5000)},
        {"the last of two areas wins", twoAreas},
        {"no area in 3 MiB", noArea},
        {"header in the file's last 4 bytes", cutHeader},
        {"area header at offset 0 only", Program(0, 2, 10)},
        {"file shorter than a header and a signature", Bytes(19, 0)},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / "program").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
        IndexUafArea(c.file.data(), static_cast<uint32_t>(c.file.size()));
        const size_t areaSize = VLKUafDataList.empty() ? 0
                                                       : c.file.data() + c.file.size() -
                                                             reinterpret_cast<const uint8_t*>(VLKUafDataList[0]);
        const auto expected = IndexedBytes(c.file.data() + c.file.size());

        ASSERT_EQ(LoadUafFile(path.c_str()), ERR_SUCCESS) << c.what;
        const auto* loaded = VLKUafDataList.empty() ? nullptr : reinterpret_cast<const uint8_t*>(VLKUafDataList[0]);
        EXPECT_EQ(IndexedBytes(loaded + areaSize), expected) << c.what;
    }
}

TEST(UafLoad, FilesThatCannotBeReadEndTheStart) {
    ScratchDir dir;
    EXPECT_EQ(LoadUafFile((dir / "missing").c_str()), ERR_OPEN_FILE_READ);
    EXPECT_EQ(LoadUafFile(dir.Path().c_str()), ERR_READ_FILE) << "a directory opens but holds no bytes";
    EXPECT_EQ(VLKUafDataList.size(), 0u);
}

}  // namespace
