// The dump engine's steps, shared by the text report and the JSON report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dump/dump.h"

namespace dump {

// Start offsets of the structures in table order.
std::vector<size_t> IndexStructures(std::span<const uint8_t> table, bool haveEntryPoint);
// Renders the structure in r.pTemp (its title, fields and, for types 11 and
// 12, its string list).
void ParseData(DumpReport& r, int type);
// Renders the entry point in r.pTemp (2.x or 3.0 layout).
void EntryPointSection(DumpReport& r);

}  // namespace dump
