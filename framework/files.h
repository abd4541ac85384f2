// Thin wrappers of the C library's streams.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

// mode 0 "rb", 1 "wb", 2 "r+b", anything else "rb".
FILE* VLK_OpenFile(const char* path, uint32_t mode);
FILE* VLK_CreateFile(const char* path);  // "w+b"
void VLK_CloseFile(FILE* stream);
// Size from the end position; the stream's position is kept.
uint32_t VLK_GetFileSize(FILE* stream);
// Seek to offset from the start, then read/write; returns the bytes moved.
uint32_t VLK_ReadFile(FILE* stream, uint32_t offset, uint32_t length, void* buffer);
uint32_t VLK_WriteFile(FILE* stream, uint32_t offset, uint32_t length, const void* buffer);

// Owning stream handle closed through VLK_CloseFile.
struct VLKFileCloser {
    void operator()(FILE* stream) const { VLK_CloseFile(stream); }
};
using VLKFile = std::unique_ptr<FILE, VLKFileCloser>;
