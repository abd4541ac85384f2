// The usage lines of the command modules: every line is as wide as the box,
// the option words stand right-aligned in columns 2-12, and each module adds
// its own count to the page counter.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/type_module.h"
#include "framework/output.h"

namespace {

// Counter values seen at each page pause (the counter is reset after it).
std::vector<uint32_t> gPauseCounts;
int RecordPause() {
    gPauseCounts.push_back(TEV_LineCount);
    return ' ';
}
void NoInput(bool) {}

struct HelpCase {
    const char* name;
    RegisterFn* registration;
    bool commands;                   // the "Commands" section, else "Options"
    size_t lines;                    // lines printed
    uint32_t pageCount;              // added to the page counter
    std::vector<std::string> words;  // option words, in order
};

class UsageLines : public testing::TestWithParam<HelpCase> {};

TEST_P(UsageLines, WidthWordsAndPageCount) {
    const HelpCase& c = GetParam();
    WriteOutInit();
    const PagePauseIo previous = SetPagePauseIo({RecordPause, NoInput});
    QueueList queue;
    ASSERT_EQ((*c.registration)(queue), 0u);
    VLK_QUEUE_ITEM* module = queue[0];

    // The other section prints nothing.
    testing::internal::CaptureStdout();
    module->HelpCommand(!c.commands);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    TEV_LineCount = 0;
    gPauseCounts.clear();
    testing::internal::CaptureStdout();
    module->HelpCommand(c.commands);
    const std::string out = testing::internal::GetCapturedStdout();
    SetPagePauseIo(previous);

    uint32_t counted = TEV_LineCount;
    for (uint32_t n : gPauseCounts) counted += n;
    EXPECT_EQ(counted, c.pageCount);

    // Page pauses print their prompt in between; they are checked above.
    const std::string prompt = "<Press any key to continue>\r";
    std::string text = out;
    size_t prompts = 0;
    for (size_t at; (at = text.find(prompt)) != std::string::npos; ++prompts) text.erase(at, prompt.size());
    EXPECT_EQ(prompts, gPauseCounts.size());

    std::istringstream in(text);
    std::string line;
    size_t n = 0;
    std::vector<std::string> words;
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        EXPECT_EQ(line.size(), 77u) << line;
        EXPECT_EQ(line.front(), '|');
        EXPECT_EQ(line.back(), '|');
        const std::string word = line.substr(1, 11);
        const size_t start = word.find_first_not_of(' ');
        if (start != std::string::npos) words.push_back(word.substr(start));
    }
    EXPECT_EQ(n, c.lines);
    EXPECT_EQ(words, c.words);
}

const std::vector<std::string> kType2Words{"/BM",  "/BP",  "/BV",  "/BS",  "/BT",  "/BLC",
                                           "/BMH", "/BPH", "/BVH", "/BSH", "/BTH", "/BLCH"};
const std::vector<std::string> kType3Words{"/CM",  "/CT",  "/CV",  "/CS",  "/CA",  "/CO",  "/CSK",
                                           "/CMH", "/CTH", "/CVH", "/CSH", "/CAH", "/COH", "/CSKH"};
const std::vector<std::string> kType22Words{"/PBL",  "/PBM", "/PBD",  "/PBS",  "/PBN",  "/PBCH", "/PBCA", "/PBV",
                                            "/PBSV", "/PBE", "/PBSN", "/PBSD", "/PBSC", "/PBCM", "/PBO"};
const std::vector<std::string> kType39Words{"/PU", "/PL", "/PD", "/PM",  "/PS",  "/PT", "/PN",
                                            "/PR", "/PP", "/PC", "/PVH", "/PDH", "/PCH"};

INSTANTIATE_TEST_SUITE_P(
    Commands, UsageLines,
    testing::Values(
        HelpCase{"ALL", &RegisterALLQueueItem, true, 1, 1, {"/ALL"}},
        HelpCase{"DMS", &RegisterDMSQueueItem, true, 1, 1, {"/DMS"}},
        // Of the unlisted options' module only /JSON is listed; of UPDATE only /CHECK.
        HelpCase{"Hidden", &RegisterHiddenQueueItem, true, 2, 2, {"/JSON"}},
        HelpCase{"UPDATE", &RegisterUPDATEQueueItem, true, 1, 1, {"/CHECK"}},
        HelpCase{"Type0", &RegisterType0QueueItem, false, 2, 2, {"/IV", "/ID"}},
        HelpCase{
            "Type1", &RegisterType1QueueItem, false, 8, 8, {"/SM", "/SP", "/SV", "/SS", "/SU", "/SU", "/SK", "/SF"}},
        HelpCase{"Type2", &RegisterType2QueueItem, false, 18, 18, kType2Words},
        HelpCase{"Type3", &RegisterType3QueueItem, false, 21, 19, kType3Words},
        HelpCase{"Type4", &RegisterType4QueueItem, false, 3, 3, {"/PSN", "/PAT", "/PPN"}},
        HelpCase{"TypeOEM", &RegisterTypeOEMQueueItem, false, 4, 2, {"/OS", "/SCO"}},
        HelpCase{"Type22", &RegisterType22QueueItem, false, 30, 30, kType22Words},
        HelpCase{"Type39", &RegisterType39QueueItem, false, 26, 26, kType39Words}),
    [](const testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.name); });

}  // namespace
