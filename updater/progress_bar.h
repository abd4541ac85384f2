// The progress of a flash as one line that a terminal redraws in place: the
// stage, blocks done of the total, a bar, bytes per second and the time left.
// Pure drawing: it is fed events and a clock, and writes to one descriptor,
// so whichever process receives the library's progress can draw it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace progress {

enum class Stage : uint8_t { Saving, Erasing, Writing, Verifying, Restoring, Reading };
constexpr int kStageCount = 6;
const char* StageName(Stage stage);

struct Event {
    Stage stage;
    uint32_t block;   // blocks of this stage reported so far, the one under way included
    uint32_t blocks;  // blocks of the part; 0 when not known
    uint64_t bytes;   // bytes of those blocks
};

// What the line shows beside the event; absent figures are shown as unknown
// or left out.
struct Figures {
    std::optional<double> bytesPerSecond;
    std::optional<double> secondsLeft;
    std::optional<double> secondsInStage;     // shown when the blocks are not known
    std::optional<unsigned> watchdogSeconds;  // the library is stopped unless it reports within this time
};

// The line for an event, at most width - 1 columns (a full last column makes
// some terminals wrap).
std::string RenderLine(const Event& event, const Figures& figures, int width);

// "1.5 MiB/s", "0:07", ...: the figures as the line shows them.
std::string FormatRate(double bytesPerSecond);
std::string FormatDuration(double seconds);

using Clock = std::function<std::chrono::steady_clock::time_point()>;

class Bar {
public:
    // Redraws at most every `interval`, except for the first event of a stage
    // and the last block of one.
    static constexpr std::chrono::milliseconds kInterval{100};

    Bar(int fd, int width, Clock now);

    // An event also ends a watchdog's countdown.
    void Show(const Event& event);
    // Set while the library is silent and a watchdog counts down, cleared
    // (nullopt) when progress comes again; redraws at once when it changes.
    void SetWatchdog(std::optional<unsigned> secondsLeft);
    // Redraws with the clock's time when due (elapsed time, time left).
    void Tick();
    // Erases the line, so other output starts at the left margin.
    void Clear();
    // Clears, and forgets the stages and their times (a new run of them).
    void Reset();
    bool Drawn() const { return drawn_; }

private:
    struct StageTiming {
        bool seen = false;
        std::chrono::steady_clock::time_point startedAt;
        bool timed = false;  // from its first block on
        std::chrono::steady_clock::time_point firstAt, lastAt;
        uint32_t firstBlock = 0, lastBlock = 0;
        uint64_t firstBytes = 0, lastBytes = 0;
    };
    Figures FiguresNow(std::chrono::steady_clock::time_point now) const;
    void Draw(std::chrono::steady_clock::time_point now);

    int fd_;
    int width_;
    Clock now_;
    std::optional<Event> last_;
    std::optional<unsigned> watchdog_;
    StageTiming timing_[kStageCount];
    std::optional<std::chrono::steady_clock::time_point> drawnAt_;
    bool drawn_ = false;
};

}  // namespace progress
