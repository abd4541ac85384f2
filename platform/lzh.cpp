// -lh5- decoder: static Huffman blocks over an 8 KiB sliding dictionary.
// The whole output is the dictionary: matches copy from bytes already
// written, so nothing passes through a separate window. Codes resolve with
// one lookup in tables that pair each symbol with its code length; only codes
// longer than the lookup width descend a tree. Every table and code read from
// the stream is checked, so a corrupt stream is refused instead of read or
// written out of bounds.
#include "platform/lzh.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned DICBIT = 13;
constexpr unsigned DICSIZ = 1u << DICBIT;  // farthest a match reaches back
constexpr unsigned NC = 510;               // 256 literals + lengths 3..256
constexpr unsigned NP = 14;                // position codes
constexpr unsigned NT = 19;                // code-length codes
constexpr unsigned NPT = NT;
constexpr unsigned CBIT = 9;
constexpr unsigned PBIT = 4;
constexpr unsigned TBIT = 5;
constexpr unsigned LENGTH_BIAS = 253;  // code c >= 256 copies c - 253 bytes
constexpr unsigned MAX_MATCH = 256;
constexpr unsigned TREE_NODES = 2 * NC - 1;
constexpr unsigned MAX_CODE_LENGTH = 16;
constexpr unsigned C_TABLE_BITS = 12;
constexpr unsigned PT_TABLE_BITS = 8;
static_assert(1u << (NP - 1) == DICSIZ, "the farthest position code reaches back the whole dictionary");

// Bytes a match copy may write beyond its end (whole 16-byte steps).
constexpr size_t COPY_SLACK = 16;
// The fast loop runs while one more code and its match fit before the end of
// the output with room for that slack, and while 8 input bytes can be loaded.
constexpr size_t OUTPUT_MARGIN = MAX_MATCH + COPY_SLACK;
constexpr size_t INPUT_MARGIN = 8;

uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Lookup entry: symbol (or tree node at or above the alphabet size) in the
// low 16 bits, its code length above.
constexpr uint32_t Entry(unsigned symbol, unsigned length) { return symbol | length << 16; }
constexpr unsigned SymbolOf(uint32_t entry) { return entry & 0xFFFF; }
constexpr unsigned LengthOf(uint32_t entry) { return entry >> 16; }

// Copies a match of len bytes from dist + 1 bytes back; may write up to
// COPY_SLACK bytes beyond the match (the caller leaves room).
inline void CopyMatch(uint8_t* out, size_t back, unsigned len) {
    const uint8_t* from = out - back;
    if (back >= 16) {
        // Each 16-byte step reads only bytes written before it.
        for (unsigned k = 0; k < len; k += 16) std::memcpy(out + k, from + k, 16);
    } else if (back >= 8) {
        for (unsigned k = 0; k < len; k += 8) std::memcpy(out + k, from + k, 8);
    } else if (back == 1) {
        std::memset(out, *from, len);
    } else {
        // Short period: repeats what it has just written.
        for (unsigned k = 0; k < len; ++k) out[k] = from[k];
    }
}

class LzhDecoder {
public:
    LzhDecoder(const uint8_t* stream, size_t streamSize) : source_ptr(stream), source_end(stream + streamSize) {}

