// What the supervisor and the worker say to each other over their socket:
// framed messages, each a fixed header (magic, version, type, payload length)
// and a payload whose size the type fixes or bounds. Either side treats a
// frame it did not expect (wrong magic or version, unknown type, a length
// outside its bounds) as the end of the conversation; the supervisor then
// treats the worker as suspect.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace proto {

constexpr uint32_t kMagic = 0x46524E54;  // "TNRF"
constexpr uint16_t kVersion = 1;
// The largest payload: a whole 16 MiB part behind a capsule header.
constexpr uint32_t kMaxPayload = (16u << 20) + 0x10000;

enum class Type : uint16_t {
    // worker -> supervisor
    Alive = 1,    // a service was called (no payload)
    Progress,     // the library's progress record: Progress (answered with Go once shown)
    NeedImage,    // update_bios wants the bytes to flash (no payload)
    MayFlash,     // the check passed; asks to erase: FlashRequest
    UpdateEnded,  // the update entry point came back: UpdateEnd
    ReadBytes,    // read_bios's bytes for the -o file (the bytes)
    StagesEnded,  // the stage loop ended: one uint32 status
    Quiet,        // the worker is about to print: no bar on the line (no payload)
    // supervisor -> worker
    Start = 0x81,  // begin the stages: one uint32 Role
    Image,         // the bytes to flash (the image, or the saved copy)
    Go,            // go on (no payload)
    Stop,          // end at once without a word (no payload)
    Written,       // the -o file: one uint32 status (0 or a status code)
};

enum class Role : uint32_t { Update = 1, Restore = 2 };

#pragma pack(push, 1)
struct Header {
    uint32_t magic;
    uint16_t version;
    uint16_t type;
    uint32_t length;
};
struct Progress {
    uint32_t bufAddr;
    uint32_t blockAddr;
    uint32_t blockSize;
    uint32_t chkSum;
    uint8_t stage;
};
struct FlashRequest {
    uint32_t flashSize;   // what the library says the part holds
    uint32_t systemFlag;  // bit 0: the machine must be shut down, not restarted
    uint32_t blockCount;  // the library's block count, for the progress shown
};
struct UpdateEnd {
    uint32_t returned;  // 1: the entry point returned value; 0: it did not (reason says why)
    uint32_t value;
    char reason[96];  // "stopped in VirtualAlloc", "crashed (signal 11, ...)"
};
#pragma pack(pop)

struct Frame {
    Type type{};
    std::vector<uint8_t> payload;
};

// The payload bounds of each type: exact sizes, or up to kMaxPayload.
inline bool LengthFits(Type type, uint32_t length) {
    switch (type) {
        case Type::Alive:
        case Type::NeedImage:
        case Type::Quiet:
        case Type::Go:
        case Type::Stop: return length == 0;
        case Type::Progress: return length == sizeof(Progress);
        case Type::MayFlash: return length == sizeof(FlashRequest);
        case Type::UpdateEnded: return length == sizeof(UpdateEnd);
        case Type::StagesEnded:
        case Type::Start:
        case Type::Written: return length == sizeof(uint32_t);
        case Type::ReadBytes:
        case Type::Image: return length <= kMaxPayload;
    }
    return false;
}

inline bool WriteAll(int fd, const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

inline bool Send(int fd, Type type, const void* payload = nullptr, uint32_t length = 0) {
    const Header h{kMagic, kVersion, static_cast<uint16_t>(type), length};
    return WriteAll(fd, &h, sizeof h) && (length == 0 || WriteAll(fd, payload, length));
}

inline bool SendWord(int fd, Type type, uint32_t word) { return Send(fd, type, &word, sizeof word); }

// Reads length bytes; false at the end of the stream, on an error, or when
// interrupted and interrupted() says so.
template <typename Interrupted>
bool ReadAll(int fd, void* out, size_t length, Interrupted interrupted) {
    auto* p = static_cast<uint8_t*>(out);
    while (length > 0) {
        const ssize_t n = ::read(fd, p, length);
        if (n < 0 && errno == EINTR) {
            if (interrupted()) return false;
            continue;
        }
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

enum class ReadEnd { Frame, Closed, Malformed, Interrupted };

// One whole frame; Malformed for a header that is not ours or a length the
// type does not allow. The caller waits for readiness itself (poll) when it
// keeps a deadline.
template <typename Interrupted>
ReadEnd Receive(int fd, Frame& frame, Interrupted interrupted) {
    Header h{};
    bool stopped = false;
    const auto stop = [&] { return stopped = interrupted(); };
    if (!ReadAll(fd, &h, sizeof h, stop)) return stopped ? ReadEnd::Interrupted : ReadEnd::Closed;
    const auto type = static_cast<Type>(h.type);
    if (h.magic != kMagic || h.version != kVersion || !LengthFits(type, h.length)) return ReadEnd::Malformed;
    frame.type = type;
    frame.payload.resize(h.length);
    // Once a header is in, its payload follows at once: no interruption.
    if (h.length != 0 && !ReadAll(fd, frame.payload.data(), h.length, [] { return false; })) {
        return ReadEnd::Malformed;
    }
    return ReadEnd::Frame;
}

template <typename T>
T PayloadAs(const Frame& frame) {
    T value{};
    std::memcpy(&value, frame.payload.data(), sizeof value);
    return value;
}

}  // namespace proto
