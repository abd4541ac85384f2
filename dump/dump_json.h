// The dump as JSON: the same structures, fields and decoder lines as the text
// report, taken apart into objects (the layout is in
// docs/quillon-output.schema.json).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <span>

namespace dump {

// Members "entry_point" (whole table with an entry point), "structures",
// and, with a type list, "absent_types". Arguments as for RenderDump.
nlohmann::ordered_json RenderDumpJson(std::span<const uint8_t> entryPoint, std::span<const uint8_t> table,
                                      std::span<const uint8_t> types);

// The same members one piece at a time, for a document written while it is
// produced: the entry point first (whole table with an entry point), then
// each structure in order, then the absent types (with a type list).
struct DumpJsonParts {
    std::function<void(nlohmann::ordered_json&&)> EntryPoint;
    std::function<void(nlohmann::ordered_json&&)> Structure;
    std::function<void(nlohmann::ordered_json&&)> AbsentTypes;
};
void RenderDumpJsonParts(std::span<const uint8_t> entryPoint, std::span<const uint8_t> table,
                         std::span<const uint8_t> types, const DumpJsonParts& parts);

}  // namespace dump
