#include "updater/supervisor/supervisor.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/atomic_file.h"
#include "updater/bios_image.h"
#include "updater/flash_progress.h"
#include "updater/mapping.h"
#include "updater/protocol.h"
#include "updater/signal_hold.h"
#include "updater/status.h"
#include "updater/supervisor/board_identity.h"
#include "updater/supervisor/journal.h"
#include "updater/supervisor/part_window.h"
#include "updater/supervisor/sha256.h"

namespace supervisor {
namespace {

constexpr mode_t kOutputMode = 0600;

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

std::string Hex(uint64_t v) {
    char text[20];
    std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(v));
    return text;
}

// Where two byte strings first differ, or nullopt when they are equal.
std::optional<size_t> FirstDifference(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    if (a.size() != b.size()) return std::min(a.size(), b.size());
    const auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin());
    if (x == a.end()) return std::nullopt;
    return static_cast<size_t>(x - a.begin());
}

// The library's block count when it can describe the part, else 0 (worked
// out from the first report).
uint32_t Blocks(const proto::FlashRequest& rq) {
    return rq.blockCount != 0 && rq.blockCount <= rq.flashSize / 512 ? rq.blockCount : 0;
}

void PrintStatus(int status) {
    if (status > 0 && status < STATUS_COUNT) std::printf("%s\n", err_msg_tbl[status]);
}

// ------------------------------------------------------------------ the worker
// One worker process and the supervisor's end of its socket. Every wait for
// the worker keeps the watchdog's deadline: a worker that sends nothing (no
// service call, no progress) for that long is ended.
class Worker {
public:
    enum class Event { Frame, Ended, Silent, Malformed, Signal };

    Worker(unsigned watchdogSeconds, const SignalHold& hold, FlashProgress& progress)
        : watchdogMs_(int64_t{watchdogSeconds} * 1000), hold_(hold), progress_(progress) {}
    ~Worker() { Kill(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Forks the worker; it waits for Begin before it reads anything.
    bool Start(WorkerMain main, const char* libraryImage, const char* libraryFile) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
        std::fflush(stdout);
        pid_ = ::fork();
        if (pid_ < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return false;
        }
        if (pid_ == 0) {
            ::close(fds[0]);
            main(fds[1], libraryImage, libraryFile);
            _exit(0);
        }
        ::close(fds[1]);
        fd_ = fds[0];
        // A worker that stops reading must not hold the supervisor in a send,
        timeval limit{static_cast<time_t>(watchdogMs_ / 1000), 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        // Nor in a frame whose header came and whose payload does not.
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return true;
    }
    bool Begin(proto::Role role) { return SendWord(proto::Type::Start, static_cast<uint32_t>(role)); }

    bool Send(proto::Type type, const void* payload = nullptr, uint32_t length = 0) {
        std::fflush(stdout);
        return fd_ >= 0 && proto::Send(fd_, type, payload, length);
    }
    bool SendWord(proto::Type type, uint32_t word) { return Send(type, &word, sizeof word); }

    // The next frame that is not a sign of life. Signal only when
    // interruptible and a signal is held.
    Event Next(proto::Frame& frame, bool interruptible) {
        int64_t deadline = NowMs() + watchdogMs_;
        for (;;) {
            if (interruptible && hold_.Received() != 0) return Event::Signal;
            const int64_t left = deadline - NowMs();
            if (left <= 0) {
                silent_ = true;
                return Event::Silent;
            }
            pollfd p{fd_, POLLIN, 0};
            const int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 250)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A library silent for a while sees the watchdog count down on the bar.
                const bool counting = watchdogMs_ - left >= kCountdownAfterMs;
                progress_.Waiting(counting ? std::optional<unsigned>((left + 999) / 1000) : std::nullopt);
                continue;
            }
            const proto::ReadEnd end = proto::Receive(fd_, frame, [] { return false; });
            if (end == proto::ReadEnd::Closed) return Event::Ended;
            if (end != proto::ReadEnd::Frame) return Event::Malformed;
            deadline = NowMs() + watchdogMs_;
            if (frame.type == proto::Type::Alive) continue;
            // Progress is shown, and the worker's own lines start on a line
            // of their own; each is answered once done.
            if (frame.type == proto::Type::Progress) {
                const auto r = proto::PayloadAs<proto::Progress>(frame);
                progress_.Report(r.stage, r.bufAddr, r.blockAddr, r.blockSize);
                if (!Send(proto::Type::Go)) return Event::Ended;
                continue;
            }
            if (frame.type == proto::Type::Quiet) {
                progress_.BeforeOtherOutput();
                if (!Send(proto::Type::Go)) return Event::Ended;
                continue;
            }
            progress_.BeforeOtherOutput();
            return Event::Frame;
        }
    }

