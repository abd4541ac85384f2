// -lh5- decoder: static Huffman blocks over an 8 KiB sliding dictionary.
// Works chunk by chunk through an 8192-byte buffer that is the dictionary at
// the same time; a match cut by a chunk end continues in the next chunk.
// Every table and code read from the stream is checked, so a corrupt stream
// is refused instead of read or written out of bounds.
#include "platform/lzh.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned DICBIT = 13;
constexpr unsigned DICSIZ = 1u << DICBIT;  // dictionary and chunk size
constexpr unsigned DICMASK = DICSIZ - 1;
constexpr unsigned NC = 510;  // 256 literals + lengths 3..256
constexpr unsigned NP = 14;   // position codes
constexpr unsigned NT = 19;   // code-length codes
constexpr unsigned NPT = NT;
constexpr unsigned CBIT = 9;
constexpr unsigned PBIT = 4;
constexpr unsigned TBIT = 5;
constexpr unsigned LENGTH_BIAS = 253;  // code c >= 256 copies c - 253 bytes
constexpr unsigned TREE_NODES = 2 * NC - 1;
constexpr unsigned MAX_CODE_LENGTH = 16;

uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

class LzhDecoder {
public:
    LzhDecoder(const uint8_t* stream, size_t streamSize) : source_ptr(stream), source_end(stream + streamSize) {
        Refill();
    }

    // Writes originalSize bytes to out; false for a corrupt stream.
    bool Run(uint8_t* out, size_t originalSize) {
        size_t written = 0;
        while (written < originalSize) {
            const unsigned n = static_cast<unsigned>(std::min<size_t>(originalSize - written, DICSIZ));
            if (!Decode(n)) return false;
            std::memcpy(out + written, buffer, n);
            written += n;
            produced += n;
        }
        return true;
    }

private:
    // ---- Bit input: MSB-first window; bytes past the stream read as zeros.
    // The window may hold stream bits beyond bitcount: they are always the
    // true next bits, so refilling over them is harmless.
    void Refill() {
        if (bitcount > 56) return;
        if (source_end - source_ptr >= 8) {
            uint64_t v;
            std::memcpy(&v, source_ptr, 8);
            bitbuf |= __builtin_bswap64(v) >> bitcount;
            source_ptr += (63 - bitcount) >> 3;
            bitcount |= 56;
            return;
        }
        while (bitcount <= 56) {
            const uint64_t byte = source_ptr < source_end ? *source_ptr++ : 0;
            bitbuf |= byte << (56 - bitcount);
            bitcount += 8;
        }
    }
    unsigned Peek(unsigned n) const { return static_cast<unsigned>(bitbuf >> (64 - n)); }
    void Skip(unsigned n) {
        bitbuf <<= n;
        bitcount -= n;
    }
    unsigned GetBits(unsigned n) {
        if (n == 0) return 0;
        if (bitcount < n) Refill();
        const unsigned v = Peek(n);
        Skip(n);
        return v;
    }

    // ---- Canonical code tables: direct lookup of tablebits bits, longer codes
    // in binary trees whose nodes come from left/right starting at nchar.
    bool MakeTable(unsigned nchar, const uint8_t* bitlen, unsigned tablebits, uint16_t* table) {
        uint32_t count[MAX_CODE_LENGTH + 1] = {};
        uint32_t weight[MAX_CODE_LENGTH + 1] = {};
        uint32_t start[MAX_CODE_LENGTH + 2] = {};
        for (unsigned i = 0; i < nchar; ++i) {
            if (bitlen[i] > MAX_CODE_LENGTH) return false;
            ++count[bitlen[i]];
        }
        for (unsigned i = 1; i <= MAX_CODE_LENGTH; ++i) start[i + 1] = start[i] + (count[i] << (MAX_CODE_LENGTH - i));
        if (start[MAX_CODE_LENGTH + 1] != (1u << MAX_CODE_LENGTH)) return false;  // over/under-full

        const unsigned jutbits = MAX_CODE_LENGTH - tablebits;
        for (unsigned i = 1; i <= tablebits; ++i) {
            start[i] >>= jutbits;
            weight[i] = 1u << (tablebits - i);
        }
        for (unsigned i = tablebits + 1; i <= MAX_CODE_LENGTH; ++i) weight[i] = 1u << (MAX_CODE_LENGTH - i);

        const unsigned tableSize = 1u << tablebits;
        for (unsigned i = start[tablebits + 1] >> jutbits; i < tableSize; ++i) table[i] = 0;

        unsigned avail = nchar;
        const uint32_t mask = 1u << (MAX_CODE_LENGTH - 1 - tablebits);
        for (unsigned ch = 0; ch < nchar; ++ch) {
            const unsigned len = bitlen[ch];
            if (len == 0) continue;
            const uint32_t nextcode = start[len] + weight[len];
            if (len <= tablebits) {
                for (uint32_t i = start[len]; i < nextcode; ++i) table[i] = static_cast<uint16_t>(ch);
            } else {
                uint32_t k = start[len];
                uint16_t* p = &table[k >> jutbits];
                for (unsigned i = len - tablebits; i != 0; --i) {
                    if (*p == 0) {
                        if (avail >= TREE_NODES) return false;
                        left[avail] = right[avail] = 0;
                        *p = static_cast<uint16_t>(avail++);
                    }
                    p = (k & mask) ? &right[*p] : &left[*p];
                    k <<= 1;
                }
                *p = static_cast<uint16_t>(ch);
            }
            start[len] = nextcode;
        }
        return true;
    }

