// Stream wrappers: the C library's results are passed on unchanged.
#include "framework/files.h"

#include <cstdint>

// Gives access to files by absolute offset on top of stdio. Reads and writes seek first, so they
// do not depend on where an earlier call left the stream. Failures show only in the return value:
// a null stream, a zero size or a short count.
FILE* VLK_OpenFile(const char* path, uint32_t mode) {
    const char* modeText = "rb";
    if (mode == 1)
        modeText = "wb";
    else if (mode == 2)
        modeText = "r+b";
    return std::fopen(path, modeText);
}

FILE* VLK_CreateFile(const char* path) { return std::fopen(path, "w+b"); }

void VLK_CloseFile(FILE* stream) {
    if (stream) std::fclose(stream);
}

uint32_t VLK_GetFileSize(FILE* stream) {
    long position = std::ftell(stream);
    if (std::fseek(stream, 0, SEEK_END) != 0) return 0;
    long size = std::ftell(stream);
    // If the first ftell failed, position is -1 and the stream goes back to its start instead.
    std::fseek(stream, position < 0 ? 0 : position, SEEK_SET);
    if (size < 0) return 0;
    // Sizes past 32 bits (or a directory's end offset) saturate.
    return size > static_cast<long>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(size);
}

uint32_t VLK_ReadFile(FILE* stream, uint32_t offset, uint32_t length, void* buffer) {
    if (std::fseek(stream, static_cast<long>(offset), SEEK_SET) != 0) return 0;
    // Fewer bytes than length means end of file or a read error; the count alone does not tell
    // which.
    return static_cast<uint32_t>(std::fread(buffer, 1, length, stream));
}

uint32_t VLK_WriteFile(FILE* stream, uint32_t offset, uint32_t length, const void* buffer) {
    if (std::fseek(stream, static_cast<long>(offset), SEEK_SET) != 0) return 0;
    return static_cast<uint32_t>(std::fwrite(buffer, 1, length, stream));
}
