// Output capture and a page-pause fake that never blocks.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/output.h"

namespace support {

// Records the pause calls in order: 'E' input on, 'K' key read, 'D' input off.
inline std::string& PauseLog() {
    static std::string log;
    return log;
}
inline int FakeReadKey() {
    PauseLog() += 'K';
    return 'x';
}
inline void FakeEnableInput(bool enable) { PauseLog() += enable ? 'E' : 'D'; }

class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteOutInit();
        ErrorOutInit();
        TEV_LineCount = 0;
        PauseLog().clear();
        previous_ = SetPagePauseIo({FakeReadKey, FakeEnableInput});
    }
    void TearDown() override { SetPagePauseIo(previous_); }

    static void StartCapture() { ::testing::internal::CaptureStdout(); }
    static std::string StopCapture() {
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

private:
    PagePauseIo previous_{};
};

}  // namespace support
