// Commands run from an argument vector, never through a shell.
#include "hw/process.h"

#include <gtest/gtest.h>

namespace {

TEST(RunProcess, ArgumentsArriveWordForWordWithoutAShell) {
    // printf repeats its format for each remaining argument, so every argument shows up as one
    // bracketed group; a split or expanded one would change the groups.
    const auto r = hw::RunProcess({"printf", "[%s]", "a b", "$(id)", "x;rm -rf /", "'\""}, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "[a b][$(id)][x;rm -rf /]['\"]");
}

TEST(RunProcess, StatusesAndEnvironment) {
    EXPECT_EQ(hw::RunProcess({"false"}, true).status, 1);
    EXPECT_EQ(hw::RunProcess({"sh", "-c", "exit 7"}, true).status, 7);
    // Death by a signal is reported as a shell would: SIGTERM is 15, giving 143.
    EXPECT_EQ(hw::RunProcess({"sh", "-c", "kill -TERM $$"}, true).status, 128 + 15);
    EXPECT_EQ(hw::RunProcess({"no-such-program-here"}, true).status, -1);
    EXPECT_EQ(hw::RunProcess({}, true).status, -1);
    // Only the first "=" separates name from value.
    EXPECT_EQ(hw::RunProcess({"sh", "-c", "printf %s \"$QUILLON_T\""}, true, {"QUILLON_T=v=1"}).output, "v=1");
}

}  // namespace
