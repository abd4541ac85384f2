// Reports written while they are produced, through a bounded buffer: to the
// screen with the page pauses of OutputStringToScreen, or as the whole new
// content of a file through the atomic file writer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/atomic_file.h"
#include "framework/framework.h"
#include "framework/interrupts.h"
#include "framework/text_sink.h"

// The console pager of OutputStringToScreen over a text that arrives in
// pieces: the page's line count runs on from one piece to the next, and a
// line end split between two pieces counts once. As for a C string, the
// text ends at its first zero byte; q at a pause ends it there.
class ScreenPager {
public:
    void Write(std::string_view text);
    // Writes a carriage return still held back and flushes.
    void Finish();

private:
    void LineEnd();  // one "\r\n": counted, or the page ends here
    uint16_t lineCount_ = 0;
    bool heldReturn_ = false;  // the last piece ended with "\r"
    bool ended_ = false;       // a zero byte was seen
    bool stopped_ = false;     // q at a pause
};

// One report on its way out. Pieces are gathered up to kChunk bytes and then
// handed on, so the report never lies in memory whole. Writers may also
// write in place (TextSink), into the room after what is gathered.
class ReportStream final : public TextSink {
public:
    static constexpr size_t kChunk = 64 * 1024;

    ReportStream() = default;  // to the screen
    ReportStream(const ReportStream&) = delete;
    ReportStream& operator=(const ReportStream&) = delete;

    // Into path instead: 0, or ERR_OPEN_FILE_WRITE (50) with the reason on
    // standard error. Interrupts are held until Finish, so that no
    // temporary file is left beside the target.
    ENUM_ERR_ID OpenFile(const char* path);
    // Straight to standard output, without pauses (a document for programs).
    void Plain() { plain_ = true; }

    void Write(std::string_view text);
    // What is gathered is handed on first when less than `least` is left.
    Room Take(size_t least) override;
    void Keep(size_t n) override;
    // Sends what is gathered; the file is then synced and put in place:
    // 0, or 50/51 as WriteBufferToFile returns them (the old file stays).
    ENUM_ERR_ID Finish();

private:
    void Send(std::string_view text);
    void Drain();
    char* Buffer();  // kChunk bytes, made on first use
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;  // bytes of buffer_ gathered
    ScreenPager pager_;
    bool plain_ = false;
    std::optional<interrupts::SignalHold> hold_;
    atomic_file::AtomicFile file_;
    std::string path_;  // empty: the screen
    bool finished_ = false;
};

// The message and code of a failed file write (the line on standard error
// names the file and the reason): ERR_OPEN_FILE_WRITE or ERR_WRITE_FILE.
ENUM_ERR_ID ReportFileFailure(const char* path, const atomic_file::Result& result);
