// The JSON form of the dump: typed fields under stable keys, read from the
// structure's own length; strings as stored; the table's damage as problems.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>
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

Json Whole(const Bytes& table) { return dump::RenderDumpJson({}, table, {}); }

const Json& Value(const Json& structure, const std::string& key) {
    static const Json none;
    if (!structure["fields"].contains(key)) {
        ADD_FAILURE() << "no field " << key;
        return none;
    }
    return structure["fields"][key]["value"];
}

TEST(DumpJson, FieldsAreTypedUnderStableKeys) {
    // BIOS: vendor "Acme", version string 0, segment E000h, date, ROM size
    // 0Fh (1 MiB), characteristics bits 7 (PCI) and 11 (upgradeable), ext 1
    // bit 0 (ACPI), ext 2 bit 3 (UEFI), release 2.7, EC FFh FFh.
    Bytes bios =
        Structure(0, 0x0010, {1, 0, 0x00, 0xE0, 2, 0x0F, 0x80, 0x08, 0, 0, 0, 0, 0, 0, 0x01, 0x08, 2, 7, 0xFF, 0xFF},
                  {"Acme\x01", "06/23/99"});
    // Memory device: array handle 0020h, no error handle (FFFEh), widths 72
    // and 64 bits, 8 GiB as 7FFFh with the extended size, DIMM, DDR4.
    Bytes memory = Structure(17, 0x0011, {0x20, 0,    0xFE, 0xFF, 72,   0, 64, 0, 0xFF, 0x7F, 0x09, 0,    0,    0,
                                          0x1A, 0x80, 0x40, 0x60, 0x09, 0, 0,  0, 0,    0x01, 0x00, 0x20, 0x00, 0x00});
    Bytes t = Table({bios, memory, EndOfTable(0x12)});
    const Json out = Types(t, {0, 17, 5, 200});
    ASSERT_EQ(out["structures"].size(), 2u);
    const Json& s = out["structures"][0];
    EXPECT_EQ(s["type"], 0);
    EXPECT_EQ(s["name"], "BIOS Information");
    EXPECT_EQ(s["handle"], 0x10);
    EXPECT_EQ(s["handle_text"], "0010h");
    EXPECT_EQ(s["length"], 24);
    EXPECT_EQ(s["offset"], 0);
    // Strings exactly as stored: the control character is not masked.
    EXPECT_EQ(s["strings"], Json::array({"Acme\x01", "06/23/99"}));
    EXPECT_EQ(Value(s, "vendor"), "Acme\x01");
    EXPECT_EQ(s["fields"]["vendor"]["offset"], 4);
    EXPECT_EQ(s["fields"]["vendor"]["raw"], "01");
    EXPECT_EQ(s["fields"]["vendor"]["kind"], "string");
    EXPECT_TRUE(Value(s, "version").is_null());
    EXPECT_EQ(Value(s, "address"), 0xE0000);
    EXPECT_EQ(Value(s, "runtime_size"), (Json{{"value", 128 * 1024}, {"unit", "bytes"}}));
    EXPECT_EQ(Value(s, "rom_size")["value"], 1024 * 1024);
    EXPECT_EQ(Value(s, "characteristics"), Json::array({"PCI is supported", "BIOS is upgradeable"}));
    EXPECT_EQ(Value(s, "characteristics_ext1"), Json::array({"ACPI is supported"}));
    EXPECT_EQ(Value(s, "characteristics_ext2"), Json::array({"UEFI is supported"}));
    EXPECT_EQ(Value(s, "bios_revision"), "2.7");
    EXPECT_TRUE(Value(s, "firmware_revision").is_null());

    const Json& m = out["structures"][1];
    EXPECT_EQ(Value(m, "array_handle"), 0x20);
    EXPECT_EQ(m["fields"]["array_handle"]["kind"], "handle");
    EXPECT_EQ(Value(m, "error_information_handle"), (Json{{"handle", nullptr}, {"state", "Not Provided"}}));
    EXPECT_EQ(Value(m, "total_width"), (Json{{"value", 72}, {"unit", "bits"}}));
    EXPECT_EQ(Value(m, "size")["value"], 8ull << 30);
    EXPECT_EQ(m["fields"]["size"]["offset"], 0x1C);  // the extended size carries it
    EXPECT_EQ(Value(m, "form_factor"), (Json{{"code", 9}, {"text", "DIMM"}}));
    EXPECT_EQ(Value(m, "memory_type")["text"], "DDR4");
    EXPECT_EQ(Value(m, "type_detail"), Json::array({"Synchronous", "Unbuffered (Unregistered)"}));
    EXPECT_EQ(Value(m, "speed"), (Json{{"value", 2400}, {"unit", "MT/s"}}));
    EXPECT_EQ(Value(m, "rank"), 1);
    // No field beyond the structure's length.
    EXPECT_FALSE(m["fields"].contains("configured_memory_speed"));
    EXPECT_EQ(m["strings"], Json::array());
    EXPECT_EQ(out["absent_types"], Json::array({5, 200}));
    EXPECT_EQ(out["problems"], Json::array());
}

