// The file hub: reads a file once and hands the same buffer to every later
// request under the same name. Buffers belong to the hub until CleanUpFileHub.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/framework.h"

struct FILE_HUB_ITEM {
    char* FileName = nullptr;   // the hub's own copy of the name
    uint8_t* Buffer = nullptr;  // content plus one zero byte (AllocMem block)
    uint32_t BufferSize = 0;    // content size, the zero byte not counted

    FILE_HUB_ITEM(const char* name, uint8_t* buffer, uint32_t size);
    ~FILE_HUB_ITEM();  // frees the name copy and Buffer (FreeMem)
    FILE_HUB_ITEM(const FILE_HUB_ITEM&) = delete;
    FILE_HUB_ITEM& operator=(const FILE_HUB_ITEM&) = delete;
    bool operator==(const FILE_HUB_ITEM& other) const;  // names, byte for byte

private:
    std::unique_ptr<char[]> NameStorage;
};

extern VLKList<FILE_HUB_ITEM*> FileHubList;

void InitializeFileHub();
// 0 with the buffer and size, or 48 (open), 34 (memory), 49 (read).
ENUM_ERR_ID QueryFileHub(const char* fileName, uint8_t*& buffer, uint32_t& size);
// Buffer of the first record with this name (size set), or null.
uint8_t* CheckFileBufferList(const char* fileName, uint32_t& size);
// Appends a record; the hub takes ownership of buffer (an AllocMem block).
void AddNewItemToHub(const char* fileName, uint8_t* buffer, uint32_t size);
void CleanUpFileHub();
