// JSON text written straight into a sink, exactly as the library's dump
// writes it (two blanks a level, text kept as UTF-8, invalid bytes
// replaced), for the long reports: no value is built to be written.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "framework/text_sink.h"

namespace dump {

// Whether the bytes are UTF-8 (no overlong forms, surrogates or code points
// beyond U+10FFFF).
bool Utf8(std::string_view text);

// While a writer lives, it holds room of its sink: nothing else writes there.
class JsonWriter {
public:
    explicit JsonWriter(TextSink& sink);
    ~JsonWriter();  // what is written is kept
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // Text as it is (JSON already).
    void Raw(std::string_view text) {
        if (text.size() > size_t(end_ - at_)) return RawInPieces(text);
        if (text.empty()) return;  // its data may be null
        char* at = at_;            // kept in a register: the text written might alias the member
        std::memcpy(at, text.data(), text.size());
        at_ = at + text.size();
    }
    void Char(char ch) {
        char* at = Room(1);
        *at = ch;
        at_ = at + 1;
    }
    void Number(uint64_t n);
    void Signed(int64_t n);
    // A string, quoted and escaped.
    void String(std::string_view text);
    // The bytes as a string of upper-case hex digits.
    void Hex(std::span<const uint8_t> bytes);
    // The start of a member or element `indent` blanks deep: a line break
    // (after a comma unless it is the first), the blanks, then `text`.
    void Line(unsigned indent, bool first, std::string_view text = {});
    // The closing bracket of a container that holds something.
    void Close(unsigned indent, char bracket);
    // A value as the library's dump writes it, `indent` blanks deep.
    void Value(const nlohmann::ordered_json& value, unsigned indent);
    // Firmware text: a string when it is UTF-8, otherwise {"hex": its bytes}.
    void Text(std::string_view bytes, unsigned indent);

private:
    // At least n bytes to write at the result; at_ is set past what is written.
    char* Room(size_t n) {
        if (size_t(end_ - at_) < n) Refill(n);
        return at_;
    }
    void Refill(size_t least);
    void RawInPieces(std::string_view text);
    void Escaped(std::string_view text);  // UTF-8 text, between its quotes
    void ThroughLibrary(const nlohmann::ordered_json& value, unsigned indent);

    TextSink& sink_;
    char* begin_ = nullptr;  // of the room taken
    char* at_ = nullptr;
    char* end_ = nullptr;
};

}  // namespace dump
