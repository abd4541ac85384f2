/*
 * Turns progress events into one terminal line that is redrawn in place. Show folds each event
 * into the timing kept for its stage and remembers it as the last event. Draw then has FiguresNow
 * derive the rate and the time left from that timing, RenderLine lay out the text and WriteAll
 * send it. Tick and SetWatchdog redraw from the remembered event, so neither draws before the
 * first Show.
 */
#include "updater/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

namespace progress {
namespace {

using Seconds = std::chrono::duration<double>;

constexpr int kNameWidth = 9;  // "verifying", "restoring"
constexpr int kMaxBarWidth = 30;
constexpr int kMinBarWidth = 5;
constexpr const char kClearToEnd[] = "\033[K";

// Loops because write may accept only part of the text; a call interrupted by a signal is repeated
// with the same remainder.
void WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    for (size_t left = text.size(); left > 0;) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a terminal that went away: nothing to show it on
        p += n;
        left -= static_cast<size_t>(n);
    }
}

std::string Padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string FormatBytes(uint64_t bytes) {
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    } else if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
    }
    return text;
}

}  // namespace

const char* StageName(Stage stage) {
    switch (stage) {
        case Stage::Saving: return "saving";
        case Stage::Erasing: return "erasing";
        case Stage::Writing: return "writing";
        case Stage::Verifying: return "verifying";
        case Stage::Restoring: return "restoring";
        case Stage::Reading: return "reading";
    }
    // Reached only by a Stage cast from a number that has no enumerator.
    return "working";
}

std::string FormatRate(double bytesPerSecond) {
    char text[32];
    if (bytesPerSecond < 1024) {
        std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
    } else if (bytesPerSecond < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB/s", bytesPerSecond / (1024 * 1024));
    }
    return text;
}

// Negative input counts as zero. 59.2 rounds up to 60 and gives "1:00"; 3661 gives "1:01:01".
std::string FormatDuration(double seconds) {
    // Rounded up: "0:00 left" while something is still left would be false.
    const auto s = static_cast<unsigned long long>(std::ceil(std::max(seconds, 0.0)));
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", s / 60, s % 60);
    }
    return text;
}

// Built as head, bar and tail. The bar gets only the columns the two texts leave over, so on a
// narrow terminal it goes first and the text is cut only after that.
std::string RenderLine(const Event& event, const Figures& figures, int width) {
    // Built by appending only (GCC 12 warns falsely on "text" + string).
    std::string head = Padded(StageName(event.stage), kNameWidth);
    std::string tail;
    double fraction = -1;  // no bar
    if (event.blocks != 0) {
        const std::string total = std::to_string(event.blocks);
        const std::string done = std::to_string(event.block);
        head += " block ";
        // Pads the count to the width of the total, so the rest of the line does not shift when
        // the count gains a digit.
        if (total.size() > done.size()) head.append(total.size() - done.size(), ' ');
        head += done;
        head += '/';
        head += total;
        // The block under way is not done yet.
        fraction = std::min(1.0, static_cast<double>(event.block > 0 ? event.block - 1 : 0) / event.blocks);
        tail += "  ";
        tail += Padded(figures.bytesPerSecond ? FormatRate(*figures.bytesPerSecond) : "-- B/s", 11);
        tail += "  ";
        tail += figures.secondsLeft ? FormatDuration(*figures.secondsLeft) : "-:--";
        tail += " left";
    } else {
        if (event.bytes != 0) {
            head += ' ';
            head += FormatBytes(event.bytes);
        }
        if (figures.secondsInStage) {
            tail += "  ";
            tail += FormatDuration(*figures.secondsInStage);
        }
    }
    if (figures.watchdogSeconds) {
        // Assigned, not appended: the warning takes the place of the rate and the time left.
        tail = "  no progress: the library is stopped in ";
        tail += std::to_string(*figures.watchdogSeconds);
        tail += " s";
    }
    const int room = width - 1;
    std::string line = head;
    if (fraction >= 0) {
        // The 3 columns are " [" and "]". At width 80, block 12 of 128 with "0:07" left has a head
        // of 23 and a tail of 24, so the bar gets 79 - 47 - 3 = 29. Eleven blocks are done, and
        // 11/128 of 29 truncates to 2 filled cells.
        const int barWidth = std::min(kMaxBarWidth, room - static_cast<int>(head.size() + tail.size()) - 3);
        if (barWidth >= kMinBarWidth) {
            const auto filled = static_cast<size_t>(fraction * barWidth);
            line += " [";
            line.append(filled, '#');
            line.append(static_cast<size_t>(barWidth) - filled, '.');
            line += ']';
        }
    }
    line += tail;
    // The test for a positive room comes first because the cast would turn a negative one into a
    // huge size.
    if (room > 0 && line.size() > static_cast<size_t>(room)) line.resize(static_cast<size_t>(room));
    return line;
}

