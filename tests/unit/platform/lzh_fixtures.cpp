/*
 * Builds the decoder fixtures through a shell script and packs hand-written bit streams into the
 * layout the decoder takes. Put collects the bits, and Source sets the 8-byte header before them.
 */
#include "lzh_fixtures.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace lzhtest {

const std::string& FixtureDir() {
    // The static initialiser runs once per process; the lock file and the done marker extend that
    // across processes. A failed script leaves no marker, so the next process tries again.
    static const std::string dir = [] {
        const std::string path = std::string(BUILD_DIR) + "/lzh-fixtures";
        if (std::system("command -v jlha >/dev/null && command -v lhasa >/dev/null") != 0) return std::string();
        // One builder at a time: ctest runs test processes in parallel.
        const std::string cmd =
            "flock '" + path +
            ".lock' sh -c '[ -f \"$1/done\" ] || { bash \"$2\" \"$1\" >/dev/null && touch \"$1/done\"; }' sh '" + path +
            "' '" SOURCE_DIR "/fixtures/lzh/make_fixtures.sh'";
        return std::system(cmd.c_str()) == 0 ? path : std::string();
    }();
    return dir;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Put(5, 3) on an empty writer gives the single byte 0xA0; Source then starts with 9, 0, 0, 0, the
// low byte first.
void BitWriter::Put(uint32_t value, unsigned width) {
    for (unsigned i = width; i-- > 0;) {
        if (used_ == 0) bytes_.push_back(0);
        if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
        used_ = (used_ + 1) % 8;
    }
}

std::vector<uint8_t> BitWriter::Source(uint32_t originalSize) const {
    std::vector<uint8_t> out;
    const uint32_t compsize = static_cast<uint32_t>(bytes_.size()) + 8;
    for (uint32_t v : {compsize, originalSize})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    return out;
}

}  // namespace lzhtest
