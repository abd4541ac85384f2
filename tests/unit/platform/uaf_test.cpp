// Finding, indexing, looking up and exporting records of the appended area.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/filehub.h"
#include "lzh_fixtures.h"
#include "platform/uaf.h"
#include "tests/support/platform_env.h"

using support::ReadText;
using support::ScratchDir;

namespace {

using Bytes = std::vector<uint8_t>;

void PutU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Program image: `body` bytes of code, padding to 16, then an area.
class Image {
public:
    explicit Image(size_t body = 100) : bytes(body, 0x90) {
        while (bytes.size() % 16) bytes.push_back(0);
        area = bytes.size();
        bytes.insert(bytes.end(), {'@', 'U', 'A', 'F'});
        PutU32(bytes, 16);
        bytes.insert(bytes.end(), 8, 0);
    }
    // Record head (recordLength 0 = computed), payload, padding to 16.
    Image& Add(const char* sign, uint32_t stored, uint32_t original, const Bytes& payload, uint32_t length = 0) {
        const size_t at = bytes.size();
        bytes.insert(bytes.end(), sign, sign + 4);
        PutU32(bytes, length ? length : static_cast<uint32_t>((24 + payload.size() + 15) & ~size_t{15}));
        bytes.insert(bytes.end(), 8, 0);
        PutU32(bytes, stored);
        PutU32(bytes, original);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        if (!length) bytes.resize(at + ((24 + payload.size() + 15) & ~size_t{15}), 0);
        return *this;
    }
    const uint8_t* At(size_t offset) const { return bytes.data() + offset; }
    void Index() { IndexUafArea(bytes.data(), static_cast<uint32_t>(bytes.size())); }

    Bytes bytes;
    size_t area = 0;
};

const Bytes kHello = {'h', 'e', 'l', 'l', 'o'};

TEST(UafIndex, WalksHeaderAndRecords) {
    Image img;
    img.Add("@UII", 5, 5, kHello).Add("DATA", 3, 3, {1, 2, 3});
    img.Index();
    ASSERT_EQ(VLKUafDataList.size(), 3u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(VLKUafDataList[0]), img.At(img.area));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(VLKUafDataList[1]), img.At(img.area + 16));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(VLKUafDataList[2]), img.At(img.area + 16 + 32));

    _VLK_UAF_DATA* record = nullptr;
    const uint8_t* data = GetUafDataBySign("DATA", &record);
    EXPECT_EQ(record, VLKUafDataList[2]);
    EXPECT_EQ(data, img.At(img.area + 16 + 32 + 24));
    EXPECT_EQ(GetUafDataBySign("@UAF", &record), img.At(img.area + 24)) << "the header is element 0";
    EXPECT_EQ(GetUafDataBySign("NONE", &record), nullptr);
    EXPECT_EQ(record, nullptr);
}

TEST(UafIndex, AreaShapes) {
    struct Case {
        const char* what;
        Image image;
        uint64_t elements;
    };
    Image none;
    none.bytes.resize(none.area);  // no area at all
    Image headerOnly;
    Image zeroLength;
    zeroLength.Add("ZERO", 0, 0, {}, 0).Add("LATE", 0, 0, {});
    std::memset(zeroLength.bytes.data() + zeroLength.area + 16 + 4, 0, 4);
    Image pastEnd;
    pastEnd.Add("GOOD", 5, 5, kHello).Add("LONG", 5, 5, kHello, 4096);
    Image twoAreas;
    twoAreas.Add("OLD1", 5, 5, kHello);
    const size_t second = twoAreas.bytes.size();
    twoAreas.bytes.insert(twoAreas.bytes.end(), {'@', 'U', 'A', 'F', 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Image atZero(0);     // the area at offset 0 is never examined
    Image atLowest(16);  // the lowest offset the walk examines
    atLowest.Add("LOW1", 5, 5, kHello);
    Case cases[] = {
        {"no signature", none, 0},
        {"header at the last boundary, no room for records", headerOnly, 1},
        {"record length 0 ends the walk", zeroLength, 1},
        {"record running past the end is left out", pastEnd, 2},
        {"the last area in the file wins", twoAreas, 1},
        {"offset 0 is never examined", atZero, 0},
        {"header at offset 16 is found", atLowest, 2},
    };
    for (Case& c : cases) {
        c.image.Index();
        EXPECT_EQ(VLKUafDataList.size(), c.elements) << c.what;
    }
    twoAreas.Index();
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(VLKUafDataList[0]), twoAreas.At(second));
}

TEST(UafExport, StoredAndCompressedRecords) {
    ScratchDir dir;
    Image img;
    img.Add("TEXT", 5, 5, kHello);
    // One-code -lh5- block: 40 times 'A' (stream of 7 bytes, stored size 15).
    lzhtest::BitWriter w;
    for (auto [v, n] : {std::pair{40u, 16u}, {0u, 5u}, {0u, 5u}, {0u, 9u}, {65u, 9u}, {0u, 4u}, {0u, 4u}}) w.Put(v, n);
    const Bytes source = w.Source(40);
    img.Add("PACK", static_cast<uint32_t>(source.size()), 40, Bytes(source.begin() + 8, source.end()));
    img.Add("BADS", 200, 40, Bytes(source.begin() + 8, source.end()));  // stream beyond its record
    img.Add("LONG", 4096, 4096, kHello);                                // stored data beyond its record
    img.Add("HUGE", static_cast<uint32_t>(source.size()), 0xFFFFA000u, Bytes(source.begin() + 8, source.end()));
    img.Index();

    const std::string out = (dir / "out.bin").string();
    ASSERT_TRUE(ExportUafToFile("TEXT", out.c_str(), true));
    EXPECT_EQ(ReadText(out), "hello");
    ASSERT_TRUE(ExportUafToFile("PACK", out.c_str(), true));
    EXPECT_EQ(ReadText(out), std::string(40, 'A'));
    ASSERT_TRUE(ExportUafToFile("PACK", out.c_str(), false));
    EXPECT_EQ(ReadText(out), std::string(source.begin() + 8, source.end())) << "the stored stream only";

    EXPECT_FALSE(ExportUafToFile("BADS", out.c_str(), true));
    const std::string longOut = (dir / "long.bin").string();
    EXPECT_FALSE(ExportUafToFile("LONG", longOut.c_str(), true)) << "a stored record claiming more than it holds";
    EXPECT_FALSE(ExportUafToFile("LONG", longOut.c_str(), false));
    EXPECT_FALSE(std::filesystem::exists(longOut));
    EXPECT_FALSE(ExportUafToFile("HUGE", out.c_str(), true)) << "an impossible original size is refused";
    EXPECT_FALSE(ExportUafToFile("NONE", out.c_str(), true));
    EXPECT_FALSE(ExportUafToFile("TEXT", (dir / "missing/dir/out").c_str(), false));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(UafLoad, FindsItsOwnFileWhenStartedByName) {
    // argv[0] names no file here; the kernel's link to our own file does.
    char name[] = "test_platform_started_from_path";
    char* argv[] = {name, nullptr};
    ASSERT_EQ(LoadUaf(1, argv), ERR_SUCCESS);
    const uint64_t found = VLKUafDataList.size();
    auto self = lzhtest::ReadFile("/proc/self/exe");
    ASSERT_FALSE(self.empty());
    IndexUafArea(self.data(), static_cast<uint32_t>(self.size()));
    EXPECT_EQ(found, VLKUafDataList.size()) << "LoadUaf indexed some other file";
    VLKUafDataList.clear();
    CleanUpFileHub();
}

}  // namespace
