// The worker's end of the socket to the supervisor. The worker runs the
// stages, loads and calls the library; what it learns (progress, the end of
// an update, the bytes read for -o) goes to the supervisor, which decides
// what happens next and what is said about the flash part.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "updater/protocol.h"

namespace worker {

// Whether this process is a worker (it has a supervisor to talk to).
bool Attached();
// Makes this process the worker on fd; waits for Start and returns its role.
proto::Role Attach(int fd);
proto::Role CurrentRole();

// Called by every service and by the progress callback: tells the
// supervisor the library is alive (at most a few times a second).
void Alive();
// Hands a progress record to the supervisor, which shows it (a stage line
// or the bar); returns once it is shown, so lines keep their order.
void Progress(const proto::Progress& record);
// The worker is about to print: the supervisor takes its bar off the line.
void BeforeOutput();

// The bytes to flash, from the supervisor (the image it read, or the copy it
// kept for a write-back). Empty when the supervisor gave none.
std::vector<uint8_t> ImageToFlash();
// Asks to begin the erase; returns only when the supervisor says go (it
// ends the worker otherwise).
void MayFlash(uint32_t flashSize, uint32_t systemFlag, uint32_t blockCount);
// Reports how the update entry point came back; returns only when the
// supervisor says go on.
void UpdateEnded(bool returned, uint32_t value, const char* reason);
// Hands read_bios's bytes over; the status of writing the -o file.
uint32_t ReadBytes(std::span<const uint8_t> bytes);
// The stage loop is over: reports its status and ends the process.
[[noreturn]] void StagesEnded(int status);

}  // namespace worker
