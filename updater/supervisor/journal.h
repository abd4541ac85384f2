// The record of an update in progress. Written durably before the first
// erase, removed once the part is read back holding a whole image (the new
// one, or the old one written back). A run that finds it knows an update
// was interrupted (a power cut, a killed process) and where the copy of the
// part from before it is.
//
// The record and, unless -b names another place, the copies live in
// /var/lib/tarnflash (on a board: below its root/).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace supervisor {

struct JournalRecord {
    std::string board;      // the board the image names (may be empty)
    uint32_t size = 0;      // bytes of the part
    std::string oldHash;    // SHA-256 of the part before the update
    std::string newHash;    // SHA-256 of the image's payload
    std::string savedCopy;  // absolute path of the copy of the part before the update
    std::string image;      // absolute path of the image being flashed
    std::string library;    // absolute path given with -l, or empty
};

std::string StateFolder();
std::string JournalPath();

// Creates the state folder (mode 0700) when it is missing.
bool MakeStateFolder(std::string& why);
bool WriteJournal(const JournalRecord& record, std::string& why);
// The record, nullopt when there is none; problem says why a record that
// exists cannot be read (it then counts as present).
std::optional<JournalRecord> ReadJournal(std::string& problem);
bool ClearJournal(std::string& why);

// An absolute form of path (relative to the current folder), for records and
// commands printed for the user.
std::string Absolute(const std::string& path);

}  // namespace supervisor
