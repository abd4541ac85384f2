// DMIEdit: sets up the buffer shared with the firmware when it registers, and
// before any field command runs copies the SMBIOS table, recognises the
// firmware kind and opens the firmware's DMI functions. A run that only dumps
// needs the table copy alone: it sets up no buffer (no driver), probes no
// firmware kind and calls no DMI function, so it works on any machine with
// an SMBIOS table.
#include "commands/commands.h"
#include "commands/type_module.h"
#include "framework/output.h"
#include "smbios/smbios.h"

bool EnableDMIEdit = false;

namespace {

VLK_QUEUE_ITEM DMIEditQueueItem;
bool gDumpOnly = false;  // decided at registration, before anything touches the firmware

uint32_t ParsingCommandFunction(ArgvList&, VLK_QUEUE_ITEM* module) {
    module->Enabled = true;
    EnableDMIEdit = true;
    return 0;
}

// Failures other than unsupported firmware are shown and the run goes on:
// reads still work from the table copy when only the DMI functions fail.
uint32_t ExecutionActionFunction(QueueList&) {
    if (!EnableDMIEdit) return 0;
    WriteOut("\nInitializing the SMBIOS interface.  Please wait a moment......\n");

    if (const ENUM_ERR_ID status = GetDMI(); status != 0) {
        MessagePrint(status, nullptr);
        return 0;
    }
    if (gDumpOnly) return 0;

    const ENUM_ERR_ID kindStatus = GetROMLast16BYTES();
    if (bIsEFI == BIOS_KIND_UNKNOWN) InitFlash();
    if (bIsEFI == BIOS_KIND_UNSUPPORTED) return ERR_SYSTEM_NOT_SUPPORTED;
    if (kindStatus != 0) {
        MessagePrint(kindStatus, nullptr);
        return 0;
    }

    if (InitSMBIfc() != 0) MessagePrint(ERR_DMI_INIT_SMBIOS, nullptr);
    return 0;
}

void CommandHelp(bool) {}

uint32_t RegisterFunction(QueueList& queue) {
    RegisterQueueItem(queue, DMIEditQueueItem, 8, 51001, ParsingCommandFunction, ExecutionActionFunction, CommandHelp);
    gDumpOnly = IsDumpOnlyCommandLine(ArgvItemList);
    return gDumpOnly ? ERR_SUCCESS : SetupSmiBuffer();
}

}  // namespace

RegisterFn RegisterDMIEditQueueItem = RegisterFunction;
