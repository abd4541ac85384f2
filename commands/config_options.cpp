// The command-line rule shared by /ALL and /DMS.
#include <memory>

#include "commands/config_file.h"
#include "commands/type_module.h"
#include "framework/strings.h"

uint32_t ParseWholeTableOption(ArgvList& allArgs, VLK_QUEUE_ITEM* module, const char* optionWord, InputList& items,
                               char*& fileName) {
    items.init();
    ArgvList args;
    ArgumentsWithoutModifiers(allArgs, args);
    uint64_t position = 0;
    for (uint64_t i = 1; i < args.size(); ++i) {
        if (!args[i]->Consumed && IsOptionText(args[i]->Text)) {
            position = i;
            break;
        }
    }
    if (position == 0 || !IdentifyArg(args[position]->Text, optionWord, true)) return ERR_SUCCESS;
    // Program path, the option and one more word at most.
    if (args.size() > 3) return ERR_UNKNOWN_COMMAND;

    module->Enabled = true;
    VLK_ARGV_ITEM* option = args[position];
    option->Consumed = true;
    auto item = std::make_unique<VLK_INPUT_ITEM>();
    item->ArgIndex = static_cast<int32_t>(position);
    item->OptionIndex = static_cast<int32_t>(position);
    StrToUpper(option->Text);
    item->Option = option->Text;
    // The clamped lookup yields the option itself when it is the last word.
    VLK_ARGV_ITEM* next = args[position + 1];
    if (next->Text != nullptr && !IsOptionText(next->Text)) {
        item->HasValue = true;
        item->Value = next->Text;
        fileName = next->Text;
        next->Consumed = true;
    }
    items.push_back(item.release());
    return ERR_SUCCESS;
}