    // Ends the worker (if it still runs) and collects it.
    void Kill() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Reap();
        }
    }

    // Waits a moment for a worker whose socket closed to end by itself, so
    // its status can be told; then ends it.
    void Collect() {
        for (int i = 0; i < 50 && pid_ > 0; ++i) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                status_ = status;
                pid_ = -1;
                break;
            }
            ::usleep(20000);
        }
        Kill();
    }

    // "ended with status 3", "was ended by signal 11 (Segmentation fault)".
    std::string HowItEnded() const {
        if (silent_) {
            return "made no service call and no progress report for " + std::to_string(watchdogMs_ / 1000) +
                   " seconds and was ended";
        }
        if (!status_) return "stopped answering";
        if (WIFEXITED(*status_)) return "ended with status " + std::to_string(WEXITSTATUS(*status_));
        if (WIFSIGNALED(*status_)) {
            const int s = WTERMSIG(*status_);
            return "was ended by signal " + std::to_string(s) + " (" + strsignal(s) + ")";
        }
        return "ended";
    }

private:
    void Reap() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        if (!status_) status_ = status;
        pid_ = -1;
    }

    static constexpr int64_t kCountdownAfterMs = 5000;
    int64_t watchdogMs_;
    const SignalHold& hold_;
    FlashProgress& progress_;
    pid_t pid_ = -1;
    int fd_ = -1;
    bool silent_ = false;
    std::optional<int> status_;
};

// ------------------------------------------------------------------ the run
class Run_ {
public:
    Run_(const Options& o, WorkerMain main, SignalHold& hold) : o_(o), main_(main), hold_(hold) {
        if (o.barWidth > 0) {
            progress_.UseBar(STDOUT_FILENO, o.barWidth, [] { return std::chrono::steady_clock::now(); });
        }
    }
    int Go();

private:
    struct PartState {
        bool read = false;
        bool holdsOld = false;
        bool holdsNew = false;
        std::string why;  // when not read
        std::string hash;
    };
    PartState ReadNow(uint32_t size) const;
    bool LoadImage();
    int Update();
    int RestoreRun(const JournalRecord& record);
    int Settle(Worker& worker, const std::string& why, bool libraryCompleted, int failureStatus);
    int WriteBack(const std::string& why, const char* libraryImage, const char* libraryFile, bool fromRestoreRun);
    int AbortBeforeErase(Worker& worker, int status);
    int ChangedBeforeFlash();
    int EndedBeforeErase(Worker& worker, const std::string& what);
    int HandleRead(Worker& worker, const proto::Frame& frame);
    bool KeepCopy(std::string& why);
    void ReportInterrupted(const JournalRecord& record);
    int Finish(int status);

    const Options& o_;
    WorkerMain main_;
    SignalHold& hold_;
    FlashProgress progress_;  // the library's progress, as lines or a bar

    Mapping imageFile_;                 // the -i file as read once
    std::span<const uint8_t> image_;    // its bytes
    std::span<const uint8_t> payload_;  // what goes to the part
    std::vector<uint8_t> saved_;        // the part before the flash
    std::string savedWhy_;              // why there is no saved copy
    std::string oldHash_, newHash_;
    std::string copyPath_;  // where the saved copy is on disk
    uint32_t systemFlag_ = 0;
    std::string restoreLibraryImage_, restoreLibraryFile_;
    uint32_t blocks_ = 0;  // the library's block count, for the progress shown
};

