// tarnflash's trusted half. The BIOS library runs in a worker process
// (forked before anything of it is read); the supervisor never maps it. It
// reads the flash part itself, keeps the copy of the part from before a
// flash with its hash, writes the -b and -o files and the journal, holds the
// signals, ends a worker that stops answering (the watchdog), writes the old
// contents back through a fresh worker, and decides every status and every
// statement about what the part holds.
#pragma once

#include <cstdint>

namespace supervisor {

constexpr unsigned kDefaultWatchdogSeconds = 600;

struct Options {
    const char* image = nullptr;                         // -i
    const char* library = nullptr;                       // -l
    const char* output = nullptr;                        // -o
    const char* backup = nullptr;                        // -b
    const char* restore = nullptr;                       // -r: a copy tarnflash kept, to write back
    uint32_t searchWindow = 0;                           // -fs, in bytes
    unsigned watchdogSeconds = kDefaultWatchdogSeconds;  // -w
    bool ignoreJournal = false;                          // -I: flash although an interrupted update is recorded
    bool anyBoard = false;                               // -M: flash an image for another board
    int barWidth = 0;                                    // a terminal's width: progress as a bar there; 0: stage lines
};

// The worker's program: runs in the child on fd and never returns. For a
// write-back it may be told where the library comes from: an image to find
// it in, or a library file.
using WorkerMain = void (*)(int fd, const char* libraryImage, const char* libraryFile);

// The whole run; returns the exit status.
int Run(const Options& options, WorkerMain workerMain);

}  // namespace supervisor
