// Small string and memory routines, and the option matcher of every module.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

void StrToLow(char* text);    // in place; null does nothing
void StrToUpper(char* text);  // in place; null does nothing
char* strupr(char* text);     // in place, returns text
void MemSet(void* dest, uint8_t value, uint32_t length);
void MemCpy(void* dest, const void* src, uint32_t length);
bool MemCmp(const void* a, const void* b, uint32_t length);  // true when equal
uint32_t StringLength(const char* text);
// Copies src without its terminating zero (dest must hold zeros after it).
void StringCopy(char* dest, const char* src);
// Difference (as signed chars) where the texts first differ; 0 when equal.
int CompareString(const char* a, const char* b);
// Whole-word equality of an argument and an option; case-blind with ignoreCase.
bool IdentifyArg(const char* arg, const char* option, bool ignoreCase);
// Zero-filled heap block (at least one byte); FreeMem accepts null and
// always returns true.
void* AllocMem(uint32_t size);
bool FreeMem(void* block);
// Hexadecimal text to number; other characters count as empty digit positions.
uint32_t A2H(const char* text);
// The same rule for a text of any bytes (A2H stops at the first NUL).
uint32_t HexValue(std::string_view text);
// A value as the screen and listings show it: every control character
// (below 20h, and 7Fh) replaced by '.', so stored bytes cannot drive the
// terminal. Files meant to be read back keep values exactly.
std::string PrintableText(std::string_view text);
// PrintableText(text) appended to out.
void AppendPrintable(std::string& out, std::string_view text);
// The low `digits` hexadecimal digits of value, upper case with leading
// zeros ("%.4X" for 4), appended: the long listings print millions.
void AppendHexDigits(std::string& out, uint32_t value, int digits);
// Text of length exactly `width`: cut, or padded with blanks.
std::string FitToWidth(std::string text, size_t width);

// printf-style formatting appended to a growing text (reports, configuration files).
void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormatV(std::string& out, const char* format, va_list args);
