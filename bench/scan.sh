#!/usr/bin/env bash
# Library search speed of tarnflash: find_bios_dll over a 16 MiB BIOS image
# that holds no "$ZOLTFIRM$" signature, against a plain memmem over the same
# file. Both run in one i386 static program under qemu-i386-static, timed in
# process (best of several rounds), so start-up and board power-on do not
# blur the figures. Each find_bios_dll call opens and maps the file, so the
# fair baseline maps the file and runs memmem over it; memmem over a buffer
# that is already resident is shown too. Goal: within 1.5x of memmem.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-build/release}
M32="$BUILD_DIR/cmake/m32"
QEMU=$(command -v qemu-i386-static || true)
ROUNDS=${ROUNDS:-15}
if [ ! -f "$M32/libupdater.a" ] || [ -z "$QEMU" ]; then
    echo "bench/scan: skipped (32-bit updater library or qemu-i386-static missing)"; exit 0
fi

WORK=$(mktemp -d -p "$BUILD_DIR" bench_scan.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

cat >"$WORK/scan_bench.cpp" <<'SRC'
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "updater/updater.h"

using Clock = std::chrono::steady_clock;

static double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const char* path = argv[1];
    const int rounds = std::atoi(argv[2]);
    int fd = open(path, O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return 2;
    const size_t size = static_cast<size_t>(st.st_size);
    void* resident = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (resident == MAP_FAILED) return 2;
    double best_tf = 1e9, best_mapped = 1e9, best_pure = 1e9;
    for (int r = 0; r < rounds; ++r) {
        nt = nt_module{};
        nt.bios_path = path;
        nt.board_rom_size = 16u << 20;
        auto t0 = Clock::now();
        int32_t rc = find_bios_dll();
        auto t1 = Clock::now();
        if (rc != -STATUS_BIOS_DLL_NOT_FOUND) {
            std::printf("unexpected status %d\n", rc);
            return 1;
        }
        best_tf = std::min(best_tf, Seconds(t1 - t0));

        t0 = Clock::now();
        int f = open(path, O_RDWR);
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, f, 0);
        const void* hit = memmem(p, size, "$ZOLTFIRM$", 10);
        munmap(p, size);
        close(f);
        t1 = Clock::now();
        if (hit != nullptr) return 1;
        best_mapped = std::min(best_mapped, Seconds(t1 - t0));

        t0 = Clock::now();
        hit = memmem(resident, size, "$ZOLTFIRM$", 10);
        t1 = Clock::now();
        if (hit != nullptr) return 1;
        best_pure = std::min(best_pure, Seconds(t1 - t0));
    }
    const double mb = size / 1e6;
    std::printf("  find_bios_dll (open, map, scan) : %8.1f MB/s  %7.2f ms\n", mb / best_tf, best_tf * 1e3);
    std::printf("  memmem on a fresh file mapping  : %8.1f MB/s  %7.2f ms\n", mb / best_mapped, best_mapped * 1e3);
    std::printf("  memmem on a resident buffer     : %8.1f MB/s  %7.2f ms\n", mb / best_pure, best_pure * 1e3);
    const double ratio = best_tf / best_mapped;
    std::printf("  find_bios_dll / memmem with the same mapping work: %.2fx (goal <= 1.5x: %s)\n", ratio,
                ratio <= 1.5 ? "met" : "NOT met");
    std::printf("  find_bios_dll / memmem on the resident buffer: %.2fx\n", best_tf / best_pure);
    return 0;
}
SRC
g++ -std=c++20 -O2 -m32 -static -D_FILE_OFFSET_BITS=64 -I"$ROOT" -o "$WORK/scan_bench" \
    "$WORK/scan_bench.cpp" -Wl,--start-group "$M32/libupdater.a" "$M32/libhw32.a" \
    "$M32/libemu32.a" -Wl,--end-group 2>"$WORK/link.log" || { cat "$WORK/link.log"; exit 1; }

head -c 16777216 /dev/urandom >"$WORK/big.bin"
if grep -qF '$ZOLTFIRM$' "$WORK/big.bin"; then echo "bench/scan: the random image holds the signature; run again"; exit 1; fi
echo "bench/scan: 16 MiB image without the signature, best of $ROUNDS rounds under qemu-i386"
"$QEMU" "$WORK/scan_bench" "$WORK/big.bin" "$ROUNDS"
