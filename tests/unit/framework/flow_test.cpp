// The module queue: registration, parse and execution passes with fake
// modules, the unclaimed-argument check, the usage box and the clean-up.
#include <array>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "framework/flow.h"
#include "framework/output.h"
#include "framework/strings.h"
#include "framework/usage.h"
#include "tests/support/output_capture.h"

namespace {

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

// Claims every unclaimed word equal to one of its words (upper-casing
// option words in place, as the command modules do).
template <int N>
uint32_t ClaimWords(ArgvList& args, VLK_QUEUE_ITEM* self, std::initializer_list<const char*> words) {
    Calls().push_back("parse" + std::to_string(N));
    for (uint64_t i = 1; i < args.size(); ++i) {
        VLK_ARGV_ITEM* arg = args[i];
        if (arg->Consumed) continue;
        if (arg->Text[0] == '/') StrToUpper(arg->Text);
        for (const char* w : words) {
            if (IdentifyArg(arg->Text, w, true)) {
                arg->Consumed = true;
                self->Enabled = true;
                Calls().push_back(std::to_string(N) + " claims " + arg->Text);
            }
        }
    }
    return 0;
}

uint32_t ParseA(ArgvList& args, VLK_QUEUE_ITEM* self) { return ClaimWords<1>(args, self, {"/A"}); }
uint32_t ParseB(ArgvList& args, VLK_QUEUE_ITEM* self) { return ClaimWords<2>(args, self, {"/A", "/B"}); }
uint32_t ParseFails(ArgvList&, VLK_QUEUE_ITEM*) {
    Calls().push_back("parseFails");
    return 0x08;
}
uint32_t ParseStops(ArgvList&, VLK_QUEUE_ITEM* self) {
    Calls().push_back("parseStops");
    self->Enabled = true;
    return 0;
}

uint32_t Exec1(QueueList&) {
    Calls().push_back("exec1");
    return 0;
}
uint32_t Exec2(QueueList&) {
    Calls().push_back("exec2");
    return 0;
}
uint32_t ExecFails(QueueList&) {
    Calls().push_back("execFails");
    return 0xD6;
}
void OnError() { Calls().push_back("errorAction"); }
void OtherError() { Calls().push_back("otherErrorAction"); }

void HelpLine(bool commands) {
    if (!commands) {
        WriteOut("|%*s  [\"String\"]  Read/Write a fake field.                          |\n", UsageOptionWidth,
                 "/FAKE");
        TEV_CheckGlobalLineCont(1);
    }
}

char* Word(std::string& s) { return s.data(); }

class FlowTest : public fwtest::OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        CleanUpArgvList();
        QueueItemList.init();
        g_LastErrorCode = 0;
        Calls().clear();
    }
    void TearDown() override {
        CleanUpArgvList();
        QueueItemList.clear();
        OutputTest::TearDown();
    }
    void Args(std::vector<std::string> words) {
        words_ = std::move(words);
        argv_.clear();
        for (std::string& w : words_) argv_.push_back(Word(w));
        PutArgvIntoList(ArgvItemList, static_cast<int>(argv_.size()), argv_.data());
    }
    VLK_QUEUE_ITEM& Module(ParsingCommandFn parse, ExecutionActionFn exec, bool enabled = false) {
        modules_.emplace_back();
        VLK_QUEUE_ITEM& m = modules_.back();
        m.ParsingCommand = parse;
        m.ExecutionAction = exec;
        m.Enabled = enabled;
        QueueItemList.push_back(&m);
        return m;
    }
    std::vector<std::string> words_;
    std::vector<char*> argv_;
    std::deque<VLK_QUEUE_ITEM> modules_;
};

TEST_F(FlowTest, EarlierModuleWinsAWordAndLaterOnesSeeItUpperCased) {
    Args({"quillon", "/a", "/b", "two"});
    Module(ParseA, Exec1);
    Module(ParseB, Exec2);
    ParseUserInput();
    EXPECT_EQ(g_LastErrorCode, 0u);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"parse1", "1 claims /A", "parse2", "2 claims /B"}));
    EXPECT_STREQ(ArgvItemList[1]->Text, "/A");
    EXPECT_EQ(argv_[1], ArgvItemList[1]->Text);  // the word itself, not a copy
    ASSERT_NE(FindUnclaimedArgument(ArgvItemList), nullptr);
    EXPECT_STREQ(FindUnclaimedArgument(ArgvItemList)->Text, "two");
}

TEST_F(FlowTest, UnclaimedCheckSkipsTheProgramPath) {
    Args({"quillon"});
    EXPECT_EQ(FindUnclaimedArgument(ArgvItemList), nullptr);
    CleanUpArgvList();
    Args({"/A", "/A"});
    ArgvItemList[1]->Consumed = true;
    EXPECT_EQ(FindUnclaimedArgument(ArgvItemList), nullptr);
    ArgvList empty;
    EXPECT_EQ(FindUnclaimedArgument(empty), nullptr);
}

