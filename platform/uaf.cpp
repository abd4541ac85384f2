// The auxiliary-file area appended to the program file: found at start-up,
// indexed, looked up by signature and exported.
#include "platform/uaf.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>

#include "framework/filehub.h"
#include "framework/files.h"
#include "platform/lzh.h"
#include "platform/platform.h"

VLKList<_VLK_UAF_DATA*> VLKUafDataList;

namespace {

// "@UAF" as a little-endian number: kept out of the program's data, where a
// text copy could pass for an area header in a file that has none.
constexpr uint32_t kAreaSignature = 0x46415540;
constexpr uint32_t kExportSlack = 32768;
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

}  // namespace

void IndexUafArea(const uint8_t* image, uint32_t size) {
    VLKUafDataList.clear();
    if (image == nullptr || size < 4 + 16) return;
    // The last header in the file wins: search down from the top, 16 bytes a step.
    uint32_t header = 0;
    for (uint32_t at = (size - 4) & ~15u; at >= 16; at -= 16) {
        if (ReadU32(image + at) == kAreaSignature) {
            header = at;
            break;
        }
    }
    if (header == 0) return;
    VLKUafDataList.push_back(AsRecord(image + header));

    // Records follow the 16-byte header up to the end of the file. A record
    // whose head or length does not fit ends the walk.
    uint64_t at = static_cast<uint64_t>(header) + UAF_HEADER_SIZE;
    while (at + UAF_RECORD_HEAD_SIZE <= size) {
        const _VLK_UAF_DATA* record = AsRecord(image + at);
        const uint32_t length = RecordLength(record);
        if (length < UAF_RECORD_HEAD_SIZE || at + length > size) break;
        VLKUafDataList.push_back(AsRecord(image + at));
        at += length;
    }
}

ENUM_ERR_ID LoadUaf(int argc, char** argv) {
    VLKUafDataList.clear();
    auto path = OwnFilePath(argc, argv);
    if (!path) return ERR_ALLOCATE_MEMORY;
    uint8_t* image = nullptr;
    uint32_t size = 0;
    const ENUM_ERR_ID status = QueryFileHub(path.get(), image, size);
    if (status != ERR_SUCCESS) return status;
    IndexUafArea(image, size);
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
