#include "framework/interrupts.h"

#include <unistd.h>

#include <array>

namespace interrupts {
namespace {

constexpr std::array<int, 4> kInterrupts = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Set once before the handlers are installed; read by the handler only.
void (*volatile gCleanUp)() = nullptr;

sigset_t HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kInterrupts) sigaddset(&set, sig);
    sigaddset(&set, SIGTSTP);
    return set;
}

// Outside a hold the process is almost always waiting (for a key, a
// command, a sleep), not inside the allocator, so the clean-up hooks are
// run from here; a second interrupt meanwhile is blocked by sa_mask.
void OnInterrupt(int sig) {
    static constexpr char kNotice[] = "\nInterrupted: cleaning up before the run ends.\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kNotice, sizeof kNotice - 1);
    if (void (*cleanUp)() = gCleanUp) {
        gCleanUp = nullptr;
        cleanUp();
    }
    _exit(128 + sig);
}

}  // namespace

void CatchInterrupts(void (*cleanUp)()) {
    gCleanUp = cleanUp;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_mask = HeldSignals();
    for (int sig : kInterrupts) {
        // A signal the caller chose to ignore (nohup, a background job) stays ignored.
        struct sigaction previous {};
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}

void ReleaseInterrupts() {
    gCleanUp = nullptr;
    for (int sig : kInterrupts) std::signal(sig, SIG_DFL);
}

SignalHold::SignalHold() {
    const sigset_t held = HeldSignals();
    sigprocmask(SIG_BLOCK, &held, &previous_);
}

SignalHold::~SignalHold() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace interrupts