Run_::PartState Run_::ReadNow(uint32_t size) const {
    PartState s;
    std::vector<uint8_t> now;
    if (!ReadPart(size, now, s.why)) return s;
    s.read = true;
    s.hash = Sha256Hex(now);
    s.holdsOld = !saved_.empty() && !FirstDifference(now, saved_);
    s.holdsNew = !payload_.empty() && !FirstDifference(now, payload_);
    return s;
}

int Run_::Finish(int status) {
    if (hold_.Received() != 0) {
        std::printf("Stopped by %s.\n", SignalName(hold_.Received()));
        status = kSignalStatusBase + hold_.Received();
    }
    std::fflush(stdout);
    return status;
}

bool Run_::LoadImage() {
    InputFile file(o_.image);
    if (file.state() != FileStep::Done || file.ReadAll(imageFile_) != FileStep::Done) return false;
    image_ = imageFile_.bytes();
    payload_ = bios_image::Payload(image_);
    newHash_ = Sha256Hex(payload_);
    return true;
}

void Run_::ReportInterrupted(const JournalRecord& r) {
    std::printf("An update of the flash part was interrupted (recorded in %s).\n", JournalPath().c_str());
    std::vector<uint8_t> now;
    std::string why;
    if (r.size != 0 && ReadPart(r.size, now, why)) {
        const std::string hash = Sha256Hex(now);
        const char* what = hash == r.oldHash   ? "the previous BIOS"
                           : hash == r.newHash ? "the new BIOS"
                                               : "neither the previous nor the new BIOS";
        std::printf("Read through its window, the flash part now holds %s (SHA-256 %s).\n", what, hash.c_str());
    } else {
        std::printf("The flash part cannot be read: %s.\n", why.empty() ? "the record names no size" : why.c_str());
    }
    InputFile copy(r.savedCopy.c_str());
    Mapping bytes;
    const bool intact = copy.state() == FileStep::Done && copy.ReadAll(bytes) == FileStep::Done &&
                        Sha256Hex(bytes.bytes()) == r.oldHash;
    std::printf("The copy of the part from before that update is %s%s.\n", r.savedCopy.c_str(),
                intact ? "" : " (it does not match the record!)");
    std::printf("To write it back: tarnflash -r %s\n", r.savedCopy.c_str());
}

// Keeps the saved copy on disk (-b, or a new file in the state folder);
// copyPath_ names it.
bool Run_::KeepCopy(std::string& why) {
    if (o_.backup != nullptr) {
        copyPath_ = Absolute(o_.backup);
    } else {
        if (!MakeStateFolder(why)) return false;
        char name[64];
        const time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(name, sizeof name, "previous-bios-%Y%m%d-%H%M%S.bin", &local);
        copyPath_ = StateFolder() + "/" + name;
    }
    const atomic_file::Result r =
        atomic_file::WriteFileAtomically(copyPath_, saved_.data(), saved_.size(), kOutputMode);
    if (!r) why = atomic_file::Describe(r);
    return static_cast<bool>(r);
}

// The library's process changed the part although it was never allowed to
// erase (its start-up code or its check reached the part).
int Run_::ChangedBeforeFlash() {
    std::printf("The flash part, read through its window, changed although nothing was flashed.\n");
    return WriteBack("the flash part changed although nothing was flashed", nullptr, nullptr, false);
}

int Run_::AbortBeforeErase(Worker& worker, int status) {
    worker.Send(proto::Type::Stop);
    worker.Kill();
    // "Nothing was flashed" holds only if the library's start-up left the part alone.
    if (!saved_.empty()) {
        const PartState now = ReadNow(static_cast<uint32_t>(saved_.size()));
        if (now.read && !now.holdsOld) {
            return ChangedBeforeFlash();
        }
    }
    PrintStatus(status);
    return Finish(status);
}

