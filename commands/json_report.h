// The JSON report of a run given /JSON: the commands add their part to one
// document, and the end of the execution pass writes it once, to standard
// output or to the file a command named. Its layout is
// docs/quillon-output.schema.json; kJsonSchemaVersion counts its changes.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "framework/framework.h"
#include "framework/text_sink.h"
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
// After BeginJsonArray it closes the document that is on its way out.
ENUM_ERR_ID WriteJsonDocument();

// The document written while it is produced, for the long reports: the
// members it holds so far go out, then the member name opens as an array
// that AddJsonArrayElement extends one element at a time, so the report
// never lies in memory whole. Members added later follow it. 0, or 50 when
// the output file cannot be created. The text is the same as
// WriteJsonDocument makes of the document built whole.
// Only the command that adds the document's last member streams it (see
// LastJsonContributor) and then writes it out at once, so a document is
// never left open when a later command fails.
ENUM_ERR_ID BeginJsonArray(const char* name);
void AddJsonArrayElement(const nlohmann::ordered_json& element);
// The same for an element written as its text, as it stands in the document
// (four blanks deep): the sink to write it to, to be done with before the
// document is added to again; nullptr when no array is open.
TextSink* NextJsonArrayText();
inline constexpr unsigned kJsonArrayElementIndent = 4;
// Drops a document on its way out: its file (if any) is left as it was.
void AbandonJsonDocument();

// The usage footer, the last module of every pass, which writes the document.
inline constexpr uint16_t kUsageFootModuleTag = 16370;
// No enabled module after `self` in the queue but the usage footer: nothing
// adds to the document after this command.
bool LastJsonContributor(QueueList& queue, const VLK_QUEUE_ITEM* self);

// Back to text output with an empty document (tests).
void ResetJsonOutput();
