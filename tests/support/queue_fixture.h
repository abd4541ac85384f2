// A queue and an argument list of fake modules for the framework's passes,
// with the log of what the fakes did.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "framework/flow.h"
#include "tests/support/output_capture.h"

namespace support {

// What the fake modules did, in order.
inline std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

inline char* Word(std::string& s) { return s.data(); }

class FlowTest : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        CleanUpArgvList();
        QueueItemList.init();
        g_LastErrorCode = 0;
        Calls().clear();
    }
    void TearDown() override {
        CleanUpArgvList();
        QueueItemList.clear();
        OutputTest::TearDown();
    }
    void Args(std::vector<std::string> words) {
        words_ = std::move(words);
        argv_.clear();
        for (std::string& w : words_) argv_.push_back(Word(w));
        PutArgvIntoList(ArgvItemList, static_cast<int>(argv_.size()), argv_.data());
    }
    VLK_QUEUE_ITEM& Module(ParsingCommandFn parse, ExecutionActionFn exec, bool enabled = false) {
        modules_.emplace_back();
        VLK_QUEUE_ITEM& m = modules_.back();
        m.ParsingCommand = parse;
        m.ExecutionAction = exec;
        m.Enabled = enabled;
        QueueItemList.push_back(&m);
        return m;
    }
    std::vector<std::string> words_;
    std::vector<char*> argv_;
    std::deque<VLK_QUEUE_ITEM> modules_;
};

}  // namespace support