    // Follows the tree below a direct-table entry; bits below the first
    // tablebits of the 16-bit window choose right (1) or left (0).
    bool Descend(unsigned& j, unsigned alphabet, unsigned tablebits) const {
        const unsigned window = Peek(16);
        unsigned mask = 1u << (15 - tablebits);
        while (j >= alphabet) {
            if (mask == 0 || j >= TREE_NODES) return false;
            j = (window & mask) ? right[j] : left[j];
            mask >>= 1;
        }
        return true;
    }

    bool ReadPtLen(unsigned nn, unsigned nbit, int special) {
        Refill();
        const unsigned n = GetBits(nbit);
        if (n == 0) {  // one code only: every lookup gives it, no bits used
            const unsigned c = GetBits(nbit);
            if (c >= nn) return false;
            std::fill_n(pt_len, nn, uint8_t{0});
            std::fill_n(pt_table, 256, static_cast<uint16_t>(c));
            return true;
        }
        if (n > nn) return false;
        unsigned i = 0;
        while (i < n) {
            Refill();
            unsigned c = Peek(3);
            if (c == 7) {
                const unsigned window = Peek(16);
                for (unsigned mask = 1u << 12; mask & window; mask >>= 1) ++c;
                if (c > MAX_CODE_LENGTH) return false;
            }
            Skip(c < 7 ? 3 : c - 3);
            pt_len[i++] = static_cast<uint8_t>(c);
            if (static_cast<int>(i) == special) {
                for (unsigned zeros = GetBits(2); zeros > 0 && i < nn; --zeros) pt_len[i++] = 0;
            }
        }
        while (i < nn) pt_len[i++] = 0;
        return MakeTable(nn, pt_len, 8, pt_table);
    }

    bool ReadCLen() {
        Refill();
        const unsigned n = GetBits(CBIT);
        if (n == 0) {
            const unsigned c = GetBits(CBIT);
            if (c >= NC) return false;
            std::fill_n(c_len, NC, uint8_t{0});
            std::fill_n(c_table, 4096, static_cast<uint16_t>(c));
            return true;
        }
        if (n > NC) return false;
        unsigned i = 0;
        while (i < n) {
            Refill();
            unsigned c = pt_table[Peek(8)];
            if (c >= NT && !Descend(c, NT, 8)) return false;
            Skip(pt_len[c]);
            if (c <= 2) {
                unsigned zeros = 1;
                if (c == 1)
                    zeros = GetBits(4) + 3;
                else if (c == 2)
                    zeros = GetBits(CBIT) + 20;
                if (i + zeros > NC) return false;
                std::fill_n(c_len + i, zeros, uint8_t{0});
                i += zeros;
            } else {
                c_len[i++] = static_cast<uint8_t>(c - 2);
            }
        }
        std::fill(c_len + i, c_len + NC, uint8_t{0});
        return MakeTable(NC, c_len, 12, c_table);
    }

    bool StartBlock() {
        Refill();
        blocksize = static_cast<uint16_t>(GetBits(16));
        return ReadPtLen(NT, TBIT, 3) && ReadCLen() && ReadPtLen(NP, PBIT, -1);
    }

