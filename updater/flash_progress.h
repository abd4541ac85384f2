// What a technician sees of the library's progress reports: the stage lines,
// or at a terminal one bar line that is redrawn in place. tarnflash says
// which part of a flash the reports belong to (saving the part, the update,
// the read-back, writing the old contents back).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "updater/progress_bar.h"

enum class FlashPhase { None, Saving, Flashing, Verifying, Restoring, Reading };

class FlashProgress {
public:
    // From now on reports draw the bar on fd instead of printing lines.
    void UseBar(int fd, int width, progress::Clock now);
    bool DrawsBar() const { return bar_ != nullptr; }

    // The reports that follow belong to phase; the part's size and its number
    // of blocks (0: worked out from the first block's size).
    void Begin(FlashPhase phase, uint32_t partBytes, uint32_t blocks);
    // The phase is over: the bar line is erased, so what is printed next
    // starts at the left margin.
    void End();

    // One progress record of the library: the stage line (or the warning
    // line), or the bar.
    void Report(uint8_t code, uint32_t bufAddr, uint32_t blockAddr, uint32_t blockSize);

    // Something else is printed while the bar may be drawn: the line is
    // erased first (the next report draws it again).
    void BeforeOtherOutput();

    // For a caller with a timer while the library is silent: redraws the
    // bar when due, with the seconds a watchdog still gives the library
    // (nullopt: none counts down). Nothing without a bar.
    void Waiting(std::optional<unsigned> watchdogSecondsLeft);

private:
    void Start(progress::Stage stage);

    std::unique_ptr<progress::Bar> bar_;
    FlashPhase phase_ = FlashPhase::None;
    uint32_t partBytes_ = 0;
    uint32_t blocks_ = 0;
    uint32_t count_[8] = {};  // reports per stage code (its low three bits)
    uint64_t bytes_[8] = {};
};