TEST(DumpJson, FieldsBeyondTheTextRowsFollowTheLength) {
    // Processor with the 3.0 fields: core count FFh sends to the word at
    // 2Ah (300 cores); family FEh sends to the word at 28h (ARMv8).
    Bytes body(0x30 - 4, 0);
    body[0x06 - 4] = 0xFE;
    body[0x23 - 4] = 0xFF;
    body[0x26 - 4] = 0x0C;  // 64-bit capable, multi-core
    le::PutWord(body, 0x28 - 4, 0x101);
    le::PutWord(body, 0x2A - 4, 300);
    Bytes t = Table({Structure(4, 1, body), Structure(43, 2, {'N', 'T', 'C', 0, 2, 0}, {}), EndOfTable(3)});
    const Json out = Whole(t);
    const Json& cpu = out["structures"][0];
    EXPECT_EQ(Value(cpu, "core_count"), 300);
    EXPECT_EQ(cpu["fields"]["core_count"]["offset"], 0x2A);
    EXPECT_EQ(Value(cpu, "family"), (Json{{"code", 0x101}, {"text", "ARMv8"}}));
    EXPECT_EQ(Value(cpu, "characteristics"), Json::array({"64-bit capable", "Multi-Core"}));
    EXPECT_FALSE(cpu["fields"].contains("signature"));  // not an x86 family
    EXPECT_FALSE(cpu["fields"].contains("thread_enabled"));
    // A type the text report shows as raw bytes only.
    const Json& tpm = out["structures"][1];
    EXPECT_EQ(tpm["name"], "TPM Device");
    EXPECT_EQ(Value(tpm, "vendor_id"), "NTC");
    EXPECT_EQ(Value(tpm, "major_spec_version"), 2);
    EXPECT_FALSE(tpm["fields"].contains("firmware_version_1"));
}

TEST(DumpJson, OnBoardDevicesAreAListInTheirStructure) {
    Bytes t = Table({Structure(10, 2, {0x83, 1, 0x07, 2}, {"Video", "Sound"}), EndOfTable(3)});
    const Json out = Whole(t);
    const Json& devices = out["structures"][0]["devices"];
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]["device_type"]["value"]["text"], "Video");
    EXPECT_EQ(devices[0]["enabled"]["value"], true);
    EXPECT_EQ(devices[0]["description"]["value"], "Video");
    EXPECT_EQ(devices[1]["device_type"]["value"]["text"], "Sound");
    EXPECT_EQ(devices[1]["enabled"]["value"], false);
    EXPECT_EQ(devices[1]["description"]["offset"], 7);
    EXPECT_EQ(devices[1]["description"]["value"], "Sound");
}

