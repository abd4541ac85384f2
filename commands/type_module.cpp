// Shared parsing and report handling of the field command modules.
#include "commands/type_module.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/json_report.h"
#include "framework/interrupts.h"
#include "framework/output.h"
#include "framework/strings.h"
#include "framework/usage.h"
#include "smbios/smbios.h"

namespace {

// Value of an item that has none; never written through.
char* EmptyValue() {
    static char empty[1] = "";
    return empty;
}

// A word that can be taken as a value or handle: present and not beginning
// with "/" or "-". A path is a file name only where a command expects one:
// after a field option it would end up in the firmware.
bool IsValueWord(const char* text) { return text != nullptr && text[0] != '/' && text[0] != '-'; }

// Starts an item for the option word at position: upper-cases the word in
// place and records it; no value yet.
std::unique_ptr<VLK_INPUT_ITEM> NewInputItem(ArgvList& args, uint64_t position) {
    auto item = std::make_unique<VLK_INPUT_ITEM>();
    item->ArgIndex = static_cast<int32_t>(position);
    item->OptionIndex = static_cast<int32_t>(position);
    StrToUpper(args[position]->Text);
    item->Option = args[position]->Text;
    item->Value = EmptyValue();
    return item;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool IsOptionText(const char* text) {
    if (text == nullptr || (text[0] != '/' && text[0] != '-')) return false;
    // No option holds a second "/": such a word is a path ("/tmp/all.txt").
    return std::strchr(text + 1, '/') == nullptr;
}

bool IsJsonModifier(const char* text) { return text != nullptr && IdentifyArg(text, "/JSON", true); }

void ArgumentsWithoutModifiers(ArgvList& args, ArgvList& view) {
    for (uint64_t i = 0; i < args.size(); ++i) {
        if (i == 0 || !IsJsonModifier(args[i]->Text)) view.push_back(args[i]);
    }
}

void PrintUsageLines(std::span<const UsageLine> lines) {
    for (const UsageLine& line : lines) {
        if (line.Word != nullptr) {
            WriteOut(line.Format, UsageOptionWidth, line.Word);
        } else {
            WriteOut("%s", line.Format);
        }
        if (line.PageCount != 0) TEV_CheckGlobalLineCont(line.PageCount);
    }
}

void RegisterQueueItem(QueueList& queue, VLK_QUEUE_ITEM& item, uint32_t moduleId, uint16_t moduleTag,
                       ParsingCommandFn parse, ExecutionActionFn execute, HelpCommandFn help) {
    item.ModuleId = moduleId;
    item.ModuleTag = moduleTag;
    item.ParsingCommand = parse;
    item.ExecutionAction = execute;
    item.HelpCommand = help;
    item.ErrorAction = nullptr;
    item.Enabled = false;
    item.StopParsing = false;
    queue.push_back(&item);
}

void InsertPlainItem(ArgvList& args, VLK_QUEUE_ITEM* module, uint64_t position, InputList& items) {
    auto item = NewInputItem(args, position);
    // The clamped lookup yields the option itself when it is the last word.
    VLK_ARGV_ITEM* next = args[position + 1];
    if (IsValueWord(next->Text)) {
        item->HasValue = true;
        item->Value = next->Text;
        module->Enabled = true;
        next->Consumed = true;
    }
    items.push_back(item.release());
}

bool InsertHandleItem(ArgvList& args, VLK_QUEUE_ITEM* module, uint64_t position, uint64_t argCount, InputList& items,
                      bool withHandle) {
    auto item = NewInputItem(args, position);
    const uint64_t handlePos = position + 1;
    if (handlePos >= argCount || !IsValueWord(args[handlePos]->Text)) {
        WriteOut("Error(%s):Please enter device handle number.\n", item->Option);
        return false;
    }
    VLK_ARGV_ITEM* handle = args[handlePos];
    for (const char* p = handle->Text; *p != '\0'; ++p) {
        if (!IsHexDigit(*p)) {
            WriteOut("Error device handle number format.\n");
            return false;
        }
    }
    item->ExtraText = handle->Text;
    item->WithHandle = withHandle;
    module->Enabled = true;
    handle->Consumed = true;

    const uint64_t valuePos = handlePos + 1;
    if (valuePos < argCount && IsValueWord(args[valuePos]->Text)) {
        item->HasValue = true;
        item->Value = args[valuePos]->Text;
        args[valuePos]->Consumed = true;
    }
    items.push_back(item.release());
    return true;
}

void InsertOemItem(ArgvList& args, VLK_QUEUE_ITEM* module, uint64_t position, uint64_t argCount, InputList& items) {
    auto item = NewInputItem(args, position);
    const uint64_t numberPos = position + 1;
    if (numberPos < argCount && IsValueWord(args[numberPos]->Text)) {
        const uint64_t textPos = numberPos + 1;
        // A number without its string: no item, the number stays unclaimed.
        if (textPos >= argCount || !IsValueWord(args[textPos]->Text)) return;
        item->HasValue = true;
        item->Value = args[numberPos]->Text;
        item->ExtraText = args[textPos]->Text;
        module->Enabled = true;
        args[numberPos]->Consumed = true;
        args[textPos]->Consumed = true;
    }
    items.push_back(item.release());
}

void HandleConverter(char* text) {
    psHandle = 0;
    if (text == nullptr) return;
    StrToUpper(text);
    psHandle = HandleFromText(text);
}

ParaMap* FindOptionRow(std::span<ParaMap> rows, const char* optionWord) {
    if (optionWord == nullptr || optionWord[0] == '\0') return nullptr;
    const std::string_view option = optionWord + 1;
    for (ParaMap& row : rows) {
        if (option == row.Option) return &row;
    }
    return nullptr;
}

void ReleaseInputItems(InputList& items) {
    while (!items.empty()) {
        std::unique_ptr<VLK_INPUT_ITEM> item(items[items.size() - 1]);
        items.pop_back();
    }
}

namespace {

// Reads into the JSON document; a value to write is refused before anything
// is read or written, as /JSON never writes.
ENUM_ERR_ID RunFieldItemsAsJson(InputList& items, RowSelector selectRow) {
    for (uint64_t i = 0; i < items.size(); ++i) {
        if (items[i]->HasValue) {
            WriteOut("Error(%s): /JSON reads fields; it writes none. Nothing was written.\n", items[i]->Option);
            ReleaseInputItems(items);
            return ERR_UNKNOWN_COMMAND;
        }
    }
    ENUM_ERR_ID result = 0;
    for (uint64_t i = 0; i < items.size() && result == 0; ++i) {
        ParaMap* row = selectRow(*items[i]);
        if (row != nullptr && !AddJsonFieldRecords(*row)) result = ERR_DMI_READ_FAILED;
    }
    ReleaseInputItems(items);
    return result;
}

}  // namespace

ENUM_ERR_ID RunFieldItems(InputList& items, RowSelector selectRow) {
    if (JsonOutputEnabled()) return RunFieldItemsAsJson(items, selectRow);
    std::string report;
    ENUM_ERR_ID result = 0;
    // From the first write on, an interrupt waits until the report is shown.
    std::optional<interrupts::SignalHold> hold;
    for (uint64_t i = 0; i < items.size() && result == 0; ++i) {
        VLK_INPUT_ITEM& item = *items[i];
        ParaMap* row = selectRow(item);
        if (row == nullptr) continue;
        if (item.HasValue && !hold) hold.emplace();
        if (!item.HasValue) {
            result = ReadDMIMM(*row, row->Type, nullptr, report);
        } else if (row->Type == 11 || row->Type == 12) {
            // String number first, the new string second.
            result = SMISetCompositeTypes(*row, row->Type, true, item.Value, item.ExtraText, report);
        } else {
            result = SMISetCompositeTypes(*row, row->Type, false, item.Value, nullptr, report);
        }
    }
    // Shown also after a failure: writes that already reached the firmware
    // must be visible before the error line, which starts a line of its own.
    if (result != 0 && !report.empty() && report.back() != '\n') report += "\r\n";
    OutputStringToScreen(report.c_str());
    TEV_CheckGlobalLineCont(1);
    std::fflush(stdout);
    ReleaseInputItems(items);
    return result;
}