// The worker ended, went silent or said something unexpected before it was
// allowed to erase. What the part holds is still checked: a library's
// start-up code can reach the part too.
int Run_::EndedBeforeErase(Worker& worker, const std::string& what) {
    worker.Collect();
    std::printf("The library's process %s; nothing was flashed.\n", what.c_str());
    if (!saved_.empty()) {
        const PartState now = ReadNow(static_cast<uint32_t>(saved_.size()));
        if (now.read && !now.holdsOld) {
            return ChangedBeforeFlash();
        }
    }
    PrintStatus(STATUS_DLL_CALL_ABORTED);
    return Finish(STATUS_DLL_CALL_ABORTED);
}

int Run_::HandleRead(Worker& worker, const proto::Frame& frame) {
    const char* path = o_.output != nullptr ? o_.output : "";
    const atomic_file::Result r =
        atomic_file::WriteFileAtomically(path, frame.payload.data(), frame.payload.size(), kOutputMode);
    uint32_t status = 0;
    if (!r) {
        const bool opened = r.failure == atomic_file::Failure::Write || r.failure == atomic_file::Failure::Rename ||
                            r.failure == atomic_file::Failure::Sync;
        if (opened) std::printf("write file error\n");
        std::printf("Can't write %s: %s.\n", o_.output != nullptr ? o_.output : "(no file named)",
                    atomic_file::Describe(r).c_str());
        status = opened ? STATUS_READ_BIOS_ERR : STATUS_OPEN_FILE_FOR_WRITE_ERR;
    }
    return worker.SendWord(proto::Type::Written, status) ? 0 : -1;
}

// After the update entry point came back, or its process ended: the part,
// read through its window, decides.
int Run_::Settle(Worker& worker, const std::string& why, bool libraryCompleted, int failureStatus) {
    progress_.Begin(FlashPhase::Verifying, static_cast<uint32_t>(payload_.size()), 0);
    const PartState now = ReadNow(static_cast<uint32_t>(payload_.size()));
    progress_.End();
    if (!now.read) {
        worker.Kill();
        std::printf("The flash part cannot be read back: %s.\n", now.why.c_str());
        return WriteBack(why.empty() ? "the part could not be read back" : why, nullptr, nullptr, false);
    }
    if (now.holdsNew && libraryCompleted) {
        std::printf("The flash part was read back and holds the new BIOS.\n");
        std::string clearWhy;
        if (!ClearJournal(clearWhy)) std::printf("The record cannot be removed: %s.\n", clearWhy.c_str());
        std::printf("##############################################\n");
        std::printf((systemFlag_ & 1) != 0 ? "### Need to shutdown computer for new bios ###\n"
                                           : "### Need to restart computer for new bios  ###\n");
        std::printf("##############################################\n");
        return 0;  // the worker goes on with its stages
    }
    // An empty why: the library said it was done, but the part does not hold the image.
    const std::string reason =
        why.empty() ? "the library reported success, but the flash part does not hold the new BIOS" : why;
    worker.Send(proto::Type::Stop);
    worker.Kill();
    std::printf("The update did not complete: %s.\n", reason.c_str());
    std::string clearWhy;
    if (now.holdsNew) {
        std::printf("The flash part was read back and holds the new BIOS whole.\n");
        ClearJournal(clearWhy);
        PrintStatus(failureStatus);
        return Finish(failureStatus);
    }
    if (now.holdsOld) {
        std::printf("The flash part was read back and still holds the previous BIOS whole; nothing was changed.\n");
        ClearJournal(clearWhy);
        PrintStatus(failureStatus);
        return Finish(failureStatus);
    }
    return WriteBack(reason, nullptr, nullptr, false);
}

