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
    size_t start = out.size();
    out.append(prefix);
    out.append(name);
    size_t used = out.size() - start;
    if (used < kStyleColumn) out.append(kStyleColumn - used, ' ');
    out.append("Style : ");
    out.append(style);
    out.append("\r\n");
    out.append(dataPrefix);
}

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
        if (end + 1 >= s.size()) return false;
        p = end + 1;
        if (s[p] == 0) return false;
    }
    size_t end = stringEnd(p);
    text = std::string_view(reinterpret_cast<const char*>(s.data()) + p, end - p);
    return true;
}

}  // namespace dump