    // Writes originalSize bytes to out; false for a corrupt stream.
    bool Run(uint8_t* out, size_t originalSize) {
        start_ = out;
        end_ = out + originalSize;
        uint8_t* op = out;
        Refill();
        if (!FastLoop(op)) return false;
        return CarefulLoop(op);
    }

private:
    // ---- Bit input: MSB-first 64-bit window; bytes past the stream read as
    // zeros. The window may hold stream bits beyond bitcount: they are always
    // the true next bits, so refilling over them is harmless.
    void Refill() {
        if (bitcount > 56) return;
        if (source_end - source_ptr >= static_cast<ptrdiff_t>(INPUT_MARGIN)) {
            RefillFast();
            return;
        }
        while (bitcount <= 56) {
            const uint64_t byte = source_ptr < source_end ? *source_ptr++ : 0;
            bitbuf |= byte << (56 - bitcount);
            bitcount += 8;
        }
    }
    // Needs 8 readable bytes; leaves at least 56 bits in the window.
    void RefillFast() {
        uint64_t v;
        std::memcpy(&v, source_ptr, 8);
        bitbuf |= __builtin_bswap64(v) >> bitcount;
        source_ptr += (63 - bitcount) >> 3;
        bitcount |= 56;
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

    // Pairs each direct entry with its code length (0 for a tree node, whose
    // length is known only at its leaf).
    static void PackTable(const uint16_t* table, unsigned size, const uint8_t* bitlen, unsigned nchar,
                          uint32_t* packed) {
        for (unsigned i = 0; i < size; ++i) {
            const unsigned j = table[i];
            packed[i] = j < nchar ? Entry(j, bitlen[j]) : Entry(j, 0);
        }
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
            PackTable(pt_table, 256, pt_len, nn, pt_fast);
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
        if (!MakeTable(nn, pt_len, PT_TABLE_BITS, pt_table)) return false;
        PackTable(pt_table, 256, pt_len, nn, pt_fast);
        return true;
    }

    bool ReadCLen() {
        Refill();
        const unsigned n = GetBits(CBIT);
        if (n == 0) {
            const unsigned c = GetBits(CBIT);
            if (c >= NC) return false;
            std::fill_n(c_len, NC, uint8_t{0});
            std::fill_n(c_table, 4096, static_cast<uint16_t>(c));
            PackTable(c_table, 4096, c_len, NC, c_fast);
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
        if (!MakeTable(NC, c_len, C_TABLE_BITS, c_table)) return false;
        PackTable(c_table, 4096, c_len, NC, c_fast);
        return true;
    }

    bool StartBlock() {
        Refill();
        blocksize = static_cast<uint16_t>(GetBits(16));
        return ReadPtLen(NT, TBIT, 3) && ReadCLen() && ReadPtLen(NP, PBIT, -1);
    }

    // ---- Codes. The window holds enough bits for the caller: a code takes at
    // most 16, a position code with its extra bits at most 28.
    // Literal/length code; -1 for a corrupt stream.
    int TakeC() {
        const uint32_t e = c_fast[Peek(C_TABLE_BITS)];
        unsigned j = SymbolOf(e);
        if (j < NC) {
            Skip(LengthOf(e));
            return static_cast<int>(j);
        }
        if (!Descend(j, NC, C_TABLE_BITS)) return -1;
        Skip(c_len[j]);
        return static_cast<int>(j);
    }
    // Match distance minus one; -1 for a corrupt stream.
    int TakeP() {
        const uint32_t e = pt_fast[Peek(PT_TABLE_BITS)];
        unsigned j = SymbolOf(e);
        if (j < NP) {
            Skip(LengthOf(e));
        } else {
            if (!Descend(j, NP, PT_TABLE_BITS)) return -1;
            Skip(pt_len[j]);
        }
        if (j <= 1) return static_cast<int>(j);
        const unsigned extra = Peek(j - 1);
        Skip(j - 1);
        return static_cast<int>((1u << (j - 1)) + extra);
    }

    // Decodes while a whole code and its match fit, with no bounds test per
    // byte: one refill per code covers the code, its position and its extra bits.
    bool FastLoop(uint8_t*& opRef) {
        if (static_cast<size_t>(end_ - start_) < OUTPUT_MARGIN) return true;
        uint8_t* op = opRef;
        uint8_t* const fastEnd = end_ - OUTPUT_MARGIN;
        const uint8_t* const inputEnd = source_end - INPUT_MARGIN;
        while (op <= fastEnd && source_ptr <= inputEnd) {
            if (blocksize == 0) {
                if (!StartBlock()) return false;
                continue;  // the block's tables may have used the input up
            }
            --blocksize;
            RefillFast();
            const int c = TakeC();
            if (c < 0) return false;
            if (c < 256) {
                *op++ = static_cast<uint8_t>(c);
                // Literals come in runs: two more fit the bits of this refill.
                for (int more = 0; more < 2 && blocksize != 0; ++more) {
                    const uint32_t e = c_fast[Peek(C_TABLE_BITS)];
                    if (SymbolOf(e) >= 256) break;
                    Skip(LengthOf(e));
                    --blocksize;
                    *op++ = static_cast<uint8_t>(SymbolOf(e));
                }
                continue;
            }
            const int d = TakeP();
            if (d < 0) return false;
            const size_t back = static_cast<size_t>(d) + 1;
            if (back > static_cast<size_t>(op - start_)) return false;  // before the first output byte
            const unsigned len = static_cast<unsigned>(c) - LENGTH_BIAS;
            CopyMatch(op, back, len);
            op += len;
        }
        opRef = op;
        return true;
    }

    // The rest of the output, each byte bounded by its end, input refilled
    // with zeros past the stream's end.
    bool CarefulLoop(uint8_t* op) {
        while (op < end_) {
            if (blocksize == 0 && !StartBlock()) return false;
            --blocksize;
            Refill();
            const int c = TakeC();
            if (c < 0) return false;
            if (c < 256) {
                *op++ = static_cast<uint8_t>(c);
                continue;
            }
            if (bitcount < 28) Refill();
            const int d = TakeP();
            if (d < 0) return false;
            const size_t back = static_cast<size_t>(d) + 1;
            if (back > static_cast<size_t>(op - start_)) return false;
            // A match running past the end is cut there.
            const size_t len = std::min<size_t>(static_cast<unsigned>(c) - LENGTH_BIAS, end_ - op);
            const uint8_t* from = op - back;
            for (size_t k = 0; k < len; ++k) op[k] = from[k];
            op += len;
        }
        return true;
    }

    const uint8_t* source_ptr;
    const uint8_t* source_end;
    uint8_t* start_ = nullptr;
    uint8_t* end_ = nullptr;
    uint64_t bitbuf = 0;
    unsigned bitcount = 0;
    uint16_t blocksize = 0;
    uint16_t left[TREE_NODES] = {};
    uint16_t right[TREE_NODES] = {};
    uint8_t c_len[NC] = {};
    uint16_t c_table[1u << C_TABLE_BITS] = {};
    uint32_t c_fast[1u << C_TABLE_BITS] = {};
    uint8_t pt_len[NPT] = {};
    uint16_t pt_table[1u << PT_TABLE_BITS] = {};
    uint32_t pt_fast[1u << PT_TABLE_BITS] = {};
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
