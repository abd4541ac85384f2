// Field decoders: each adds readable lines under the value of one field.
#pragma once

#include "dump/dump.h"

namespace dump {

// Decoders share one contract, set by ParseData: r.pTemp begins at the structure's type byte,
// r.iiField holds the offset of the current field, and the field's value has already been written
// to r.pBuffer. A decoder adds its lines at the end of that buffer. Text already there must keep
// its position, because FieldJson later cuts the value and the decoder lines out of the buffer by
// recorded positions.
void Func_T0_09h(DumpReport& r);
void Func_T0_0Ah(DumpReport& r);
void Func_T0_12h(DumpReport& r);
// For type 10 the engine goes through the device fields once per device, at offsets 4, 6, 8 and so
// on. A decoder for such a field therefore has to read at r.iiField rather than at a fixed offset.
void Func_T10_04h(DumpReport& r);
void Func_T13_05h(DumpReport& r);
void Func_T16_04h(DumpReport& r);
void Func_T16_05h(DumpReport& r);
void Func_T16_06h(DumpReport& r);
void Func_T17_0Eh(DumpReport& r);
void Func_T17_12h(DumpReport& r);
void Func_T17_13h(DumpReport& r);
void Func_T18_04h(DumpReport& r);
void Func_T18_05h(DumpReport& r);
void Func_T18_06h(DumpReport& r);
void Func_T1_18h(DumpReport& r);
void Func_T208_0Dh(DumpReport& r);
void Func_T208_0Eh(DumpReport& r);
void Func_T21_04h(DumpReport& r);
void Func_T21_05h(DumpReport& r);
void Func_T22_09h(DumpReport& r);
void Func_T22_12h(DumpReport& r);
void Func_T23_04h(DumpReport& r);
void Func_T24_04h(DumpReport& r);
void Func_T26_05h(DumpReport& r);
void Func_T27_06h(DumpReport& r);
void Func_T28_05h(DumpReport& r);
void Func_T2_09h(DumpReport& r);
void Func_T2_0Dh(DumpReport& r);
void Func_T32_0Ah(DumpReport& r);
void Func_T34_05h(DumpReport& r);
void Func_T34_0Ah(DumpReport& r);
void Func_T37_04h(DumpReport& r);
void Func_T37_07h(DumpReport& r);
void Func_T38_04h(DumpReport& r);
void Func_T39_0Eh(DumpReport& r);
void Func_T3_05h(DumpReport& r);
void Func_T3_09h(DumpReport& r);
void Func_T3_0Ah(DumpReport& r);
void Func_T3_0Bh(DumpReport& r);
void Func_T3_0Ch(DumpReport& r);
// When the count byte at 13h is 0, the engine prints "None" as the value and still calls the
// field's decoder, so a zero count is a normal input here.
void Func_T3_15h(DumpReport& r);
void Func_T40_04h(DumpReport& r);
void Func_T41_05h(DumpReport& r);
void Func_T4_05h(DumpReport& r);
void Func_T4_06h(DumpReport& r);
void Func_T4_11h(DumpReport& r);
void Func_T4_12h(DumpReport& r);
void Func_T4_14h(DumpReport& r);
void Func_T4_16h(DumpReport& r);
void Func_T4_18h(DumpReport& r);
void Func_T4_19h(DumpReport& r);
void Func_T4_26h(DumpReport& r);
void Func_T4_28h(DumpReport& r);
void Func_T5_04h(DumpReport& r);
void Func_T5_05h(DumpReport& r);
void Func_T5_06h(DumpReport& r);
void Func_T5_07h(DumpReport& r);
void Func_T5_08h(DumpReport& r);
void Func_T5_09h(DumpReport& r);
void Func_T5_0Bh(DumpReport& r);
void Func_T5_0Dh(DumpReport& r);
void Func_T5_XXh(DumpReport& r);
void Func_T6_07h(DumpReport& r);
void Func_T6_09h(DumpReport& r);
void Func_T6_0Ah(DumpReport& r);
void Func_T6_0Bh(DumpReport& r);
void Func_T7_05h(DumpReport& r);
void Func_T7_07h(DumpReport& r);
void Func_T7_09h(DumpReport& r);
void Func_T7_0Bh(DumpReport& r);
void Func_T7_0Dh(DumpReport& r);
void Func_T7_10h(DumpReport& r);
void Func_T7_11h(DumpReport& r);
void Func_T7_12h(DumpReport& r);
void Func_T8_05h(DumpReport& r);
void Func_T8_07h(DumpReport& r);
void Func_T8_08h(DumpReport& r);
void Func_T9_05h(DumpReport& r);
void Func_T9_06h(DumpReport& r);
void Func_T9_07h(DumpReport& r);
void Func_T9_08h(DumpReport& r);
void Func_T9_0Bh(DumpReport& r);
void Func_T9_0Ch(DumpReport& r);
void Func_T9_10h(DumpReport& r);

// Processor family row for a family value (byte or word decoder), -1 when the
// value has no name.
int ProcessorFamilyRow(unsigned value, bool wordDecoder);

}  // namespace dump