// Writes the saved copy back in a fresh worker and reads the part to see
// whether it holds it.
int Run_::WriteBack(const std::string& why, const char* libraryImage, const char* libraryFile, bool fromRestoreRun) {
    (void)why;
    // The copy is on disk before the part is touched again.
    if (copyPath_.empty()) {
        std::string keepWhy;
        if (!KeepCopy(keepWhy)) std::printf("Can't write %s: %s.\n", copyPath_.c_str(), keepWhy.c_str());
    }
    std::printf("Writing back the previous BIOS (%zu bytes).\n", saved_.size());
    std::string failure;
    if (Sha256Hex(saved_) != oldHash_) {
        failure = "the kept copy no longer matches its hash";
    } else {
        Worker worker(o_.watchdogSeconds, hold_, progress_);
        bool updateEnded = false;
        if (!worker.Start(main_, libraryImage, libraryFile) || !worker.Begin(proto::Role::Restore)) {
            failure = "no process for it";
        }
        while (failure.empty() && !updateEnded) {
            proto::Frame f;
            const Worker::Event e = worker.Next(f, false);
            if (e != Worker::Event::Frame) {
                if (e == Worker::Event::Ended) worker.Collect();
                failure = "the library's process " + worker.HowItEnded();
                if (e == Worker::Event::Malformed) failure = "the library's process sent what it may not send";
                break;
            }
            switch (f.type) {
                case proto::Type::NeedImage:
                    if (!worker.Send(proto::Type::Image, saved_.data(), static_cast<uint32_t>(saved_.size()))) {
                        failure = "the library's process stopped reading";
                    }
                    break;
                case proto::Type::MayFlash: {
                    const auto rq = proto::PayloadAs<proto::FlashRequest>(f);
                    if (rq.flashSize != saved_.size()) {
                        failure = "the library names a part of " + std::to_string(rq.flashSize) + " bytes";
                        break;
                    }
                    progress_.Begin(FlashPhase::Restoring, rq.flashSize, Blocks(rq));
                    if (!worker.Send(proto::Type::Go)) failure = "the library's process stopped reading";
                    break;
                }
                case proto::Type::UpdateEnded: {
                    const auto end = proto::PayloadAs<proto::UpdateEnd>(f);
                    progress_.End();
                    updateEnded = true;
                    if (end.returned == 0) {
                        failure = std::string("the library's update ") +
                                  std::string(end.reason, strnlen(end.reason, sizeof end.reason));
                    } else if (end.value != 0) {
                        failure = "the library's update returned " + std::to_string(end.value);
                    }
                    break;
                }
                case proto::Type::StagesEnded:
                    failure = "the library ended its stages with status " +
                              std::to_string(proto::PayloadAs<uint32_t>(f)) + " before writing";
                    break;
                default: failure = "the library's process sent what it may not send"; break;
            }
        }
        worker.Send(proto::Type::Stop);
        worker.Kill();
        progress_.End();
    }
    // Whatever the library said, the part decides.
    std::vector<uint8_t> now;
    std::string readWhy;
    const bool read = ReadPart(static_cast<uint32_t>(saved_.size()), now, readWhy);
    const bool holdsOld = read && !FirstDifference(now, saved_);
    std::string clearWhy;
    if (holdsOld) {
        std::printf("The previous BIOS was written back and verified; the flash part holds it whole.\n");
        if (!ClearJournal(clearWhy)) std::printf("The record cannot be removed: %s.\n", clearWhy.c_str());
        if (fromRestoreRun) return Finish(0);
        PrintStatus(STATUS_FLASH_RESTORED);
        return Finish(STATUS_FLASH_RESTORED);
    }
    if (failure.empty()) {
        failure = read ? "the part differs from it at offset " + Hex(*FirstDifference(now, saved_))
                       : "the part cannot be read back (" + readWhy + ")";
    }
    std::printf("Writing back the previous BIOS failed: %s.\n", failure.c_str());
    const bool holdsNew = read && !payload_.empty() && !FirstDifference(now, payload_);
    if (holdsNew) {
        std::printf("The flash part was read back and holds the new BIOS whole.\n");
        ClearJournal(clearWhy);
        PrintStatus(STATUS_UPDATE_FAILURE);
        return Finish(STATUS_UPDATE_FAILURE);
    }
    if (read) {
        std::printf("!!! The flash part holds neither the previous nor the new BIOS. !!!\n");
    } else {
        std::printf("!!! The flash part cannot be read; it may hold neither the previous nor the new BIOS. !!!\n");
    }
    std::printf("!!! The previous BIOS is saved in %s. Do not restart or power off: flash it back first. !!!\n",
                copyPath_.c_str());
    std::printf("!!! To write it back: tarnflash -r %s !!!\n", copyPath_.c_str());
    PrintStatus(STATUS_RESTORE_FAILED);
    return Finish(STATUS_RESTORE_FAILED);
}

