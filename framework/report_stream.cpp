// The pager over pieces and the streamed report.
#include "framework/report_stream.h"

#include <cstdio>
#include <cstring>

#include "framework/output.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

void Put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

void ScreenPager::LineEnd() {
    if (lineCount_ <= 21) {
        ++lineCount_;
        Put(kLineEnd);
        return;
    }
    lineCount_ = 0;
    Put(kLineEnd);
    std::fputs("-- More --\n", stdout);
    std::fflush(stdout);
    if (QuitKey(WaitForPageKey())) stopped_ = true;
}

void ScreenPager::Write(std::string_view text) {
    if (ended_ || stopped_) return;
    if (const size_t zero = text.find('\0'); zero != std::string_view::npos) {
        text = text.substr(0, zero);
        ended_ = true;
    }
    if (!PagePausesWanted()) {
        Put(text);
        std::fflush(stdout);
        return;
    }
    if (heldReturn_ && !text.empty()) {
        heldReturn_ = false;
        if (text.front() == '\n') {
            LineEnd();
            if (stopped_) return;
            text.remove_prefix(1);
        } else {
            Put("\r");
        }
    }
    // One write per page rather than per line: the page before a pause is
    // contiguous in the piece, so it goes out in one piece, then the notice.
    size_t pageStart = 0;
    for (size_t end = text.find(kLineEnd); end != std::string_view::npos; end = text.find(kLineEnd, end + 2)) {
        if (lineCount_ <= 21) {
            ++lineCount_;
            continue;
        }
        lineCount_ = 0;
        Put(text.substr(pageStart, end + 2 - pageStart));
        std::fputs("-- More --\n", stdout);
        std::fflush(stdout);
        if (QuitKey(WaitForPageKey())) {
            stopped_ = true;  // the reader is done: the rest is not shown
            return;
        }
        pageStart = end + 2;
    }
    std::string_view rest = text.substr(pageStart);
    if (!ended_ && rest.ends_with('\r')) {
        // Perhaps the first half of a line end: the next piece tells.
        rest.remove_suffix(1);
        heldReturn_ = true;
    }
    Put(rest);
    std::fflush(stdout);
}

void ScreenPager::Finish() {
    if (heldReturn_) Put("\r");
    heldReturn_ = false;
    std::fflush(stdout);
}

ENUM_ERR_ID ReportFileFailure(const char* path, const atomic_file::Result& result) {
    std::fprintf(stderr, "%s: %s\n", path, atomic_file::Describe(result).c_str());
    std::fflush(stderr);
    switch (result.failure) {
        case atomic_file::Failure::Write:
        case atomic_file::Failure::Rename:
        case atomic_file::Failure::Sync: return ERR_WRITE_FILE;
        default: return ERR_OPEN_FILE_WRITE;
    }
}

ENUM_ERR_ID ReportStream::OpenFile(const char* path) {
    hold_.emplace();
    path_ = path;
    const atomic_file::Result result = file_.Open(path_);
    if (result) return ERR_SUCCESS;
    finished_ = true;
    hold_.reset();
    return ReportFileFailure(path, result);
}

void ReportStream::Send(std::string_view text) {
    if (!path_.empty()) {
        // A failure is kept by the file and reported by Finish.
        (void)file_.Write(text);
    } else if (plain_) {
        Put(text);
        std::fflush(stdout);
    } else {
        pager_.Write(text);
    }
}

char* ReportStream::Buffer() {
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kChunk);
    return buffer_.get();
}

void ReportStream::Drain() {
    if (used_ == 0) return;
    Send({buffer_.get(), used_});
    used_ = 0;
}

void ReportStream::Write(std::string_view text) {
    if (finished_ || text.empty()) return;
    if (used_ + text.size() > kChunk) {
        Drain();
        if (text.size() >= kChunk) {
            Send(text);  // too large to gather: handed on as it is
            return;
        }
    }
    std::memcpy(Buffer() + used_, text.data(), text.size());
    used_ += text.size();
}

TextSink::Room ReportStream::Take(size_t least) {
    char* buffer = Buffer();
    if (finished_) used_ = 0;  // what is written now goes nowhere
    if (kChunk - used_ < least) Drain();
    return {buffer + used_, buffer + kChunk};
}

void ReportStream::Keep(size_t n) {
    if (!finished_) used_ += n;
}

ENUM_ERR_ID ReportStream::Finish() {
    if (finished_) return ERR_SUCCESS;
    Drain();
    finished_ = true;
    if (path_.empty()) {
        pager_.Finish();
        return ERR_SUCCESS;
    }
    const atomic_file::Result result = file_.Commit();
    hold_.reset();
    if (result) return ERR_SUCCESS;
    return ReportFileFailure(path_.c_str(), result);
}
