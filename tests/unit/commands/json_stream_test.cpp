// The JSON document written while it is produced against the same document
// built whole: byte for byte, to standard output and into a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "commands/json_report.h"
#include "framework/output.h"

namespace {

using Json = nlohmann::ordered_json;

std::string WholeText(const Json& document) {
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Elements of every shape: nested objects and arrays, empty ones, text with
// line breaks and quotes, and bytes that are not UTF-8.
Json Element(int i) {
    Json e;
    e["type"] = i;
    e["fields"] = Json::array({Json{{"name", "a\nb \"q\""}, {"decoded", Json::array()}}, Json::object()});
    e["strings"] = i % 2 ? Json::array({std::string("\xff\xfe ok", 5)}) : Json::array();
    return e;
}

class JsonStream : public ::testing::Test {
protected:
    void SetUp() override {
        WriteOutInit();
        ResetJsonOutput();
        EnableJsonOutput();
    }
    void TearDown() override { ResetJsonOutput(); }
};

TEST_F(JsonStream, StreamedDocumentIsTheWholeDocument) {
    for (int count : {0, 1, 3}) {
        ResetJsonOutput();
        EnableJsonOutput();
        Json expected = JsonDocument();
        JsonDocument()["entry_point"] = Json{{"anchor", "_SM_"}, {"fields", Json::array({1, 2})}};
        expected["entry_point"] = JsonDocument()["entry_point"];
        testing::internal::CaptureStdout();
        ASSERT_EQ(BeginJsonArray("structures"), 0u);
        expected["structures"] = Json::array();
        for (int i = 0; i < count; ++i) {
            AddJsonArrayElement(Element(i));
            expected["structures"].push_back(Element(i));
        }
        // Members added after the array follow it.
        JsonDocument()["absent_types"] = Json::array({5, 200});
        expected["absent_types"] = Json::array({5, 200});
        ASSERT_EQ(WriteJsonDocument(), 0u);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), WholeText(expected)) << count << " elements";
    }
}

TEST_F(JsonStream, IntoAFileAfterASecondArray) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(BUILD_DIR) / "json_stream_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "report.json";
    SetJsonOutputFile(file.c_str());
    Json expected = JsonDocument();
    ASSERT_EQ(BeginJsonArray("fields"), 0u);
    AddJsonArrayElement(Element(1));
    ASSERT_EQ(BeginJsonArray("structures"), 0u);  // closes the first
    AddJsonArrayElement(Element(2));
    expected["fields"] = Json::array({Element(1)});
    expected["structures"] = Json::array({Element(2)});
    EXPECT_FALSE(fs::exists(file));
    ASSERT_EQ(WriteJsonDocument(), 0u);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), WholeText(expected));

    ResetJsonOutput();
    EnableJsonOutput();
    SetJsonOutputFile((dir / "missing" / "x.json").c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(BeginJsonArray("structures"), 50u);
    testing::internal::GetCapturedStderr();
}

}  // namespace
