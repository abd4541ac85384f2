// Access to the -lh5- fixtures that fixtures/lzh/make_fixtures.sh builds from
// jlha archives (with lhasa's extraction of each as the reference output).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lzhtest {

// Directory holding the fixtures, built on first use; empty when the
// archivers are not installed (tests then skip).
const std::string& FixtureDir();

std::vector<uint8_t> ReadFile(const std::string& path);

// Appends bits MSB first, as the decoder reads them.
class BitWriter {
public:
    void Put(uint32_t value, unsigned width);
    // u32 stream length + 8, u32 original length, the bits (zero-padded).
    std::vector<uint8_t> Source(uint32_t originalSize) const;

private:
    std::vector<uint8_t> bytes_;
    unsigned used_ = 0;  // bits used in the last byte
};

}  // namespace lzhtest
