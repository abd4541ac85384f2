// The -lh5- decoder against lhasa's output on the same streams, and its
// refusal of corrupt streams.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lzh_fixtures.h"
#include "platform/lzh.h"

using lzhtest::BitWriter;
using lzhtest::FixtureDir;
using lzhtest::ReadFile;

namespace {

// Runs the -lh5- decoder over fixture streams and over small blocks built bit by bit, and checks
// the returned size, the output bytes and the refusals. A source starts with an 8-byte header of
// two little-endian 32-bit fields, the compressed length at offset 0 and the original size at
// offset 4. Decode sizes its buffer from the second field through Le32. Tests that read fixtures
// skip themselves when FixtureDir is empty, while the hand-built blocks need no fixtures.
uint32_t Le32(const std::vector<uint8_t>& v, size_t at) {
    return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

// A source under 8 bytes has no size field, so the buffer stays empty. The buffer keeps the
// header's size even when decoding fails, so callers must check result rather than out.size().
std::vector<uint8_t> Decode(const std::vector<uint8_t>& source, uint32_t& result) {
    std::vector<uint8_t> out(source.size() >= 8 ? Le32(source, 4) : 0);
    result = rom_uncompress(out.data(), out.size(), source.data(), source.size());
    return out;
}

class LzhPeer : public ::testing::TestWithParam<const char*> {};

TEST_P(LzhPeer, MatchesLhasaOutput) {
    if (FixtureDir().empty()) GTEST_SKIP() << "jlha/lhasa not installed";
    // The parameter names a pair of files: for "text", text.lh5 is the stream and text.ref holds
    // the bytes it must decode to.
    const std::string base = FixtureDir() + "/" + GetParam();
    const auto source = ReadFile(base + ".lh5");
    const auto expected = ReadFile(base + ".ref");
    // Le32 reads offsets 4 to 7 without a bounds check, so a shorter file has to end the test
    // here.
    ASSERT_GE(source.size(), 8u);
    ASSERT_EQ(Le32(source, 4), expected.size());
    uint32_t result = 0;
    const auto out = Decode(source, result);
    EXPECT_EQ(result, expected.size());
    EXPECT_TRUE(out == expected) << "output differs from lhasa's";
}

// text: several blocks; period: 256-byte matches across every 8192-byte chunk
// end; mixed1m: text, binary and zero runs; single: one block whose tables
// hold a single code each; tiny and empty: smallest outputs.
INSTANTIATE_TEST_SUITE_P(Streams, LzhPeer, ::testing::Values("text", "period", "mixed1m", "single", "tiny", "empty"));

TEST(Lzh, UnboundedFormTrustsTheHeaderAndMatches) {
    if (FixtureDir().empty()) GTEST_SKIP() << "jlha/lhasa not installed";
    const auto source = ReadFile(FixtureDir() + "/period.lh5");
    const auto expected = ReadFile(FixtureDir() + "/period.ref");
    // DecompressUafData is given no lengths, so the buffer must already have room for the whole
    // output; the reference file supplies that size.
    std::vector<uint8_t> out(expected.size());
    EXPECT_EQ(DecompressUafData(out.data(), source.data()), expected.size());
    EXPECT_TRUE(out == expected);
}

TEST(Lzh, TruncatedStreamReadsZerosAndKeepsOriginalSize) {
    if (FixtureDir().empty()) GTEST_SKIP() << "jlha/lhasa not installed";
    const auto cut = ReadFile(FixtureDir() + "/text_cut.lh5");
    const auto zeros = ReadFile(FixtureDir() + "/text_zeros.lh5");
    const auto original = ReadFile(FixtureDir() + "/text.ref");
    uint32_t cutResult = 0, zeroResult = 0;
    const auto fromCut = Decode(cut, cutResult);
    const auto fromZeros = Decode(zeros, zeroResult);
    // Fatal, because the comparison below reads the first quarter of the original's length from
    // fromCut.
    ASSERT_EQ(cutResult, original.size());
    EXPECT_EQ(zeroResult, original.size());
    EXPECT_TRUE(fromCut == fromZeros) << "missing bytes must read as zeros";
    // Half the stream still carries the first quarter of the text unchanged.
    const size_t quarter = original.size() / 4;
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + quarter, fromCut.begin()));
    // Shows that the cut really lost data; otherwise the agreement with the zero-filled stream
    // would prove nothing.
    EXPECT_FALSE(fromCut == original);
}

// Block start with the code-length table given explicitly.
BitWriter BlockWithPtLengths(unsigned n, std::initializer_list<unsigned> lengths) {
    BitWriter w;
    w.Put(100, 16);  // block size
    w.Put(n, 5);
    for (unsigned len : lengths) {
        // Lengths 0 to 6 take three bits. From 7 up, three one bits are followed by a one for
        // every step above 7 and a closing zero: 17 becomes 111, ten ones, then 0.
        if (len < 7) {
            w.Put(len, 3);
        } else {
            w.Put(7, 3);
            for (unsigned i = 7; i < len; ++i) w.Put(1, 1);
            w.Put(0, 1);
        }
    }
    w.Put(0, 2);  // no zero run after the third length
    return w;
}

