// The auxiliary-file area ("@UAF") appended to the program's own file.
#pragma once

#include <cstdint>

#include "framework/framework.h"

// One record (the area's 16-byte header shares the first 16 bytes of this
// shape). Read its fields with the helpers below: records sit in a file image.
struct _VLK_UAF_DATA {
    char Signature[4];
    uint32_t RecordLength;  // head, data and padding; the next record follows
    uint8_t Reserved[8];
    uint32_t StoredSize;  // compressed: stream length + 8
    uint32_t OriginalSize;
};
static_assert(sizeof(_VLK_UAF_DATA) == 24, "record head layout");

constexpr uint32_t UAF_HEADER_SIZE = 16;
constexpr uint32_t UAF_RECORD_HEAD_SIZE = 24;

// Element 0 is the area header, then the records in file order. After
// LoadUaf the elements point into the area's bytes, read once and kept for
// the rest of the run.
extern VLKList<_VLK_UAF_DATA*> VLKUafDataList;

ENUM_ERR_ID LoadUaf(int argc, char** argv);
// The area of the file at path, searched from the end; only the bytes from
// its header on are read. 0, or 48 (open), 49 (read), 34 (memory).
ENUM_ERR_ID LoadUafFile(const char* path);
// Record data (record + 24) or null; *record gets the record or null.
uint8_t* GetUafDataBySign(const char* sign, _VLK_UAF_DATA** record);
bool ExportUafToFile(const char* sign, const char* path, bool decompress);

// Indexes an area within image[0, size) (the walk behind LoadUaf).
void IndexUafArea(const uint8_t* image, uint32_t size);
