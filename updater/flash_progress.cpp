#include "updater/flash_progress.h"

#include <cstdio>
#include <optional>

namespace {

const char* const kStageNames[8] = {"Flash Enable",  "Flash Read",    "Flash Erase",   "Flash Write",
                                    "Flash Disable", "Flash Stage 5", "Flash Stage 6", "Flash Stage 7"};

constexpr unsigned kRead = 1, kErase = 2, kWrite = 3;

// The bar's stage for a report of the library, if it moves the bar.
std::optional<progress::Stage> StageOf(FlashPhase phase, unsigned step) {
    using progress::Stage;
    if (step != kRead && step != kErase && step != kWrite) return std::nullopt;  // enable, disable, others
    switch (phase) {
        case FlashPhase::Saving: return Stage::Saving;
        case FlashPhase::Verifying: return Stage::Verifying;
        case FlashPhase::Restoring: return Stage::Restoring;
        case FlashPhase::Reading: return Stage::Reading;
        case FlashPhase::None:
        case FlashPhase::Flashing: break;
    }
    return step == kErase ? Stage::Erasing : step == kWrite ? Stage::Writing : Stage::Verifying;
}

}  // namespace

void FlashProgress::UseBar(int fd, int width, progress::Clock now) {
    bar_ = std::make_unique<progress::Bar>(fd, width, std::move(now));
}

void FlashProgress::Begin(FlashPhase phase, uint32_t partBytes, uint32_t blocks) {
    phase_ = phase;
    partBytes_ = partBytes;
    blocks_ = blocks;
    for (unsigned i = 0; i < 8; ++i) count_[i] = 0, bytes_[i] = 0;
    if (bar_ == nullptr) return;
    std::fflush(stdout);
    bar_->Reset();
    if (phase == FlashPhase::None) return;
    // Shown before the first report: a whole-part read reports nothing.
    bar_->Show(
        {*StageOf(phase, kErase), 0, phase == FlashPhase::Flashing || phase == FlashPhase::Restoring ? blocks : 0, 0});
}

void FlashProgress::End() {
    phase_ = FlashPhase::None;
    BeforeOtherOutput();
}

void FlashProgress::BeforeOtherOutput() {
    if (bar_ == nullptr) return;
    std::fflush(stdout);
    bar_->Clear();
}

void FlashProgress::Waiting(std::optional<unsigned> watchdogSecondsLeft) {
    if (bar_ == nullptr) return;
    std::fflush(stdout);
    bar_->SetWatchdog(watchdogSecondsLeft);
    bar_->Tick();
}

void FlashProgress::Report(uint8_t code, uint32_t bufAddr, uint32_t blockAddr, uint32_t blockSize) {
    const bool stage = code >= 0x20 && code <= 0x2F;
    if (code == 0) return;
    if (!stage || bar_ == nullptr) {
        BeforeOtherOutput();
        if (stage) {
            std::printf("stage %s, block_addr %.8x, block_size %.8x\n", kStageNames[code & 7], blockAddr, blockSize);
        } else {
            std::printf("Warning!! return code %.2x, block_addr %.8X, block_size %.8X buffer %.8X \n", code, blockAddr,
                        blockSize, bufAddr);
        }
        std::fflush(stdout);
        return;
    }
    const unsigned step = code & 7u;
    const std::optional<progress::Stage> barStage = StageOf(phase_, step);
    if (!barStage) return;
    if (blocks_ == 0 && blockSize != 0 && partBytes_ % blockSize == 0) blocks_ = partBytes_ / blockSize;
    ++count_[step];
    bytes_[step] += blockSize;
    bar_->Show({*barStage, count_[step], blocks_, bytes_[step]});
}