int Run_::Update() {
    // The worker exists before anything of the image (and the library in it)
    // is read, so it never holds the copy of the part.
    Worker worker(o_.watchdogSeconds, hold_, progress_);
    if (!worker.Start(main_, nullptr, nullptr)) {
        std::printf("tarnflash: no process for the library: %s.\n", std::strerror(errno));
        return Finish(STATUS_INIT_FAIL);
    }
    const bool haveImage = LoadImage();
    if (haveImage && payload_.size() >= 0x100000 && payload_.size() <= kMaxPartSize) {
        // The part as it is before any library runs: the copy a write-back uses.
        if (ReadPart(static_cast<uint32_t>(payload_.size()), saved_, savedWhy_)) {
            oldHash_ = Sha256Hex(saved_);
        } else {
            saved_.clear();
        }
    }
    if (!worker.Begin(proto::Role::Update)) return EndedBeforeErase(worker, "stopped reading");
    // Without an image the library's only long call is the read for -o.
    if (o_.image == nullptr && o_.output != nullptr) progress_.Begin(FlashPhase::Reading, 0, 0);
    bool erasing = false;
    bool flashed = false;  // the part was read back holding the new image
    for (;;) {
        proto::Frame f;
        const Worker::Event e = worker.Next(f, !erasing);
        if (e == Worker::Event::Signal) {
            worker.Kill();
            if (flashed) return Finish(0);
            const PartState now = saved_.empty() ? PartState{} : ReadNow(static_cast<uint32_t>(saved_.size()));
            if (now.read && !now.holdsOld) {
                return ChangedBeforeFlash();
            }
            if (o_.image != nullptr) {
                std::printf(now.read ? "Nothing was flashed; the flash part was not changed.\n"
                                     : "Nothing was flashed.\n");
            }
            return Finish(0);
        }
        if (e != Worker::Event::Frame) {
            if (e == Worker::Event::Ended) worker.Collect();
            const std::string what = e == Worker::Event::Malformed ? "sent what it may not send" : worker.HowItEnded();
            worker.Kill();
            if (!erasing) return EndedBeforeErase(worker, what);
            return Settle(worker, "the library's process " + what, false, STATUS_DLL_CALL_ABORTED);
        }
        switch (f.type) {
            case proto::Type::NeedImage:
                if (!haveImage || image_.size() > proto::kMaxPayload) {
                    worker.Send(proto::Type::Image);
                } else if (!worker.Send(proto::Type::Image, image_.data(), static_cast<uint32_t>(image_.size()))) {
                    return EndedBeforeErase(worker, "stopped reading");
                }
                break;
            case proto::Type::MayFlash: {
                if (erasing || !haveImage) return EndedBeforeErase(worker, "asked to flash twice");
                const auto rq = proto::PayloadAs<proto::FlashRequest>(f);
                systemFlag_ = rq.systemFlag;
                if (rq.flashSize != payload_.size()) {
                    return EndedBeforeErase(worker, "named a part of " + std::to_string(rq.flashSize) +
                                                        " bytes for an image of " + std::to_string(payload_.size()));
                }
                if (saved_.empty()) {
                    std::printf("Can't save the flash part: %s. Nothing was flashed.\n", savedWhy_.c_str());
                    return AbortBeforeErase(worker, STATUS_SAVE_FLASH_ERR);
                }
                std::string imageBoard, partBoard;
                if (!BoardNames(image_, saved_, o_.searchWindow, imageBoard, partBoard)) {
                    std::printf("The boards of the image and of the flash part cannot be told. Nothing was flashed.\n");
                    return AbortBeforeErase(worker, STATUS_BOARD_MISMATCH);
                }
                if (partBoard.empty()) {
                    std::printf(
                        "The firmware in the flash part names no board; the image's board (%s) is not compared "
                        "with it.\n",
                        imageBoard.empty() ? "none named" : imageBoard.c_str());
                } else if (imageBoard != partBoard) {
                    std::printf(
                        "The image is for board \"%s\"; the firmware in the flash part is for board \"%s\".%s\n",
                        imageBoard.c_str(), partBoard.c_str(),
                        o_.anyBoard ? " Flashing it anyway (-M)." : " Nothing was flashed.");
                    if (!o_.anyBoard) return AbortBeforeErase(worker, STATUS_BOARD_MISMATCH);
                }
                std::printf("Saving the flash part (%zu bytes) before the update.\n", saved_.size());
                std::string why;
                progress_.Begin(FlashPhase::Saving, static_cast<uint32_t>(saved_.size()), 0);
                const bool kept = KeepCopy(why);
                progress_.End();
                if (!kept) {
                    std::printf("Can't write %s: %s. Nothing was flashed.\n", copyPath_.c_str(), why.c_str());
                    return AbortBeforeErase(worker, STATUS_OPEN_FILE_FOR_WRITE_ERR);
                }
                std::printf("The flash part as it was is kept in %s.\n", copyPath_.c_str());
                JournalRecord record{
                    imageBoard,         static_cast<uint32_t>(saved_.size()),  oldHash_, newHash_, copyPath_,
                    Absolute(o_.image), o_.library ? Absolute(o_.library) : ""};
                if (!WriteJournal(record, why)) {
                    std::printf("Can't record the update: %s. Nothing was flashed.\n", why.c_str());
                    return AbortBeforeErase(worker, STATUS_OPEN_FILE_FOR_WRITE_ERR);
                }
                // The last moment a signal stops the flash; from here on it waits.
                if (hold_.Received() != 0) {
                    worker.Send(proto::Type::Stop);
                    worker.Kill();
                    const PartState now = ReadNow(static_cast<uint32_t>(saved_.size()));
                    if (now.read && !now.holdsOld) {
                        return ChangedBeforeFlash();
                    }
                    ClearJournal(why);
                    std::printf("Nothing was flashed; the flash part was not changed.\n");
                    return Finish(0);
                }
                erasing = true;
                blocks_ = Blocks(rq);
                progress_.Begin(FlashPhase::Flashing, static_cast<uint32_t>(payload_.size()), blocks_);
                if (!worker.Send(proto::Type::Go)) {
                    return Settle(worker, "the library's process stopped reading", false, STATUS_DLL_CALL_ABORTED);
                }
                break;
            }
            case proto::Type::UpdateEnded: {
                if (!erasing) return EndedBeforeErase(worker, "reported an update it was not allowed to begin");
                const auto end = proto::PayloadAs<proto::UpdateEnd>(f);
                progress_.End();
                std::string why;
                int failure = STATUS_UPDATE_FAILURE;
                if (end.returned == 0) {
                    why = "the library's update " + std::string(end.reason, strnlen(end.reason, sizeof end.reason));
                    failure = STATUS_DLL_CALL_ABORTED;
                } else if (end.value != 0) {
                    why = "the library's update returned " + std::to_string(end.value);
                }
                const int settled = Settle(worker, why, why.empty(), failure);
                if (settled != 0) return settled;
                erasing = false;
                flashed = true;
                // A signal held during the flash stops the run now that the part is whole.
                if (hold_.Received() != 0) {
                    worker.Send(proto::Type::Stop);
                    worker.Kill();
                    return Finish(0);
                }
                if (o_.output != nullptr) {
                    progress_.Begin(FlashPhase::Reading, static_cast<uint32_t>(payload_.size()), blocks_);
                }
                if (!worker.Send(proto::Type::Go)) return Finish(0);
                break;
            }
            case proto::Type::ReadBytes:
                progress_.End();
                if (erasing || HandleRead(worker, f) != 0) return EndedBeforeErase(worker, "stopped reading");
                break;
            case proto::Type::StagesEnded: {
                const auto status = proto::PayloadAs<uint32_t>(f);
                worker.Collect();
                if (erasing) {
                    return Settle(worker, "the library's process ended inside the update", false,
                                  STATUS_DLL_CALL_ABORTED);
                }
                if (status >= STATUS_COUNT) return EndedBeforeErase(worker, "ended with an unknown status");
                // A library that failed before the flash may still have reached the part.
                if (!saved_.empty()) {
                    const PartState now = ReadNow(static_cast<uint32_t>(saved_.size()));
                    if (now.read && !now.holdsOld && !now.holdsNew) {
                        return ChangedBeforeFlash();
                    }
                }
                return Finish(static_cast<int>(status));
            }
            default: return EndedBeforeErase(worker, "sent what it may not send");
        }
    }
}

