// Interrupts of a run (SIGINT, SIGTERM, SIGHUP, SIGQUIT). A change that is
// being made to the firmware or to a file is finished, and its report line
// written, before an interrupt is acted on: such work runs under a
// SignalHold. Outside a hold an interrupt runs the clean-up at once (driver
// unloaded, node removed, mappings released) and ends the process with
// 128 + the signal number. SIGTSTP is held too, so a stop never falls
// between a write and its report.
#pragma once

#include <csignal>

namespace interrupts {

// Installs the handlers; cleanUp runs once on the first interrupt outside a
// hold (quillon passes CleanAll).
void CatchInterrupts(void (*cleanUp)());

// Puts the handlers back to the defaults (tests).
void ReleaseInterrupts();

// Holds the signals above for its lifetime. Holds nest; one that arrives
// meanwhile is acted on when the outermost hold ends.
class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    sigset_t previous_;
};

}  // namespace interrupts
