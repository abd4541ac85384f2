// The file hub: one read per file name for the whole run.
#include "framework/filehub.h"

#include <sys/stat.h>

#include <cstring>
#include <limits>

#include "framework/files.h"
#include "framework/strings.h"

// Keeps file contents in a linked list keyed by file name. QueryFileHub searches the list first
// and opens the file only on a miss; a fully read file is appended, while a failed read leaves no
// record, so a later request tries again. InitializeFileHub must run before a query, and
// CleanUpFileHub ends the life of the buffers handed out.
VLKList<FILE_HUB_ITEM*> FileHubList;

FILE_HUB_ITEM::FILE_HUB_ITEM(const char* name, uint8_t* buffer, uint32_t size) : Buffer(buffer), BufferSize(size) {
    size_t length = std::strlen(name);
    NameStorage = std::make_unique<char[]>(length + 1);  // zero-filled
    std::memcpy(NameStorage.get(), name, length);
    FileName = NameStorage.get();
}

FILE_HUB_ITEM::~FILE_HUB_ITEM() { FreeMem(Buffer); }

bool FILE_HUB_ITEM::operator==(const FILE_HUB_ITEM& other) const { return std::strcmp(FileName, other.FileName) == 0; }

void InitializeFileHub() {
    // Lets CleanAll free the buffers at the end of the run.
    CleanUpFileHubHook = CleanUpFileHub;
    FileHubList.init();
}

uint8_t* CheckFileBufferList(const char* fileName, uint32_t& size) {
    for (auto* node = FileHubList.Head.next; node != &FileHubList.Tail; node = node->next) {
        FILE_HUB_ITEM* item = node->value;
        if (std::strcmp(item->FileName, fileName) == 0) {
            size = item->BufferSize;
            return item->Buffer;
        }
    }
    return nullptr;
}

void AddNewItemToHub(const char* fileName, uint8_t* buffer, uint32_t size) {
    FileHubList.push_back(std::make_unique<FILE_HUB_ITEM>(fileName, buffer, size).release());
}

ENUM_ERR_ID QueryFileHub(const char* fileName, uint8_t*& buffer, uint32_t& size) {
    uint32_t knownSize = 0;
    if (uint8_t* known = CheckFileBufferList(fileName, knownSize)) {
        buffer = known;
        size = knownSize;
        return ERR_SUCCESS;
    }

    VLKFile file(VLK_OpenFile(fileName, 0));
    if (!file) return ERR_OPEN_FILE_READ;
    // A directory opens for reading but holds no bytes to read.
    struct stat info {};
    if (fstat(fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) return ERR_READ_FILE;

    uint32_t fileSize = VLK_GetFileSize(file.get());
    // A saturated size (4 GiB or more, or a directory) cannot be read whole.
    if (fileSize == std::numeric_limits<uint32_t>::max()) return ERR_READ_FILE;
    // The extra byte also gives an empty file a buffer of its own, so its record has a non-null
    // pointer and counts as a hit at the next query.
    auto* data = static_cast<uint8_t*>(AllocMem(fileSize + 1));
    if (!data) return ERR_ALLOCATE_MEMORY;

    // A short read counts as a failure; the buffer is freed here because the hub does not own it
    // yet.
    if (VLK_ReadFile(file.get(), 0, fileSize, data) < fileSize) {
        FreeMem(data);
        return ERR_READ_FILE;
    }
    AddNewItemToHub(fileName, data, fileSize);
    buffer = data;
    size = fileSize;
    return ERR_SUCCESS;
}

void CleanUpFileHub() {
    while (!FileHubList.empty()) {
        // Takes over the record before its node goes; the record and its buffer are deleted at the
        // end of each pass.
        std::unique_ptr<FILE_HUB_ITEM> item(FileHubList.Tail.prev->value);
        FileHubList.pop_back();
    }
}