    // Literal/length code; -1 for a corrupt stream.
    int DecodeC() {
        if (blocksize == 0 && !StartBlock()) return -1;
        --blocksize;
        if (bitcount < 32) Refill();
        unsigned j = c_table[Peek(12)];
        if (j >= NC && !Descend(j, NC, 12)) return -1;
        Skip(c_len[j]);
        return static_cast<int>(j);
    }

    // Match distance minus one; -1 for a corrupt stream.
    int DecodeP() {
        if (bitcount < 32) Refill();
        unsigned j = pt_table[Peek(8)];
        if (j >= NP && !Descend(j, NP, 8)) return -1;
        Skip(pt_len[j]);
        if (j == 0) return 0;
        return static_cast<int>((1u << (j - 1)) + GetBits(j - 1));
    }

    // Decodes count bytes into buffer[0, count).
    bool Decode(unsigned count) {
        unsigned r = 0;
        for (; bytes_remain > 0 && r < count; --bytes_remain) {
            buffer[r++] = buffer[bufoff];
            bufoff = (bufoff + 1) & DICMASK;
        }
        while (r < count) {
            const int c = DecodeC();
            if (c < 0) return false;
            if (c < 256) {
                buffer[r++] = static_cast<uint8_t>(c);
                continue;
            }
            const int d = DecodeP();
            if (d < 0) return false;
            // Nothing lies before the first output byte.
            if (static_cast<uint64_t>(d) + 1 > produced + r) return false;
            unsigned len = static_cast<unsigned>(c) - LENGTH_BIAS;
            unsigned from = (r - static_cast<unsigned>(d) - 1) & DICMASK;
            const unsigned run = std::min(len, count - r);
            if (from + run <= DICSIZ) {
                // Byte by byte: an overlapping copy repeats what it has just written.
                for (unsigned k = 0; k < run; ++k) buffer[r + k] = buffer[from + k];
                r += run;
                from = (from + run) & DICMASK;
            } else {
                for (unsigned k = 0; k < run; ++k) {
                    buffer[r++] = buffer[from];
                    from = (from + 1) & DICMASK;
                }
            }
            len -= run;
            if (len > 0) {  // continues at the start of the next chunk
                bytes_remain = static_cast<int>(len);
                bufoff = static_cast<uint16_t>(from);
            }
        }
        return true;
    }

    const uint8_t* source_ptr;
    const uint8_t* source_end;
    uint64_t bitbuf = 0;
    unsigned bitcount = 0;
    uint64_t produced = 0;  // bytes of earlier chunks
    uint16_t blocksize = 0;
    int bytes_remain = 0;
    uint16_t bufoff = 0;
    uint8_t buffer[DICSIZ] = {};
    uint16_t left[TREE_NODES] = {};
    uint16_t right[TREE_NODES] = {};
    uint8_t c_len[NC] = {};
    uint16_t c_table[4096] = {};
    uint8_t pt_len[NPT] = {};
    uint16_t pt_table[256] = {};
};

}  // namespace

uint32_t LzhDecodeStream(const uint8_t* stream, size_t streamSize, uint8_t* out, size_t originalSize) {
    if (originalSize >= LZH_DECODE_FAILED || (stream == nullptr && streamSize != 0) ||
        (out == nullptr && originalSize != 0))
        return LZH_DECODE_FAILED;
    LzhDecoder decoder(stream, streamSize);
    return decoder.Run(out, originalSize) ? static_cast<uint32_t>(originalSize) : LZH_DECODE_FAILED;
}

uint32_t rom_uncompress(uint8_t* destination, size_t destinationSize, const uint8_t* source, size_t sourceSize) {
    if (source == nullptr || sourceSize < 8) return LZH_DECODE_FAILED;
    const uint32_t compsize = ReadLe32(source);
    const uint32_t origsize = ReadLe32(source + 4);
    if (compsize < 8 || origsize > destinationSize) return LZH_DECODE_FAILED;
    const size_t available = std::min<size_t>(compsize - 8, sourceSize - 8);
    return LzhDecodeStream(source + 8, available, destination, origsize);
}

uint32_t rom_uncompress(uint8_t* destination, const uint8_t* source) {
    if (source == nullptr) return LZH_DECODE_FAILED;
    // The caller vouches for the header: the stream and the output fit.
    const uint32_t compsize = ReadLe32(source);
    return rom_uncompress(destination, SIZE_MAX, source, compsize < 8 ? 8 : compsize);
}

uint32_t DecompressUafData(uint8_t* destination, const uint8_t* source) { return rom_uncompress(destination, source); }
