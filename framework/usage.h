// Pieces of the usage box shared by the modules' help printers. Every line of
// the box is 77 columns: a rule, or text framed by "|" in columns 1 and 77.
#pragma once

#define QUILLON_VERSION "2.12"

inline constexpr const char* UsageRule =
    "+---------------------------------------------------------------------------+\n";
inline constexpr int UsageLineWidth = 77;
// Option words print right-aligned in columns 2-12 through "|%*s" formats.
inline constexpr int UsageOptionWidth = 11;

// The banner of every run: rule, title, notice, rule; adds 4 to the page counter.
void WriteOutUsageHead();
// One rule.
void WriteOutUsageFoot();
