// The JSON writer against the library's own dump of the same values: string
// escapes, text that is not UTF-8, nesting, and sinks whose room runs out
// anywhere in a piece.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump/dump_fields.h"
#include "dump/json_writer.h"

namespace {

using Json = nlohmann::ordered_json;

std::string LibraryDump(const Json& value, int indent = -1) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// A sink that gives no more room than asked for, so that every piece the
// writer writes meets the end of its room somewhere.
class TightSink final : public TextSink {
public:
    Room Take(size_t least) override {
        room_.assign(least, '\0');
        return {room_.data(), room_.data() + room_.size()};
    }
    void Keep(size_t n) override { text.append(room_, 0, n); }
    std::string text;

private:
    std::string room_;
};

const std::vector<std::string>& TrickyTexts() {
    static const std::vector<std::string> texts = {
        "",
        "plain text",
        "q\"uote",
        "back\\slash",
        "\\\"\\\"",
        std::string("nul\0inside", 10),
        "\x01\x02\x1f\x7f",
        "\b\f\n\r\t",
        "\x1b[1m",
        "caf\xc3\xa9",
        "\xe2\x82\xac euro",
        "\xf0\x9f\x98\x80 face",
        "</script>&<",
        "\xff\xfe bad",
        "cut at the end \xc3",
        "\xc0\xaf overlong",
        "\xed\xa0\x80 surrogate",
        "\xf4\x90\x80\x80 beyond",
        "\x80 lone continuation",
        "mixed \xc3\xa9 and \xff and \"",
        std::string(5000, 'x') + "\"" + std::string(3000, 'y') + "\n",
        std::string(4000, '\x01'),
        std::string(3000, '\xff'),
    };
    return texts;
}

TEST(JsonWriter, StringsAreWrittenAsTheLibraryWritesThem) {
    for (const std::string& text : TrickyTexts()) {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)));
        const std::string expected = LibraryDump(Json(text));
        std::string out;
        {
            StringSink sink(out);
            dump::JsonWriter w(sink);
            w.String(text);
        }
        EXPECT_EQ(out, expected);
        TightSink tight;
        {
            dump::JsonWriter w(tight);
            w.String(text);
        }
        EXPECT_EQ(tight.text, expected);
    }
}

// Firmware text: a string when it is UTF-8, its bytes otherwise, at depth.
TEST(JsonWriter, TextIsWrittenAsItsDocumentValue) {
    for (const std::string& text : TrickyTexts()) {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)));
        Json nested = Json::array();
        nested.push_back(dump::TextValue(text));
        TightSink tight;
        {
            dump::JsonWriter w(tight);
            w.Char('[');
            w.Line(2, true);
            w.Text(text, 2);
            w.Close(0, ']');
        }
        EXPECT_EQ(tight.text, LibraryDump(nested, 2));
    }
}

TEST(JsonWriter, ValuesAreWrittenAsTheLibraryDumpsThem) {
    Json value;
    value["null"] = nullptr;
    value["flags"] = {true, false};
    value["numbers"] = {0, 18446744073709551615u, -9223372036854775807 - 1, -1, 2.5, 1e300, 0.1};
    value["empty"] = {{"object", Json::object()}, {"array", Json::array()}};
    value["q\"uote \xff key"] = "\x01 \xc3\xa9 \xc3";
    value["deep"] = {{"a", {{"b", {{"c", Json::array({Json::array({1}), Json::object()})}}}}}};
    value["long"] = std::string(2000, 'z');
    for (unsigned indent : {0u, 4u, 70u}) {
        SCOPED_TRACE(indent);
        std::string expected;
        for (const char ch : LibraryDump(value, 2)) {
            expected.push_back(ch);
            if (ch == '\n') expected.append(indent, ' ');
        }
        TightSink tight;
        {
            dump::JsonWriter w(tight);
            w.Value(value, indent);
        }
        EXPECT_EQ(tight.text, expected);
    }
}

TEST(JsonWriter, NumbersHexAndLinesFillTheRoomTheyAreGiven) {
    TightSink tight;
    {
        dump::JsonWriter w(tight);
        w.Number(18446744073709551615u);
        w.Signed(-9223372036854775807 - 1);
        w.Hex(std::vector<uint8_t>(700, 0xA5));
        w.Line(150, false, "\"k\": ");
        w.Raw(std::string(1000, 'r'));
    }
    std::string hex;
    for (int i = 0; i < 700; ++i) hex += "A5";
    EXPECT_EQ(tight.text, "18446744073709551615-9223372036854775808\"" + hex + "\",\n" + std::string(150, ' ') +
                              "\"k\": " + std::string(1000, 'r'));
}

}  // namespace
