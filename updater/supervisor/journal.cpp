/*
 * Keeps the record of an update under way as a small text file: a fixed first line, then key=value
 * lines. WriteJournal creates the folder and replaces the file atomically, ReadJournal parses it
 * back, and ClearJournal removes it. All three take the path from JournalPath, so they agree on
 * the file.
 */
#include "updater/supervisor/journal.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "framework/atomic_file.h"
#include "hw/hw.h"
#include "hw/unique_fd.h"

namespace supervisor {
namespace {

constexpr char kFirstLine[] = "tarnflash update in progress 1";

}  // namespace

std::string StateFolder() { return hw::Current().SystemPath("/var/lib/tarnflash"); }
std::string JournalPath() { return StateFolder() + "/journal"; }

// Only prefixes the current folder: "a/../b" in /tmp becomes "/tmp/a/../b". An empty path stays
// empty, and if getcwd fails the path comes back unchanged.
std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr) return path;
    return std::string(here) + "/" + path;
}

bool MakeStateFolder(std::string& why) {
    const std::string folder = StateFolder();
    // Each missing folder on the way, as mkdir -p.
    for (size_t at = 1; at <= folder.size(); ++at) {
        // Stops at each slash after the first character and at the end: "/var", "/var/lib",
        // "/var/lib/tarnflash".
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            why = part + ": " + std::strerror(errno);
            return false;
        }
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so the type is checked
    // here.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = folder + ": not a folder";
        return false;
    }
    return true;
}

bool WriteJournal(const JournalRecord& r, std::string& why) {
    if (!MakeStateFolder(why)) return false;
    std::ostringstream text;
    text << kFirstLine << "\n"
         << "board=" << r.board << "\n"
         << "size=" << r.size << "\n"
         << "old_sha256=" << r.oldHash << "\n"
         << "new_sha256=" << r.newHash << "\n"
         << "saved_copy=" << r.savedCopy << "\n"
         << "image=" << r.image << "\n"
         << "library=" << r.library << "\n";
    const std::string s = text.str();
    const atomic_file::Result result = atomic_file::WriteFileAtomically(JournalPath(), s.data(), s.size(), 0600);
    if (!result) why = JournalPath() + ": " + atomic_file::Describe(result);
    return static_cast<bool>(result);
}

// problem is written only when there is one, so the caller passes it in empty.
std::optional<JournalRecord> ReadJournal(std::string& problem) {
    std::ifstream in(JournalPath());
    if (!in) {
        // A file that exists but cannot be opened must not pass for no record, so an empty record
        // is returned with the problem.
        if (::access(JournalPath().c_str(), F_OK) == 0) {
            problem = JournalPath() + ": cannot be read";
            return JournalRecord{};
        }
        return std::nullopt;
    }
    JournalRecord r;
    std::string line;
    if (!std::getline(in, line) || line != kFirstLine) {
        problem = JournalPath() + ": not a record of tarnflash";
        return r;
    }
    while (std::getline(in, line)) {
        // Splitting at the first '=' keeps any further ones in the value, as a path may contain
        // them.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "board") r.board = value;
        if (key == "size") r.size = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        if (key == "old_sha256") r.oldHash = value;
        if (key == "new_sha256") r.newHash = value;
        if (key == "saved_copy") r.savedCopy = value;
        if (key == "image") r.image = value;
        if (key == "library") r.library = value;
    }
    // A size that is not a number parses as 0 and is caught here; 64 is the length of a SHA-256 in
    // hex. The fields that were read are still returned.
    if (r.size == 0 || r.oldHash.size() != 64 || r.savedCopy.empty()) problem = JournalPath() + ": incomplete";
    return r;
}

bool ClearJournal(std::string& why) {
    // A journal that is already gone counts as cleared.
    if (::unlink(JournalPath().c_str()) != 0 && errno != ENOENT) {
        why = JournalPath() + ": " + std::strerror(errno);
        return false;
    }
    hw::UniqueFd dir(::open(StateFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The removal is a change to the folder, so the folder is synced; otherwise a power cut could
    // bring the record back.
    if (dir.get() >= 0) ::fsync(dir.get());
    return true;
}

}  // namespace supervisor
