// The usage box with the banner and footer modules: every line as wide as
// the box, the unclaimed word named, and the two modules' own records.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "framework/flow.h"
#include "framework/output.h"
#include "framework/usage.h"
#include "tests/support/queue_fixture.h"

namespace {

using FlowTest = support::FlowTest;

// Acts as the HelpCommand of a test module. It is called once per section, and the early test on
// commands keeps the line out of the Commands section, so the box shows it under Options alone.
void HelpLine(bool commands) {
    if (!commands) {
        WriteOut("|%*s  [\"String\"]  Read/Write a fake field.                          |\n", UsageOptionWidth,
                 "/FAKE");
        // Printing and counting are separate steps: WriteOut puts out the line, and this call adds
        // the 1 that the page counter total of 16 below includes for it.
        TEV_CheckGlobalLineCont(1);
    }
}

// getline also returns a last piece that has no newline and adds no empty element after a final
// one, so the count is the same either way.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(FlowTest, UsageBoxLinesAreSeventySevenColumnsAndNameTheUnclaimedWord) {
    ASSERT_EQ(RegisterusageheadQueueItem(QueueItemList), 0u);
    Module(nullptr, nullptr).HelpCommand = HelpLine;
    ASSERT_EQ(RegisterusagefootQueueItem(QueueItemList), 0u);
    StartCapture();
    PrintUsageBox("/XYZ", nullptr);
    std::string out = StopCapture();
    EXPECT_EQ(g_LastErrorCode, 1u);

    std::vector<std::string> lines = Lines(out);
    // Must be an ASSERT, since the checks below index up to lines[15].
    ASSERT_EQ(lines.size(), 16u) << out;
    // The bound i + 1 leaves out the last line, the message printed under the box, which has no
    // border and its own length.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), 77u) << "line " << i << ": " << lines[i];
        EXPECT_EQ(lines[i].front(), lines[i][0] == '+' ? '+' : '|');
        EXPECT_EQ(lines[i].back(), lines[i][0] == '+' ? '+' : '|');
    }
    EXPECT_EQ(lines[0], std::string("+") + std::string(75, '-') + "+");
    EXPECT_EQ(lines[1].rfind("|                       QUILLON Utility (Nimbo)  v2.12 ", 0), 0u);
    EXPECT_EQ(lines[3], lines[0]);
    EXPECT_EQ(lines[4], "| Commands:" + std::string(65, ' ') + "|");
    EXPECT_EQ(lines[5], lines[0]);
    EXPECT_EQ(lines[6], "| Options:" + std::string(66, ' ') + "|");
    // One border, the word right-aligned in 11 columns (6 blanks and 5 letters) and one blank make
    // the 13 characters compared.
    EXPECT_EQ(lines[7].substr(0, 13), "|      /FAKE ");
    EXPECT_EQ(lines[8], lines[0]);
    EXPECT_EQ(lines[13], "| 5. The format of BIOS release date is \"mm/dd/yyyy\".                       |");
    EXPECT_EQ(lines[14], lines[0]);
    EXPECT_EQ(lines[15], "Unknown command or option : /XYZ");
    // head 1 + fake 1 + foot 7 + 7: one page, no pause.
    EXPECT_EQ(TEV_LineCount, 16);
    EXPECT_EQ(support::PauseLog(), "");
}

TEST_F(FlowTest, UsageBoxWithoutArgumentKeepsTheCodeAndPrintsTheErrorText) {
    ASSERT_EQ(RegisterusagefootQueueItem(QueueItemList), 0u);
    // A nonzero start value shows that a null word leaves the code alone, whereas "/XYZ" above set
    // it to 1.
    g_LastErrorCode = 0x08;
    StartCapture();
    PrintUsageBox(nullptr, "bad");
    std::string out = StopCapture();
    EXPECT_EQ(g_LastErrorCode, 0x08u);
    // The 13 characters are the box's closing '+', the newline and the 11 of "ERROR : bad", so
    // nothing may follow the error text.
    EXPECT_EQ(out.substr(out.size() - 13), "+\nERROR : bad");
    EXPECT_EQ(out.find("Unknown command"), std::string::npos);
}

TEST_F(FlowTest, FrameworkModulesRegisterAndRunAsSpecified) {
    ASSERT_EQ(RegisterusageheadQueueItem(QueueItemList), 0u);
    ASSERT_EQ(RegisterusagefootQueueItem(QueueItemList), 0u);
    ASSERT_EQ(QueueItemList.size(), 2u);
    VLK_QUEUE_ITEM* head = QueueItemList[0];
    VLK_QUEUE_ITEM* foot = QueueItemList[1];
    EXPECT_EQ(head->ModuleId, 13u);
    EXPECT_EQ(head->ModuleTag, 20020);
    EXPECT_EQ(foot->ModuleId, 9u);
    EXPECT_EQ(foot->ModuleTag, 16370);
    for (VLK_QUEUE_ITEM* m : {head, foot}) {
        EXPECT_TRUE(m->Enabled);
        EXPECT_FALSE(m->StopParsing);
        EXPECT_EQ(m->ErrorAction, nullptr);
    }
    Args({"quillon", "/x"});
    ParseUserInput();
    // Neither module claims "/x", so parsing leaves it unconsumed, and running the modules still
    // ends with error code 0.
    EXPECT_FALSE(ArgvItemList[1]->Consumed);
    StartCapture();
    ExecuteEnabledModules();
    std::string out = StopCapture();
    EXPECT_EQ(g_LastErrorCode, 0u);
    std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 4u) << out;  // the banner only
    for (const std::string& l : lines) EXPECT_EQ(l.size(), 77u) << l;
    EXPECT_EQ(TEV_LineCount, 4);
}

}  // namespace
