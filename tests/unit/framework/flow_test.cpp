// The module queue: registration, parse and execution passes with fake
// modules, the unclaimed-argument check and the clean-up.
#include <array>
#include <string>
#include <vector>

#include "framework/flow.h"
#include "framework/output.h"
#include "framework/strings.h"
#include "tests/support/output_capture.h"
#include "tests/support/queue_fixture.h"

namespace {

using support::Calls;
using FlowTest = support::FlowTest;

// Claims every unclaimed word equal to one of its words (upper-casing
// option words in place, as the command modules do).
template <int N>
uint32_t ClaimWords(ArgvList& args, VLK_QUEUE_ITEM* self, std::initializer_list<const char*> words) {
    // N tells the instantiations apart in the call log, which the tests compare as a whole.
    Calls().push_back("parse" + std::to_string(N));
    for (uint64_t i = 1; i < args.size(); ++i) {
        VLK_ARGV_ITEM* arg = args[i];
        // Skipping consumed words is what lets an earlier module win a word that a later one lists
        // too.
        if (arg->Consumed) continue;
        // The change is made before the comparison and stays even if no word matches, so later
        // modules see the upper-cased text.
        if (arg->Text[0] == '/') StrToUpper(arg->Text);
        for (const char* w : words) {
            if (IdentifyArg(arg->Text, w, true)) {
                arg->Consumed = true;
                // Set on a claim, so a module that finds none of its words stays disabled.
                self->Enabled = true;
                Calls().push_back(std::to_string(N) + " claims " + arg->Text);
            }
        }
    }
    return 0;
}

// These wrappers fix N and the word list, leaving the two parameters a parse slot takes. Both list
// /A, so their order in the queue decides which one gets it.
uint32_t ParseA(ArgvList& args, VLK_QUEUE_ITEM* self) { return ClaimWords<1>(args, self, {"/A"}); }
uint32_t ParseB(ArgvList& args, VLK_QUEUE_ITEM* self) { return ClaimWords<2>(args, self, {"/A", "/B"}); }
uint32_t ParseFails(ArgvList&, VLK_QUEUE_ITEM*) {
    Calls().push_back("parseFails");
    return 0x08;
}
// Enables its module without claiming a word, which isolates the effect of StopParsing in the
// parse pass.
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
// Two separate actions let the log show whose ErrorAction ran.
void OnError() { Calls().push_back("errorAction"); }
void OtherError() { Calls().push_back("otherErrorAction"); }

TEST_F(FlowTest, EarlierModuleWinsAWordAndLaterOnesSeeItUpperCased) {
    Args({"quillon", "/a", "/b", "two"});
    Module(ParseA, Exec1);
    Module(ParseB, Exec2);
    ParseUserInput();
    EXPECT_EQ(g_LastErrorCode, 0u);
    // ParseA upper-cases both options and claims /A. ParseB then skips the consumed /A, though it
    // lists it, and claims /B; "two" is left unclaimed.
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
    // Both words have the same text and just the second is marked consumed, so a null result shows
    // that word 0 is skipped by its position.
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

    // Queue, log and error code are globals that carry over, so each part of the test resets what
    // the last one changed.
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
    // /a is still unclaimed at this point, so ParseB claims it and thereby enables its module.
    // With StopParsing set the pass ends there, and "parse1" is missing from the log.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"parse2", "2 claims /A"}));
}

TEST_F(FlowTest, ExecutionRunsEnabledModulesInOrderAndStopsAtAFailure) {
    // The third argument presets Enabled, since no parse pass runs here to set it.
    Module(nullptr, Exec1, true);
    Module(nullptr, Exec2, false);  // disabled: skipped
    Module(nullptr, ExecFails, true).ErrorAction = OnError;
    Module(nullptr, Exec2, true).ErrorAction = OtherError;
    ExecuteEnabledModules();
    EXPECT_EQ(g_LastErrorCode, 0xD6u);
    // The failing module's own action runs once; the module queued after it neither executes nor
    // has its action called.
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
    // RegisterOk2 sits behind the null entry, so its absence from the log shows that null ends the
    // list rather than being skipped.
    std::array<RegisterFn, 4> upToNull = {RegisterOk1, nullptr, RegisterOk2, nullptr};
    EXPECT_EQ(CallRegistrations(upToNull), 0u);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"reg1"}));
    Calls().clear();
    std::array<RegisterFn, 3> failing = {RegisterOk1, RegisterFails, RegisterOk2};
    // The failing registration's code is returned unchanged, and RegisterOk2 after it is not
    // called.
    EXPECT_EQ(CallRegistrations(failing), 0x10u);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"reg1", "regFails"}));
}

// Kept at namespace scope because the hook takes no argument through which it could reach a local
// counter.
int hookCalls = 0;
void CountingHook() { ++hookCalls; }

TEST_F(FlowTest, CleanAllFreesArgumentsEmptiesTheQueueAndCallsTheHooks) {
    Args({"quillon", "/a"});
    Module(nullptr, Exec1);
    // The hook is a global, so the old value is put back below; otherwise later clean-ups would
    // still call CountingHook.
    HookFn saved = CleanBiosInfoHook;
    CleanBiosInfoHook = CountingHook;
    hookCalls = 0;
    CleanAll();
    CleanBiosInfoHook = saved;
    EXPECT_EQ(hookCalls, 1);
    EXPECT_TRUE(ArgvItemList.empty());
    EXPECT_TRUE(QueueItemList.empty());
}

// An exit status holds 8 bits, so the code's low byte is used: 0x12000F gives 0x0F. For 0x100 and
// 0x120100 that byte is 0, which would read as success, so they give 255.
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
    // Both channels are cleared first, so the checks prove that the call set them and not an
    // earlier test.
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
