// The -lh5- decoder on streams written here, so it is checked on every
// machine (the comparison with lhasa needs the archivers). A small encoder
// writes one static-Huffman block of literals and matches; the expected
// output follows from the same tokens by plain LZ77 copying, without the
// decoder's 8 KiB chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "lzh_fixtures.h"
#include "platform/lzh.h"

using lzhtest::BitWriter;

namespace {

constexpr unsigned kChunk = 8192;  // the decoder's dictionary and chunk size
constexpr unsigned kAlphabetC = 510, kAlphabetP = 14, kAlphabetT = 19;

struct Token {
    unsigned length = 0;  // 0: a literal
    unsigned distance = 0;
    uint8_t literal = 0;
};

// Lengths of a complete prefix code over the used symbols (at least two):
// with L bits for k symbols, the first 2^L - k get L - 1 bits, the rest L.
std::vector<uint8_t> CompleteLengths(unsigned alphabet, const std::set<unsigned>& used) {
    const unsigned k = static_cast<unsigned>(used.size());
    const unsigned bits = std::bit_width(k - 1);
    const unsigned shorter = (1u << bits) - k;
    std::vector<uint8_t> lengths(alphabet, 0);
    unsigned rank = 0;
    for (unsigned s : used) lengths[s] = static_cast<uint8_t>(rank++ < shorter ? bits - 1 : bits);
    return lengths;
}

// Canonical codes: shorter codes first, equal lengths in symbol order.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
    std::vector<uint32_t> codes(lengths.size(), 0);
    uint32_t next = 0;
    for (unsigned len = 1; len <= 16; ++len, next <<= 1)
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] == len) codes[s] = next++;
    return codes;
}

unsigned LastUsed(const std::vector<uint8_t>& lengths) {
    unsigned n = static_cast<unsigned>(lengths.size());
    while (n > 0 && lengths[n - 1] == 0) --n;
    return n;
}

// A code-length table as the decoder reads the first and last tables: a
// count, then 3 bits per length (7 and up: 7, then a 1 bit per extra, then 0).
void PutLengthTable(BitWriter& w, const std::vector<uint8_t>& lengths, unsigned countBits, bool zeroSkipAfterThird) {
    const unsigned n = LastUsed(lengths);
    w.Put(n, countBits);
    for (unsigned i = 0; i < n; ++i) {
        if (lengths[i] < 7) {
            w.Put(lengths[i], 3);
        } else {
            w.Put(7, 3);
            for (unsigned extra = 7; extra < lengths[i]; ++extra) w.Put(1, 1);
            w.Put(0, 1);
        }
        if (zeroSkipAfterThird && i == 2) w.Put(0, 2);
    }
}

// The literal/length code lengths as code-length symbols: 0 one zero, 1 a run
// of 3..18 zeros, 2 a run of 20..531 zeros, s >= 3 a length of s - 2.
std::vector<std::pair<unsigned, unsigned>> CLengthSymbols(const std::vector<uint8_t>& lengths) {
    std::vector<std::pair<unsigned, unsigned>> symbols;  // {symbol, extra bits value}
    const unsigned n = LastUsed(lengths);
    for (unsigned i = 0; i < n;) {
        if (lengths[i] != 0) {
            symbols.push_back({lengths[i] + 2u, 0});
            ++i;
            continue;
        }
        unsigned run = 0;
        while (i + run < n && lengths[i + run] == 0) ++run;
        i += run;
        while (run > 0) {
            if (run >= 20) {
                const unsigned take = std::min(run, 531u);
                symbols.push_back({2, take - 20});
                run -= take;
            } else if (run >= 3) {
                const unsigned take = std::min(run, 18u);
                symbols.push_back({1, take - 3});
                run -= take;
            } else {
                symbols.push_back({0, 0});
                --run;
            }
        }
    }
    return symbols;
}

unsigned PositionSymbol(unsigned distance) { return static_cast<unsigned>(std::bit_width(distance - 1)); }

// One block holding every token; the 8-byte header names originalSize.
std::vector<uint8_t> EncodeBlock(const std::vector<Token>& tokens, uint32_t originalSize) {
    std::set<unsigned> usedC, usedP;
    for (const Token& t : tokens) {
        usedC.insert(t.length ? t.length + 253 : t.literal);
        if (t.length) usedP.insert(PositionSymbol(t.distance));
    }
    const auto cLengths = CompleteLengths(kAlphabetC, usedC);
    const auto pLengths = CompleteLengths(kAlphabetP, usedP);
    const auto cSymbols = CLengthSymbols(cLengths);
    std::set<unsigned> usedT;
    for (const auto& s : cSymbols) usedT.insert(s.first);
    const auto tLengths = CompleteLengths(kAlphabetT, usedT);
    const auto cCodes = CanonicalCodes(cLengths), pCodes = CanonicalCodes(pLengths), tCodes = CanonicalCodes(tLengths);

    BitWriter w;
    w.Put(static_cast<uint32_t>(tokens.size()), 16);
    PutLengthTable(w, tLengths, 5, true);
    w.Put(LastUsed(cLengths), 9);
    for (const auto& [symbol, extra] : cSymbols) {
        w.Put(tCodes[symbol], tLengths[symbol]);
        if (symbol == 1) w.Put(extra, 4);
        if (symbol == 2) w.Put(extra, 9);
    }
    PutLengthTable(w, pLengths, 4, false);
    for (const Token& t : tokens) {
        const unsigned c = t.length ? t.length + 253 : t.literal;
        w.Put(cCodes[c], cLengths[c]);
        if (t.length == 0) continue;
        const unsigned p = PositionSymbol(t.distance);
        w.Put(pCodes[p], pLengths[p]);
        if (p > 1) w.Put(t.distance - 1 - (1u << (p - 1)), p - 1);
    }
    return w.Source(originalSize);
}

