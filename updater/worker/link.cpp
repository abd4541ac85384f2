#include "updater/worker/link.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace worker {
namespace {

// The one channel of this process; services have no other way to reach it.
int gFd = -1;
proto::Role gRole = proto::Role::Update;
int64_t gLastAlive = 0;

constexpr int64_t kAliveIntervalMs = 100;

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// The supervisor is gone or said something unexpected: nothing here may go on.
[[noreturn]] void End() {
    std::fflush(stdout);
    _exit(0);
}

void Send(proto::Type type, const void* payload = nullptr, uint32_t length = 0) {
    if (gFd < 0) return;
    // What the worker printed comes before what the supervisor prints next.
    std::fflush(stdout);
    if (!proto::Send(gFd, type, payload, length)) End();
}

proto::Frame Expect(std::initializer_list<proto::Type> allowed) {
    proto::Frame frame;
    if (proto::Receive(gFd, frame, [] { return false; }) != proto::ReadEnd::Frame) End();
    if (frame.type == proto::Type::Stop) End();
    for (proto::Type t : allowed) {
        if (frame.type == t) return frame;
    }
    End();
}

}  // namespace

bool Attached() { return gFd >= 0; }

proto::Role Attach(int fd) {
    gFd = fd;
    const proto::Frame start = Expect({proto::Type::Start});
    const auto role = static_cast<proto::Role>(proto::PayloadAs<uint32_t>(start));
    if (role != proto::Role::Update && role != proto::Role::Restore) End();
    gRole = role;
    return role;
}

proto::Role CurrentRole() { return gRole; }

void Alive() {
    if (gFd < 0) return;
    const int64_t now = NowMs();
    if (now - gLastAlive < kAliveIntervalMs) return;
    gLastAlive = now;
    Send(proto::Type::Alive);
}

void Progress(const proto::Progress& record) {
    gLastAlive = NowMs();
    Send(proto::Type::Progress, &record, sizeof record);
    Expect({proto::Type::Go});
}

void BeforeOutput() {
    if (gFd < 0) return;
    Send(proto::Type::Quiet);
    Expect({proto::Type::Go});
}

std::vector<uint8_t> ImageToFlash() {
    Send(proto::Type::NeedImage);
    return Expect({proto::Type::Image}).payload;
}

void MayFlash(uint32_t flashSize, uint32_t systemFlag, uint32_t blockCount) {
    const proto::FlashRequest rq{flashSize, systemFlag, blockCount};
    Send(proto::Type::MayFlash, &rq, sizeof rq);
    Expect({proto::Type::Go});
}

void UpdateEnded(bool returned, uint32_t value, const char* reason) {
    proto::UpdateEnd end{};
    end.returned = returned ? 1 : 0;
    end.value = value;
    std::snprintf(end.reason, sizeof end.reason, "%s", reason != nullptr ? reason : "");
    Send(proto::Type::UpdateEnded, &end, sizeof end);
    Expect({proto::Type::Go});
}

uint32_t ReadBytes(std::span<const uint8_t> bytes) {
    Send(proto::Type::ReadBytes, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return proto::PayloadAs<uint32_t>(Expect({proto::Type::Written}));
}

void StagesEnded(int status) {
    const auto word = static_cast<uint32_t>(status);
    Send(proto::Type::StagesEnded, &word, sizeof word);
    End();
}

}  // namespace worker
