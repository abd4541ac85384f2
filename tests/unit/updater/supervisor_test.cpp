// The supervisor against workers that break the protocol: whatever the
// worker sends that it may not (a frame that is not ours, a request out of
// turn, a part size the image does not have) or not sending anything at all
// ends the worker, and the run ends with a status below 128 and a line that
// says what happened; the part stays as it was. Also the hash it keeps.
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/unit/updater/test_support.h"
#include "updater/protocol.h"
#include "updater/supervisor/sha256.h"
#include "updater/supervisor/supervisor.h"

namespace {

using namespace updater_test;

void ReadStart(int fd) {
    proto::Frame f;
    if (proto::Receive(fd, f, [] { return false; }) != proto::ReadEnd::Frame || f.type != proto::Type::Start) _exit(3);
}

void NotOurs(int fd, const char*, const char*) {
    ReadStart(fd);
    const uint32_t junk[3] = {0x12345678, 1, 0};
    if (::write(fd, junk, sizeof junk) != sizeof junk) _exit(3);
    ::pause();
}

void TooLong(int fd, const char*, const char*) {
    ReadStart(fd);
    const proto::Header h{proto::kMagic, proto::kVersion, static_cast<uint16_t>(proto::Type::ReadBytes),
                          proto::kMaxPayload + 1};
    if (::write(fd, &h, sizeof h) != sizeof h) _exit(3);
    ::pause();
}

void CutShort(int fd, const char*, const char*) {
    ReadStart(fd);
    const proto::Header h{proto::kMagic, proto::kVersion, static_cast<uint16_t>(proto::Type::ReadBytes), 1000};
    const uint8_t some[10] = {};
    if (::write(fd, &h, sizeof h) != sizeof h || ::write(fd, some, sizeof some) != sizeof some) _exit(3);
    ::pause();
}

void Silent(int fd, const char*, const char*) {
    ReadStart(fd);
    ::pause();
}

void UpdateOutOfTurn(int fd, const char*, const char*) {
    ReadStart(fd);
    proto::UpdateEnd end{};
    end.returned = 1;
    proto::Send(fd, proto::Type::UpdateEnded, &end, sizeof end);
    ::pause();
}

void WrongPartSize(int fd, const char*, const char*) {
    ReadStart(fd);
    proto::Send(fd, proto::Type::NeedImage);
    proto::Frame image;
    if (proto::Receive(fd, image, [] { return false; }) != proto::ReadEnd::Frame) _exit(3);
    const proto::FlashRequest rq{static_cast<uint32_t>(image.payload.size() - 0x1000), 0, 0};
    proto::Send(fd, proto::Type::MayFlash, &rq, sizeof rq);
    ::pause();
}

struct Outcome {
    int status;
    std::string out;
};

Outcome RunWith(supervisor::WorkerMain worker, const char* image = nullptr) {
    supervisor::Options o;
    o.image = image;
    o.searchWindow = DEFAULT_ROM_SIZE;
    o.watchdogSeconds = 1;
    testing::internal::CaptureStdout();
    const int status = supervisor::Run(o, worker);
    return {status, testing::internal::GetCapturedStdout()};
}

TEST(Supervisor, WorkersThatBreakTheProtocolAreEnded) {
    InstalledBoard board;
    ASSERT_TRUE(board.Up()) << board.Error();
    const struct {
        const char* what;
        supervisor::WorkerMain worker;
        const char* line;
    } cases[] = {
        {"a frame that is not ours", NotOurs,
         "The library's process sent what it may not send; nothing was flashed.\n"},
        {"a length no frame may have", TooLong,
         "The library's process sent what it may not send; nothing was flashed.\n"},
        {"a frame cut short", CutShort, "The library's process sent what it may not send; nothing was flashed.\n"},
        {"silence", Silent,
         "The library's process made no service call and no progress report for 1 seconds and was ended; nothing was "
         "flashed.\n"},
        {"an update it was not allowed to begin", UpdateOutOfTurn,
         "The library's process reported an update it was not allowed to begin; nothing was flashed.\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = RunWith(c.worker);
        EXPECT_EQ(r.status, STATUS_DLL_CALL_ABORTED) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << c.what << "\n" << r.out;
    }
}

TEST(Supervisor, APartSizeTheImageDoesNotHaveIsNotFlashed) {
    SKIP_WITHOUT_FIXTURE("bios.bin");
    InstalledBoard board;
    ASSERT_TRUE(board.Up()) << board.Error();
    const Bytes before = ReadBytes(board.Dir() + "/flash.bin");
    const std::string image = FixturePath("bios.bin");
    const Outcome r = RunWith(WrongPartSize, image.c_str());
    EXPECT_EQ(r.status, STATUS_DLL_CALL_ABORTED) << r.out;
    EXPECT_NE(r.out.find("The library's process named a part of 1044480 bytes for an image of 1048576; nothing was "
                         "flashed.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Saving the flash part"), std::string::npos) << r.out;
    EXPECT_EQ(ReadBytes(board.Dir() + "/flash.bin"), before);
}

TEST(Supervisor, Sha256OfKnownTexts) {
    const struct {
        std::string text;
        const char* hash;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.text.data());
        EXPECT_EQ(supervisor::Sha256Hex({bytes, c.text.size()}), c.hash) << c.text.size() << " bytes";
    }
}

}  // namespace
