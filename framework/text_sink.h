// Text written in place: a writer takes room at the end of what a sink
// holds, fills some of it and tells the sink how much, so that no piece is
// built apart and copied in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

class TextSink {
public:
    struct Room {
        char* Begin;
        char* End;
    };
    // At least `least` bytes of room after the text kept so far (least is
    // small: a few hundred bytes at most). Room taken earlier is void.
    virtual Room Take(size_t least) = 0;
    // The first n bytes of the room last taken hold text.
    virtual void Keep(size_t n) = 0;

protected:
    ~TextSink() = default;
};

// A sink that appends to a string.
class StringSink final : public TextSink {
public:
    explicit StringSink(std::string& out) : out_(out), used_(out.size()) {}
    Room Take(size_t least) override {
        if (out_.size() - used_ < least) out_.resize(used_ + std::max(least, out_.size() - used_ + 256));
        return {out_.data() + used_, out_.data() + out_.size()};
    }
    void Keep(size_t n) override {
        used_ += n;
        out_.resize(used_);
    }

private:
    std::string& out_;
    size_t used_;
};
