// The auxiliary-file area appended to the program file: found at start-up,
// indexed, looked up by signature and exported.
#include "platform/uaf.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>

#include "framework/files.h"
#include "platform/lzh.h"
#include "platform/platform.h"

VLKList<_VLK_UAF_DATA*> VLKUafDataList;

namespace {

// "@UAF" as a little-endian number: kept out of the program's data, where a
// text copy could pass for an area header in a file that has none.
constexpr uint32_t kAreaSignature = 0x46415540;
constexpr uint32_t kExportSlack = 32768;
// The search for the area reads this much of the file's end first, then
// twice as much each time up to the largest window.
constexpr uint32_t kFirstSearchWindow = 4096;
constexpr uint32_t kLargestSearchWindow = 1u << 20;
// No auxiliary file of a program comes near this; a record claiming more is
// damaged, and allocating what it claims would only exhaust memory.
constexpr uint32_t kMaxExpandedSize = 256u << 20;

uint32_t ReadU32(const void* at) {
    uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

const uint8_t* Bytes(const _VLK_UAF_DATA* record) { return reinterpret_cast<const uint8_t*>(record); }
uint32_t RecordLength(const _VLK_UAF_DATA* r) { return ReadU32(Bytes(r) + 4); }
uint32_t StoredSize(const _VLK_UAF_DATA* r) { return ReadU32(Bytes(r) + 16); }
uint32_t OriginalSize(const _VLK_UAF_DATA* r) { return ReadU32(Bytes(r) + 20); }

_VLK_UAF_DATA* AsRecord(const uint8_t* at) { return reinterpret_cast<_VLK_UAF_DATA*>(const_cast<uint8_t*>(at)); }

struct MemFree {
    void operator()(void* p) const { FreeMem(p); }
};

// The area's bytes, from its header to the end of the file: the index points
// into them for the rest of the run.
std::unique_ptr<uint8_t, MemFree> gAreaImage;

// The program's own file: the kernel's link first (a program started from
// the PATH has no directory in argv[0]), the first argument otherwise.
std::unique_ptr<char, MemFree> OwnFilePath(int argc, char** argv) {
    char link[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", link, PATH_MAX);
    if (n > 0) {
        link[n] = '\0';
        return std::unique_ptr<char, MemFree>(GetCurrentFilePath(argc, link));
    }
    return std::unique_ptr<char, MemFree>(argc > 0 && argv != nullptr ? GetCurrentFilePath(argc, argv[0]) : nullptr);
}

// Highest 16-byte-aligned offset from `top` down to 16 (offset 0 is never
// examined) at which "@UAF" lies, within image[low, size) of a file whose
// bytes from `low` it holds; 0 when none at or above `low`.
uint32_t FindAreaHeader(const uint8_t* image, uint32_t low, uint32_t size, uint32_t top) {
    for (uint32_t at = top; at >= 16 && at >= low && at + 4 <= size; at -= 16) {
        if (ReadU32(image + (at - low)) == kAreaSignature) return at;
    }
    return 0;
}

// Indexes the area whose header starts `area` and which ends `size` bytes on.
void IndexUafRecords(const uint8_t* area, uint32_t size) {
    VLKUafDataList.clear();
    if (area == nullptr || size < 4 || ReadU32(area) != kAreaSignature) return;
    VLKUafDataList.push_back(AsRecord(area));

    // Records follow the 16-byte header up to the end of the file. A record
    // whose head or length does not fit ends the walk.
    uint64_t at = UAF_HEADER_SIZE;
    while (at + UAF_RECORD_HEAD_SIZE <= size) {
        const _VLK_UAF_DATA* record = AsRecord(area + at);
        const uint32_t length = RecordLength(record);
        if (length < UAF_RECORD_HEAD_SIZE || at + length > size) break;
        VLKUafDataList.push_back(AsRecord(area + at));
        at += length;
    }
}

}  // namespace

void IndexUafArea(const uint8_t* image, uint32_t size) {
    VLKUafDataList.clear();
    if (image == nullptr || size < 4 + 16) return;
    const uint32_t header = FindAreaHeader(image, 0, size, (size - 4) & ~15u);
    if (header != 0) IndexUafRecords(image + header, size - header);
}

ENUM_ERR_ID LoadUaf(int argc, char** argv) {
    VLKUafDataList.clear();
    auto path = OwnFilePath(argc, argv);
    if (!path) return ERR_ALLOCATE_MEMORY;
    return LoadUafFile(path.get());
}

ENUM_ERR_ID LoadUafFile(const char* path) {
    VLKUafDataList.clear();
    gAreaImage.reset();
    VLKFile file(VLK_OpenFile(path, 0));
    if (!file) return ERR_OPEN_FILE_READ;
    // A directory opens for reading but holds no bytes to read.
    struct stat info {};
    if (fstat(fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) return ERR_READ_FILE;
    const uint32_t size = VLK_GetFileSize(file.get());
    // A saturated size (4 GiB or more) cannot be read.
    if (size == std::numeric_limits<uint32_t>::max()) return ERR_READ_FILE;
    if (size < 4 + 16) return ERR_SUCCESS;

    // The area ends the file: search backwards a window at a time, then read
    // from its header to the end.
    uint32_t header = 0;
    uint32_t top = (size - 4) & ~15u;  // highest offset not yet examined
    for (uint32_t window = kFirstSearchWindow; header == 0 && top >= 16;
         window = std::min(window * 2, kLargestSearchWindow)) {
        const uint32_t low = top + 16 > window ? top + 16 - window : 0;
        const uint32_t length = top + 4 - low;
        std::unique_ptr<uint8_t, MemFree> bytes(static_cast<uint8_t*>(AllocMem(length)));
        if (!bytes) return ERR_ALLOCATE_MEMORY;
        if (VLK_ReadFile(file.get(), low, length, bytes.get()) != length) return ERR_READ_FILE;
        header = FindAreaHeader(bytes.get(), low, low + length, top);
        if (low < 16) break;
        top = low - 16;
    }
    if (header == 0) return ERR_SUCCESS;

    std::unique_ptr<uint8_t, MemFree> area(static_cast<uint8_t*>(AllocMem(size - header)));
    if (!area) return ERR_ALLOCATE_MEMORY;
    if (VLK_ReadFile(file.get(), header, size - header, area.get()) != size - header) return ERR_READ_FILE;
    // The records point into these bytes for the rest of the run.
    gAreaImage = std::move(area);
    IndexUafRecords(gAreaImage.get(), size - header);
    return ERR_SUCCESS;
}

uint8_t* GetUafDataBySign(const char* sign, _VLK_UAF_DATA** record) {
    if (record != nullptr) *record = nullptr;
    if (sign == nullptr) return nullptr;
    for (uint64_t i = 0; i < VLKUafDataList.size(); ++i) {
        _VLK_UAF_DATA* element = VLKUafDataList[i];
        if (std::memcmp(element, sign, 4) == 0) {
            if (record != nullptr) *record = element;
            return reinterpret_cast<uint8_t*>(element) + UAF_RECORD_HEAD_SIZE;
        }
    }
    return nullptr;
}

bool ExportUafToFile(const char* sign, const char* path, bool decompress) {
    _VLK_UAF_DATA* record = nullptr;
    const uint8_t* data = GetUafDataBySign(sign, &record);
    if (data == nullptr || path == nullptr) return false;
    // The area header is not a record: it has no sizes to export.
    if (ReadU32(record) == kAreaSignature) return false;

    const uint32_t room = RecordLength(record) - UAF_RECORD_HEAD_SIZE;
    const uint32_t stored = StoredSize(record);
    uint32_t n = OriginalSize(record);
    std::unique_ptr<uint8_t, MemFree> expanded;
    if (stored != n) {
        // Bytes 16..23 of the record head are the decoder's 8-byte header.
        if (stored < 8 || stored - 8 > room) return false;
        if (decompress) {
            if (n > kMaxExpandedSize) return false;
            expanded.reset(static_cast<uint8_t*>(AllocMem(n + kExportSlack)));
            if (!expanded) return false;
            if (rom_uncompress(expanded.get(), n + kExportSlack, data - 8, stored) != n) return false;
            data = expanded.get();
        } else {
            n = stored - 8;  // the compressed stream as stored
        }
    } else if (n > room) {
        return false;
    }

    VLKFile out(VLK_OpenFile(path, 1));
    if (!out) return false;
    return VLK_WriteFile(out.get(), 0, n, data) == n;
}
