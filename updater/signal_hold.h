// Holds the signals that would end the program (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGTSTP) while something must not be left half done: the flash
// part while it changes, an output file while it is written. The first such
// signal is noted and announced once on standard error; the program acts on
// it when the work is whole again. A signal the caller ignores stays
// ignored. One hold at a time.
#pragma once

class SignalHold {
public:
    // announcement: the line written when a signal is held, e.g. "stopping
    // once the flash part holds a whole image".
    explicit SignalHold(const char* announcement);
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

    // The first signal held so far, or 0.
    int Received() const;
};

// "SIGINT" and so on, for messages.
const char* SignalName(int signal);
