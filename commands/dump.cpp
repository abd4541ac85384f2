// DUMP: "/DUMPALL [file]" renders the entry point and every structure,
// "/DUMP # [#]..." the structures of the listed types, in the order given.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/json_report.h"
#include "commands/type_module.h"
#include "dump/dump.h"
#include "dump/dump_fields.h"
#include "dump/dump_json.h"
#include "framework/framework.h"
#include "framework/output.h"
#include "framework/strings.h"
#include "smbios/smbios.h"

namespace {

VLK_QUEUE_ITEM DumpQueueItem;
InputList InputListDump;
std::vector<uint8_t> gDumpTypeList;  // type numbers after "/DUMP", in order
int32_t gDumpTypeCount = 0;

// Case-blind "contains"; the word itself is left as it is.
bool ContainsUpper(const char* text, const char* upperNeedle) {
    if (!text) return false;
    std::string upper(text);
    StrToUpper(upper.data());
    return upper.find(upperNeedle) != std::string::npos;
}

bool IsHiddenOption(const char* text) { return ContainsUpper(text, "/SMI:") || ContainsUpper(text, "/SGN:"); }

// The type words of dmidecode, with the types each stands for.
struct TypeKeyword {
    const char* Word;
    std::initializer_list<uint8_t> Types;
};
const TypeKeyword kTypeKeywords[] = {
    {"BIOS", {0, 13}},
    {"SYSTEM", {1, 12, 15, 23, 32}},
    {"BASEBOARD", {2, 10, 41}},
    {"CHASSIS", {3}},
    {"PROCESSOR", {4}},
    {"MEMORY", {5, 6, 16, 17}},
    {"CACHE", {7}},
    {"CONNECTOR", {8}},
    {"SLOT", {9}},
};
constexpr const char* kTypeKeywordList = "bios, system, baseboard, chassis, processor, memory, cache, connector, slot";

// The types a word after "/DUMP" names: a decimal number from 0 to 255, or
// a type keyword in any letter case; none for any other word.
std::vector<uint8_t> DumpTypesOfWord(const char* word) {
    const std::string_view text = word;
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos) {
        int number = 0;
        for (char c : text) {
            number = number * 10 + (c - '0');
            if (number > 255) return {};
        }
        return {uint8_t(number)};
    }
    std::string upper(text);
    StrToUpper(upper.data());
    for (const TypeKeyword& keyword : kTypeKeywords) {
        if (upper == keyword.Word) return std::vector<uint8_t>(keyword.Types);
    }
    return {};
}

void ReleaseDumpItems() {
    for (uint64_t i = 0; i < InputListDump.size(); ++i) std::unique_ptr<VLK_INPUT_ITEM> owned(InputListDump[i]);
    InputListDump.clear();
}

// One dump request. The dump option is always the first option word, after
// at most one "/SMI:" and one "/SGN:" word.
uint32_t InsertItemDump(ArgvList& args, VLK_QUEUE_ITEM* item, int32_t extraIndex) {
    auto input = std::make_unique<VLK_INPUT_ITEM>();
    const char* word1 = args[1]->Text;
    const char* word2 = args[2]->Text;
    int32_t hidden = 0;
    if (ContainsUpper(word1, "/SMI:") || (ContainsUpper(word1, "/SGN:") && ContainsUpper(word2, "/SMI:"))) ++hidden;
    if (ContainsUpper(word1, "/SGN:") || (ContainsUpper(word1, "/SMI:") && ContainsUpper(word2, "/SGN:"))) ++hidden;

    input->ArgIndex = input->OptionIndex = hidden + 1;
    input->Option = strupr(args[uint64_t(hidden) + 1]->Text);

    uint32_t result = 0;
    if (std::strcmp(input->Option, "/DUMPALL") == 0) {
        VLK_ARGV_ITEM* file = args[uint64_t(hidden) + 2];
        if (file && !IsOptionText(file->Text)) {
            input->HasValue = true;
            input->Value = file->Text;
            item->Enabled = true;
            file->Consumed = true;
        }
    } else if (std::strcmp(input->Option, "/DUMP") == 0) {
        VLK_ARGV_ITEM* type = args[uint64_t(hidden) + 2 + uint64_t(extraIndex)];
        if (type && !IsOptionText(type->Text)) {
            const std::vector<uint8_t> types = DumpTypesOfWord(type->Text);
            if (types.empty()) {
                WriteOut("Error: \"%s\" is not a structure type: give a number from 0 to 255 or one of %s.\n",
                         type->Text, kTypeKeywordList);
                result = 1;
            } else {
                input->HasValue = true;
                item->Enabled = true;
                type->Consumed = true;
                gDumpTypeList.insert(gDumpTypeList.end(), types.begin(), types.end());
                gDumpTypeCount = int32_t(gDumpTypeList.size());
            }
        } else if (!type || !IsHiddenOption(type->Text)) {
            if (type) {
                WriteOut("Error: \"%s\" is not a structure type: give a number from 0 to 255 or one of %s.\n",
                         type->Text, kTypeKeywordList);
            }
            result = 1;
        }
    } else {
        result = 1;
    }
    InputListDump.push_back(input.release());
    return result;
}