Bar::Bar(int fd, int width, Clock now) : fd_(fd), width_(width), now_(std::move(now)) {}

// The timing is updated before the drawing decision, so events that fall inside the interval and
// are not drawn still count towards the figures.
void Bar::Show(const Event& event) {
    const auto now = now_();
    StageTiming& t = timing_[static_cast<int>(event.stage)];
    // A stage seen again from its start (the read-back after the library's
    // own) is timed afresh.
    const bool first = !t.seen || event.block < t.lastBlock;
    if (first) {
        t = StageTiming{};
        t.seen = true;
        t.startedAt = now;
    }
    t.lastBlock = event.block;
    // Block 0 only names the stage: the time before the first block is not
    // the flash's pace.
    if (event.block > 0) {
        // The first numbered block becomes the fixed starting point; later reports move only the
        // last time and bytes, so the pace is an average over the stage.
        if (!t.timed) {
            t.timed = true;
            t.firstAt = now;
            t.firstBlock = event.block;
            t.firstBytes = event.bytes;
        }
        t.lastAt = now;
        t.lastBytes = event.bytes;
    }
    last_ = event;
    watchdog_.reset();  // the library reported: it is not stuck
    const bool lastBlock = event.blocks != 0 && event.block == event.blocks;
    if (first || lastBlock || !drawnAt_ || now - *drawnAt_ >= kInterval) Draw(now);
}

void Bar::SetWatchdog(std::optional<unsigned> secondsLeft) {
    // A repeated value causes no redraw. A value set before the first event is kept, but that
    // event's Show resets it.
    if (secondsLeft == watchdog_) return;
    watchdog_ = secondsLeft;
    if (last_) Draw(now_());
}

void Bar::Tick() {
    if (!last_) return;
    const auto now = now_();
    // After Clear both drawn_ and drawnAt_ are unset, so the next tick puts the line back without
    // waiting for the interval.
    if (!drawn_ || !drawnAt_ || now - *drawnAt_ >= kInterval) Draw(now);
}

// Keeps the last event and the stage timing, so a later draw carries on with the same figures.
void Bar::Clear() {
    if (drawn_) {
        std::string text = "\r";
        text += kClearToEnd;
        WriteAll(fd_, text);
    }
    drawn_ = false;
    drawnAt_.reset();  // the next event draws the line again at once
}

void Bar::Reset() {
    Clear();
    last_.reset();
    watchdog_.reset();
    for (StageTiming& t : timing_) t = StageTiming{};
}

// Needs last_ to be set. Example: block 1 at 0 s with 64 KiB and block 5 at 2 s with 320 KiB give
// 256 KiB in 2 s, or 128 KiB/s, and 0.5 s per block. Of 8 blocks, 4 are still to do, counting the
// fifth, so 2 s are left.
Figures Bar::FiguresNow(std::chrono::steady_clock::time_point now) const {
    Figures f;
    f.watchdogSeconds = watchdog_;
    const StageTiming& t = timing_[static_cast<int>(last_->stage)];
    f.secondsInStage = Seconds(now - t.startedAt).count();
    if (!t.timed) return f;
    const double span = Seconds(t.lastAt - t.firstAt).count();
    // With a single report the span is zero, and dividing by it would give no usable pace.
    if (span <= 0) return f;
    // Between the first report of a stage and its latest, the blocks reported
    // before the latest one were done.
    if (t.lastBytes > t.firstBytes) f.bytesPerSecond = static_cast<double>(t.lastBytes - t.firstBytes) / span;
    if (last_->blocks != 0 && t.lastBlock > t.firstBlock) {
        const double perBlock = span / (t.lastBlock - t.firstBlock);
        // A block number above the total gives 0 here instead of wrapping round in unsigned
        // arithmetic.
        const uint32_t toDo = last_->blocks >= t.lastBlock ? last_->blocks - t.lastBlock + 1 : 0;
        // The time since the latest report is taken off, so the countdown moves with each tick
        // between events and halts at zero.
        f.secondsLeft = std::max(0.0, perBlock * toDo - Seconds(now - t.lastAt).count());
    }
    return f;
}

void Bar::Draw(std::chrono::steady_clock::time_point now) {
    std::string text = "\r";
    text += RenderLine(*last_, FiguresNow(now), width_);
    // Erasing after the text removes what a longer previous line left behind, without blanking the
    // line first.
    text += kClearToEnd;
    WriteAll(fd_, text);
    drawn_ = true;
    drawnAt_ = now;
}

}  // namespace progress