TEST_F(FlowTest, ParseStopsAtTheFirstErrorAndAtAnEnabledStopModule) {
    Args({"quillon", "/a"});
    Module(ParseFails, Exec1);
    Module(ParseA, Exec2);
    ParseUserInput();
    EXPECT_EQ(g_LastErrorCode, 8u);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"parseFails"}));

    QueueItemList.clear();
    Calls().clear();
    g_LastErrorCode = 0;
    Module(nullptr, Exec1);  // no parse slot: skipped
    Module(ParseStops, Exec1).StopParsing = true;
    Module(ParseA, Exec2);
    ParseUserInput();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"parseStops"}));

    // StopParsing without Enabled does not stop the pass.
    QueueItemList.clear();
    Calls().clear();
    Module(ParseB, Exec1).StopParsing = true;  // claims nothing, stays disabled
    Module(ParseA, Exec2);
    ParseUserInput();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"parse2", "2 claims /A"}));
}

TEST_F(FlowTest, ExecutionRunsEnabledModulesInOrderAndStopsAtAFailure) {
    Module(nullptr, Exec1, true);
    Module(nullptr, Exec2, false);  // disabled: skipped
    Module(nullptr, ExecFails, true).ErrorAction = OnError;
    Module(nullptr, Exec2, true).ErrorAction = OtherError;
    ExecuteEnabledModules();
    EXPECT_EQ(g_LastErrorCode, 0xD6u);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"exec1", "execFails", "errorAction"}));

    QueueItemList.clear();
    Calls().clear();
    g_LastErrorCode = 0;
    Module(nullptr, Exec1, true);
    Module(nullptr, Exec2, true);
    ExecuteEnabledModules();
    EXPECT_EQ(g_LastErrorCode, 0u);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"exec1", "exec2"}));
}

uint32_t RegisterOk1(QueueList&) {
    Calls().push_back("reg1");
    return 0;
}
uint32_t RegisterOk2(QueueList&) {
    Calls().push_back("reg2");
    return 0;
}
uint32_t RegisterFails(QueueList&) {
    Calls().push_back("regFails");
    return 0x10;
}

TEST_F(FlowTest, RegistrationsStopAtANullEntryOrAFailure) {
    std::array<RegisterFn, 4> upToNull = {RegisterOk1, nullptr, RegisterOk2, nullptr};
    EXPECT_EQ(CallRegistrations(upToNull), 0u);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"reg1"}));
    Calls().clear();
    std::array<RegisterFn, 3> failing = {RegisterOk1, RegisterFails, RegisterOk2};
    EXPECT_EQ(CallRegistrations(failing), 0x10u);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"reg1", "regFails"}));
}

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
    ASSERT_EQ(lines.size(), 16u) << out;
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
    EXPECT_EQ(lines[7].substr(0, 13), "|      /FAKE ");
    EXPECT_EQ(lines[8], lines[0]);
    EXPECT_EQ(lines[13], "| 5. The format of BIOS release date is \"mm/dd/yyyy\".                       |");
    EXPECT_EQ(lines[14], lines[0]);
    EXPECT_EQ(lines[15], "Unknown command or option : /XYZ");
    // head 1 + fake 1 + foot 7 + 7: one page, no pause.
    EXPECT_EQ(TEV_LineCount, 16);
    EXPECT_EQ(fwtest::PauseLog(), "");
}

TEST_F(FlowTest, UsageBoxWithoutArgumentKeepsTheCodeAndPrintsTheErrorText) {
    ASSERT_EQ(RegisterusagefootQueueItem(QueueItemList), 0u);
    g_LastErrorCode = 0x08;
    StartCapture();
    PrintUsageBox(nullptr, "bad");
    std::string out = StopCapture();
    EXPECT_EQ(g_LastErrorCode, 0x08u);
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

int hookCalls = 0;
void CountingHook() { ++hookCalls; }

TEST_F(FlowTest, CleanAllFreesArgumentsEmptiesTheQueueAndCallsTheHooks) {
    Args({"quillon", "/a"});
    Module(nullptr, Exec1);
    HookFn saved = CleanBiosInfoHook;
    CleanBiosInfoHook = CountingHook;
    hookCalls = 0;
    CleanAll();
    CleanBiosInfoHook = saved;
    EXPECT_EQ(hookCalls, 1);
    EXPECT_TRUE(ArgvItemList.empty());
    EXPECT_TRUE(QueueItemList.empty());
}

TEST(ExitStatus, FailureNeverEndsWithZero) {
    EXPECT_EQ(ExitStatusForCode(0), 0);
    EXPECT_EQ(ExitStatusForCode(1), 1);
    EXPECT_EQ(ExitStatusForCode(0x20), 32);
    EXPECT_EQ(ExitStatusForCode(0xFF), 255);
    EXPECT_EQ(ExitStatusForCode(0x12000F), 0x0F);
    EXPECT_EQ(ExitStatusForCode(0x120100), 255);
    EXPECT_EQ(ExitStatusForCode(0x100), 255);
}

TEST(GlobalVariables, InitialiseBothChannels) {
    WriteOut = nullptr;
    ErrorOut = nullptr;
    InitializeGlobalVariables();
    EXPECT_EQ(WriteOut, &VLKPrintf);
    EXPECT_EQ(ErrorOut, &VLKErrorPrintf);
    ArgvList args;
    QueueList queue;
    EXPECT_FALSE(CheckGuiInitialize(0, nullptr, args, queue));
}

}  // namespace
