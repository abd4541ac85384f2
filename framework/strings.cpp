// String and memory primitives and the option matcher.
#include "framework/strings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The character functions of <cctype> take an unsigned char value or EOF; a plain char of 80h or
// above may be negative and would be undefined there.
unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

std::string Lowered(const char* text) {
    std::string copy(text ? text : "");
    for (char& c : copy) c = static_cast<char>(std::tolower(Byte(c)));
    return copy;
}

}  // namespace

void StrToLow(char* text) {
    if (!text) return;
    for (; *text; ++text) *text = static_cast<char>(std::tolower(Byte(*text)));
}

void StrToUpper(char* text) {
    if (!text) return;
    for (; *text; ++text) *text = static_cast<char>(std::toupper(Byte(*text)));
}

char* strupr(char* text) {
    StrToUpper(text);
    return text;
}

// A zero size still asks for one byte, so null means that the allocation failed.
void* AllocMem(uint32_t size) { return std::calloc(1, size == 0 ? 1 : size); }

bool FreeMem(void* block) {
    std::free(block);
    return true;
}

// The length test lets a null dest through when there is nothing to write; MemCpy and MemCmp do
// the same.
void MemSet(void* dest, uint8_t value, uint32_t length) {
    if (length) std::memset(dest, value, length);
}

void MemCpy(void* dest, const void* src, uint32_t length) {
    if (length) std::memcpy(dest, src, length);
}

bool MemCmp(const void* a, const void* b, uint32_t length) { return length == 0 || std::memcmp(a, b, length) == 0; }

uint32_t StringLength(const char* text) { return static_cast<uint32_t>(std::strlen(text)); }

void StringCopy(char* dest, const char* src) { std::memcpy(dest, src, std::strlen(src)); }

int CompareString(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // Bytes of 80h and above count as negative: 80h against "A" gives -128 - 65 = -193, so they
    // sort before ASCII.
    return static_cast<signed char>(*a) - static_cast<signed char>(*b);
}

bool IdentifyArg(const char* arg, const char* option, bool ignoreCase) {
    // Null matches nothing, not even another null.
    if (!arg || !option) return false;
    if (!ignoreCase) return std::strcmp(arg, option) == 0;
    return Lowered(arg) == Lowered(option);
}

uint32_t A2H(const char* text) { return text ? HexValue(text) : 0; }

uint32_t HexValue(std::string_view text) {
    uint32_t result = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            result |= static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            result |= static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            result |= static_cast<uint32_t>(c - 'A' + 10);
        // Every character but the last moves the result up one digit, valid or not: "1G2" gives
        // 102h, and "0x1F" gives 1Fh. Beyond eight characters the leading digits are shifted out.
        if (i + 1 < text.size()) result <<= 4;
    }
    return result;
}

std::string FitToWidth(std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
}

void AppendFormatV(std::string& out, const char* format, va_list args) {
    char buffer[512];
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    // At most 511 characters fit beside the terminating zero; a negative n (format error) appends
    // nothing.
    if (n >= 0 && static_cast<size_t>(n) < sizeof buffer) {
        out.append(buffer, static_cast<size_t>(n));
    } else if (n > 0) {
        // Longer than the stack buffer: format again straight into the text.
        const size_t at = out.size();
        // One byte extra for the zero vsnprintf writes, cut off again below.
        out.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, format, again);
        out.resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}

void AppendFormat(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(out, format, args);
    va_end(args);
}

std::string PrintableText(std::string_view text) {
    std::string shown;
    AppendPrintable(shown, text);
    return shown;
}

void AppendPrintable(std::string& out, std::string_view text) {
    const size_t at = out.size();
    out.append(text);
    for (size_t i = at; i < out.size(); ++i) {
        const auto byte = static_cast<unsigned char>(out[i]);
        if (byte < 0x20 || byte == 0x7F) out[i] = '.';
    }
}

void AppendHexDigits(std::string& out, uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char text[8];
    const int n = digits < 1 ? 1 : (digits > 8 ? 8 : digits);
    for (int i = n - 1; i >= 0; --i, value >>= 4) text[i] = kDigits[value & 15];
    out.append(text, static_cast<size_t>(n));
}
