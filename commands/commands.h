// The DMI command modules' shared state: the option tables (also read by the
// whole-table commands and the configuration file), the modules' input lists
// and the globals of the unlisted options.
#pragma once

#include <cstdint>

#include "framework/framework.h"
#include "smbios/smbios.h"

// Option tables. Row counts are part of the interface: the whole-table
// commands walk every row.
inline constexpr int kType0ArrayRows = 2;
inline constexpr int kType1ArrayRows = 8;
inline constexpr int kType2ArrayRows = 6;
inline constexpr int kType2_2ArrayRows = 7;
inline constexpr int kType4ArrayRows = 3;
inline constexpr int kTypeOEMArrayRows = 3;
inline constexpr int kType22ArrayRows = 16;
inline constexpr int kType39ArrayRows = 14;

extern ParaMap Type0Array[kType0ArrayRows];
extern ParaMap Type1Array[kType1ArrayRows];
extern ParaMap Type2Array[kType2ArrayRows];
extern ParaMap Type2_2Array[kType2_2ArrayRows];
// Type3Array and Type3_2Array are in smbios/ (ParseDMI relocates their SKU
// rows).
extern ParaMap Type4Array[kType4ArrayRows];
extern ParaMap TypeOEMArray[kTypeOEMArrayRows];
extern ParaMap Type22Array[kType22ArrayRows];
extern ParaMap Type39Array[kType39ArrayRows];

// Input lists of the command modules, filled while parsing and emptied at
// the end of each module's execution.
extern InputList InputList0;
extern InputList InputList1;
extern InputList InputList2;
extern InputList InputList3;
extern InputList InputList4;
extern InputList InputListOEM;
extern InputList InputList22;
extern InputList InputList39;
extern InputList InputListAll;
extern InputList InputListDMS;
extern InputList InputListUPDATE;
extern InputList InputListHidden;

// "/SMI:" value: hexadecimal text (upper-cased in place) to a port number,
// 0 for an empty text or one with a non-hexadecimal character.
uint16_t HexToDecimal(char* text);
// Search signature set by "/SGN:" ("$OWL" at start).
extern char cSrhOWL[5];

// Set when the DMI edit module is asked to initialise the SMBIOS interface.
extern bool EnableDMIEdit;

// Whether the command line asks for a dump and nothing else: its first word
// that is neither a hidden option ("/SMI:", "/SGN:") nor "/JSON" is
// "/DUMPALL" or "/DUMP", and every later option word is one of those five.
// Such a run reads the table copy alone and leaves the firmware untouched.
bool IsDumpOnlyCommandLine(ArgvList& args);

// After parsing: the run replays a configuration file, compares one with
// the table (/CHECK), dumps structures (/DUMP, /DUMPALL).
bool ReplayRequested();
bool CheckRequested();
bool DumpRequested();

// After parsing, with /JSON given: the first command of the run that the
// JSON document cannot render ("/DMS", "a write (/SM)", "a replay"), or
// "" when there is none; null when the run gives no command at all.
const char* JsonUnrenderableCommand();

// Registrations of the command modules, each defined by its module's source
// unit; app/module_table.cpp calls them in queue order (with the two of
// smbios/smbios.h).
extern RegisterFn RegisterusageheadQueueItem;
extern RegisterFn RegisterHiddenQueueItem;
extern RegisterFn RegisterDMIEditQueueItem;
extern RegisterFn RegisterUPDATEQueueItem;
extern RegisterFn RegisterALLQueueItem;
extern RegisterFn RegisterDMSQueueItem;
extern RegisterFn RegisterDUMPQueueItem;
extern RegisterFn RegisterType0QueueItem;
extern RegisterFn RegisterType1QueueItem;
extern RegisterFn RegisterType2QueueItem;
extern RegisterFn RegisterType3QueueItem;
extern RegisterFn RegisterType4QueueItem;
extern RegisterFn RegisterTypeOEMQueueItem;
extern RegisterFn RegisterType22QueueItem;
extern RegisterFn RegisterType39QueueItem;
extern RegisterFn RegisterusagefootQueueItem;
