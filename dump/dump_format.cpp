/*
 * Writes the fixed text patterns of the report and finds numbered strings in a structure.
 * WriteNameLine and AppendTypeTitleStart build their common lines by hand and turn to slower
 * general appends just for unusual sizes. StructureString reads r.pTemp, which has to reach beyond
 * the structure's fields to its string set.
 */
#include "dump/dump_format.h"

#include "framework/strings.h"

#include <cstdio>
#include <cstring>

namespace dump {

void Appendf(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(out, format, args);
    va_end(args);
}

void WriteNameLine(std::string& out, std::string_view prefix, const char* name, const char* style,
                   std::string_view dataPrefix) {
    constexpr size_t kStyleColumn = 56;
    constexpr std::string_view kStyle = "Style : ";
    const std::string_view nameText(name), styleText(style);
    const size_t used = prefix.size() + nameText.size();
    // A name that reaches column 56 gets no blanks, rather than a negative count that would wrap
    // around.
    const size_t blanks = used < kStyleColumn ? kStyleColumn - used : 0;
    // One append of the whole line: this runs for every field of a report.
    char line[256];
    const size_t total = used + blanks + kStyle.size() + styleText.size() + 2 + dataPrefix.size();
    // The same text is appended piece by piece when it would not fit the local array.
    if (total > sizeof line) {
        out.append(prefix).append(nameText).append(blanks, ' ').append(kStyle).append(styleText).append("\r\n");
        out.append(dataPrefix);
        return;
    }
    char* p = line;
    auto put = [&p](std::string_view part) {
        std::memcpy(p, part.data(), part.size());
        p += part.size();
    };
    put(prefix);
    put(nameText);
    std::memset(p, ' ', blanks);
    p += blanks;
    put(kStyle);
    put(styleText);
    put("\r\n");
    put(dataPrefix);
    out.append(line, total);
}

void AppendTypeTitleStart(std::string& out, int type) {
    // The digit arithmetic below has room for three digits: 127 gives 1, then 12 % 10 = 2, then 7.
    if (type < 0 || type > 999) {
        Appendf(out, "[Type %.3d] -- ", type);
        return;
    }
    char text[] = "[Type 000] -- ";
    text[6] = static_cast<char>('0' + type / 100);
    text[7] = static_cast<char>('0' + type / 10 % 10);
    text[8] = static_cast<char>('0' + type % 10);
    out.append(text, sizeof text - 1);
}

// The text is a view into the table, valid as long as those bytes are.
bool StructureString(const DumpReport& r, unsigned n, std::string_view& text) {
    const auto s = r.pTemp;
    size_t p = r.Byte(1);
    if (!r.Has(1, 1) || p >= s.size()) return false;
    auto stringEnd = [&](size_t from) {
        const void* nul = std::memchr(s.data() + from, 0, s.size() - from);
        return nul ? size_t(static_cast<const uint8_t*>(nul) - s.data()) : s.size();
    };
    for (unsigned i = 1; i < n; ++i) {
        size_t end = stringEnd(p);
        // No byte is left for a further string to start at.
        if (end + 1 >= s.size()) return false;
        p = end + 1;
        // A zero where a string should start ends the set, so number 3 of "A",0,"B",0,0 fails
        // here.
        if (s[p] == 0) return false;
    }
    size_t end = stringEnd(p);
    text = std::string_view(reinterpret_cast<const char*>(s.data()) + p, end - p);
    return true;
}

}  // namespace dump