int Run_::RestoreRun(const JournalRecord& record) {
    InputFile file(o_.restore);
    Mapping bytes;
    if (file.state() != FileStep::Done || file.ReadAll(bytes) != FileStep::Done) {
        std::printf("Can't read %s.\n", o_.restore);
        PrintStatus(STATUS_BIOS_FILE_ERR);
        return Finish(STATUS_BIOS_FILE_ERR);
    }
    const std::string hash = Sha256Hex(bytes.bytes());
    if (hash != record.oldHash || bytes.size() != record.size) {
        std::printf(
            "%s (SHA-256 %s) is not the copy of the flash part kept before the interrupted update (SHA-256 "
            "%s). Nothing was flashed.\n",
            o_.restore, hash.c_str(), record.oldHash.c_str());
        PrintStatus(STATUS_NOT_A_SAVED_COPY);
        return Finish(STATUS_NOT_A_SAVED_COPY);
    }
    saved_.assign(bytes.get(), bytes.get() + bytes.size());
    oldHash_ = hash;
    copyPath_ = Absolute(o_.restore);
    // The library: -l; else the copy's own; else the one of the image that was being flashed.
    const char* libraryImage = nullptr;
    const char* libraryFile = nullptr;
    if (o_.library == nullptr) {
        if (bios_image::FindLibrary(saved_, o_.searchWindow)) {
            restoreLibraryImage_ = copyPath_;
        } else if (!record.library.empty()) {
            restoreLibraryFile_ = record.library;
        } else {
            restoreLibraryImage_ = record.image;
        }
        if (!restoreLibraryImage_.empty()) libraryImage = restoreLibraryImage_.c_str();
        if (!restoreLibraryFile_.empty()) libraryFile = restoreLibraryFile_.c_str();
    }
    return WriteBack("", libraryImage, libraryFile, true);
}

