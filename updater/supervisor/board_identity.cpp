/*
 * Finds the board name inside a BIOS image by locating the library it carries, parsing its headers
 * and exports, and copying the text behind one export. BoardNames does this for two images in a
 * forked child, which sends the names back through a pipe, one per line. The parent takes them
 * only from a child that exited with 0.
 */
#include "updater/supervisor/board_identity.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "updater/bios_image.h"
#include "updater/pe_image.h"

namespace supervisor {
namespace {

constexpr size_t kMaxBoardName = 64;

bool ReadAll(int fd, std::string& out) {
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, static_cast<size_t>(n));
        // Two names of 64 characters and their newlines make 130 bytes, well under this limit of
        // 256.
        if (out.size() > 4 * kMaxBoardName) return false;
    }
}

}  // namespace

std::string BoardNamedBy(std::span<const uint8_t> image, uint32_t searchWindow) {
    const auto place = bios_image::FindLibrary(image, searchWindow);
    if (!place) return {};
    pe::Image lib;
    const std::span<const uint8_t> bytes = image.subspan(place->start, place->length);
    if (!pe::ReadHeaders(lib, bytes).ok() || !pe::CheckHeaders(lib).ok() || !pe::ReadExports(lib).ok()) return {};
    const pe::Export* board = pe::FindExport(lib, "ZOLT_mb");
    if (board == nullptr) return {};
    const pe::Section* section = pe::SectionOf(lib, board->rva);
    if (section == nullptr) return {};
    std::string name;
    // Each byte's address is checked on its own, so a text without a terminator ends at the edge
    // of the initialised data or after 64 characters.
    for (uint32_t i = 0; i < kMaxBoardName; ++i) {
        const uint32_t rva = board->rva + i;
        if (!pe::InInitialisedData(lib, rva, 1)) break;
        uint8_t c = 0;
        const uint64_t at = uint64_t{section->header.PointerToRawData} + (rva - section->header.VirtualAddress);
        if (!lib.file.Read(at, &c, 1) || c == 0) break;
        // A newline becomes '?' too, which keeps it free to separate the names in BoardNames.
        name += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return name;
}

bool BoardNames(std::span<const uint8_t> image, std::span<const uint8_t> part, uint32_t searchWindow,
                std::string& imageBoard, std::string& partBoard) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        ::close(fds[0]);
        std::string answer = BoardNamedBy(image, searchWindow);
        answer += '\n';
        answer += BoardNamedBy(part, searchWindow);
        answer += '\n';
        const ssize_t n = ::write(fds[1], answer.data(), answer.size());
        // _exit skips the exit handlers and stdio buffers copied from the parent.
        _exit(n == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string answer;
    const bool read = ReadAll(fds[0], answer);
    ::close(fds[0]);
    int status = 0;
    // The read end is already closed, so a child still writing cannot block this wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    const size_t first = answer.find('\n');
    const size_t second = first == std::string::npos ? first : answer.find('\n', first + 1);
    // Exactly two lines are accepted; either may be empty.
    if (second == std::string::npos || second + 1 != answer.size()) return false;
    imageBoard = answer.substr(0, first);
    partBoard = answer.substr(first + 1, second - first - 1);
    return true;
}

}  // namespace supervisor
