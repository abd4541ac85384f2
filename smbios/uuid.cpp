// Version 1 UUIDs for the system UUID field: time, a clock sequence from a
// small additive generator, and a node taken from the time-stamp counter
// after random pauses.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/platform.h"
#include "smbios/smbios.h"

uint64_t time_now = 0;
uint16_t clock_seq = 0;
uint32_t rand_m = 0;
uint32_t rand_ia = 0;
uint32_t rand_ib = 0;
uint32_t rand_irand = 0;

namespace {

constexpr uint64_t kGregorianToUnixOffset = 0x01B21DD213814000ULL;  // 100 ns units
constexpr int kMaxPauseMicroseconds = 100000;

void GeneratorStep() {
    rand_m += 7;
    if (rand_m > 9972) rand_m -= 9871;
    rand_ia += 1907;
    if (rand_ia > 99990) rand_ia -= 89989;
    rand_ib += 73939;
    if (rand_ib > 224728) rand_ib -= 96233;
    rand_irand = rand_irand * rand_m + rand_ia + rand_ib;
}

void RandomPause() { std::this_thread::sleep_for(std::chrono::microseconds(std::rand() % kMaxPauseMicroseconds)); }

}  // namespace

void mult32(uint32_t a, uint32_t b, uint64_t& product) { product = static_cast<uint64_t>(a) * b; }

void get_system_time(uint64_t& result) {
    using namespace std::chrono;
    const auto now = system_clock::now().time_since_epoch();
    const auto seconds = static_cast<uint32_t>(duration_cast<std::chrono::seconds>(now).count());
    const auto millis = static_cast<uint32_t>(duration_cast<milliseconds>(now).count() % 1000);
    uint64_t secondsPart = 0;
    uint64_t millisPart = 0;
    mult32(seconds, 10000000u, secondsPart);
    mult32(millis, 10000u, millisPart);
    result = secondsPart + millisPart + kGregorianToUnixOffset;
}

void uuid_init() {
    get_system_time(time_now);
    rand_m = 971;
    rand_ia = 11113;
    rand_ib = 104322;
    rand_irand = 4181;
    uint64_t t = 0;
    get_system_time(t);
    const auto seed =
        static_cast<uint16_t>((t & 0xFFFF) ^ ((t >> 16) & 0xFFFF) ^ ((t >> 32) & 0xFFFF) ^ ((t >> 48) & 0xFFFF));
    rand_irand += seed + static_cast<uint32_t>(time_now);
    GeneratorStep();
    clock_seq = static_cast<uint16_t>((rand_irand >> 16) ^ (rand_irand & 0x3FFF));
}

std::array<uint8_t, 16> CreateUUID() {
    uuid_init();
    std::array<uint8_t, 16> uuid{};
    const auto low = static_cast<uint32_t>(time_now);
    const auto high = static_cast<uint32_t>(time_now >> 32);
    for (int i = 0; i < 4; ++i) uuid[i] = static_cast<uint8_t>(low >> (8 * i));
    uuid[4] = static_cast<uint8_t>(high);
    uuid[5] = static_cast<uint8_t>(high >> 8);
    const auto timeHigh = static_cast<uint16_t>(((high >> 16) & 0x0FFF) | 0x1000);
    uuid[6] = static_cast<uint8_t>(timeHigh);
    uuid[7] = static_cast<uint8_t>(timeHigh >> 8);
    uuid[8] = static_cast<uint8_t>(((clock_seq >> 8) & 0x3F) | 0x80);
    uuid[9] = static_cast<uint8_t>(clock_seq);

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    RandomPause();
    uint64_t counter = CPU_rdtsc();
    const uint64_t more = counter % 10 + 1;
    for (uint64_t i = 0; i < more; ++i) {
        RandomPause();
        counter = CPU_rdtsc();
    }
    for (int i = 0; i < 4; ++i) uuid[10 + i] = static_cast<uint8_t>(counter >> (8 * i));
    uuid[14] = static_cast<uint8_t>(counter >> 32);
    uuid[15] = static_cast<uint8_t>(counter >> 40);
    return uuid;
}
