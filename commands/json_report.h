// The JSON report of a run given /JSON: the commands add their part to one
// document, and the end of the execution pass writes it once, to standard
// output or to the file a command named. Its layout is
// docs/quillon-output.schema.json; kJsonSchemaVersion counts its changes.
#pragma once

#include <nlohmann/json.hpp>

#include "framework/framework.h"
#include "smbios/smbios.h"

inline constexpr int kJsonSchemaVersion = 2;

// /JSON was given: the reports go into the document, and WriteOut (banner,
// progress, errors) goes to standard error.
bool JsonOutputEnabled();
void EnableJsonOutput();

// The document; "format", "version" and "producer" are set from the start.
nlohmann::ordered_json& JsonDocument();

// The document goes into this file instead of standard output.
void SetJsonOutputFile(const char* path);

// Adds the editable field(s) of one row, for the structure the selection
// state picks, to the document's "fields", under the configuration-file
// section given (nullptr: the row's own). False when that structure is absent.
bool AddJsonFieldRecords(const ParaMap& row, const char* section = nullptr);

// Writes the document, once per run: 0, or 50/51 when its file cannot be written.
ENUM_ERR_ID WriteJsonDocument();

// Back to text output with an empty document (tests).
void ResetJsonOutput();
