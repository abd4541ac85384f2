// Text tables of the field decoders, one array per decoded field, addressed by
// row index. Names give the structure type and the field offset they serve.
#pragma once

namespace dump {

// Read-only lookup text shared across translation units: a decoder picks the array for its field,
// turns the raw value into a row, and reads one string pointer. Namespace-scope const objects have
// internal linkage by default, so the defining source needs these extern declarations in view or
// the arrays will not link. Each bound is part of the array's type, so std::size gives the row
// count at compile time, and a definition with another bound fails to compile where this header is
// included.
extern const char* const T0_0Ah[34];
extern const char* const T0_12h[14];
extern const char* const T1_18h[10];
extern const char* const T2_09h[6];
extern const char* const T2_0Dh[14];
extern const char* const T3_05h[30];
extern const char* const T3_09h[7];
extern const char* const T3_0Ch[6];
extern const char* const T3_15h[3];
extern const char* const T4_05h[7];
// Valid rows run from 0 to 201, while a byte can hold up to 255, so a row taken from raw data
// needs a range check before the lookup.
extern const char* const T4_06h[202];
extern const char* const T4_11h[9];
extern const char* const T4_18h[10];
extern const char* const T4_19h[45];
extern const char* const T4_26h[9];
extern const char* const T5_04h[9];
extern const char* const T5_05h[6];
extern const char* const T5_06h[8];
extern const char* const T5_09h[6];
extern const char* const T5_0Bh[12];
extern const char* const T5_0Dh[3];
extern const char* const T6_07h[12];
extern const char* const T6_0Bh[4];
extern const char* const T7_05h[14];
extern const char* const T7_07h[2];
extern const char* const T7_0Bh[8];
extern const char* const T7_10h[7];
extern const char* const T7_11h[6];
extern const char* const T7_12h[15];
extern const char* const T8_05h[42];
extern const char* const T8_08h[38];
extern const char* const T9_05h[43];
extern const char* const T9_06h[15];
extern const char* const T9_07h[5];
extern const char* const T9_08h[5];
extern const char* const T9_0Bh[8];
extern const char* const T9_0Ch[4];
extern const char* const T10_03h[13];
extern const char* const T13_05h[2];
extern const char* const T16_04h[15];
extern const char* const T16_05h[8];
extern const char* const T16_06h[8];
extern const char* const T17_0Eh[16];
// The type number in a name is decimal and the offset hexadecimal: this array serves type 17 at
// offset 12h, which is byte 18.
extern const char* const T17_12h[26];
extern const char* const T17_13h[16];
extern const char* const T18_04h[15];
extern const char* const T18_05h[5];
extern const char* const T18_06h[6];
extern const char* const T21_04h[10];
extern const char* const T21_05h[12];
extern const char* const T22_09h[9];
extern const char* const T23_04h[10];
extern const char* const T24_04h[16];
extern const char* const T27_06h[18];
extern const char* const T28_05h[22];
extern const char* const T32_0Ah[12];
extern const char* const T34_05h[14];
extern const char* const T34_0Ah[6];
extern const char* const T37_04h[5];
extern const char* const T37_07h[2];
extern const char* const T38_04h[4];
extern const char* const T39_0Eh[23];
// OEM revisions-and-IDs structure (type 208); our own neutral wording.
extern const char* const T208_0Dh[7];
// Only rows 0 and 1 exist, so a wider value has to be reduced or rejected first.
extern const char* const T208_0Eh[2];

// Sub-fields of one additional-information entry (type 40).
extern const char* const T40Entry[5];

}  // namespace dump
