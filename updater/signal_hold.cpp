/*
 * Turns five signals into a number the program can poll. The constructor saves each disposition
 * and installs one shared handler, which records the first arrival in file-wide state; the
 * destructor puts the saved dispositions back.
 */
#include "updater/signal_hold.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <iterator>

namespace {

constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// A signal handler has no other way to reach the hold that is active.
volatile sig_atomic_t gHeld = 0;
const char* gAnnouncement = "";
struct sigaction gPrevious[std::size(kHeldSignals)];

// Uses write, which is async-signal-safe where stdio is not; the loop finishes short writes, and
// an error drops the rest.
void Say(const char* text) {
    for (size_t left = std::strlen(text); left > 0;) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void OnHeldSignal(int signal) {
    // SIGINT followed by SIGTERM still reads as SIGINT, with one announcement.
    if (gHeld != 0) return;
    gHeld = signal;
    Say("\ntarnflash: ");
    Say(SignalName(signal));
    Say(" received; ");
    Say(gAnnouncement);
    Say(".\n");
}

}  // namespace

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        case SIGQUIT: return "SIGQUIT";
        case SIGTSTP: return "SIGTSTP";
        default: return "a signal";
    }
}

SignalHold::SignalHold(const char* announcement) {
    // Reset before any handler is installed, since a signal may arrive right after the first
    // sigaction.
    gHeld = 0;
    gAnnouncement = announcement;
    struct sigaction sa {};
    sa.sa_handler = OnHeldSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    // Keeps another held signal from interrupting the handler between its test and its store of
    // gHeld.
    for (int s : kHeldSignals) sigaddset(&sa.sa_mask, s);
    for (size_t i = 0; i < std::size(kHeldSignals); ++i) {
        ::sigaction(kHeldSignals[i], nullptr, &gPrevious[i]);
        // A signal the caller chose to ignore (nohup, a background job) stays ignored.
        if (gPrevious[i].sa_handler != SIG_IGN) ::sigaction(kHeldSignals[i], &sa, nullptr);
    }
}

SignalHold::~SignalHold() {
    for (size_t i = 0; i < std::size(kHeldSignals); ++i) ::sigaction(kHeldSignals[i], &gPrevious[i], nullptr);
}

int SignalHold::Received() const { return gHeld; }
