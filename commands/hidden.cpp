// Hidden: the unlisted options "/SMI:<port>" (SMI command port override) and
// "/SGN:<sig>" (table search signature), and the output modifier "/JSON",
// which must be claimed before the commands it modifies parse. It also
// upper-cases every option word while it parses, so later modules and the
// unknown-option report see option words in upper case. A port that is not a hexadecimal number is
// refused: taken as 0 it would send the SMI requests to the DMA controller.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include <array>

#include "commands/commands.h"
#include "commands/json_report.h"
#include "commands/type_module.h"
#include "framework/output.h"
#include "platform/platform.h"

char cSrhOWL[5] = "$OWL";

uint16_t HexToDecimal(char* text) {
    if (text == nullptr) return 0;
    StrToUpper(text);
    uint32_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= '0' && c <= '9') {
            value = (value << 4) | (c - '0');
        } else if (c >= 'A' && c <= 'F') {
            value = (value << 4) | (c - 'A' + 10);
        } else {
            return 0;
        }
        value &= 0xFFFF;
    }
    return static_cast<uint16_t>(value);
}

namespace {

VLK_QUEUE_ITEM HiddenQueueItem;

constexpr std::string_view kSmiPrefix = "/SMI:";
constexpr std::string_view kSignaturePrefix = "/SGN:";

// One or more hexadecimal digits (the word is upper case by now).
bool IsHexNumber(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

void SetSearchSignature(const char* text) {
    cSrhOWL[0] = '$';
    size_t n = 0;
    for (; n < 3 && text[n] != '\0'; ++n) {
        cSrhOWL[1 + n] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[n])));
    }
    cSrhOWL[1 + n] = '\0';
}

uint32_t ParsingCommandFunction(ArgvList& args, VLK_QUEUE_ITEM* module) {
    InputListHidden.init();
    for (uint64_t i = 1; i < args.size(); ++i) {
        VLK_ARGV_ITEM* arg = args[i];
        if (arg->Consumed || !IsOptionText(arg->Text)) continue;
        StrToUpper(arg->Text);
        const std::string_view word = arg->Text;
        if (word.starts_with(kSmiPrefix)) {
            module->Enabled = true;
            arg->Consumed = true;
            char* port = arg->Text + kSmiPrefix.size();
            if (!IsHexNumber(port)) {
                MessagePrint(ERR_DMI_UNKNOWN_SMI_PORT, port);
                return ERR_UNKNOWN_COMMAND;
            }
            gSmiPort = HexToDecimal(port);
        } else if (word.starts_with(kSignaturePrefix)) {
            module->Enabled = true;
            arg->Consumed = true;
            SetSearchSignature(arg->Text + kSignaturePrefix.size());
        } else if (IsJsonModifier(arg->Text)) {
            module->Enabled = true;
            arg->Consumed = true;
            EnableJsonOutput();
        }
    }
    return 0;
}

std::string gUnrenderable;  // the text JsonUnrenderableCommand points at

}  // namespace

const char* JsonUnrenderableCommand() {
    for (InputList* list :
         {&InputList0, &InputList1, &InputList2, &InputList3, &InputList4, &InputListOEM, &InputList22, &InputList39}) {
        for (uint64_t i = 0; i < list->size(); ++i) {
            if ((*list)[i]->HasValue)
                return (gUnrenderable = std::string("a write (") + (*list)[i]->Option + ")").c_str();
        }
    }
    if (!InputListDMS.empty()) return "/DMS";
    if (ReplayRequested()) return "a replay of a configuration file";
    bool reads = !InputListAll.empty() || DumpRequested() || CheckRequested();
    for (InputList* list :
         {&InputList0, &InputList1, &InputList2, &InputList3, &InputList4, &InputListOEM, &InputList22, &InputList39}) {
        reads = reads || !list->empty();
    }
    return reads ? "" : nullptr;
}

namespace {

uint32_t ExecutionActionFunction(QueueList&) {
    ReleaseInputItems(InputListHidden);
    // Refused before the table or the firmware is touched.
    if (JsonOutputEnabled()) {
        const char* what = JsonUnrenderableCommand();
        if (what == nullptr || *what != '\0') {
            std::fprintf(stderr, "%s\n", JsonRefusalText(what).c_str());
            std::fflush(stderr);
            return ERR_UNKNOWN_COMMAND;
        }
    }
    return 0;
}

// Only /JSON is listed: the port and signature options stay unlisted.
constexpr std::array<UsageLine, 2> kUsage{{
    {"|%*s  <command>  Print the output of the command as JSON:           |\n", "/JSON", 0},
    {"|             /ALL, /DUMP, /DUMPALL, /CHECK and field reads.                |\n", nullptr, 2},
}};

void CommandHelp(bool commands) {
    if (commands) PrintUsageLines(kUsage);
}

uint32_t RegisterFunction(QueueList& queue) {
    RegisterQueueItem(queue, HiddenQueueItem, 3, 20000, ParsingCommandFunction, ExecutionActionFunction, CommandHelp);
    return 0;
}

}  // namespace

InputList InputListHidden;
RegisterFn RegisterHiddenQueueItem = RegisterFunction;
