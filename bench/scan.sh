#!/usr/bin/env bash
# Library search speed of tarnflash: the search of find_bios_dll
# (bios_image::FindLibrary, the same code the stage runs once the image is in
# memory) against glibc's memmem for "$ZOLTFIRM$", both over one resident
# 16 MiB buffer without the signature and a 16 MiB search window: random
# bytes, and text made of the signature's letters only. One i386
# program under qemu-i386-static runs the two interleaved (A B A B ...) and
# prints the median of the pairwise time ratios. Goal: at most 1.0x memmem.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build/release}
M32="$BUILD_DIR/cmake/m32"
QEMU=$(command -v qemu-i386-static || true)
ROUNDS=${ROUNDS:-41}
if [ ! -f "$M32/libupdater.a" ] || [ -z "$QEMU" ]; then
    echo "bench scan: skipped (32-bit updater library or qemu-i386-static missing)"; exit 77
fi

WORK=$(mktemp -d -p "$BUILD_DIR" bench_scan.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

cat >"$WORK/scan_bench.cpp" <<'SRC'
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "updater/bios_image.h"

using Clock = std::chrono::steady_clock;

template <typename F>
static double Seconds(F&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One corpus: both searches interleaved; the median pairwise ratio.
static double Compare(const char* what, const std::vector<uint8_t>& image, int rounds) {
    const size_t size = image.size();
    std::vector<double> search, memmemTimes, ratios;
    volatile bool found = false;
    for (int r = 0; r < rounds; ++r) {
        const double a = Seconds([&] { found = bios_image::FindLibrary(image, size).has_value(); });
        const double b = Seconds([&] { found = memmem(image.data(), size, "$ZOLTFIRM$", 10) != nullptr; });
        if (found) std::exit(1);
        search.push_back(a);
        memmemTimes.push_back(b);
        ratios.push_back(a / b);
    }
    const double mb = size / 1e6;
    std::printf("  %s\n", what);
    std::printf("    find_bios_dll search : %8.1f MB/s  %7.2f ms (median)\n", mb / Median(search),
                Median(search) * 1e3);
    std::printf("    memmem               : %8.1f MB/s  %7.2f ms (median)\n", mb / Median(memmemTimes),
                Median(memmemTimes) * 1e3);
    const double ratio = Median(ratios);
    std::printf("    find_bios_dll / memmem, median of %d pairwise ratios: %.2fx (goal <= 1.0x: %s)\n", rounds,
                ratio, ratio <= 1.0 ? "met" : "NOT met");
    return ratio;
}

// No signature anywhere: both sides scan the whole buffer.
static void Unsign(std::vector<uint8_t>& image) {
    for (size_t i = 0; i + 10 <= image.size(); ++i) {
        if (std::memcmp(image.data() + i, "$ZOLTFIRM$", 10) == 0) image[i] = 0;
    }
}

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 41;
    const size_t size = 16u << 20;
    std::vector<uint8_t> image(size);
    std::mt19937 random(20261215);
    for (auto& b : image) b = static_cast<uint8_t>(random());
    Unsign(image);
    const double onRandom = Compare("random bytes", image, rounds);
    // Text made of the signature's letters only: every probe meets one.
    static const char letters[] = "$ZOLTFIRM";
    for (auto& b : image) b = static_cast<uint8_t>(letters[random() % 9]);
    Unsign(image);
    const double onLetters = Compare("text of the signature's letters", image, rounds);
    return onRandom <= 1.0 && onLetters <= 1.0 ? 0 : 3;
}
SRC
g++ -std=c++20 -O2 -m32 -static -D_FILE_OFFSET_BITS=64 -I"$ROOT" -o "$WORK/scan_bench" \
    "$WORK/scan_bench.cpp" "$M32/libupdater.a" 2>"$WORK/link.log" || { cat "$WORK/link.log"; exit 1; }

echo "bench/scan: 16 MiB resident buffer without the signature, $ROUNDS interleaved rounds under qemu-i386"
"$QEMU" "$WORK/scan_bench" "$ROUNDS"