uint32_t ParsingCommandFunction(ArgvList& allArgs, VLK_QUEUE_ITEM* item) {
    // The positions below are those of the words without "/JSON".
    ArgvList args;
    ArgumentsWithoutModifiers(allArgs, args);
    // A run parses once; starting clean also keeps repeated parses (tests) apart.
    ReleaseDumpItems();
    gDumpTypeList.clear();
    gDumpTypeCount = 0;
    uint32_t result = 0;
    for (uint64_t i = 1; i < args.size(); ++i) {
        VLK_ARGV_ITEM* word = args[i];
        if (word->Consumed || !IsOptionText(word->Text)) continue;
        if (IdentifyArg(word->Text, "/DUMPALL", true)) {
            if (uint32_t r = InsertItemDump(args, item, 0)) return r;
            item->Enabled = true;
            word->Consumed = true;
        } else if (IdentifyArg(word->Text, "/DUMP", true)) {
            if (args.size() <= 2) {
                result = 1;
                continue;
            }
            item->Enabled = true;
            word->Consumed = true;
            for (uint64_t j = 0; j + 3 <= args.size(); ++j) {
                StrToUpper(args[j]->Text);
                if (IsHiddenOption(args[j]->Text)) continue;
                result = InsertItemDump(args, item, int32_t(j));
                if (result) break;
            }
            return result;
        }
    }
    return result;
}

}  // namespace

bool DumpRequested() { return DumpQueueItem.Enabled && !InputListDump.empty(); }

bool IsDumpOnlyCommandLine(ArgvList& args) {
    bool dump = false;
    for (uint64_t i = 1; i < args.size(); ++i) {
        const char* word = args[i]->Text;
        if (!IsOptionText(word)) {
            if (!dump) return false;  // a file to replay, or an unclaimed word before the dump option
            continue;                 // the dump's file name or type numbers
        }
        if (IsHiddenOption(word) || IsJsonModifier(word)) continue;
        if (!IdentifyArg(word, "/DUMPALL", true) && !IdentifyArg(word, "/DUMP", true)) return false;
        dump = true;
    }
    return dump;
}

