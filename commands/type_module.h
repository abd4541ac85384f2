// Helpers shared by the field command modules: building input items from the
// argument list, the handle converter, and the report loop around the engine.
#pragma once

#include <cstdint>
#include <span>

#include "framework/framework.h"
#include "framework/strings.h"

struct ParaMap;

// Option words begin with "/" or "-" and hold no further "/"; a path such as
// "/srv/line.dms" may be a file name where a command takes one (the first
// argument, after /ALL, /DMS, /DUMPALL and /CHECK), never a field's value.
bool IsOptionText(const char* text);

// The output modifier "/JSON" (any letter case).
bool IsJsonModifier(const char* text);

// The argument list without the modifier words, so that the commands' word
// counts and positions are those of their own forms. view must be empty;
// it holds the same records (claims made through it count).
void ArgumentsWithoutModifiers(ArgvList& args, ArgvList& view);

// Walks the unclaimed option words from index 1 up and calls
// claim(position, k) for each that equals words[k], ignoring case.
template <typename Claim>
void ForEachOptionMatch(ArgvList& args, std::span<const char* const> words, Claim claim) {
    for (uint64_t i = 1; i < args.size(); ++i) {
        VLK_ARGV_ITEM* arg = args[i];
        if (arg->Consumed || !IsOptionText(arg->Text)) continue;
        for (size_t k = 0; k < words.size(); ++k) {
            if (IdentifyArg(arg->Text, words[k], true)) {
                claim(i, k);
                break;
            }
        }
    }
}

// One usage line of a module: a "|%*s..." format, its option word, and what
// the line adds to the page counter (0 for lines counted with a later one).
struct UsageLine {
    const char* Format;
    const char* Word;
    uint32_t PageCount;
};
// Prints the lines with field width 11 and counts them as each one asks.
void PrintUsageLines(std::span<const UsageLine> lines);

// Registers a module record: fills it and appends it to the queue.
void RegisterQueueItem(QueueList& queue, VLK_QUEUE_ITEM& item, uint32_t moduleId, uint16_t moduleTag,
                       ParsingCommandFn parse, ExecutionActionFn execute, HelpCommandFn help);

// The option word is a plain field option: the next word, when it is not an
// option, becomes the value. Always builds the item.
void InsertPlainItem(ArgvList& args, VLK_QUEUE_ITEM* module, uint64_t position, InputList& items);

// The option word must be followed by a hexadecimal handle word inside the
// argument list; the word after the handle, when present, is the value.
// Prints the handle error and builds nothing when the handle is missing or
// malformed. withHandle marks the item as the handle form (types 2 and 3).
bool InsertHandleItem(ArgvList& args, VLK_QUEUE_ITEM* module, uint64_t position, uint64_t argCount, InputList& items,
                      bool withHandle);

// The OEM string option: an optional string number followed by the new
// string. A number without a string builds nothing (the number stays
// unclaimed). The option word itself is claimed by the caller.
void InsertOemItem(ArgvList& args, VLK_QUEUE_ITEM* module, uint64_t position, uint64_t argCount, InputList& items);

// Sets psHandle from a hexadecimal handle word (upper-cased in place); only
// the last four digit positions count.
void HandleConverter(char* text);

// First row whose Option equals the item's option word without its leader.
ParaMap* FindOptionRow(std::span<ParaMap> rows, const char* optionWord);

// Chooses the row of one item and sets the structure selection for it;
// returns null to skip the item.
using RowSelector = ParaMap* (*)(VLK_INPUT_ITEM& item);

// Reads or writes every item in order into one report, prints the report
// with page pauses, and releases the items. At the first failing field the
// lines already collected are printed before the code is returned.
ENUM_ERR_ID RunFieldItems(InputList& items, RowSelector selectRow);

// Deletes the items of a module's list and empties it.
void ReleaseInputItems(InputList& items);
