// Interrupts: held around a write, acted on when the hold ends; outside a
// hold the clean-up runs and the process ends with 128 + the signal.
#include "framework/interrupts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

// Uses write(2) on the raw descriptor, which is async-signal-safe and unbuffered, so the text
// keeps its order and is not lost when the process ends through _exit.
void Say(const char* text) { [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text)); }
void CleanUp() { Say("clean-up ran\n"); }

// The signal is raised two holds deep. Closing the inner hold must not act on it; only the end of
// the outer one may, which is why "write finished" has to come before the clean-up text.
TEST(InterruptsDeathTest, HeldUntilTheHoldEndsThenCleanedUp) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // The block runs in a child process, so its handlers and its exit leave the test runner
        // alone. SIGINT is 2, for example, so the expected status is 130.
        EXPECT_EXIT(
            {
                interrupts::CatchInterrupts(CleanUp);
                {
                    interrupts::SignalHold outer;
                    {
                        interrupts::SignalHold inner;
                        std::raise(sig);
                    }
                    Say("write finished\n");
                }
                Say("not reached\n");
                _exit(0);
            },
            testing::ExitedWithCode(128 + sig),
            "^write finished\n\nInterrupted: cleaning up before the run ends.\nclean-up ran\n$")
            << sig;
    }
}

TEST(InterruptsDeathTest, OutsideAHoldAtOnceAndIgnoredSignalsStayIgnored) {
    EXPECT_EXIT(
        {
            interrupts::CatchInterrupts(CleanUp);
            std::raise(SIGTERM);
            Say("not reached\n");
            _exit(0);
        },
        testing::ExitedWithCode(128 + SIGTERM), "clean-up ran\n$");
    // The ignore setting must be in place before CatchInterrupts, which has to leave it alone; a
    // handler installed over it would end the child with 129 instead of 0.
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);  // as under nohup
            interrupts::CatchInterrupts(CleanUp);
            std::raise(SIGHUP);
            Say("still running\n");
            _exit(0);
        },
        testing::ExitedWithCode(0), "^still running\n$");
}

}  // namespace