namespace {

// The report goes into the run's JSON document (the file named after
// /DUMPALL then receives the document). When nothing follows the dump, the
// document is written structure by structure and finished here; otherwise
// the dump's members join it whole.
uint32_t DumpAsJson(const VLK_INPUT_ITEM& input, std::span<const uint8_t> entryPoint, std::span<const uint8_t> table,
                    bool streamed) {
    const bool whole = std::strcmp(input.Option, "/DUMPALL") == 0;
    if (whole && input.HasValue) SetJsonOutputFile(input.Value);
    std::span<const uint8_t> types;
    if (!whole) types = {gDumpTypeList.data(), size_t(gDumpTypeCount)};
    if (!streamed) {
        try {
            nlohmann::ordered_json part = dump::RenderDumpJson(entryPoint, table, types);
            for (auto& [name, value] : part.items()) JsonDocument()[name] = std::move(value);
        } catch (const std::bad_alloc&) {
            return ERR_ALLOCATE_MEMORY;
        }
        return ERR_SUCCESS;
    }
    ENUM_ERR_ID result = ERR_SUCCESS;
    bool begun = false;
    const auto begin = [&] {
        if (!begun) result = BeginJsonArray("structures");
        begun = true;
    };
    dump::DumpJsonParts parts;
    parts.EntryPoint = [](nlohmann::ordered_json&& ep) { JsonDocument()["entry_point"] = std::move(ep); };
    parts.Structure = [&](nlohmann::ordered_json&& s) {
        begin();
        if (result == ERR_SUCCESS) AddJsonArrayElement(s);
    };
    parts.StructureSink = [&]() -> TextSink* {
        begin();
        return result == ERR_SUCCESS ? NextJsonArrayText() : nullptr;
    };
    parts.StructureIndent = kJsonArrayElementIndent;
    parts.AbsentTypes = [&](nlohmann::ordered_json&& absent) {
        begin();
        JsonDocument()["absent_types"] = std::move(absent);
    };
    parts.Problems = [&](nlohmann::ordered_json&& problems) {
        begin();
        JsonDocument()["problems"] = std::move(problems);
    };
    try {
        dump::RenderDumpJsonParts(entryPoint, table, types, parts);
    } catch (const std::bad_alloc&) {
        AbandonJsonDocument();
        return ERR_ALLOCATE_MEMORY;
    }
    return result != ERR_SUCCESS ? result : WriteJsonDocument();
}

// The table's damage, one line each on standard error (the report itself
// shows only what the table holds).
void WarnDamage(std::span<const uint8_t> entryPoint, std::span<const uint8_t> table) {
    for (const dump::Problem& p :
         dump::FindProblems(table, !entryPoint.empty(), dump::TableLengthIsMaximum(entryPoint)))
        std::fprintf(stderr, "warning: the structure table is damaged at offset %zu (%04zXh): %s\n", p.Offset, p.Offset,
                     p.What.c_str());
    std::fflush(stderr);
}

uint32_t ExecutionActionFunction(QueueList& queue) {
    if (InputListDump.empty()) return 0;
    const VLK_INPUT_ITEM* input = InputListDump[1];
    std::span<const uint8_t> entryPoint;
    if (pHeader) entryPoint = {pHeader, kEntryPointLength};
    std::span<const uint8_t> table;
    if (pArray) table = {pArray, wLength};

    uint32_t result;
    if (JsonOutputEnabled()) {
        result = DumpAsJson(*input, entryPoint, table, LastJsonContributor(queue, &DumpQueueItem));
    } else {
        WarnDamage(entryPoint, table);
        if (std::strcmp(input->Option, "/DUMPALL") != 0) {
            std::span<const uint8_t> types(gDumpTypeList.data(), size_t(gDumpTypeCount));
            result = dump::ParseType(entryPoint, table, types, nullptr);
        } else if (input->HasValue) {
            WriteOut("Creating \"%s\" file......\n", input->Value);
            result = dump::ParseType(entryPoint, table, {}, input->Value);
            WriteOut("Done\n");
        } else {
            result = dump::ParseType(entryPoint, table, {}, nullptr);
        }
    }
    ReleaseDumpItems();
    return result;
}

void CommandHelp(bool commands) {
    if (!commands) return;
    WriteOut("|%*s  [FileName]  Output all SMBIOS data to screen/file.            |\r\n", 11, "/DUMPALL");
    WriteOut("|%*s  # [#] [#]...  Read Type # data.                               |\r\n", 11, "/DUMP");
    TEV_CheckGlobalLineCont(2);
}

uint32_t RegisterFunction(QueueList& queue) {
    DumpQueueItem.ModuleId = 0;
    DumpQueueItem.ModuleTag = 20005;
    DumpQueueItem.Enabled = false;
    DumpQueueItem.StopParsing = false;
    DumpQueueItem.ParsingCommand = ParsingCommandFunction;
    DumpQueueItem.ExecutionAction = ExecutionActionFunction;
    DumpQueueItem.HelpCommand = CommandHelp;
    DumpQueueItem.ErrorAction = nullptr;
    queue.push_back(&DumpQueueItem);
    return 0;
}

}  // namespace

RegisterFn RegisterDUMPQueueItem = RegisterFunction;
