/*
 * Condenses the layout fingerprint and physmem's fstat data into one line of text, saved by
 * RenewStamp and rebuilt by StampHolds for an exact comparison. Errors lead to no match, which
 * costs the caller a full comparison. RenewStamp must follow the last change to physmem, since it
 * records the times it finds.
 */
#include "emulator/physmem_stamp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "hw/unique_fd.h"

namespace emu {
namespace {

constexpr const char* kFormat = "physmem stamp 1 layout %016" PRIx64 " file %" PRIu64 " %" PRIu64 " %" PRIu64
                                " %" PRId64 ".%09ld %" PRId64 ".%09ld\n";

// Gives an empty string when formatting fails or the text would not fit; both callers take that as
// having no stamp.
std::string StampText(const struct stat& st, uint64_t layout) {
    char text[256];
    const int n = std::snprintf(text, sizeof text, kFormat, layout, static_cast<uint64_t>(st.st_dev),
                                static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
                                static_cast<int64_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                                static_cast<int64_t>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
    return n > 0 && static_cast<size_t>(n) < sizeof text ? std::string(text, static_cast<size_t>(n)) : std::string();
}

// Strict order: equal times do not count as before, so a file changed within the current tick is
// unsettled.
bool Before(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

bool TimesSettled(const struct stat& st) {
    struct timespec now {};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return false;
    return Before(st.st_mtim, now) && Before(st.st_ctim, now);
}

bool StampHolds(int physmemFd, const std::string& stampPath, uint64_t layout) {
    struct stat st {};
    if (::fstat(physmemFd, &st) != 0) return false;
    const std::string expected = StampText(st, layout);
    hw::UniqueFd fd(::open(stampPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok() || expected.empty()) return false;
    char held[256];
    // The text is at most 255 bytes, so this 256-byte read also exposes a file with extra bytes
    // after a matching start.
    const ssize_t n = ::read(fd.get(), held, sizeof held);
    return n == static_cast<ssize_t>(expected.size()) &&
           expected.compare(0, expected.size(), held, expected.size()) == 0;
}

void RenewStamp(int physmemFd, const std::string& stampPath, uint64_t layout, bool settled) {
    struct stat st {};
    const bool note = settled && ::fstat(physmemFd, &st) == 0 && TimesSettled(st);
    const std::string text = note ? StampText(st, layout) : std::string();
    // The old note goes first: a note cut short or left from before must
    // never be read as a valid one.
    ::unlink(stampPath.c_str());
    if (text.empty()) return;
    // O_EXCL makes this fail if the unlink left something in place, so an existing file is not
    // written over.
    hw::UniqueFd fd(::open(stampPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.ok()) return;
    if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::unlink(stampPath.c_str());
}

}  // namespace emu