// What the tokens mean, copied byte by byte from the output so far.
std::vector<uint8_t> Expand(const std::vector<Token>& tokens) {
    std::vector<uint8_t> out;
    for (const Token& t : tokens) {
        if (t.length == 0) out.push_back(t.literal);
        for (unsigned k = 0; k < t.length; ++k) out.push_back(out[out.size() - t.distance]);
    }
    return out;
}

// Random literals and matches (lengths 3..256, distances 1..8192 within the
// output so far) until `size` bytes; the last match is cut to fit.
std::vector<Token> RandomTokens(uint32_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Token> tokens;
    uint32_t produced = 0;
    while (produced < size) {
        Token t;
        if (produced == 0 || rng() % 4 == 0) {
            t.literal = static_cast<uint8_t>(rng());
            ++produced;
        } else {
            const uint32_t reach = std::min(produced, kChunk);
            switch (rng() % 4) {
                case 0: t.distance = 1 + rng() % std::min(reach, 8u); break;  // overlapping runs
                case 1: t.distance = reach; break;                            // as far back as allowed
                default: t.distance = 1 + rng() % reach;
            }
            t.length = std::min<uint32_t>(rng() % 2 ? 256 : 3 + rng() % 254, size - produced);
            if (t.length < 3) {
                t = Token{0, 0, static_cast<uint8_t>(rng())};
                ++produced;
            } else {
                produced += t.length;
            }
        }
        tokens.push_back(t);
    }
    return tokens;
}

TEST(LzhStream, MatchesAcrossChunkEndsDecodeAsTheyWereWritten) {
    const uint32_t size = 5 * kChunk + 1234;
    const std::vector<Token> tokens = RandomTokens(size, 13);
    const std::vector<uint8_t> expected = Expand(tokens);
    ASSERT_EQ(expected.size(), size);
    // The cases the chunked decoder must get right, present in this stream.
    unsigned spanning = 0, farthest = 0;
    uint32_t at = 0;
    for (const Token& t : tokens) {
        const uint32_t length = t.length ? t.length : 1;
        spanning += t.length && at / kChunk != (at + length - 1) / kChunk;
        farthest += t.distance == kChunk;
        at += length;
    }
    ASSERT_GE(spanning, 3u);
    ASSERT_GE(farthest, 3u);

    const std::vector<uint8_t> source = EncodeBlock(tokens, size);
    std::vector<uint8_t> out(size);
    ASSERT_EQ(rom_uncompress(out.data(), out.size(), source.data(), source.size()), size);
    EXPECT_TRUE(out == expected) << "first difference at byte "
                                 << std::mismatch(out.begin(), out.end(), expected.begin()).first - out.begin();
    std::vector<uint8_t> unbounded(size);
    ASSERT_EQ(DecompressUafData(unbounded.data(), source.data()), size);
    EXPECT_TRUE(unbounded == expected);
}

// Literals (a 97-byte period, then varied bytes) up to `at`, where one match
// of 256 bytes at `distance` starts, then a match further back.
std::vector<Token> MatchAt(uint32_t at, unsigned distance) {
    std::vector<Token> tokens;
    for (unsigned i = 0; i < 97; ++i) tokens.push_back({0, 0, static_cast<uint8_t>('a' + i % 26 + i / 26)});
    uint32_t produced = 97;
    while (produced + 256 <= at) {
        tokens.push_back({256, 97, 0});
        produced += 256;
    }
    for (uint8_t b = 0; produced < at; ++produced) tokens.push_back({0, 0, b++});
    tokens.push_back({256, distance, 0});
    tokens.push_back({200, 300, 0});
    return tokens;
}

// The places of a match where the decoder's 8 KiB chunks cut it: its last
// byte at, one and two bytes past, or all but one byte past a chunk end; its
// source running up to, one byte past or one byte short of the dictionary's
// end; the output ending inside it.
TEST(LzhStream, MatchesCutByAChunkOrTheDictionaryEnd) {
    struct Case {
        const char* what;
        uint32_t at;
        unsigned distance;
        uint32_t keep = 0;  // original size below the tokens' output (0: all of it)
    };
    const unsigned r = 10;  // bytes into the third chunk
    const Case cases[] = {
        {"last byte at a chunk end", kChunk - 256, 5},
        {"last byte one past a chunk end", kChunk - 255, 5},
        {"last two bytes past a chunk end", kChunk - 254, 3},
        {"first byte only before a chunk end", kChunk - 1, 1},
        {"source ends one short of the dictionary end", 2 * kChunk + r, r + 257},
        {"source ends at the dictionary end", 2 * kChunk + r, r + 256},
        {"source ends one past the dictionary end", 2 * kChunk + r, r + 255},
        {"source ends two past the dictionary end", 2 * kChunk + r, r + 254},
        {"output ends inside a match that crossed a chunk end", kChunk - 100, 7, kChunk + 5},
    };
    for (const Case& c : cases) {
        const std::vector<Token> tokens = MatchAt(c.at, c.distance);
        std::vector<uint8_t> expected = Expand(tokens);
        if (c.keep != 0) expected.resize(c.keep);
        const auto size = static_cast<uint32_t>(expected.size());
        const std::vector<uint8_t> source = EncodeBlock(tokens, size);
        std::vector<uint8_t> out(size);
        ASSERT_EQ(rom_uncompress(out.data(), out.size(), source.data(), source.size()), size) << c.what;
        EXPECT_TRUE(out == expected) << c.what << ": first difference at byte "
                                     << std::mismatch(out.begin(), out.end(), expected.begin()).first - out.begin();
    }
}

}  // namespace