int Run_::Go() {
    if (o_.backup != nullptr && o_.image == nullptr) {
        std::printf("-b keeps the flash part as it was before a flash; it needs -i.\n");
        return 1;
    }
    std::string problem;
    const std::optional<JournalRecord> record = ReadJournal(problem);
    if (record) {
        if (!problem.empty()) std::printf("The record of an earlier update cannot be used: %s.\n", problem.c_str());
        if (problem.empty()) ReportInterrupted(*record);
        if (o_.image != nullptr) {
            if (!o_.ignoreJournal) {
                PrintStatus(STATUS_INTERRUPTED_UPDATE);
                return Finish(STATUS_INTERRUPTED_UPDATE);
            }
            std::printf("Flashing anyway (-I); this update's record replaces it.\n");
        }
    }
    if (o_.restore != nullptr) {
        if (!record || !problem.empty()) {
            std::printf(
                "No interrupted update is recorded in %s; %s cannot be told for a copy tarnflash kept. "
                "Nothing was flashed.\n",
                JournalPath().c_str(), o_.restore);
            PrintStatus(STATUS_NOT_A_SAVED_COPY);
            return Finish(STATUS_NOT_A_SAVED_COPY);
        }
        return RestoreRun(*record);
    }
    return Update();
}

}  // namespace

int Run(const Options& options, WorkerMain workerMain) {
    SignalHold hold("stopping once the flash part holds a whole BIOS");
    Run_ run(options, workerMain, hold);
    return run.Go();
}

}  // namespace supervisor
