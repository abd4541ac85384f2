// The JSON writer: strings scanned once, plain runs copied whole.
#include "dump/json_writer.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string>

namespace dump {

namespace {

using Json = nlohmann::ordered_json;

// What a byte of UTF-8 text becomes in a JSON string: 0 itself, otherwise the
// character after the backslash ('u' for \u00XX).
constexpr std::array<char, 256> kEscape = [] {
    std::array<char, 256> escape{};
    for (unsigned b = 0; b < 0x20; ++b) escape[b] = 'u';
    escape['\b'] = 'b';
    escape['\f'] = 'f';
    escape['\n'] = 'n';
    escape['\r'] = 'r';
    escape['\t'] = 't';
    escape['"'] = '"';
    escape['\\'] = '\\';
    return escape;
}();

// Bytes copied as they are whatever the text: printable ASCII and DEL but
// quote and backslash.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (unsigned b = 0x20; b <= 0x7F; ++b) plain[b] = b != '"' && b != '\\';
    return plain;
}();

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kBlanksAtOnce = 64;
constexpr size_t kLeastRoom = 256;    // taken at a time: a sink is asked for room seldom
constexpr size_t kLongestEscape = 6;  // \u00XX

bool HasHighBytes(std::string_view text) {
    unsigned char any = 0;
    for (const char ch : text) any |= static_cast<unsigned char>(ch);
    return (any & 0x80) != 0;
}

}  // namespace

bool Utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto b = uint8_t(text[i]);
        size_t n;
        uint32_t cp;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            n = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            n = 2;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            n = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        for (size_t k = 1; k <= n; ++k) {
            if (i + k >= text.size()) return false;
            const auto c = uint8_t(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond U+10FFFF are not UTF-8.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

JsonWriter::JsonWriter(TextSink& sink) : sink_(sink) {
    const TextSink::Room room = sink_.Take(kLeastRoom);
    begin_ = at_ = room.Begin;
    end_ = room.End;
}

JsonWriter::~JsonWriter() { sink_.Keep(size_t(at_ - begin_)); }

void JsonWriter::Refill(size_t least) {
    sink_.Keep(size_t(at_ - begin_));
    const TextSink::Room room = sink_.Take(std::max(least, kLeastRoom));
    begin_ = at_ = room.Begin;
    end_ = room.End;
}

void JsonWriter::RawInPieces(std::string_view text) {
    while (!text.empty()) {
        char* at = Room(1);
        const size_t n = std::min(text.size(), size_t(end_ - at));
        std::memcpy(at, text.data(), n);
        at_ = at + n;
        text.remove_prefix(n);
    }
}

void JsonWriter::Number(uint64_t n) {
    char* at = Room(20);
    at_ = std::to_chars(at, at + 20, n).ptr;
}

void JsonWriter::Signed(int64_t n) {
    char* at = Room(20);
    at_ = std::to_chars(at, at + 20, n).ptr;
}

void JsonWriter::Escaped(std::string_view text) {
    size_t run = 0;  // start of the bytes not yet written
    for (size_t i = 0; i < text.size(); ++i) {
        const char escape = kEscape[static_cast<unsigned char>(text[i])];
        if (escape == 0) continue;
        Raw(text.substr(run, i - run));
        run = i + 1;
        char* at = Room(kLongestEscape);
        *at++ = '\\';
        *at++ = escape;
        if (escape == 'u') {
            // As the library writes it: four lower-case hex digits.
            const auto b = static_cast<unsigned char>(text[i]);
            *at++ = '0';
            *at++ = '0';
            *at++ = "0123456789abcdef"[b >> 4];
            *at++ = "0123456789abcdef"[b & 15];
        }
        at_ = at;
    }
    Raw(text.substr(run));
}

void JsonWriter::String(std::string_view text) {
    // Most text is plain: one scan finds that, and it is copied whole.
    size_t plain = 0;
    while (plain < text.size() && kPlain[static_cast<unsigned char>(text[plain])]) ++plain;
    if (plain < text.size() && HasHighBytes(text.substr(plain)) && !Utf8(text)) {
        // The library's replacement of invalid bytes, written by the library.
        ThroughLibrary(Json(std::string(text)), 0);
        return;
    }
    Char('"');
    Raw(text.substr(0, plain));
    Escaped(text.substr(plain));
    Char('"');
}

void JsonWriter::Hex(std::span<const uint8_t> bytes) {
    Char('"');
    while (!bytes.empty()) {
        char* at = Room(2);
        const size_t n = std::min(bytes.size(), size_t(end_ - at) / 2);
        for (const uint8_t b : bytes.first(n)) {
            *at++ = kHexDigits[b >> 4];
            *at++ = kHexDigits[b & 15];
        }
        at_ = at;
        bytes = bytes.subspan(n);
    }
    Char('"');
}

void JsonWriter::Line(unsigned indent, bool first, std::string_view text) {
    static constexpr char kBlanks[kBlanksAtOnce + 1] =
        "                                                                ";
    // Blanks are written a whole row at a time (the room holds them), then
    // as many kept as the indent asks.
    char* at = Room(2 + kBlanksAtOnce);
    if (!first) *at++ = ',';
    *at++ = '\n';
    for (;;) {
        std::memcpy(at, kBlanks, kBlanksAtOnce);
        const unsigned n = std::min(indent, unsigned(kBlanksAtOnce));
        at += n;
        indent -= n;
        if (indent == 0) break;
        at_ = at;
        at = Room(kBlanksAtOnce);
    }
    at_ = at;
    Raw(text);
}

void JsonWriter::Close(unsigned indent, char bracket) {
    Line(indent, true);
    Char(bracket);
}

void JsonWriter::Value(const Json& value, unsigned indent) {
    switch (value.type()) {
        case Json::value_t::null: Raw("null"); return;
        case Json::value_t::boolean: Raw(value.get<bool>() ? "true" : "false"); return;
        case Json::value_t::number_unsigned: Number(value.get<uint64_t>()); return;
        case Json::value_t::number_integer: Signed(value.get<int64_t>()); return;
        case Json::value_t::string: String(value.get_ref<const std::string&>()); return;
        case Json::value_t::object: {
            if (value.empty()) {
                Raw("{}");
                return;
            }
            Char('{');
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                Line(indent + 2, first);
                String(key);
                Raw(": ");
                Value(member, indent + 2);
                first = false;
            }
            Close(indent, '}');
            return;
        }
        case Json::value_t::array: {
            if (value.empty()) {
                Raw("[]");
                return;
            }
            Char('[');
            bool first = true;
            for (const Json& element : value) {
                Line(indent + 2, first);
                Value(element, indent + 2);
                first = false;
            }
            Close(indent, ']');
            return;
        }
        default: ThroughLibrary(value, indent); return;  // numbers with a fraction
    }
}

void JsonWriter::ThroughLibrary(const Json& value, unsigned indent) {
    std::string text;
    nlohmann::detail::serializer<Json> serializer(nlohmann::detail::output_adapter<char>(text), ' ',
                                                  Json::error_handler_t::replace);
    serializer.dump(value, true, false, 2, indent);
    Raw(text);
}

void JsonWriter::Text(std::string_view bytes, unsigned indent) {
    if (Utf8(bytes)) {
        String(bytes);
        return;
    }
    Char('{');
    Line(indent + 2, true, "\"hex\": ");
    Hex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    Close(indent, '}');
}

}  // namespace dump
