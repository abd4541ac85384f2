// /ALL as it streams the listing against the listing built whole (every
// row's ReadDMIMM line into one text, as the command once printed it): the
// same file, the same screen with the same pauses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/config_file.h"
#include "commands/type_module.h"
#include "framework/output.h"
#include "framework/report_stream.h"
#include "smbios/smbios.h"
#include "tests/support/output_capture.h"
#include "tests/support/smbios_tables.h"

namespace {

// Enough power supplies for a listing of several stream chunks.
std::vector<uint8_t> ManySupplies() {
    std::vector<uint8_t> t = support::SampleTable();
    t.resize(t.size() - 6);  // without its end-of-table structure
    for (int i = 0; i < 400; ++i) {
        std::vector<uint8_t> body(0x12, 0);
        body[0] = 1;
        body[1] = 1;  // location: string 1
        char location[16];
        std::snprintf(location, sizeof location, "P%d", i);
        support::AddStructure(t, 39, static_cast<uint16_t>(0x2000 + i), body, {location});
    }
    support::AddStructure(t, 127, 0xFFFF, {});
    return t;
}

std::string WholeListing() {
    bIsTitle = false;
    isAll = true;
    std::string report;
    WalkEditableRows([](const char*) {}, [&](ParaMap& row) { (void)ReadDMIMM(row, row.Type, nullptr, report); });
    bIsTitle = false;
    return report;
}

class AllStream : public support::OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        table_ = ManySupplies();
        pArray = table_.data();
        wLength = static_cast<uint32_t>(table_.size());
        ASSERT_EQ(RegisterALLQueueItem(queue_), 0u);
    }
    void TearDown() override {
        ReleaseInputItems(InputListAll);
        pFileName = nullptr;
        pArray = nullptr;
        wLength = 0;
        isAll = false;
        bIsTitle = false;
        OutputTest::TearDown();
    }
    uint32_t Run(std::vector<std::string> words) {
        std::vector<VLK_ARGV_ITEM> items;
        for (std::string& w : words) items.push_back({w.data(), false});
        ArgvList args;
        for (VLK_ARGV_ITEM& item : items) args.push_back(&item);
        VLK_QUEUE_ITEM* all = queue_[0];
        ReleaseInputItems(InputListAll);
        pFileName = nullptr;
        EXPECT_EQ(all->ParsingCommand(args, all), 0u);
        bIsTitle = false;
        const uint32_t result = all->ExecutionAction(queue_);
        args.clear();
        return result;
    }
    std::vector<uint8_t> table_;
    QueueList queue_;
};

TEST_F(AllStream, FileAndScreenMatchTheListingBuiltWhole) {
    const std::string whole = WholeListing();
    ASSERT_GT(whole.size(), 3 * ReportStream::kChunk);

    namespace fs = std::filesystem;
    const fs::path dir = fs::path(BUILD_DIR) / "all_stream_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string file = (dir / "all.txt").string();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run({"quillon", "/ALL", file}), 0u);
    std::string expectedLine = "Creating \"";
    expectedLine.append(file).append("\" file... ... Done\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expectedLine);
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(in)), {}) == whole) << "file differs";

    StartCapture();
    OutputStringToScreen(whole.c_str());
    const std::string screenBefore = StopCapture();
    const std::string pausesBefore = support::PauseLog();
    support::PauseLog().clear();
    StartCapture();
    EXPECT_EQ(Run({"quillon", "/ALL"}), 0u);
    const std::string screen = StopCapture();
    EXPECT_TRUE(screen == screenBefore) << "screen differs";
    EXPECT_EQ(support::PauseLog(), pausesBefore);
    EXPECT_GT(pausesBefore.size(), 600u);
}

}  // namespace