// One-code tables everywhere; literal/length code c and position code p.
BitWriter SingleCodeBlock(unsigned c, unsigned p, unsigned ptCode = 0) {
    BitWriter w;
    w.Put(100, 16);
    // A count of zero means the table holds one code, given in the next field, and that code then
    // takes no bits in the data. The literal/length table repeats this with 9-bit fields, the
    // position table with 4-bit ones.
    w.Put(0, 5);
    w.Put(ptCode, 5);
    w.Put(0, 9);
    w.Put(c, 9);
    w.Put(0, 4);
    w.Put(p, 4);
    return w;
}

// The alphabets hold 19 code-length, 510 literal/length and 14 position codes, so 19, 510 and 14
// are the first values outside them. Lengths must fill the code space exactly: three codes of
// length 1 give 3/2, one gives 1/2. Code 300 is above 255 and so a match, with no output yet to
// copy from.
TEST(Lzh, CorruptStreamsAreRefused) {
    struct Case {
        const char* what;
        BitWriter bits;
    };
    BitWriter tooManyCLengths;
    tooManyCLengths.Put(100, 16);
    tooManyCLengths.Put(0, 5);
    tooManyCLengths.Put(5, 5);  // every code-length code reads as 5 - 2 = 3
    tooManyCLengths.Put(511, 9);
    BitWriter overfullCLengths;
    overfullCLengths.Put(100, 16);
    overfullCLengths.Put(0, 5);
    overfullCLengths.Put(5, 5);
    overfullCLengths.Put(9, 9);  // nine codes of length 3 overfill the space
    Case cases[] = {
        {"code lengths overfill the code space", BlockWithPtLengths(3, {1, 1, 1})},
        {"code lengths leave the code space unfilled", BlockWithPtLengths(1, {1})},
        {"code length above 16", BlockWithPtLengths(2, {1, 17})},
        {"more code lengths than the alphabet holds", BlockWithPtLengths(20, {})},
        {"single code-length code beyond its alphabet", SingleCodeBlock(65, 0, 19)},
        {"single literal/length code beyond its alphabet", SingleCodeBlock(510, 0)},
        {"single position code beyond its alphabet", SingleCodeBlock(65, 14)},
        {"match before the first output byte", SingleCodeBlock(300, 0)},
        {"literal/length count beyond its alphabet", tooManyCLengths},
        {"literal/length lengths overfill", overfullCLengths},
    };
    for (auto& c : cases) {
        const auto source = c.bits.Source(64);
        std::vector<uint8_t> out(64);
        EXPECT_EQ(rom_uncompress(out.data(), out.size(), source.data(), source.size()), LZH_DECODE_FAILED) << c.what;
    }
    // The same single-code block with a literal decodes.
    const auto good = SingleCodeBlock(65, 0).Source(64);
    std::vector<uint8_t> out(64);
    // The block announces 100 symbols but decoding stops at the 64 bytes the header asks for, so
    // one block is enough.
    EXPECT_EQ(rom_uncompress(out.data(), out.size(), good.data(), good.size()), 64u);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 'A'));
}

TEST(Lzh, HeaderThatDoesNotFitIsRefused) {
    const auto source = SingleCodeBlock(65, 0).Source(64);
    std::vector<uint8_t> out(63);
    EXPECT_EQ(rom_uncompress(out.data(), out.size(), source.data(), source.size()), LZH_DECODE_FAILED)
        << "destination shorter than the original size";
    auto shortHeader = source;
    shortHeader[0] = 7;  // compressed length below its own header
    shortHeader[1] = shortHeader[2] = shortHeader[3] = 0;
    // The destination is large enough again, so the next two refusals can only come from the
    // source side.
    out.resize(64);
    EXPECT_EQ(rom_uncompress(out.data(), out.size(), shortHeader.data(), shortHeader.size()), LZH_DECODE_FAILED);
    EXPECT_EQ(rom_uncompress(out.data(), out.size(), source.data(), 7), LZH_DECODE_FAILED);
}

TEST(Lzh, MutatedStreamsNeverOverrun) {
    if (FixtureDir().empty()) GTEST_SKIP() << "jlha/lhasa not installed";
    const auto original = ReadFile(FixtureDir() + "/period.lh5");
    const uint32_t size = Le32(original, 4);
    // A fixed seed gives the same flips on every run, so a failing round can be repeated.
    std::mt19937 rng(7);
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        auto source = original;
        for (int flips = 0; flips < 3; ++flips) {
            // Offsets start at 8 to leave the header intact; size therefore stays right for every
            // mutated copy.
            const size_t at = 8 + rng() % (source.size() - 8);
            source[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
        std::vector<uint8_t> out(size);
        const uint32_t r = rom_uncompress(out.data(), out.size(), source.data(), source.size());
        // A flip may go unnoticed and yield wrong bytes, but the result is still the full size or
        // the failure code, never a partial count.
        ASSERT_TRUE(r == size || r == LZH_DECODE_FAILED) << r;
        refused += r == LZH_DECODE_FAILED;
    }
    EXPECT_GT(refused, 0) << "bit flips in the tables should be caught";
}

}  // namespace
