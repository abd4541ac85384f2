// The JSON form of the dump: the same fields as the text, taken apart.
#include <gtest/gtest.h>

#include <string>

#include "dump/dump_json.h"
#include "tests/support/dump_helpers.h"

namespace {

using namespace support;
using Json = nlohmann::ordered_json;

// Renders a table with an empty entry point, so a test sees only what the structures and the list
// of requested types produce.
Json Types(const Bytes& table, std::initializer_list<uint8_t> types) {
    Bytes list(types);
    return dump::RenderDumpJson({}, table, list);
}

// Finds a field by its name and returns a reference into the structure, so the document must
// outlive the result. The first match wins if a name repeats. A missing name marks the test as
// failed but does not stop it; the static null exists so that there is something to refer to.
const Json& Field(const Json& structure, const std::string& name) {
    for (const Json& f : structure["fields"])
        if (f["name"] == name) return f;
    static const Json none;
    ADD_FAILURE() << "no field " << name;
    return none;
}

TEST(DumpJson, FieldsCarryBytesValueAndDecoderLines) {
    // Type 0: vendor "Acme", version string 0, date string 2, ROM size 0Fh (1024 KB).
    Bytes t = Table({Structure(0, 0x0010, {1, 0, 0x00, 0xE0, 2, 0x0F}, {"Acme", "06/23/99"}), EndOfTable(0x11)});
    // Only type 0 is in the table, so the requested types 5 and 200 must come back in
    // absent_types, in the order asked.
    const Json out = Types(t, {0, 5, 200});
    ASSERT_EQ(out["structures"].size(), 1u);
    const Json& s = out["structures"][0];
    EXPECT_EQ(s["type"], 0);
    EXPECT_EQ(s["handle"], 0x10);
    // The 4 header bytes count too: 4 + 6 data bytes = 10. The strings behind them do not.
    EXPECT_EQ(s["length"], 10);
    EXPECT_EQ(s["title"], "BIOS Information");
    EXPECT_EQ(s["strings"], Json::array({"Acme", "06/23/99"}));
    EXPECT_EQ(Field(s, "BIOS Vendor")["value"], "Acme");
    EXPECT_EQ(Field(s, "BIOS Vendor")["raw"], "01");
    EXPECT_TRUE(Field(s, "BIOS Version")["value"].is_null());
    // raw keeps the table's byte order, 00 E0, while value reads the same two bytes as a
    // little-endian word, E000h.
    EXPECT_EQ(Field(s, "BIOS Starting Add. Seg.")["raw"], "00E0");
    EXPECT_EQ(Field(s, "BIOS Starting Add. Seg.")["value"], "E000h");
    const Json& rom = Field(s, "BIOS ROM Size");
    // Offsets count from the start of the structure: 4 header bytes plus index 5 in the data.
    EXPECT_EQ(rom["offset"], 9);
    EXPECT_EQ(rom["value"], "0Fh");
    // The ROM size byte counts 64 KB blocks less one: (0Fh + 1) * 64 = 1024.
    EXPECT_EQ(rom["decoded"], Json::array({"1024 KB"}));
    EXPECT_EQ(out["absent_types"], Json::array({5, 200}));
    EXPECT_FALSE(out.contains("entry_point"));
}

TEST(DumpJson, EveryRenderedFieldAppearsInTextOrder) {
    // Past its row's fields a structure ends with one "Unknown Field"; a
    // type 10 structure repeats length and handle for each device.
    Bytes t =
        Table({Structure(21, 1, {1, 2, 3, 0x11, 0x22}), Structure(10, 2, {0x83, 1, 0x85, 2}, {"Video", "Sound"})});
    const Json out = Types(t, {21, 10});
    ASSERT_EQ(out["structures"].size(), 2u);
    const Json& pointing = out["structures"][0];
    const Json& last = pointing["fields"].back();
    EXPECT_EQ(last["name"], "Unknown Field");
    // Both left-over bytes land in one field. It starts at 7 because the header takes 4 bytes and
    // the known fields 1, 2, 3 take three more.
    EXPECT_EQ(last["raw"], "1122");
    EXPECT_EQ(last["offset"], 7);

    const std::string text = RenderTypes(t, {21, 10});
    size_t names = 0;
    // The text dump serves as the yardstick: each "Name  : " there must have one JSON field,
    // summed over both structures.
    for (size_t at = text.find("Name  : "); at != std::string::npos; at = text.find("Name  : ", at + 1)) ++names;
    EXPECT_EQ(pointing["fields"].size() + out["structures"][1]["fields"].size(), names);
}

TEST(DumpJson, StringsOutsideUtf8StillMakeADocument) {
    Bytes t = Table({Structure(1, 1, {1, 0, 0, 0}, {std::string("Ma\xff", 3)})});
    const Json out = Types(t, {1});
    // FFh can never occur in UTF-8, and a strict dump() would throw on it. The replace handler
    // writes U+FFFD instead, which is EF BF BD in UTF-8.
    const std::string text = out.dump(-1, ' ', false, Json::error_handler_t::replace);
    EXPECT_NE(text.find("Ma\xef\xbf\xbd"), std::string::npos);
}

}  // namespace
