// Decoder text tables. Row order is fixed: decoders address rows by index.
#include "dump/dump_text.h"

namespace dump {

// Rows 0 to 31 stand for one bit each, so row and bit number agree there. The upper half of the
// 64-bit field has just two rows: row 32 for bits 32 to 47 and row 33 for bits 48 to 63.
const char* const T0_0Ah[34] = {
    "Bit.00:Reserved",
    "Bit.01:Reserved",
    "Bit.02:Unknown",
    "Bit.03:BIOS Characteristics Not Supported",
    "Bit.04:ISA is supported",
    "Bit.05:MCA is supported",
    "Bit.06:EISA is supported",
    "Bit.07:PCI is Reserved",
    "Bit.08:PC Card(PCMCIA) is supported",
    "Bit.09:Plug and Play is supported",
    "Bit.10:APM is supported",
    "Bit.11:BIOS is Upgradeable(Flash)",
    "Bit.12:BIOS shadowing is allowed",
    "Bit.13:VL-VESA is supported",
    "Bit.14:ESCD support is available",
    "Bit.15:Boot from CD is supported",
    "Bit.16:Selectable Boot is supported",
    "Bit.17:BIOS ROM is socketed",
    "Bit.18:Boot From PC Card(PCMCIA) is supported",
    "Bit.19:EDD(Enhanced Disk Drive) Specification is supported",
    "Bit.20:Int 13h - Japanese Floopy for NEC 9800 1.2mb(3.5\", 1k Bytes/Sector, 360 RPM) is supported",
    "Bit.21:Int 13h - Japanese Floopy for Toshiba 1.2mb(3.5\", 360 RPM) is supported",
    "Bit.22:Int 13h - 5.25\" / 360 KB Floppy Services are supported",
    "Bit.23:Int 13h - 5.25\" / 1.2MB Floppy Services are supported",
    "Bit.24:Int 13h - 3.5\" / 720 KB Floppy Services are supported",
    "Bit.25:Int 13h - 3.5\" / 2.88 MB Floppy Services are supported",
    "Bit.26:Int 5h, Print Screen Service is supported",
    "Bit.27:Int 9h, 8042 Keyboard services are supported",
    "Bit.28:Int 14h,Serial Services are supported",
    "Bit.29:Int 17h, Printer Services are supported",
    "Bit.30:Int 10h, CGA/Mono Video Services are supported",
    "Bit.31:NEC PC-98",
    "Bit.32~47:Reserved for BIOS Vendor",
    "Bit.48~63:Reserved for System Vendor",
};

// Row and bit number agree up to 12; row 13 sums up bits 13 to 15. The sixteen bits span two
// bytes, so bit 12 is bit 4 of the second byte.
const char* const T0_12h[14] = {
    "Bit.00:ACPI is supported",
    "Bit.01:USB Legacy is supported",
    "Bit.02:AGP is supported",
    "Bit.03:I2O boot is supported",
    "Bit.04:LS-120 SuperDisk boot is supported",
    "Bit.05:ATAPI ZIP Drive boot is supported",
    "Bit.06:1394 boot is supported",
    "Bit.07:Smart Battery supported",
    "Bit.08:BIOS Boot Specification is supported",
    "Bit.09:Function key-initiated Network Service boot is supported",
    "Bit.10:Enable Targeted Content Distribution",
    "Bit.11:UEFI Specification is supported",
    "Bit.12:The SMBIOS table describes a virtual machine",
    "Bit.13~15:Reserved",
};

// Code 0 has a text of its own here, so "Not define" stands at the end, in row 9, instead of in
// row 0. The codes 0 to 8 are their own row numbers.
const char* const T1_18h[10] = {
    "Reserved",   "Other",        "Unknown",  "APM Timer",         "Modem Ring",
    "LAN Remote", "Power Switch", "PCI PME#", "AC Power Restored", "Not define",
};

// One row per bit up to bit 4; the last row stands for three bits at once. A value of 09h has bits
// 0 and 3 set, which means a replaceable hosting board.
const char* const T2_09h[6] = {
    "Bit.00:the board is a hosting board.",
    "Bit.01:the board requires at least one daughter board or auxiliary card to function properly.",
    "Bit.02:the board is removable.",
    "Bit.03:the board is replaceable.",
    "Bit.04:the board is hot swappable.",
    "Bit.05~07:Reserved",
};

// "Unknown" is 1 and "Other" is 2, the reverse of most tables here, because the standard numbers
// board types that way. Swapping them to match the others would mislabel both codes.
const char* const T2_0Dh[14] = {
    "Not define",
    "Unknown",
    "Other",
    "Server Blade",
    "Connectivity Swithc",
    "System Management Module",
    "Processor Module",
    "I/O Module",
    "Memory Module",
    "Daughter board",
    "Motherboard(includes processor, memory, and I/O)",
    "Processor/Memory Module",
    "Processor/IO Module",
    "Interconnect Board",
};

// The chassis type is the low seven bits of its byte, since the standard keeps bit 7 for the
// chassis lock. A byte of 83h therefore means row 3, "Desktop", with a lock present. The last row,
// 29, is code 1Dh.
const char* const T3_05h[30] = {
    "Not define",
    "Other",
    "Unknown",
    "Desktop",
    "Low Profile Desktop",
    "Pizza Box",
    "Mini Tower",
    "Tower",
    "Portable",
    "LapTop",
    "Notebook",
    "Hand Held",
    "Docking Station",
    "All in One",
    "Sub Notebook",
    "Space-saving",
    "Lunch Box",
    "Main Server Chassis",
    "Expansion Chassis",
    "SubChassis",
    "Bus Expansion Chassis",
    "Peripheral Chassis",
    "RAID Chassis",
    "Rack Mount Chassis",
    "Sealed-case PC",
    "Multi-system chassis",
    "CompactPCI",
    "AdvancedTCA",
    "Blade",
    "Blade Enclosure",
};

// The standard uses these state codes for the bytes at 09h, 0Ah and 0Bh alike, so a changed text
// concerns three fields. Code 3 is "Safe" and 6 the last one named.
const char* const T3_09h[7] = {
    "Not define", "Other", "Unknown", "Safe", "Warning", "Critical", "Non-recoverable",
};

// A different code set from the chassis states above: 3 means "None" here and "Safe" there, so the
// two tables can't stand in for each other.
const char* const T3_0Ch[6] = {
    "Not define", "Other", "Unknown", "None", "External interface locked out", "External interface enabled",
};

// Labels, not values: the row is the position of a byte within one contained element record.
// FieldValue takes the number of records from 13h and their size from 14h; with a size of 3, the
// second record starts at 18h.
const char* const T3_15h[3] = {
    "Contained Element Type",
    "Contained Element Minimum",
    "Contained Element Maximum",
};

// Row equals code, from 3 for a central processor to 6 for a video processor. Row 0 fills the
// place of a code the standard doesn't assign.
const char* const T4_05h[7] = {
    "Not define", "Other", "Unknown", "Central Processor", "Math Processor", "DSP Processor", "Video Processor",
};

// Row and family code agree just for the first 22 rows, 0 to 15h. Codes 16h and 17h have no row,
// so row 22 already belongs to code 18h, and more gaps follow. ProcessorFamilyRow turns a code
// into a row and gives -1 for a code without a name, which must not be used as an index. The last
// ten rows are codes above FFh, which fit a word but not a byte. A row added in the middle moves
// all rows after it.
const char* const T4_06h[202] = {
    "Not define",
    "Other",
    "Unknown",
    "8086",
    "80286",
    "Intel386(TM) processor",
    "Intel486(TM) processor",
    "8087",
    "80287",
    "80387",
    "80487",
    "Intel(R) Pentium(R) processor",
    "Pentium(R) Pro processor",
    "Pentium(R) II processor",
    "Pentium(R) processor with MMX(TM) technology",
    "Intel(R) Celeron(R) processor",
    "Pentium(R) II Xeon(TM) processor",
    "Pentium(R) III processor",
    "M1 Family",
    "M2 Family",
    "Intel(R) Celeron(R) M processor",
    "Intel(R) Pentium(R) 4 HT processor",
    "AMD Duron(TM) Processor Family[1]",
    "K5 Family[1]",
    "K6 Family[1]",
    "K6-2[1]",
    "K6-3[1]",
    "AMD Athlon(TM) Processor Family[1]",
    "AMD29000 Family",
    "k6-2+",
    "Power PC Family",
    "Power PC 601",
    "Power PC 603",
    "Power PC 603+",
    "Power PC 604",
    "Power PC 620",
    "Power PC x704",
    "Power PC 750",
    "Intel(R) Core(TM) Duo processor",
    "Intel(R) Core(TM) Duo mobile processor",
    "Intel(R) Core(TM) Solo mobile processor",
    "Intel(R) Atom(TM) processor",
    "Alpha Family[2]",
    "Alpha 21064",
    "Alpha 21066",
    "Alpha 21164",
    "Alpha 21164PC",
    "Alpha 21164a",
    "Alpha 21264",
    "Alpha 21364",
    "AMD Turion(TM) II Ultra Dual-Core Mobile M Processor Family",
    "AMD Turion(TM) II Dual-Core Mobile M Processor Family",
    "AMD Athlon(TM) II Dual-Core M Processor Family",
    "AMD Opteron(TM) 6100 Series Processor",
    "AMD Opteron(TM) 4100 Series Processor",
    "AMD Opteron(TM) 6200 Series Processor",
    "AMD Opteron(TM) 4200 Series Processor",
    "AMD FX(TM) Series Processor",
    "MIPS Family",
    "MIPS R4000",
    "MIPS R4200",
    "MIPS R4400",
    "MIPS R4600",
    "MIPS R10000",
    "AMD C-Series Processor",
    "AMD E-Series Processor",
    "AMD A-Series Processor",
    "AMD G-Series Processor",
    "AMD Z-Series Processor",
    "AMD R-Series Processor",
    "AMD Opteron(TM) 4300 Series Processor",
    "AMD Opteron(TM) 6300 Series Processor",
    "AMD Opteron(TM) 3300 Series Processor",
    "AMD FirePro(TM) Series Processor",
    "SPARC Family",
    "SuperSPARC",
    "microSPARC II",
    "microSPARC IIep",
    "UltraSPARC",
    "UltraSPARC II",
    "UltraSPARC Iii",
    "UltraSPARC III",
    "UltraSPARC IIIi",
    "68040 Family",
    "68xxx",
    "68000",
    "68010",
    "68020",
    "68030",
    "Hobbit Family",
    "Crusoe(TM) TM5000 Family",
    "Crusoe(TM) TM3000 Family",
    "Efficeon(TM) TM8000 Family",
    "Weitek",
    "Itanium(TM) processor",
    "AMD Athlon(TM) 64 Processor Family",
    "AMD Opteron(TM) Processor Family",
    "AMD Sempron(TM) Processor FAmily",
    "AMD Turion(TM) 64 Mobile Technology",
    "Dual-Core AMD Opteron(TM) Processor Family",
    "AMD Athlon(TM) 64X2 Dual-Core Processor Family",
    "AMD Turion(TM) 64X2 Mobile Technology",
    "Quad-Core AMD Opteron(TM) Processor Family",
    "Third-Generation AMD Opteron(TM) Processor Family",
    "AMD Phenom(TM) FX Quad-Core Processor Family",
    "AMD Phenom(TM) X4 Quad-Core Processor Family",
    "AMD Phenom(TM) X2 Dual-Core Processor Family",
    "AMD Athlon(TM) X2 Dual-Core Processor Family",
    "PA-RISC Family",
    "PA-RISC 8500",
    "PA-RISC 8000",
    "PA-RISC 7300LC",
    "PA-RISC 7200",
    "PA-RISC 7100LC",
    "PA-RISC 7100",
    "V30 Family",
    "Quad-Core Intel(R) Xeon(R) processor 3200 Series",
    "Dual-Core Intel(R) Xeon(R) processor 3000 Series",
    "Quad-Core Intel(R) Xeon(R) processor 5300 Series",
    "Dual-Core Intel(R) Xeon(R) processor 5100 Series",
    "Dual-Core Intel(R) Xeon(R) processor 5000 Series",
    "Dual-Core Intel(R) Xeon(R) processor LV",
    "Dual-Core Intel(R) Xeon(R) processor ULV",
    "Dual-Core Intel(R) Xeon(R) processor 7100 Series",
    "Quad-Core Intel(R) Xeon(R) processor 5400 Series",
    "Quad-Core Intel(R) Xeon(R) processor",
    "Dual-Core Intel(R) Xeon(R) processor 5200 Series",
    "Dual-Core Intel(R) Xeon(R) processor 7200 Series",
    "Quad-Core Intel(R) Xeon(R) processor 7300 Series",
    "Quad-Core Intel(R) Xeon(R) processor 7400 Series",
    "Multi-Core Intel(R) Xeon(R) processor 7400 Series",
    "Pentium(R) III Xeon(TM) Processor",
    "Pentium(R) III Processor with Intel(R) SpeedStep(TM) Technology",
    "Pentium(R) 4 Processor",
    "Intel(R) Xeon(R) Processor",
    "AS400 Family",
    "Intel(R) Xeon(TM) processor MP",
    "AMD Athlon(TM) XP Processor Family",
    "AMD Athlon(TM) MP Processor Family",
    "Intel(R) Itanium(R) 2 processor",
    "Intel(R) Pentium(R) M processor",
    "Intel(R) Celeron(R) D processor",
    "Intel(R) Pentium(R) D processor",
    "Intel(R) Pentium(R) Processor Extreme Edition",
    "Intel(R) Core(TM) Solo Processor",
    "Reserved[3]",
    "Intel(R) Core(TM) 2 Duo Processor",
    "Intel(R) Core(TM) 2 Solo processor",
    "Intel(R) Core(TM) 2 Extreme processor",
    "Intel(R) Core(TM) 2 Quad processor",
    "Intel(R) Core(TM) 2 Extreme mobile processor",
    "Intel(R) Core(TM) 2 Duo mobile processor",
    "Intel(R) Core(TM )2 Solo mobile processor",
    "Intel(R) Core(TM) i7 processor",
    "Dual-Core Intel(R) Celeron(R) processor",
    "IBM390 Family",
    "G4",
    "G5",
    "ESA/390 G6",
    "z/Architectur base",
    "Intel(R) Core(TM) i5 processor",
    "Intel(R) Core(TM) i3 processor",
    "VIA C7(TM)-M Processor Family",
    "VIA C7(TM)-D Processor Family",
    "VIA C7(TM) Processor Family",
    "VIA Eden(TM) Processor Family",
    "Multi-Core Intel(R) Xeon(R) processor",
    "Dual-Core Intel(R) Xeon(R) processor 3xxx Series",
    "Quad-Core Intel(R) Xeon(R) processor 3xxx Series",
    "VIA Nano(TM) Processor Family",
    "Dual-Core Intel(R) Xeon(R) processor 5xxx Series",
    "Quad-Core Intel(R) Xeon(R) processor 5xxx Series",
    "Dual-Core Intel(R) Xeon(R) processor 7xxx Series",
    "Quad-Core Intel(R) Xeon(R) processor 7xxx Series",
    "Multi-Core Intel(R) Xeon(R) processor 7xxx Series",
    "Multi-Core Intel(R) Xeon(R) processor 3400 Series",
    "AMD Opteron(TM) 3000 Series Processor",
    "AMD Sempron(TM) II Processor",
    "Embedded AMD Opteron(TM) Quad-Core Processor Family",
    "AMD Phenom(TM) Triple-Core Processor Family",
    "AMD Turion(TM) Ultra Dual-Core Mobile Processor Family",
    "AMD Turion(TM) Dual-Core Mobile Processor Family",
    "AMD Athlon(TM) Dual-Core Processor Family",
    "AMD Sempron(TM) SI Processor Family",
    "AMD Phenom(TM) II Processor Family",
    "AMD Athlon(TM) II Processor Family",
    "Six-Core AMD Opteron(TM) Processor Family",
    "AMD Sempron(TM) M Processor Family",
    "i860",
    "i960",
    "Indicator to obtain the processor family from the Processor Family 2 field",
    "Reserved",
    "SH-3",
    "SH-4",
    "ARM",
    "StrongARM",
    "6x86",
    "MediaGX",
    "MII",
    "WinChip",
    "DSP",
    "Video Processor",
};

// Bit 7 has two rows, 7 for clear and 8 for set, because it changes the meaning of the other bits.
// When it is clear, bits 0 to 2 each name a voltage. When it is set, the low seven bits are a
// number: 8Ch holds 0Ch = 12, which is 1.2 volts.
const char* const T4_11h[9] = {
    "Bit.00:5V",
    "Bit.01:3.3V",
    "Bit.02:2.9V",
    "Bit.03:Reserved, must be zero.",
    "Bit.04:Reserved, must be zero.",
    "Bit.05:Reserved, must be zero.",
    "Bit.06:Reserved, must be zero.",
    "Bit.07:Set to 0,legacy mode for processor voltage",
    // One entry split over two lines.
    ("Bit.07:Set to 1, the remaining seven bits of the field are set  \n\t\t      to contain the processor's current "
     "voltage times 10."),
};

// Two parts of one byte share this table. The low three bits select rows 0 to 7; bit 6 selects row
// 8 when set and row 9 when clear. A byte of 41h gives row 1, an enabled processor, and row 8, a
// populated socket.
const char* const T4_18h[10] = {
    "Unknown",
    "CPU Enabled",
    "CPU Disabled by User via BIOS Setup",
    "CPU Disable by BIOS(POST Error)",
    "CPU is Idle, waiting to be enabled.",
    "Reserved",
    "Reserved",
    "Other",
    "Bit.06:CPU Socket Populated",
    "Bit.06:CPU Socket Unpopulated",
};

// Row equals code without gaps: code 0Ah is the 370-pin socket in row 10, and the last row, 44, is
// code 2Ch. A higher code has no text here and must not be used as an index.
const char* const T4_19h[45] = {
    "Not define",
    "Other",
    "Unknown",
    "Daughter Board",
    "ZIF Socket",
    "Replaceable Piggy Back",
    "None",
    "LIF Socket",
    "Slot 1",
    "Slot 2",
    "370-pin socket",
    "Slot A",
    "Slot M",
    "Socket 423",
    "Socket A (Socket 462)",
    "Socket 478",
    "Socket 754",
    "Socket 940",
    "Socket 939",
    "Socket mPGA604",
    "Socket LGA771",
    "Socket LGA775",
    "Socket S1",
    "Socket AM2",
    "Socket F (1207)",
    "Socket LGA1366",
    "Socket G34",
    "Socket AM3",
    "Socket C32",
    "Socket LGA1156",
    "Socket LGA1567",
    "Socket PGA988A",
    "Socket BGA1288",
    "Socket rPGA988B",
    "Socket BGA1023",
    "Socket BGA1224",
    "Socket LGA1155",
    "Socket LGA1356",
    "Socket LGA2011",
    "Socket FS1",
    "Socket FS2",
    "Socket FM1",
    "Socket FM2",
    "Socket LGA2011-3",
    "Socket LGA1356-3",
};

// Bits 0 to 7 have a row each, and row 8 covers the whole upper byte. For 000Ch, bits 2 and 3
// select the 64-bit and multi-core rows.
const char* const T4_26h[9] = {
    "Bit.00:Reserved",
    "Bit.01:Unknown",
    "Bit.02:64-Bit.Capable",
    "Bit.03:Multi-Core",
    "Bit.04:Hardware Thread",
    "Bit.05:Execute Protection",
    "Bit.06:Enhanced Virtualization",
    "Bit.07:Power/Performance Control",
    "Bit.08~15:Reserved",
};

// These are codes, not bits, although the texts contain "Bit.": code 6 is the 64-bit ECC row. One
// value selects one row.
const char* const T5_04h[9] = {
    "Not define", "Other", "Unknown", "None", "8-Bit.Parity", "32-Bit.ECC", "64-Bit.ECC", "128-Bit.ECC", "CRC",
};

// The row is a bit number although the texts don't say so, which is why there is no "Not define"
// row at 0. A value of 28h has bits 3 and 5 set: single-bit correction and error scrubbing.
const char* const T5_05h[6] = {
    "Other", "Unknown", "None", "Single Bit.Error Correcting", "Double Bit.Error Correcting", "Error Scrubbing",
};

// From row 3 on, each row doubles the interleave: row 3 is one way and row 7 is 2 to the power of
// 4, sixteen ways. In the standard, both the supported interleave at 06h and the current one at
// 07h use these codes.
const char* const T5_06h[8] = {
    "Not define",
    "Other",
    "Unknown",
    "One Way Interleave",
    "Two Way Interleave",
    "Four Way Interleave",
    "Eight Way Interleave",
    "Sixteen Way Interleave",
};

// A set of bits, so several speeds can apply at once: 000Ch has bits 2 and 3 set and means 70ns
// and 60ns. Row 5 stands for all bits from 5 up.
const char* const T5_09h[6] = {
    "Bit.00:Other", "Bit.01:Unknown", "Bit.02:70ns", "Bit.03:60ns", "Bit.04:50ns", "Bit.05~15:Reserved",
};

// Bits 0 to 10 have their own rows and row 11 covers the remaining five. T6_07h holds the same
// texts in the same order for the memory module, so a correction here normally belongs there too.
const char* const T5_0Bh[12] = {
    "Bit.00:Other", "Bit.01:Unknown", "Bit.02:Standard", "Bit.03:Fast Page Mode", "Bit.04:EDO",   "Bit.05:Parity",
    "Bit.06:ECC",   "Bit.07:SIMM",    "Bit.08:DIMM",     "Bit.09:Burst EDO",      "Bit.10:SDRAM", "Bit.11~15:Reserved",
};

// Just the three voltage bits have a row. There is none for the higher bits, so a loop over this
// table has to stop after bit 2.
const char* const T5_0Dh[3] = {
    "Bit.00:5V",
    "Bit.01:3.3V",
    "Bit.02:2.9V",
};

// Bits combine to describe one module: 0500h has bits 8 and 10 set, a DIMM with SDRAM. The
// module's kind and its technology are separate bits, so a single match is not the full answer.
const char* const T6_07h[12] = {
    "Bit.00:Other", "Bit.01:Unknown", "Bit.02:Standard", "Bit.03:Fast Page Mode", "Bit.04:EDO",   "Bit.05:Parity",
    "Bit.06:ECC",   "Bit.07:SIMM",    "Bit.08:DIMM",     "Bit.09:Burst EDO",      "Bit.10:SDRAM", "Bit.11~15:Reserved",
};

// Rows 0 to 2 are single bits and row 3 covers the other five. Bit 2 refers the reader to the
// event log in place of the first two bits.
const char* const T6_0Bh[4] = {
    "Bit.00:Uncorrectable errors received for the module.",
    "Bit.01:Correctable error received for the module.",
    "Bit.02:The Error Status information should be obtained from the event log.",
    "Bit.03~07:Reserved",
};

// One word with several packed parts. Row 0 is a prefix for the cache level, which is stored as
// level minus one. Rows 1 and 2 are for bit 3, rows 3 to 6 for bits 5 and 6, rows 7 and 8 for bit
// 7, and rows 9 to 12 for bits 8 and 9. The pairs list the set state first. So 0180h reads as
// level 1, not socketed, internal, enabled and write back: rows 0, 2, 3, 7 and 10.
const char* const T7_05h[14] = {
    "Cache Level - ",
    "Cache Socketed:Socketed",
    "Cache Socketed:Not Socketed",
    "Location, relative to the CPU module:Internal",
    "Location, relative to the CPU module:External",
    "Location, relative to the CPU module:Reserved",
    "Location, relative to the CPU module:Unknown",
    "At boot time:Enable",
    "At boot time:Disable",
    "Operational Mode:Write Through",
    "Operational Mode:Write Back",
    "Operational Mode:Varies with Memory Address",
    "Operational Mode:Unknown",
    "Bit.04,10~15:Reserved",
};

// The order is the reverse of the bit: in the standard, bit 15 set means 64K units, which is row
// 0, and clear means 1K units, row 1. The other 15 bits are the count, so 8010h is 16 x 64K =
// 1024K and 0200h is 512 x 1K = 512K. Both texts stop before the size.
const char* const T7_07h[2] = {
    "64K granularity [Max Size:",
    "1K granularity [Max Size:",
};

// A set of bits, with rows 0 to 6 for single bits and row 7 for the rest. The standard gives the
// supported types at 0Bh and the current type at 0Dh the same bits.
const char* const T7_0Bh[8] = {
    "Bit.00:Other",          "Bit.01:Unknown",     "Bit.02:Non-Burst",    "Bit.03:Burst",
    "Bit.04:Pipeline Burst", "Bit.05:Synchronous", "Bit.06:Asynchronous", "Bit.07~15:Reserved",
};

// Row equals code. These seven rows match the first seven of T16_06h, where the memory array has
// one more code, 7 for CRC.
const char* const T7_10h[7] = {
    "Not define", "Other", "Unknown", "None", "Parity", "Single-Bit.ECC", "Multi-Bit.ECC",
};

// Three real kinds follow the usual three opening rows: 3 for instruction, 4 for data and 5 for a
// unified cache.
const char* const T7_11h[6] = {
    "Not define", "Other", "Unknown", "Instruction", "Data", "Unified",
};

// The number of ways does not rise with the row, because later codes were added at the end: row 6
// is fully associative, row 7 is 8-way, row 9 is 12-way, and the last row, 14, is 20-way. Sorting
// the texts would break the match with the codes.
const char* const T7_12h[15] = {
    "Not define",
    "Other",
    "Unknown",
    "Direct Mapped",
    "2-way Set-Asociative",
    "4-way Set-Asociative",
    "Full Set-Asociative",
    "8-way Set-Asociative",
    "16-way Set-Asociative",
    "12-way Set-Associative",
    "24-way Set-Associative",
    "32-way Set-Associative",
    "48-way Set-Associative",
    "64-way Set-Associative",
    "20-way Set-Associative",
};

// Row equals code up to 22h, row 34. The next codes, A0h to A4h, lie in rows 35 to 39, so there
// the row is the code minus 7Dh. Code FFh, "Other", is row 40, and row 41 is left for codes
// without a name. The standard uses the same codes for the internal and the external connector of
// a port.
const char* const T8_05h[42] = {
    "None",
    "Centronics",
    "Mini Centronics",
    "Proprietary",
    "DB-25 pin male",
    "DB-25 pin female",
    "DB-15 pin male",
    "DB-15 pin female",
    "DB-9 pin male",
    "DB-9 pin female",
    "RJ-11",
    "RJ-45",
    "50 Pin MiniSCSI",
    "Mini-DIN",
    "Micro-DIN",
    "PS/2",
    "Infrared",
    "HP-HIL",
    "Access Bus(USB)",
    "SSA SCSI",
    "Circular DIN-8 male",
    "Circular DIN-8 female",
    "On Board IDE",
    "On Board Floppy",
    "9 Pin Dual Inline(pin 10 cut)",
    "25 Pin Dula Inline(pin 26 cut)",
    "50 Pin Dual Inline",
    "68 Pin Dual Inline",
    "On Board Sound Input from CD-ROM",
    "Mini-Centronics Type-14",
    "Mini-Centronics Type-26",
    "Mini-jack (headphones)",
    "BNC",
    "1394",
    "SAS/SATA Plug Receptacle",
    "PC-98",
    "PC-98Hireso",
    "PC-H98",
    "PC-98Note",
    "PC-998Full",
    "Other",
    "Not define",
};

// Built like the connector table but with different limits: codes 0 to 21h are rows 0 to 33, A0h
// and A1h are rows 34 and 35, and FFh is row 36. The last row serves codes that have no name. Code
// 0 is a real value, "None".
const char* const T8_08h[38] = {
    "None",
    "Parallel Port XT/AT Compatible",
    "Parallel Port PS/2",
    "Parallel Port ECP",
    "Parallel Port EPP",
    "Parallel Port ECP/EPP",
    "Serial Port XT/AT Compatible",
    "Serial Port 16450 Compatible",
    "Serial Port 16550 Compatible",
    "Serial Port 16550A Compatible",
    "SCSI Port",
    "MIDI Port",
    "Joy Stick Port",
    "Keyboard Port",
    "Mouse Port",
    "SSA SCSI",
    "USB",
    "FireWire (IEEE P1394)",
    "PCMCIA Type I2",
    "PCMCIA Type II",
    "PCMCIA Type III",
    "Cardbus",
    "Access Bus Port",
    "SCSI II",
    "SCSI Wide",
    "PC-98",
    "PC-98-Hireso",
    "PC-H98",
    "Video Port",
    "Audio Port",
    "Modem Port",
    "Network Port",
    "SATA",
    "SAS",
    "8251 Compatible",
    "8251 FIFO Compatible",
    "Other",
    "Not define",
};

// Codes 0 to 13h are rows 0 to 19, and the codes from A0h on continue at row 20, so there the row
// is the code minus 8Ch. A7h gives row 27, whose text shows that code, and B6h gives the last row,
// 42. Codes between 14h and 9Fh have no row and must not reach this formula.
const char* const T9_05h[43] = {
    "Not define",
    "Other",
    "Unknown",
    "ISA",
    "MCA",
    "EISA",
    "PCI",
    "PC Card(PCMCIA)",
    "VL-VESA",
    "Proprietary",
    "Processor Card Slot",
    "Proprietary Memory Card Slot",
    "I/O Riser Card Slot",
    "NuBus",
    "PCI-66MHz Capable",
    "AGP",
    "AGP 2X",
    "AGP 4X",
    "PCI-X",
    "AGP 8X",
    "PC-98/C20",
    "PC-98/C24",
    "PC-98/E",
    "PC-98/Local Bus",
    "PC-98/Card",
    "PCI Express",
    "PCI Express x1",
    "A7h PCI Express x2",
    "A8h PCI Express x4",
    "A9h PCI Express x8",
    "AAh PCI Express x16",
    "PCI Express Gen 2",
    "PCI Express Gen 2 x1",
    "PCI Express Gen 2 x2",
    "PCI Express Gen 2 x4",
    "PCI Express Gen 2 x8",
    "PCI Express Gen 2 x16",
    "PCI Express Gen 3",
    "PCI Express Gen 3 x1",
    "PCI Express Gen 3 x2",
    "PCI Express Gen 3 x4",
    "PCI Express Gen 3 x8",
    "PCI Express Gen 3 x16",
};

// Two ways of stating a width in one list: rows 3 to 7 count data bits, rows 8 to 14 count lanes.
// Code 0Dh is row 13, a slot with 16 lanes.
const char* const T9_06h[15] = {
    "Not define", "Other",    "Unknown",  "8 bit",    "16 bit",     "32 bit",     "64 bit",     "128 bit",
    "1x or x1",   "2x or x2", "4x or x4", "8x or x8", "12x or x12", "16x or x16", "32x or x32",
};

// Code 3 is a free slot and code 4 a used one; the rows before them are the usual openers.
const char* const T9_07h[5] = {
    "Not define", "Other", "Unknown", "Available", "In use",
};

// Just two lengths have a text, 3 for short and 4 for long; a higher code is outside the table.
const char* const T9_08h[5] = {
    "Not define", "Other", "Unknown", "Short Length", "Long Length",
};

// All eight bits have a row, so no row sums up a reserved range. For 06h, bits 1 and 2 say that
// the slot provides both 5.0 and 3.3 volts.
const char* const T9_0Bh[8] = {
    "Bit.0:Characteristics Unknown",
    "Bit.1:Provides 5.0 Volts",
    "Bit.2:Provides 3.3 Volts",
    "Bit.3:Slot's opening is shared with another slot.",
    "Bit.4:PC Card slot supports PC Card-16",
    "Bit.5:PC Card slot supports CardBus",
    "Bit.6:PC Card slot supports Zoom Video",
    "Bit.7:PC Card slot supports Modem Ring Resume",
};

// Continues the slot's characteristics in a second byte that counts its bits from 0 again. Row 3
// stands for bits 3 to 7 together.
const char* const T9_0Ch[4] = {
    "Bit.0:PCI slot supports PME# signal",
    "Bit.1:Slot supports hot-plug devices",
    "Bit.2:PCI slot supports SMBus signal",
    "Bit.3~7:Reserved",
};

// One byte gives two rows. Bit 7 selects row 0 or 1, disabled or enabled, and the low seven bits
// are the device type, whose rows begin at 2. So 85h gives row 1, enabled, and row 5 + 2 = 7,
// Ethernet.
const char* const T10_03h[13] = {
    "Device Disabled", "Device Enabled",  "Not define",     "Other",      "Unknown",
    "Video",           "SCSI Controller", "Ethernet",       "Token Ring", "Sound",
    "PATA Controller", "SATA Controller", "SAS Controller",
};

// The first row belongs to the set bit: in the standard, bit 0 set means the abbreviated format
// and clear means the long one. Using the bit directly as the row would swap the two texts.
const char* const T13_05h[2] = {
    "The Current Language strings use the abbreviated format",
    "The Current Language strings use the long format",
};

// Codes 0 to 0Ah are rows 0 to 10. The next group has the codes A0h to A3h in rows 11 to 14, which
// makes the row the code minus 95h there.
const char* const T16_04h[15] = {
    "Not define",
    "Other",
    "Unknown",
    "System board or motherboard",
    "ISA add-on card",
    "EISA add-on card",
    "PCI add-on card",
    "MCA add-on card",
    "PCMCIA add-on card",
    "Proprietary add-on card",
    "NuBus",
    "PC-98/C20 add-on card",
    "PC-98/C24 add-on card",
    "PC-98/E add-on card",
    "PC-98/Local bus add-on card",
};

// States what the memory array is used for. Row equals code, from 3 for system memory to 7 for
// cache.
const char* const T16_05h[8] = {
    "Not define",   "Other",        "Unknown",          "System memory",
    "Video memory", "Flash memory", "Non-volatile RAM", "Cache memory",
};

// Error correction of a memory array, with row equal to code. A value of 6, multi-bit ECC, is one
// code and not the two bits 1 and 2.
const char* const T16_06h[8] = {
    "Not define", "Other", "Unknown", "None", "Parity", "Single-Bit.ECC", "Multi-Bit.ECC", "CRC",
};

// Row equals code up to 0Fh, the last of the 16 rows. Code 9 is a DIMM and 0Dh a SODIMM.
const char* const T17_0Eh[16] = {
    "Not define",       "Other", "Unknown", "SIMM",         "SIP",  "Chip",   "DIP",   "ZIP",
    "Proprietary Card", "DIMM",  "TSOP",    "Row of chips", "RIMM", "SODIMM", "SRIMM", "FB-DIMM",
};

// The three "Reserved" rows hold the places of codes 15h to 17h, so that DDR3 stays at its code
// 18h, row 24. Removing them would shift the last two texts. The table ends at code 19h; a higher
// code has no row.
const char* const T17_12h[26] = {
    "Not define", "Other",  "Unknown",      "DRAM",     "EDRAM",    "VRAM",     "SRAM",  "RAM",   "ROM",
    "FLASH",      "EEPROM", "FEPROM",       "EPROM",    "CDRAM",    "3DRAM",    "SDRAM", "SGRAM", "RDRAM",
    "DDR",        "DDR2",   "DDR2 FB-DIMM", "Reserved", "Reserved", "Reserved", "DDR3",  "FBD2",
};

// All sixteen bits have a row, and several are usually set together: 2080h has bits 7 and 13 set,
// which describes a synchronous, registered module.
const char* const T17_13h[16] = {
    "Bit.00:Reseved",
    "Bit.01:Other",
    "Bit.02:Unknown",
    "Bit.03:Fast-paged",
    "Bit.04:Static column",
    "Bit.05:Pseudo-static",
    "Bit.06:RAMBUS",
    "Bit.07:Synchronous",
    "Bit.08:CMOS",
    "Bit.09:EDO",
    "Bit.10:Window DRAM",
    "Bit.11:Cache DRAM",
    "Bit.12:Non-volatile",
    "Bit.13:Registered (Buffered)",
    "Bit.14:Unbuffered (Unregistered)",
    "Bit.15:LRDIMM",
};

// Row equals code, and code 3, "OK", means that there was no error. The last row, 14, is code 0Eh.
const char* const T18_04h[15] = {
    "Not define",
    "Other",
    "Unknown",
    "OK",
    "Bad read",
    "Parity error",
    "Single-Bit.error",
    "Double-Bit.error",
    "Multi-Bit.error",
    "Nibble error",
    "Checksum error",
    "CRC error",
    "Corrected single-Bit.error",
    "Corrected error",
    "Uncorrectable error",
};

// Tells how finely the error could be located: code 3 names a single device, code 4 a partition of
// the memory.
const char* const T18_05h[5] = {
    "Not define", "Other", "Unknown", "Device level", "Memory parition leve",
};

// The operation that was running when the error occurred, 3 to 5 for read, write and partial
// write.
const char* const T18_06h[6] = {
    "Not define", "Other", "Unknown", "Read", "Write", "Partial write",
};

// Row equals code, from 3 for a mouse to 9 for an optical sensor. How the device is connected is a
// separate field with its own table, T21_05h.
const char* const T21_04h[10] = {
    "Not define",  "Other",       "Unknown",   "Mouse",        "Track Ball",
    "Track Point", "Glide Point", "Touch Pad", "Touch Screen", "Optical Sensor",
};

// Codes 0 to 8 are their own rows. The last three rows are the codes A0h, A1h and A2h, so USB,
// A2h, is in row 11: the code minus 97h.
const char* const T21_05h[12] = {
    "Not define",
    "Other",
    "Unknown",
    "Serial",
    "PS/2",
    "Infrared",
    "HP-HIL",
    "Bus mouse",
    "ADB(Apple Desktop Bus)",
    "Bus mouse DB-9",
    "Bus mouse micro-DIN",
    "USB",
};

// Row equals code, up to 8 for lithium polymer. Code 2 is a regular answer and differs from 0,
// which the standard leaves unassigned.
const char* const T22_09h[9] = {
    "Not define",           "Other",       "Unknown",  "Lead Acid",       "Nickel Cadmium",
    "Nickel metal hydride", "Lithium-ion", "Zinc air", "Lithium Polymer",
};

// Holds the texts for four parts of one byte. Bit 0 selects row 0 or 1, and bit 5 selects row 8 or
// 9. Bits 1 and 2 hold a boot option from 1 to 3 for rows 2 to 4, and bits 3 and 4 the same for
// rows 5 to 7; the option value 0 has no row. So 2Bh gives the rows 1, 2, 5 and 9.
const char* const T23_04h[10] = {
    "Status:The system reset is not enabled",
    "Status:The system reset is enabled",
    "Boot Option -> Operating system",
    "Boot Option -> System utilities",
    "Boot Option -> Do not reboot",
    "Boot Option on limit -> Operating system",
    "Boot Option on limit -> System utilities",
    "Boot Option on limit -> Do not reboot",
    "System doesn't contain a watchdog timer",
    "System contains a watchdog timer",
};

// Four groups of four rows, one group for each pair of bits from the lowest up, so the row is 4 x
// group + value. For 46h the pairs are 2, 1, 0 and 1, which gives the rows 2, 5, 8 and 13: reset
// not implemented, administrator password enabled, keyboard password disabled, power-on password
// enabled.
const char* const T24_04h[16] = {
    "Front Panel Reset Status:Disabled",
    "Front Panel Reset Status:Enabled",
    "Front Panel Reset Status:Not Implemented",
    "Front Panel Reset Status:Unknown",
    "Administrator Password Status:Disabled",
    "Administrator Password Status:Enabled",
    "Administrator Password Status:Not Implemented",
    "Administrator Password Status:Unknown",
    "Keyboard Password Status:Disabled",
    "Keyboard Password Status:Enabled",
    "Keyboard Password Status:Not Implemented",
    "Keyboard Password Status:Unknown",
    "Power-on Password Status:Disabled",
    "Power-on Password Status:Enabled",
    "Power-on Password Status:Not Implemented",
    "Power-on Password Status:Unknown",
};

// The low five bits are the device type and the high three the status. Types up to 9 are their own
// rows, but active and passive cooling are codes 10h and 11h in rows 10 and 11. A status from 1 to
// 6 is row status + 11. So 65h gives row 5, a chip fan, and row 3 + 11 = 14, "OK".
const char* const T27_06h[18] = {
    "Not define",
    "Device Type:Other",
    "Device Type:Unknown",
    "Device Type:Fan",
    "Device Type:Centrifugal Blower",
    "Device Type:Chip Fan",
    "Device Type:Cabinet Fan",
    "Device Type:Power Supply Fan",
    "Device Type:Heat Pipe",
    "Device Type:Integrated Refrigeration",
    "Device Type:Active Cooling",
    "Device Type:Passive Cooling",
    "Status:Other",
    "Status:Unknown",
    "Status:OK",
    "Status:Non-critical",
    "Status:Critical",
    "Status:Non-recoverable",
};

// Split like the cooling device byte, but the location codes 1 to 15 have no gap, so a status lies
// at row status + 15. For 67h, location 7 is the motherboard, and status 3 is row 18, "OK".
const char* const T28_05h[22] = {
    "Not define",
    "Location:Other",
    "Location:Unknown",
    "Location:Processor",
    "Location:Disk",
    "Location:Peripheral Bay",
    "Location:System Management Module",
    "Location:Motherboard",
    "Location:Memory Module",
    "Location:Processor Module",
    "Location:Power Unit",
    "Location:Add-in Card",
    "Location:Front Panel Board",
    "Location:Back Panel Board",
    "Location:Power System Board",
    "Location:Drive Back Plane",
    "Status:Other",
    "Status:Unknown",
    "Status:OK",
    "Status:Non-critical",
    "Status:Critical",
    "Status:Non-recoverable",
};

// Codes 0 to 8 have one row each, and the rest are ranges: row 9 for 9 to 127, row 10 for 128 to
// 191 and row 11 for 192 to 255. So 80h belongs to row 10 and C0h to row 11, and the code can't be
// used as a row number above 8.
const char* const T32_0Ah[12] = {
    "No errors detected",
    "No bootable media",
    "The normal operating system failed to load",
    "Firmware-detected hardware failure, including unknown failure types",
    "Operating system-detected hardware failure.",
    "User-requested boot, usually via a keystroke",
    "System security violation",
    "Previously-requested image.",
    "A system watchdog timer expired, causing the system to reboot.",
    "Reserved",
    "Vendor/OEM-spec. implementations.",
    "Product-spec. implementations.",
};

// Row equals code without gaps, from 3 for the first named chip to 0Dh in row 13.
const char* const T34_05h[14] = {
    "Not define",
    "Other",
    "Unknown",
    "National Semiconductor LM75",
    "National Semiconductor LM78",
    "National Semiconductor LM79",
    "National Semiconductor LM80",
    "National Semiconductor LM81",
    "Analog Devices ADM9240",
    "Dallas Semiconductor DS1780",
    "Maxim 1617",
    "Genesys GL518SM",
    "Winbond W83781D",
    "Holtek HT82H791",
};

// Tells how the address of the management device is to be read: 3 as an I/O port, 4 as a memory
// address and 5 as an SMBus address.
const char* const T34_0Ah[6] = {
    "Not define", "Other", "Unknown", "I/O Port", "Memory", "SM Bus",
};

// The two named channel types are codes 3 and 4, after the usual three opening rows.
const char* const T37_04h[5] = {
    "Not define", "Other", "Unknown", "RamBus", "SyncLink",
};

// Labels for one device of a memory channel, not values. In the standard each device takes three
// bytes, one for the load and a word for the handle, so with the first at 07h the second starts at
// 0Ah.
const char* const T37_07h[2] = {
    "Memory Device Load",
    "Memory Device Handle",
};

// Code 0 already means "Unknown" here, so there is no "Not define" row and the interfaces start at
// row 1.
const char* const T38_04h[4] = {
    "Unknown",
    "Keyboard Controller Style",
    "Server Management Interface Chip",
    "Block Transfer",
};

// One word with six parts. Bits 0 to 2 are rows 0 to 2. Bits 3 to 6 hold the range switching, row
// value + 2; bits 7 to 9 the status, row value + 8; bits 10 to 13 the supply type, row value + 13.
// So 11A2h has the parts 4, 3 and 4 with bit 1 set, and gives the rows 1, 6, 11 and 17: present,
// auto-switch, OK, switching. Row 22 is for what remains.
const char* const T39_0Eh[23] = {
    "Power supply is hot replaceable",
    "Power supply is present",
    "Power supply is unplugged from the wall",
    "DMTF Input Voltage Range Switching:Other",
    "DMTF Input Voltage Range Switching:Unknown",
    "DMTF Input Voltage Range Switching:Manual",
    "DMTF Input Voltage Range Switching:Auto-switch",
    "DMTF Input Voltage Range Switching:Wide range",
    "DMTF Input Voltage Range Switching:Not applicable",
    "Status:Other",
    "Status:Unknown",
    "Status:OK",
    "Status:Non-critical",
    "Status:Critical, power supply has failed and has been taken off-line",
    "DMTF Power Supply Type:Other",
    "DMTF Power Supply Type:Unknown",
    "DMTF Power Supply Type:Linear",
    "DMTF Power Supply Type:Switching",
    "DMTF Power Supply Type:Battery",
    "DMTF Power Supply Type:UPS",
    "DMTF Power Supply Type:Converter",
    "DMTF Power Supply Type:Regulator",
    "Reserved",
};
// Type 208 lies in the range from 128 up that SMBIOS leaves to vendors, so the standard does not
// define these texts and can't be used to check or extend them.
const char* const T208_0Dh[7] = {
    "Not Implement",  "Product Line A",           "Product Line B", "Product Line C",
    "Product Line D", "Available for assignment", "Reserved",
};

// Belongs to the same vendor type as the table above; there are just two texts, so an index has to
// be 0 or 1.
const char* const T208_0Eh[2] = {
    "Standard",
    "Energy Saving Configuration",
};

// Labels for the parts of one additional information entry, in stored order. In the standard the
// first four take 1, 2, 1 and 1 bytes and the value fills the rest, so an entry length of 6 leaves
// a value of one byte. The next entry starts an entry length further on.
const char* const T40Entry[5] = {
    "Entry Length", "Referenced Handle", "Referenced Offset", "String", "Value",
};

}  // namespace dump
