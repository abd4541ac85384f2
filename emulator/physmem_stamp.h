// The note power-on leaves beside physmem once the file holds the power-on
// layout exactly: which layout (a fingerprint of everything drawn) and the
// file's identity and change times at that moment. While physmem is the same
// file with the same change times and the layout to draw is the same, the
// file still holds it, and power-on has nothing to compare or write.
//
// Every change to a file's data (write, mapped write, truncation, hole
// punching) moves its change time to the current time. A note is only made
// when that time lies before the current tick of the clock the file system
// stamps with, so any later change, even in the same tick, shows.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace emu {

// Whether a file's times lie before the current coarse clock tick, so that
// any change from now on gives it other times.
bool TimesSettled(const struct stat& st);

// Whether physmem (open as fd) still holds the layout the note at stampPath
// was made for.
bool StampHolds(int physmemFd, const std::string& stampPath, uint64_t layout);

// After physmem was brought to the layout: makes the note when physmem's
// times are settled and `settled` (the layout's other sources) is true;
// otherwise removes any old note.
void RenewStamp(int physmemFd, const std::string& stampPath, uint64_t layout, bool settled);

}  // namespace emu
