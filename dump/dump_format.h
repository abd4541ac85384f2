// Small text helpers shared by the dump engine and its decoders.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "dump/dump.h"

namespace dump {

// printf-style append to the report.
void Appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "<prefix><name>", blanks up to column 56, "Style : <style>\r\n", then dataPrefix.
void WriteNameLine(std::string& out, std::string_view prefix, const char* name, const char* style,
                   std::string_view dataPrefix);

// Two upper-case hex digits.
inline void AppendHex2(std::string& out, uint8_t v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.push_back(kDigits[v >> 4]);
    out.push_back(kDigits[v & 15]);
}

// The low `digits` nibbles of v as upper-case hex digits (at most 8): what
// "%.4X" and "%.8X" print for a word and a double word.
inline void AppendHex(std::string& out, uint32_t v, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char text[8];
    for (int i = digits - 1; i >= 0; --i, v >>= 4) text[i] = kDigits[v & 15];
    out.append(text, static_cast<size_t>(digits));
}

// "[Type %.3d] -- " for a structure type.
void AppendTypeTitleStart(std::string& out, int type);

// String n (1-based) of the structure in r.pTemp, read from its string set.
// Returns false when the structure has no such string (also when the set lies
// beyond the table end); the text stops at the table end if it is unterminated.
bool StructureString(const DumpReport& r, unsigned n, std::string_view& text);

}  // namespace dump
