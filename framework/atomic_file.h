// The one way either program writes a file: a temporary file created
// exclusively beside the target, written, fsynced and renamed over the
// target. A reader sees the old file or the whole new one, never a part;
// a failure removes the temporary file and leaves the old file as it was.
//
// The target is never followed through a symlink, and only a regular file
// (or a name that does not exist yet) is replaced: a link, a directory or a
// device named as an output is refused before anything is written.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace atomic_file {

// What a refusal or failure means, for the caller's message.
enum class Failure {
    None,
    IsSymlink,   // the name is a symbolic link (even a dangling one)
    NotRegular,  // the name is a directory, device, FIFO or socket
    Create,      // the temporary file could not be created (no folder, no access)
    Write,       // a write or the fsync failed (full disk, I/O error)
    Rename,      // the finished file could not replace the target
    Sync,        // the new file replaced the target, but syncing it failed
};

struct Result {
    Failure failure = Failure::None;
    int error = 0;  // errno of the failing call; 0 on success
    explicit operator bool() const { return failure == Failure::None; }
};

// Text for a result, e.g. "is a symbolic link; not written through it".
std::string Describe(const Result& result);

// An output file being built. Open, Write any number of times, then Commit;
// destroying it uncommitted removes the temporary file.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // mode is masked by the umask, as open(2) does. kKeepMode keeps the mode
    // of an existing target (0666 masked by the umask for a new one).
    static constexpr mode_t kKeepMode = static_cast<mode_t>(-1);
    Result Open(const std::string& path, mode_t mode = kKeepMode);
    Result Write(const void* data, size_t length);
    Result Write(std::string_view text) { return Write(text.data(), text.size()); }
    // fsync, rename over the target, fsync the file again (FAT keeps the
    // size in the directory entry) and the folder. A failure of the syncs
    // after the rename is reported as Sync: the new file is in place but
    // may not survive a power cut.
    Result Commit();
    // Removes the temporary file; the target stays as it was.
    void Abandon();

private:
    int dirFd_ = -1;
    int fd_ = -1;
    std::string target_;     // base name inside the folder
    std::string temporary_;  // base name inside the folder
    Result failed_;          // the first write failure; Commit reports it
};

// Writes length bytes as the whole new content of path.
Result WriteFileAtomically(const std::string& path, const void* data, size_t length,
                           mode_t mode = AtomicFile::kKeepMode);

}  // namespace atomic_file