TEST(DumpJson, TextThatIsNotUtf8IsCarriedAsItsBytes) {
    Bytes t = Table({Structure(1, 1, {1, 2, 0, 0}, {std::string("Ma\xff", 3), "\xc3\xa9t\xc3\xa9"}), EndOfTable(2)});
    const Json s = Whole(t)["structures"][0];
    EXPECT_EQ(s["strings"][0], (Json{{"hex", "4D61FF"}}));
    EXPECT_EQ(s["strings"][1], "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(Value(s, "manufacturer"), (Json{{"hex", "4D61FF"}}));
    // Overlong and surrogate encodings are not UTF-8 either.
    EXPECT_TRUE(dump::TextValue("\xc0\xaf").is_object());
    EXPECT_TRUE(dump::TextValue("\xed\xa0\x80").is_object());
    EXPECT_TRUE(dump::TextValue("\xf0\x9f\x98\x80").is_string());
}

TEST(DumpJson, DamageIsReportedNotMadeUp) {
    const Bytes bios = Structure(0, 0x10, {1, 0}, {"Acme"});  // 6 bytes + 6 of strings
    const Bytes end = EndOfTable(0x11);                       // 6 bytes
    struct Case {
        const char* name;
        Bytes table;
        size_t offset;
        const char* what;
        size_t structures;
    } cases[] = {
        {"zero padding after the end", Table({bios, end, Bytes(9, 0)}), 18, "9 bytes after the end-of-table structure",
         2},
        {"one stray byte after the end", Table({bios, end, Bytes{0x16}}), 18,
         "1 bytes after the end-of-table structure", 2},
        {"a string number with no string", Table({Structure(0, 0x10, {1, 3}, {"Acme"}), end}), 5,
         "string number 3 has no string (1 strings)", 2},
        {"a handle carried twice", Table({bios, Structure(1, 0x10, {0, 0, 0, 0}), end}), 12,
         "handle 0010h is carried twice", 3},
        {"a structure cut short", Bytes(bios.begin(), bios.begin() + 10), 0,
         "a type 0 structure is cut short by the table end", 1},
        {"a header claiming less than a header", Table({bios, Bytes{0x02, 0x01, 0x05, 0x00, 0, 0}}), 12,
         "6 bytes that are no structure", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json out = Whole(c.table);
        ASSERT_EQ(out["problems"].size(), 1u) << out["problems"].dump();
        EXPECT_EQ(out["problems"][0]["offset"], c.offset);
        EXPECT_EQ(out["problems"][0]["what"], c.what);
        EXPECT_EQ(out["structures"].size(), c.structures);
        // Neither form shows a structure the table does not hold.
        const std::string text = dump::RenderDump({}, c.table, {});
        size_t titles = 0;
        for (size_t at = text.find("[Type "); at != std::string::npos; at = text.find("[Type ", at + 1)) ++titles;
        EXPECT_EQ(titles, c.structures);
    }
    EXPECT_EQ(Whole(Table({bios, end}))["problems"], Json::array());
}

// A 3.x entry point gives the table's maximum size: what follows the
// end-of-table structure lies outside the table, whatever it holds, so it is
// neither damage nor structures. A 2.x entry point gives the exact length.
TEST(DumpJson, Smbios3TableEndsAtItsEndOfTableStructure) {
    const Bytes bios = Structure(0, 0x10, {1, 0}, {"Acme"});
    const Bytes end = EndOfTable(0x11);
    Bytes ep3 = {'_', 'S', 'M', '3', '_', 0, 0x18, 3, 4, 0, 1, 0};
    ep3.resize(0x18, 0);
    ep3[5] = ChecksumByte(ep3, 0, 0x18);
    const Bytes dump2 = DumpBin(Table({bios, end}), 2, 8);
    const Bytes ep2(dump2.begin(), dump2.begin() + 0x1F);
    for (const Bytes& after : {Bytes(64, 0), Bytes{0x16, 0x05, 0, 0}, Structure(1, 0x10, {1}, {"x"})}) {
        const Bytes table = Table({bios, end, after});
        const Json v3 = dump::RenderDumpJson(ep3, table, {});
        EXPECT_EQ(v3["problems"], Json::array()) << v3["problems"].dump();
        EXPECT_EQ(v3["structures"].size(), 2u);
        EXPECT_FALSE(dump::RenderDumpJson(ep2, table, {})["problems"].empty());
    }
}

// A host interface's records: what the structure holds whole is listed, and
// no length it states sends a read past it.
TEST(DumpJson, HostInterfaceRecordsStopWhereTheStructureDoes) {
    // A Redfish over IP record's data: UUID, static IPv4 host, IPv6 service
    // found by AutoConf, port 443, VLAN 7, host name "bmc".
    Bytes redfish(16, 0x11);
    for (uint8_t b : {1, 1, 10, 0, 0, 2}) redfish.push_back(b);
    redfish.resize(34, 0);
    for (uint8_t b : {255, 0, 0, 0}) redfish.push_back(b);
    redfish.resize(50, 0);
    for (uint8_t b : {3, 2, 0x20, 0x01, 0x0D, 0xB8}) redfish.push_back(b);
    redfish.resize(67, 0);
    redfish.push_back(1);
    redfish.resize(84, 0);
    for (uint8_t b : Bytes{0xBB, 0x01, 7, 0, 0, 0, 3, 'b', 'm', 'c'}) redfish.push_back(b);
    const auto record = [](uint8_t id, const Bytes& data) {
        Bytes r = {id, uint8_t(data.size())};
        for (uint8_t b : data) r.push_back(b);
        return r;
    };
    const auto hostInterface = [](Bytes head, std::initializer_list<Bytes> records) {
        for (const Bytes& r : records)
            for (uint8_t b : r) head.push_back(b);
        return head;
    };
    // A USB device 046Bh:FFB0h, then the record count.
    const auto usb = [](uint8_t count) { return Bytes{0x40, 5, 2, 0x6B, 0x04, 0xB0, 0xFF, count}; };
    Bytes shortName = redfish;
    shortName[90] = 4;  // one more than the record holds
    Bytes noFixedPart(redfish.begin(), redfish.begin() + 90);
    Bytes lyingSecond = {3, 9, 0};  // says 9 bytes, the structure ends after 1
    struct Case {
        const char* what;
        Bytes body;
        uint16_t version;
        size_t records;  // listed (npos: no list)
    };
    const size_t none = std::string::npos;
    const std::vector<Case> cases = {
        {"whole", hostInterface(usb(2), {record(4, redfish), record(2, {})}), 0x0303, 2},
        {"count past the records", hostInterface(usb(3), {record(2, {})}), 0x0303, 1},
        {"record past the structure", hostInterface(usb(2), {record(2, {9}), lyingSecond}), 0x0303, 1},
        {"host name past the record", hostInterface(usb(1), {record(4, shortName)}), 0x0303, 1},
        {"record short of the fixed part", hostInterface(usb(1), {record(4, noFixedPart)}), 0x0303, 1},
        {"data length past the structure", {0x40, 40, 2, 0x6B, 0x04, 0xB0, 0xFF, 1, 2, 0}, 0x0303, none},
        {"before 3.2: no length, no records", {0xF0, 0xAA, 0xBB, 0xCC, 0xDD, 0}, 0x0301, none},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Bytes t = Table({Structure(42, 0x0042, k.body), EndOfTable(0x43)});
        const Json s = dump::StructureJson(t, 0, k.version);
        const Json& f = s["fields"];
        ASSERT_EQ(f.contains("protocol_records"), k.records != none) << f.dump();
        if (k.version < 0x0302) {
            EXPECT_FALSE(f.contains("interface_data_length"));
            EXPECT_EQ(f["vendor_id"]["offset"], 5);
            EXPECT_EQ(f["vendor_id"]["value"], "AABBCCDD");
            continue;
        }
        if (k.records == none) {
            // The data is not whole: nothing is read from it.
            EXPECT_EQ(Value(s, "interface_data_length"), 40);
            for (const char* key : {"interface_data", "device_type", "usb_vendor_id", "protocol_record_count"})
                EXPECT_FALSE(f.contains(key)) << key;
            continue;
        }
        EXPECT_EQ(Value(s, "device_type"), Json({{"code", 2}, {"text", "USB"}}));
        EXPECT_EQ(Value(s, "usb_vendor_id"), 0x046B);
        EXPECT_EQ(Value(s, "usb_product_id"), 0xFFB0);
        EXPECT_FALSE(f.contains("pci_vendor_id"));
        const Json& list = Value(s, "protocol_records");
        ASSERT_EQ(list.size(), k.records);
        EXPECT_EQ(f["protocol_records"]["offset"], 12);
        // The field's raw bytes are the records listed, and no more.
        size_t listed = 0;
        for (const Json& r : list) listed += r["raw"].get<std::string>().size() / 2;
        EXPECT_EQ(f["protocol_records"]["raw"].get<std::string>().size() / 2, listed);
        const Json& r = list[0];
        EXPECT_EQ(r["offset"], 12);
        if (r["protocol_id"]["code"] != 4) continue;
        if (r["raw"].get<std::string>().size() / 2 < 2 + 91) {
            EXPECT_FALSE(r.contains("service_uuid")) << r.dump();
            continue;
        }
        EXPECT_EQ(r["protocol_id"]["text"], "Redfish over IP");
        EXPECT_EQ(r["service_uuid"], "11111111-1111-1111-1111-111111111111");
        EXPECT_EQ(r["host_ip_assignment_type"]["text"], "Static");
        EXPECT_EQ(r["host_ip_address"], "10.0.0.2");
        EXPECT_EQ(r["host_ip_mask"], "255.0.0.0");
        EXPECT_EQ(r["service_ip_discovery_type"]["text"], "AutoConf");
        EXPECT_EQ(r["service_ip_address"], "2001:db8::1");
        EXPECT_EQ(r["service_ip_mask"], "::");
        EXPECT_EQ(r["service_port"], 443);
        EXPECT_EQ(r["service_vlan"], 7);
        if (k.body == cases[0].body)
            EXPECT_EQ(r["service_hostname"], "bmc");
        else
            EXPECT_FALSE(r.contains("service_hostname"));
    }
}

TEST(DumpJson, EveryKeyIsDocumentedOnceInTheManPage) {
    std::ifstream in(SOURCE_DIR "/man/quillon.8");
    std::stringstream page;
    page << in.rdbuf();
    const std::string text = page.str();
    std::set<std::pair<int, std::string>> seen;
    for (const dump::FieldKey& k : dump::FieldKeys()) {
        EXPECT_TRUE(seen.insert({k.Type, k.Key}).second) << "type " << k.Type << " key " << k.Key << " twice";
        // One row per key: type, key and kind, as the man page's table lists them.
        const std::string row = std::to_string(k.Type) + "\t" + k.Key + "\t" + k.Kind + "\t";
        EXPECT_NE(text.find("\n" + row), std::string::npos) << "man page lacks: " << row;
    }
}

}  // namespace

// The streamed text of a structure is the text of its document, at its
// depth: every type, lengths cutting fields in half, strings that need
// escapes or are not UTF-8, string numbers with and without a string.
TEST(DumpJson, StreamedStructureTextIsItsDocumentsText) {
    std::mt19937 random(25);
    const std::vector<std::string> pool = {"Acme",        "q\"uote", "back\\slash", "\x01\x1f tab\t", "\xff\xfe bad",
                                           "caf\xc3\xa9", "x"};
    for (unsigned type = 0; type < 256; ++type) {
        for (size_t length : {4u, 5u, 9u, 17u, 24u, 40u, 90u, 251u}) {
            Bytes body(length - 4);
            for (uint8_t& b : body) b = random() % 2 ? uint8_t(random() % 5) : uint8_t(random());
            const Bytes s =
                Structure(uint8_t(type), 0x1234, body,
                          {pool[random() % pool.size()], pool[random() % pool.size()], pool[random() % pool.size()]});
            const Bytes t = Table({s, EndOfTable(0x1235)});
            for (uint16_t version : {uint16_t(0x0208), uint16_t(0x0304)}) {
                SCOPED_TRACE("type " + std::to_string(type) + " length " + std::to_string(length));
                const std::string whole =
                    dump::StructureJson(t, 0, version).dump(2, ' ', false, Json::error_handler_t::replace);
                std::string expected;
                for (char ch : whole) expected += ch == '\n' ? std::string("\n    ") : std::string(1, ch);
                std::string streamed = "[";
                dump::AppendStructureJson(streamed, t, 0, version, 4);
                EXPECT_EQ(streamed, "[" + expected);
            }
        }
    }
}
