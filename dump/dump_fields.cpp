// The field table of the JSON dump: one row per field of every structure
// type, each row with its offset, width, key, kind and decoding. A field is
// decoded when the structure's length holds it, whatever the SMBIOS version
// the table claims.
#include "dump/dump_fields.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "dump/dump_engine.h"
#include "dump/dump_format.h"
#include "dump/json_writer.h"
#include "framework/strings.h"
#include "smbios/smbios.h"

namespace dump {

namespace {

using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------------------
// Text tables
// ---------------------------------------------------------------------------

// Names of codes first, first + 1, ...; a null name is a code without a name.
struct Names {
    uint16_t First;
    const char* const* Texts;
    uint16_t Count;
    const char* At(uint32_t code) const {
        if (code < First || code - First >= Count) return nullptr;
        return Texts[code - First];
    }
};
#define NAMES(first, array) \
    Names { first, array, static_cast<uint16_t>(std::size(array)) }

constexpr const char* kBiosChars[] = {
    nullptr,
    nullptr,
    nullptr,
    "BIOS characteristics not supported",
    "ISA is supported",
    "MCA is supported",
    "EISA is supported",
    "PCI is supported",
    "PC Card (PCMCIA) is supported",
    "PNP is supported",
    "APM is supported",
    "BIOS is upgradeable",
    "BIOS shadowing is allowed",
    "VLB is supported",
    "ESCD support is available",
    "Boot from CD is supported",
    "Selectable boot is supported",
    "BIOS ROM is socketed",
    "Boot from PC Card (PCMCIA) is supported",
    "EDD is supported",
    "Japanese floppy for NEC 9800 1.2 MB is supported (int 13h)",
    "Japanese floppy for Toshiba 1.2 MB is supported (int 13h)",
    "5.25\"/360 kB floppy services are supported (int 13h)",
    "5.25\"/1.2 MB floppy services are supported (int 13h)",
    "3.5\"/720 kB floppy services are supported (int 13h)",
    "3.5\"/2.88 MB floppy services are supported (int 13h)",
    "Print screen service is supported (int 5h)",
    "8042 keyboard services are supported (int 9h)",
    "Serial services are supported (int 14h)",
    "Printer services are supported (int 17h)",
    "CGA/mono video services are supported (int 10h)",
    "NEC PC-98",
};
constexpr const char* kBiosCharsExt1[] = {
    "ACPI is supported",           "USB legacy is supported",    "AGP is supported",
    "I2O boot is supported",       "LS-120 boot is supported",   "ATAPI Zip drive boot is supported",
    "IEEE 1394 boot is supported", "Smart battery is supported",
};
constexpr const char* kBiosCharsExt2[] = {
    "BIOS boot specification is supported",
    "Function key-initiated network boot is supported",
    "Targeted content distribution is supported",
    "UEFI is supported",
    "System is a virtual machine",
    "Manufacturing mode is supported",
    "Manufacturing mode is enabled",
};
constexpr const char* kWakeUp[] = {"Reserved",   "Other",        "Unknown",  "APM Timer",        "Modem Ring",
                                   "LAN Remote", "Power Switch", "PCI PME#", "AC Power Restored"};
constexpr const char* kBoardFeatures[] = {
    "Board is a hosting board", "Board requires at least one daughter board",
    "Board is removable",       "Board is replaceable",
    "Board is hot swappable",
};
constexpr const char* kBoardType[] = {"Unknown",
                                      "Other",
                                      "Server Blade",
                                      "Connectivity Switch",
                                      "System Management Module",
                                      "Processor Module",
                                      "I/O Module",
                                      "Memory Module",
                                      "Daughter Board",
                                      "Motherboard",
                                      "Processor+Memory Module",
                                      "Processor+I/O Module",
                                      "Interconnect Board"};
constexpr const char* kChassisType[] = {
    "Other",
    "Unknown",
    "Desktop",
    "Low Profile Desktop",
    "Pizza Box",
    "Mini Tower",
    "Tower",
    "Portable",
    "Laptop",
    "Notebook",
    "Hand Held",
    "Docking Station",
    "All In One",
    "Sub Notebook",
    "Space-saving",
    "Lunch Box",
    "Main Server Chassis",
    "Expansion Chassis",
    "Sub Chassis",
    "Bus Expansion Chassis",
    "Peripheral Chassis",
    "RAID Chassis",
    "Rack Mount Chassis",
    "Sealed-case PC",
    "Multi-system",
    "CompactPCI",
    "AdvancedTCA",
    "Blade",
    "Blade Enclosing",
    "Tablet",
    "Convertible",
    "Detachable",
    "IoT Gateway",
    "Embedded PC",
    "Mini PC",
    "Stick PC",
};
constexpr const char* kChassisState[] = {"Other", "Unknown", "Safe", "Warning", "Critical", "Non-recoverable"};
constexpr const char* kChassisSecurity[] = {"Other", "Unknown", "None", "External Interface Locked Out",
                                            "External Interface Enabled"};
constexpr const char* kProcessorType[] = {"Other",          "Unknown",       "Central Processor",
                                          "Math Processor", "DSP Processor", "Video Processor"};
constexpr const char* kProcessorUpgrade[] = {
    "Other",
    "Unknown",
    "Daughter Board",
    "ZIF Socket",
    "Replaceable Piggy Back",
    "None",
    "LIF Socket",
    "Slot 1",
    "Slot 2",
    "370-pin Socket",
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
    "Socket BGA1155",
    "Socket LGA1356",
    "Socket LGA2011",
    "Socket FS1",
    "Socket FS2",
    "Socket FM1",
    "Socket FM2",
    "Socket LGA2011-3",
    "Socket LGA1356-3",
    "Socket LGA1150",
    "Socket BGA1168",
    "Socket BGA1234",
    "Socket BGA1364",
    "Socket AM4",
    "Socket LGA1151",
    "Socket BGA1356",
    "Socket BGA1440",
    "Socket BGA1515",
    "Socket LGA3647-1",
    "Socket SP3",
    "Socket SP3r2",
    "Socket LGA2066",
    "Socket BGA1392",
    "Socket BGA1510",
    "Socket BGA1528",
    "Socket LGA4189",
    "Socket LGA1200",
    "Socket LGA4677",
    "Socket LGA1700",
    "Socket BGA1744",
    "Socket BGA1781",
    "Socket BGA1211",
    "Socket BGA2422",
    "Socket LGA1211",
    "Socket LGA2422",
    "Socket LGA5773",
    "Socket BGA5773",
    "Socket AM5",
    "Socket SP5",
    "Socket SP6",
    "Socket BGA883",
    "Socket BGA1190",
    "Socket BGA4129",
    "Socket LGA4710",
    "Socket LGA7529",
};
constexpr const char* kProcessorChars[] = {
    nullptr,
    nullptr,
    "64-bit capable",
    "Multi-Core",
    "Hardware Thread",
    "Execute Protection",
    "Enhanced Virtualization",
    "Power/Performance Control",
    "128-bit Capable",
    "Arm64 SoC ID",
};
constexpr const char* kCpuStatus[] = {"Unknown", "Enabled", "Disabled By User", "Disabled By BIOS", "Idle", nullptr,
                                      nullptr,   "Other"};
// CPUID leaf 1 EDX flags as the processor manuals name them.
constexpr const char* kCpuidFlags[] = {
    "FPU (Floating-point unit on-chip)",
    "VME (Virtual mode extension)",
    "DE (Debugging extension)",
    "PSE (Page size extension)",
    "TSC (Time stamp counter)",
    "MSR (Model specific registers)",
    "PAE (Physical address extension)",
    "MCE (Machine check exception)",
    "CX8 (CMPXCHG8 instruction supported)",
    "APIC (On-chip APIC hardware supported)",
    nullptr,
    "SEP (Fast system call)",
    "MTRR (Memory type range registers)",
    "PGE (Page global enable)",
    "MCA (Machine check architecture)",
    "CMOV (Conditional move instruction supported)",
    "PAT (Page attribute table)",
    "PSE-36 (36-bit page size extension)",
    "PSN (Processor serial number present and enabled)",
    "CLFSH (CLFLUSH instruction supported)",
    nullptr,
    "DS (Debug store)",
    "ACPI (ACPI supported)",
    "MMX (MMX technology supported)",
    "FXSR (FXSAVE and FXSTOR instructions supported)",
    "SSE (Streaming SIMD extensions)",
    "SSE2 (Streaming SIMD extensions 2)",
    "SS (Self-snoop)",
    "HTT (Multi-threading)",
    "TM (Thermal monitor supported)",
    nullptr,
    "PBE (Pending break enabled)",
};
constexpr const char* kMemErrorDetect[] = {"Other",      "Unknown",    "None",        "8-bit Parity",
                                           "32-bit ECC", "64-bit ECC", "128-bit ECC", "CRC"};
constexpr const char* kMemErrorCorrect[] = {
    "Other", "Unknown", "None", "Single-bit Error Correcting", "Double-bit Error Correcting", "Error Scrubbing"};
constexpr const char* kInterleave[] = {"Other",
                                       "Unknown",
                                       "One-way Interleave",
                                       "Two-way Interleave",
                                       "Four-way Interleave",
                                       "Eight-way Interleave",
                                       "Sixteen-way Interleave"};
constexpr const char* kMemSpeeds[] = {"Other", "Unknown", "70 ns", "60 ns", "50 ns"};
constexpr const char* kMemModuleTypes[] = {"Other", "Unknown", "Standard", "FPM",       "EDO",  "Parity",
                                           "ECC",   "SIMM",    "DIMM",     "Burst EDO", "SDRAM"};
constexpr const char* kVoltages[] = {"5.0 V", "3.3 V", "2.9 V"};
constexpr const char* kModuleErrors[] = {"Uncorrectable Errors", "Correctable Errors", "See Event Log"};
constexpr const char* kCacheLocation[] = {"Internal", "External", nullptr, "Unknown"};
constexpr const char* kCacheMode[] = {"Write Through", "Write Back", "Varies With Memory Address", "Unknown"};
constexpr const char* kSramTypes[] = {"Other",          "Unknown",     "Non-burst",   "Burst",
                                      "Pipeline Burst", "Synchronous", "Asynchronous"};
constexpr const char* kCacheEcc[] = {"Other", "Unknown", "None", "Parity", "Single-bit ECC", "Multi-bit ECC"};
constexpr const char* kCacheSystem[] = {"Other", "Unknown", "Instruction", "Data", "Unified"};
constexpr const char* kCacheAssoc[] = {"Other",
                                       "Unknown",
                                       "Direct Mapped",
                                       "2-way Set-associative",
                                       "4-way Set-associative",
                                       "Fully Associative",
                                       "8-way Set-associative",
                                       "16-way Set-associative",
                                       "12-way Set-associative",
                                       "24-way Set-associative",
                                       "32-way Set-associative",
                                       "48-way Set-associative",
                                       "64-way Set-associative",
                                       "20-way Set-associative"};
constexpr const char* kConnector[] = {"None",
                                      "Centronics",
                                      "Mini Centronics",
                                      "Proprietary",
                                      "DB-25 male",
                                      "DB-25 female",
                                      "DB-15 male",
                                      "DB-15 female",
                                      "DB-9 male",
                                      "DB-9 female",
                                      "RJ-11",
                                      "RJ-45",
                                      "50 Pin MiniSCSI",
                                      "Mini DIN",
                                      "Micro DIN",
                                      "PS/2",
                                      "Infrared",
                                      "HP-HIL",
                                      "Access Bus (USB)",
                                      "SSA SCSI",
                                      "Circular DIN-8 male",
                                      "Circular DIN-8 female",
                                      "On Board IDE",
                                      "On Board Floppy",
                                      "9 Pin Dual Inline (pin 10 cut)",
                                      "25 Pin Dual Inline (pin 26 cut)",
                                      "50 Pin Dual Inline",
                                      "68 Pin Dual Inline",
                                      "On Board Sound Input From CD-ROM",
                                      "Mini Centronics Type-14",
                                      "Mini Centronics Type-26",
                                      "Mini Jack (headphones)",
                                      "BNC",
                                      "IEEE 1394",
                                      "SAS/SATA Plug Receptacle",
                                      "USB Type-C Receptacle"};
constexpr const char* kConnectorA0[] = {"PC-98", "PC-98 Hireso", "PC-H98", "PC-98 Note", "PC-98 Full"};
constexpr const char* kPort[] = {"None",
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
                                 "Joystick Port",
                                 "Keyboard Port",
                                 "Mouse Port",
                                 "SSA SCSI",
                                 "USB",
                                 "Firewire (IEEE P1394)",
                                 "PCMCIA Type I",
                                 "PCMCIA Type II",
                                 "PCMCIA Type III",
                                 "Cardbus",
                                 "Access Bus Port",
                                 "SCSI II",
                                 "SCSI Wide",
                                 "PC-98",
                                 "PC-98 Hireso",
                                 "PC-H98",
                                 "Video Port",
                                 "Audio Port",
                                 "Modem Port",
                                 "Network Port",
                                 "SATA",
                                 "SAS",
                                 "MFDP (Multi-Function Display Port)",
                                 "Thunderbolt"};
constexpr const char* kPortA0[] = {"8251 Compatible", "8251 FIFO Compatible"};
constexpr const char* kSlotType[] = {"Other",
                                     "Unknown",
                                     "ISA",
                                     "MCA",
                                     "EISA",
                                     "PCI",
                                     "PC Card (PCMCIA)",
                                     "VLB",
                                     "Proprietary",
                                     "Processor Card",
                                     "Proprietary Memory Card",
                                     "I/O Riser Card",
                                     "NuBus",
                                     "PCI-66",
                                     "AGP",
                                     "AGP 2x",
                                     "AGP 4x",
                                     "PCI-X",
                                     "AGP 8x",
                                     "M.2 Socket 1-DP",
                                     "M.2 Socket 1-SD",
                                     "M.2 Socket 2",
                                     "M.2 Socket 3",
                                     "MXM Type I",
                                     "MXM Type II",
                                     "MXM Type III",
                                     "MXM Type III-HE",
                                     "MXM Type IV",
                                     "MXM 3.0 Type A",
                                     "MXM 3.0 Type B",
                                     "PCI Express 2 SFF-8639 (U.2)",
                                     "PCI Express 3 SFF-8639 (U.2)",
                                     "PCI Express Mini 52-pin with bottom-side keep-outs",
                                     "PCI Express Mini 52-pin without bottom-side keep-outs",
                                     "PCI Express Mini 76-pin",
                                     "PCI Express 4 SFF-8639 (U.2)",
                                     "PCI Express 5 SFF-8639 (U.2)",
                                     "OCP NIC 3.0 Small Form Factor (SFF)",
                                     "OCP NIC 3.0 Large Form Factor (LFF)",
                                     "OCP NIC Prior to 3.0"};
constexpr const char* kSlotTypeA0[] = {
    "PC-98/C20",         "PC-98/C24",         "PC-98/E",           "PC-98/Local Bus",
    "PC-98/Card",        "PCI Express",       "PCI Express x1",    "PCI Express x2",
    "PCI Express x4",    "PCI Express x8",    "PCI Express x16",   "PCI Express 2",
    "PCI Express 2 x1",  "PCI Express 2 x2",  "PCI Express 2 x4",  "PCI Express 2 x8",
    "PCI Express 2 x16", "PCI Express 3",     "PCI Express 3 x1",  "PCI Express 3 x2",
    "PCI Express 3 x4",  "PCI Express 3 x8",  "PCI Express 3 x16", nullptr,
    "PCI Express 4",     "PCI Express 4 x1",  "PCI Express 4 x2",  "PCI Express 4 x4",
    "PCI Express 4 x8",  "PCI Express 4 x16", "PCI Express 5",     "PCI Express 5 x1",
    "PCI Express 5 x2",  "PCI Express 5 x4",  "PCI Express 5 x8",  "PCI Express 5 x16",
    "PCI Express 6+",    "EDSFF E1",          "EDSFF E3"};
constexpr const char* kSlotWidth[] = {"Other", "Unknown", "8-bit", "16-bit", "32-bit", "64-bit", "128-bit",
                                      "x1",    "x2",      "x4",    "x8",     "x12",    "x16",    "x32"};
constexpr const char* kSlotUsage[] = {"Other", "Unknown", "Available", "In Use", "Unavailable"};
constexpr const char* kSlotLength[] = {
    "Other", "Unknown", "Short", "Long", "2.5\" drive form factor", "3.5\" drive form factor"};
constexpr const char* kSlotChars1[] = {"Unknown",
                                       "5.0 V is provided",
                                       "3.3 V is provided",
                                       "Opening is shared",
                                       "PC Card-16 is supported",
                                       "Cardbus is supported",
                                       "Zoom Video is supported",
                                       "Modem ring resume is supported"};
constexpr const char* kSlotChars2[] = {"PME signal is supported",
                                       "Hot-plug devices are supported",
                                       "SMBus signal is supported",
                                       "PCIe slot bifurcation is supported",
                                       "Async/surprise removal is supported",
                                       "Flexbus slot, CXL 1.0 capable",
                                       "Flexbus slot, CXL 2.0 capable",
                                       "Flexbus slot, CXL 3.0 capable"};
constexpr const char* kOnboardType[] = {
    "Other",           "Unknown",         "Video",          "SCSI Controller", "Ethernet",  "Token Ring", "Sound",
    "PATA Controller", "SATA Controller", "SAS Controller", "Wireless LAN",    "Bluetooth", "WWAN",       "eMMC",
    "NVMe Controller", "UFS Controller"};
constexpr const char* kLogAccess[] = {
    "Indexed I/O, one 8-bit index port, one 8-bit data port", "Indexed I/O, two 8-bit index ports, one 8-bit data port",
    "Indexed I/O, one 16-bit index port, one 8-bit data port", "Memory-mapped physical 32-bit address",
    "General-purpose non-volatile data functions"};
constexpr const char* kLogHeader[] = {"No Header", "Type 1"};
constexpr const char* kLogType[] = {nullptr,
                                    "Single-bit ECC memory error",
                                    "Multi-bit ECC memory error",
                                    "Parity memory error",
                                    "Bus timeout",
                                    "I/O channel block",
                                    "Software NMI",
                                    "POST memory resize",
                                    "POST error",
                                    "PCI parity error",
                                    "PCI system error",
                                    "CPU failure",
                                    "EISA failsafe timer timeout",
                                    "Correctable memory log disabled",
                                    "Logging disabled",
                                    nullptr,
                                    "System limit exceeded",
                                    "Asynchronous hardware timer expired",
                                    "System configuration information",
                                    "Hard disk information",
                                    "System reconfigured",
                                    "Uncorrectable CPU-complex error",
                                    "Log area reset/cleared",
                                    "System boot"};
constexpr const char* kLogFormat[] = {"None",
                                      "Handle",
                                      "Multiple-event",
                                      "Multiple-event handle",
                                      "POST results bitmap",
                                      "System management",
                                      "Multiple-event system management"};
constexpr const char* kArrayLocation[] = {
    "Other",           "Unknown",         "System Board Or Motherboard", "ISA Add-on Card",         "EISA Add-on Card",
    "PCI Add-on Card", "MCA Add-on Card", "PCMCIA Add-on Card",          "Proprietary Add-on Card", "NuBus"};
constexpr const char* kArrayLocationA0[] = {"PC-98/C20 Add-on Card", "PC-98/C24 Add-on Card", "PC-98/E Add-on Card",
                                            "PC-98/Local Bus Add-on Card", "CXL Flexbus 1.0"};
constexpr const char* kArrayUse[] = {"Other",        "Unknown",          "System Memory", "Video Memory",
                                     "Flash Memory", "Non-volatile RAM", "Cache Memory"};
constexpr const char* kArrayEcc[] = {"Other", "Unknown", "None", "Parity", "Single-bit ECC", "Multi-bit ECC", "CRC"};
constexpr const char* kFormFactor[] = {
    "Other", "Unknown", "SIMM",         "SIP",  "Chip",   "DIP",   "ZIP",     "Proprietary Card",
    "DIMM",  "TSOP",    "Row Of Chips", "RIMM", "SODIMM", "SRIMM", "FB-DIMM", "Die"};
constexpr const char* kMemoryType[] = {"Other",
                                       "Unknown",
                                       "DRAM",
                                       "EDRAM",
                                       "VRAM",
                                       "SRAM",
                                       "RAM",
                                       "ROM",
                                       "Flash",
                                       "EEPROM",
                                       "FEPROM",
                                       "EPROM",
                                       "CDRAM",
                                       "3DRAM",
                                       "SDRAM",
                                       "SGRAM",
                                       "RDRAM",
                                       "DDR",
                                       "DDR2",
                                       "DDR2 FB-DIMM",
                                       "Reserved",
                                       "Reserved",
                                       "Reserved",
                                       "DDR3",
                                       "FBD2",
                                       "DDR4",
                                       "LPDDR",
                                       "LPDDR2",
                                       "LPDDR3",
                                       "LPDDR4",
                                       "Logical non-volatile device",
                                       "HBM",
                                       "HBM2",
                                       "DDR5",
                                       "LPDDR5",
                                       "HBM3"};
constexpr const char* kTypeDetail[] = {nullptr,
                                       "Other",
                                       "Unknown",
                                       "Fast-paged",
                                       "Static Column",
                                       "Pseudo-static",
                                       "RAMBus",
                                       "Synchronous",
                                       "CMOS",
                                       "EDO",
                                       "Window DRAM",
                                       "Cache DRAM",
                                       "Non-Volatile",
                                       "Registered (Buffered)",
                                       "Unbuffered (Unregistered)",
                                       "LRDIMM"};
constexpr const char* kMemTechnology[] = {
    "Other", "Unknown", "DRAM", "NVDIMM-N", "NVDIMM-F", "NVDIMM-P", "Intel Optane DC persistent memory"};
constexpr const char* kMemOperatingModes[] = {nullptr,
                                              "Other",
                                              "Unknown",
                                              "Volatile memory",
                                              "Byte-accessible persistent memory",
                                              "Block-accessible persistent memory"};
constexpr const char* kMemErrorType[] = {"Other",
                                         "Unknown",
                                         "OK",
                                         "Bad Read",
                                         "Parity Error",
                                         "Single-bit Error",
                                         "Double-bit Error",
                                         "Multi-bit Error",
                                         "Nibble Error",
                                         "Checksum Error",
                                         "CRC Error",
                                         "Corrected Single-bit Error",
                                         "Corrected Error",
                                         "Uncorrectable Error"};
constexpr const char* kMemErrorGranularity[] = {"Other", "Unknown", "Device Level", "Memory Partition Level"};
constexpr const char* kMemErrorOperation[] = {"Other", "Unknown", "Read", "Write", "Partial Write"};
constexpr const char* kPointingType[] = {"Other",       "Unknown",   "Mouse",        "Track Ball",    "Track Point",
                                         "Glide Point", "Touch Pad", "Touch Screen", "Optical Sensor"};
constexpr const char* kPointingInterface[] = {"Other",    "Unknown", "Serial",    "PS/2",
                                              "Infrared", "HP-HIL",  "Bus Mouse", "ADB (Apple Desktop Bus)"};
constexpr const char* kPointingInterfaceA0[] = {"Bus Mouse DB-9", "Bus Mouse Micro DIN", "USB", "I2C", "SPI"};
constexpr const char* kBatteryChemistry[] = {
    "Other",       "Unknown",  "Lead Acid",      "Nickel Cadmium", "Nickel Metal Hydride",
    "Lithium Ion", "Zinc Air", "Lithium Polymer"};
constexpr const char* kBootOption[] = {nullptr, "Operating System", "System Utilities", "Do Not Reboot"};
constexpr const char* kHardwareSecurity[] = {"Disabled", "Enabled", "Not Implemented", "Unknown"};
constexpr const char* kProbeLocation[] = {"Other",
                                          "Unknown",
                                          "Processor",
                                          "Disk",
                                          "Peripheral Bay",
                                          "System Management Module",
                                          "Motherboard",
                                          "Memory Module",
                                          "Processor Module",
                                          "Power Unit",
                                          "Add-in Card",
                                          "Front Panel Board",
                                          "Back Panel Board",
                                          "Power System Board",
                                          "Drive Back Plane"};
// Voltage and current probes take the locations up to Add-in Card; the
// board locations after it are the temperature probes' own.
constexpr Names kElectricalProbeLocation{1, kProbeLocation, 11};
constexpr const char* kProbeStatus[] = {"Other", "Unknown", "OK", "Non-critical", "Critical", "Non-recoverable"};
constexpr const char* kCoolingType[] = {"Other",
                                        "Unknown",
                                        "Fan",
                                        "Centrifugal Blower",
                                        "Chip Fan",
                                        "Cabinet Fan",
                                        "Power Supply Fan",
                                        "Heat Pipe",
                                        "Integrated Refrigeration",
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        "Active Cooling",
                                        "Passive Cooling"};
constexpr const char* kBootStatus[] = {"No errors detected",
                                       "No bootable media",
                                       "Operating system failed to load",
                                       "Firmware-detected hardware failure",
                                       "Operating system-detected hardware failure",
                                       "User-requested boot",
                                       "System security violation",
                                       "Previously-requested image",
                                       "System watchdog timer expired"};
constexpr const char* kManagementType[] = {"Other",   "Unknown", "LM75",    "LM78",    "LM79",    "LM80",    "LM81",
                                           "ADM9240", "DS1780",  "MAX1617", "GL518SM", "W83781D", "HT82H791"};
constexpr const char* kManagementAddress[] = {"Other", "Unknown", "I/O Port", "Memory", "SMBus"};
constexpr const char* kChannelType[] = {"Other", "Unknown", "RamBus", "SyncLink"};
constexpr const char* kIpmiInterface[] = {"Unknown", "KCS (Keyboard Control Style)",
                                          "SMIC (Server Management Interface Chip)", "BT (Block Transfer)",
                                          "SSIF (SMBus System Interface)"};
constexpr const char* kIpmiSpacing[] = {"Successive Byte Boundaries", "32-bit Boundaries", "16-byte Boundaries"};
constexpr const char* kIpmiPolarity[] = {"Active Low", "Active High"};
constexpr const char* kIpmiTrigger[] = {"Edge", "Level"};
constexpr const char* kPsuRange[] = {"Other", "Unknown", "Manual", "Auto-switch", "Wide Range", "N/A"};
constexpr const char* kPsuStatus[] = {"Other", "Unknown", "OK", "Non-critical", "Critical"};
constexpr const char* kPsuType[] = {"Other",   "Unknown", "Linear",    "Switching",
                                    "Battery", "UPS",     "Converter", "Regulator"};
constexpr const char* kTpmChars[] = {nullptr,
                                     nullptr,
                                     "TPM Device characteristics not supported",
                                     "Family configurable via firmware update",
                                     "Family configurable via platform software support",
                                     "Family configurable via OEM proprietary mechanism"};
constexpr const char* kHostInterface[] = {
    "KCS: Keyboard Controller Style",        "8250 UART Register Compatible",
    "16450 UART Register Compatible",        "16550/16550A UART Register Compatible",
    "16650/16650A UART Register Compatible", "16750/16750A UART Register Compatible",
    "16850/16850A UART Register Compatible"};
constexpr const char* kFirmwareVersionFormat[] = {"Free-form", "Major.Minor", "32-bit hex", "64-bit hex"};
constexpr const char* kFirmwareIdFormat[] = {"Free-form", "UEFI GUID"};
constexpr const char* kFirmwareChars[] = {"Updatable", "Write-Protect"};
constexpr const char* kFirmwareState[] = {nullptr,
                                          "Other",
                                          "Unknown",
                                          "Disabled",
                                          "Enabled",
                                          "Absent",
                                          "Stand-by Offline",
                                          "Stand-by Spare",
                                          "Unavailable Offline"};
constexpr const char* kProcessorArch[] = {nullptr,
                                          "IA32 (x86)",
                                          "x64 (x86-64, Intel64, AMD64, EM64T)",
                                          "Intel Itanium architecture",
                                          "32-bit ARM (Aarch32)",
                                          "64-bit ARM (Aarch64)",
                                          "32-bit RISC-V (RV32)",
                                          "64-bit RISC-V (RV64)",
                                          "128-bit RISC-V (RV128)",
                                          "32-bit LoongArch (LoongArch32)",
                                          "64-bit LoongArch (LoongArch64)"};

struct FamilyName {
    uint16_t Code;
    const char* Text;
};
// Processor family codes.
constexpr FamilyName kFamilies[] = {
    {0x01, "Other"},
    {0x02, "Unknown"},
    {0x03, "8086"},
    {0x04, "80286"},
    {0x05, "80386"},
    {0x06, "80486"},
    {0x07, "8087"},
    {0x08, "80287"},
    {0x09, "80387"},
    {0x0A, "80487"},
    {0x0B, "Pentium"},
    {0x0C, "Pentium Pro"},
    {0x0D, "Pentium II"},
    {0x0E, "Pentium MMX"},
    {0x0F, "Celeron"},
    {0x10, "Pentium II Xeon"},
    {0x11, "Pentium III"},
    {0x12, "M1"},
    {0x13, "M2"},
    {0x14, "Celeron M"},
    {0x15, "Pentium 4 HT"},
    {0x18, "Duron"},
    {0x19, "K5"},
    {0x1A, "K6"},
    {0x1B, "K6-2"},
    {0x1C, "K6-3"},
    {0x1D, "Athlon"},
    {0x1E, "AMD29000"},
    {0x1F, "K6-2+"},
    {0x20, "Power PC"},
    {0x21, "Power PC 601"},
    {0x22, "Power PC 603"},
    {0x23, "Power PC 603+"},
    {0x24, "Power PC 604"},
    {0x25, "Power PC 620"},
    {0x26, "Power PC x704"},
    {0x27, "Power PC 750"},
    {0x28, "Core Duo"},
    {0x29, "Core Duo Mobile"},
    {0x2A, "Core Solo Mobile"},
    {0x2B, "Atom"},
    {0x2C, "Core M"},
    {0x2D, "Core m3"},
    {0x2E, "Core m5"},
    {0x2F, "Core m7"},
    {0x30, "Alpha"},
    {0x31, "Alpha 21064"},
    {0x32, "Alpha 21066"},
    {0x33, "Alpha 21164"},
    {0x34, "Alpha 21164PC"},
    {0x35, "Alpha 21164a"},
    {0x36, "Alpha 21264"},
    {0x37, "Alpha 21364"},
    {0x38, "Turion II Ultra Dual-Core Mobile M"},
    {0x39, "Turion II Dual-Core Mobile M"},
    {0x3A, "Athlon II Dual-Core M"},
    {0x3B, "Opteron 6100"},
    {0x3C, "Opteron 4100"},
    {0x3D, "Opteron 6200"},
    {0x3E, "Opteron 4200"},
    {0x3F, "FX"},
    {0x40, "MIPS"},
    {0x41, "MIPS R4000"},
    {0x42, "MIPS R4200"},
    {0x43, "MIPS R4400"},
    {0x44, "MIPS R4600"},
    {0x45, "MIPS R10000"},
    {0x46, "C-Series"},
    {0x47, "E-Series"},
    {0x48, "A-Series"},
    {0x49, "G-Series"},
    {0x4A, "Z-Series"},
    {0x4B, "R-Series"},
    {0x4C, "Opteron 4300"},
    {0x4D, "Opteron 6300"},
    {0x4E, "Opteron 3300"},
    {0x4F, "FirePro"},
    {0x50, "SPARC"},
    {0x51, "SuperSPARC"},
    {0x52, "MicroSPARC II"},
    {0x53, "MicroSPARC IIep"},
    {0x54, "UltraSPARC"},
    {0x55, "UltraSPARC II"},
    {0x56, "UltraSPARC IIi"},
    {0x57, "UltraSPARC III"},
    {0x58, "UltraSPARC IIIi"},
    {0x60, "68040"},
    {0x61, "68xxx"},
    {0x62, "68000"},
    {0x63, "68010"},
    {0x64, "68020"},
    {0x65, "68030"},
    {0x66, "Athlon X4"},
    {0x67, "Opteron X1000"},
    {0x68, "Opteron X2000"},
    {0x69, "Opteron A-Series"},
    {0x6A, "Opteron X3000"},
    {0x6B, "Zen"},
    {0x70, "Hobbit"},
    {0x78, "Crusoe TM5000"},
    {0x79, "Crusoe TM3000"},
    {0x7A, "Efficeon TM8000"},
    {0x80, "Weitek"},
    {0x82, "Itanium"},
    {0x83, "Athlon 64"},
    {0x84, "Opteron"},
    {0x85, "Sempron"},
    {0x86, "Turion 64"},
    {0x87, "Dual-Core Opteron"},
    {0x88, "Athlon 64 X2"},
    {0x89, "Turion 64 X2"},
    {0x8A, "Quad-Core Opteron"},
    {0x8B, "Third-Generation Opteron"},
    {0x8C, "Phenom FX"},
    {0x8D, "Phenom X4"},
    {0x8E, "Phenom X2"},
    {0x8F, "Athlon X2"},
    {0x90, "PA-RISC"},
    {0x91, "PA-RISC 8500"},
    {0x92, "PA-RISC 8000"},
    {0x93, "PA-RISC 7300LC"},
    {0x94, "PA-RISC 7200"},
    {0x95, "PA-RISC 7100LC"},
    {0x96, "PA-RISC 7100"},
    {0xA0, "V30"},
    {0xA1, "Quad-Core Xeon 3200"},
    {0xA2, "Dual-Core Xeon 3000"},
    {0xA3, "Quad-Core Xeon 5300"},
    {0xA4, "Dual-Core Xeon 5100"},
    {0xA5, "Dual-Core Xeon 5000"},
    {0xA6, "Dual-Core Xeon LV"},
    {0xA7, "Dual-Core Xeon ULV"},
    {0xA8, "Dual-Core Xeon 7100"},
    {0xA9, "Quad-Core Xeon 5400"},
    {0xAA, "Quad-Core Xeon"},
    {0xAB, "Dual-Core Xeon 5200"},
    {0xAC, "Dual-Core Xeon 7200"},
    {0xAD, "Quad-Core Xeon 7300"},
    {0xAE, "Quad-Core Xeon 7400"},
    {0xAF, "Multi-Core Xeon 7400"},
    {0xB0, "Pentium III Xeon"},
    {0xB1, "Pentium III Speedstep"},
    {0xB2, "Pentium 4"},
    {0xB3, "Xeon"},
    {0xB4, "AS400"},
    {0xB5, "Xeon MP"},
    {0xB6, "Athlon XP"},
    {0xB7, "Athlon MP"},
    {0xB8, "Itanium 2"},
    {0xB9, "Pentium M"},
    {0xBA, "Celeron D"},
    {0xBB, "Pentium D"},
    {0xBC, "Pentium EE"},
    {0xBD, "Core Solo"},
    {0xBF, "Core 2 Duo"},
    {0xC0, "Core 2 Solo"},
    {0xC1, "Core 2 Extreme"},
    {0xC2, "Core 2 Quad"},
    {0xC3, "Core 2 Extreme Mobile"},
    {0xC4, "Core 2 Duo Mobile"},
    {0xC5, "Core 2 Solo Mobile"},
    {0xC6, "Core i7"},
    {0xC7, "Dual-Core Celeron"},
    {0xC8, "IBM390"},
    {0xC9, "G4"},
    {0xCA, "G5"},
    {0xCB, "ESA/390 G6"},
    {0xCC, "z/Architecture"},
    {0xCD, "Core i5"},
    {0xCE, "Core i3"},
    {0xCF, "Core i9"},
    {0xD2, "C7-M"},
    {0xD3, "C7-D"},
    {0xD4, "C7"},
    {0xD5, "Eden"},
    {0xD6, "Multi-Core Xeon"},
    {0xD7, "Dual-Core Xeon 3xxx"},
    {0xD8, "Quad-Core Xeon 3xxx"},
    {0xD9, "Nano"},
    {0xDA, "Dual-Core Xeon 5xxx"},
    {0xDB, "Quad-Core Xeon 5xxx"},
    {0xDD, "Dual-Core Xeon 7xxx"},
    {0xDE, "Quad-Core Xeon 7xxx"},
    {0xDF, "Multi-Core Xeon 7xxx"},
    {0xE0, "Multi-Core Xeon 3400"},
    {0xE4, "Opteron 3000"},
    {0xE5, "Sempron II"},
    {0xE6, "Embedded Opteron Quad-Core"},
    {0xE7, "Phenom Triple-Core"},
    {0xE8, "Turion Ultra Dual-Core Mobile"},
    {0xE9, "Turion Dual-Core Mobile"},
    {0xEA, "Athlon Dual-Core"},
    {0xEB, "Sempron SI"},
    {0xEC, "Phenom II"},
    {0xED, "Athlon II"},
    {0xEE, "Six-Core Opteron"},
    {0xEF, "Sempron M"},
    {0xFA, "i860"},
    {0xFB, "i960"},
    {0x100, "ARMv7"},
    {0x101, "ARMv8"},
    {0x102, "ARMv9"},
    {0x104, "SH-3"},
    {0x105, "SH-4"},
    {0x118, "ARM"},
    {0x119, "StrongARM"},
    {0x12C, "6x86"},
    {0x12D, "MediaGX"},
    {0x12E, "MII"},
    {0x140, "WinChip"},
    {0x15E, "DSP"},
    {0x1F4, "Video Processor"},
    {0x200, "RV32"},
    {0x201, "RV64"},
    {0x202, "RV128"},
    {0x258, "LoongArch"},
    {0x259, "Loongson 1"},
    {0x25A, "Loongson 2"},
    {0x25B, "Loongson 3"},
    {0x25C, "Loongson 2K"},
    {0x25D, "Loongson 3A"},
    {0x25E, "Loongson 3B"},
    {0x25F, "Loongson 3C"},
    {0x260, "Loongson 3D"},
    {0x261, "Loongson 3E"},
    {0x262, "Dual-Core Loongson 2K 2xxx"},
    {0x26C, "Quad-Core Loongson 3A 5xxx"},
    {0x26D, "Multi-Core Loongson 3A 5xxx"},
    {0x26E, "Quad-Core Loongson 3B 5xxx"},
    {0x26F, "Multi-Core Loongson 3B 5xxx"},
    {0x270, "Multi-Core Loongson 3C 5xxx"},
    {0x271, "Multi-Core Loongson 3D 5xxx"},
};

const char* FamilyText(uint32_t code) {
    for (const FamilyName& f : kFamilies)
        if (f.Code == code) return f.Text;
    return nullptr;
}

// ---------------------------------------------------------------------------
// The decoding context and the row kinds
// ---------------------------------------------------------------------------

struct Ctx {
    std::span<const uint8_t> S;  // the structure, up to the table end
    size_t Length = 0;           // its formatted length, as far as the table holds it
    std::vector<std::string_view> Strings;
    uint16_t Version = 0;
    size_t TableOffset = 0;
    std::vector<Problem>* Problems = nullptr;

    bool Has(size_t offset, size_t width) const { return offset + width <= Length; }
    uint64_t U(size_t offset, size_t width) const {
        if (!Has(offset, width)) return 0;
        uint64_t v = 0;
        for (size_t i = width; i-- > 0;) v = v << 8 | S[offset + i];
        return v;
    }
    uint8_t B(size_t offset) const { return uint8_t(U(offset, 1)); }
    uint16_t W(size_t offset) const { return uint16_t(U(offset, 2)); }
    uint32_t D(size_t offset) const { return uint32_t(U(offset, 4)); }
};

enum class Kind : uint8_t { Integer, Boolean, String, Bytes, Enum, Flags, Quantity, Handle, Uuid, Object, List };

const char* KindName(Kind k) {
    switch (k) {
        case Kind::Integer: return "integer";
        case Kind::Boolean: return "boolean";
        case Kind::String: return "string";
        case Kind::Bytes: return "bytes";
        case Kind::Enum: return "enumeration";
        case Kind::Flags: return "flags";
        case Kind::Quantity: return "quantity";
        case Kind::Handle: return "handle";
        case Kind::Uuid: return "uuid";
        case Kind::Object: return "object";
        case Kind::List: return "list";
    }
    return "integer";
}

struct Row;
// A custom decoding: the value, or a discarded value when the field is not
// there; it may move the field (offset) and set its width.
using ValueFn = Json (*)(const Ctx&, const Row&, size_t& offset, size_t& width);

struct Row {
    uint8_t Type;
    uint8_t Offset;
    uint8_t Width;
    const char* Key;
    Kind K;
    Names Table{};               // enumeration or flag names (by bit)
    Names Table2{};              // enumeration names from A0h (or a second range)
    ValueFn Fn = nullptr;        // custom decoding
    const char* Unit = nullptr;  // quantity unit
    uint32_t Scale = 1;          // quantity = raw * Scale
    uint8_t Shift = 0;           // bit field: (raw >> Shift) & mask(Bits)
    uint8_t Bits = 0;            // 0: the whole width
    int64_t Unknown = -1;        // raw value that means "unknown" (value null), -1 none
    const char* Ff = nullptr;    // the name of code FFh, where a table gives it one
};

uint64_t BitField(const Row& r, uint64_t raw) {
    if (r.Bits == 0) return raw;
    return (raw >> r.Shift) & ((uint64_t(1) << r.Bits) - 1);
}

Json Discard() { return Json(Json::value_t::discarded); }

Json EnumValue(uint64_t code, const char* text) {
    Json v;
    v["code"] = code;
    v["text"] = text ? Json(text) : Json(nullptr);
    return v;
}

Json Quantity(Json value, const char* unit) {
    Json v;
    v["value"] = std::move(value);
    v["unit"] = unit;
    return v;
}

Json FlagList(const Names& names, uint64_t raw) {
    Json list = Json::array();
    for (unsigned bit = 0; bit < 64; ++bit)
        if ((raw >> bit & 1) != 0)
            if (const char* name = names.At(bit)) list.push_back(name);
    return list;
}

Json StringField(const Ctx& c, size_t offset) {
    const unsigned n = c.B(offset);
    if (n == 0) return nullptr;
    if (n > c.Strings.size()) {
        if (c.Problems)
            c.Problems->push_back({c.TableOffset + offset, "string number " + std::to_string(n) + " has no string (" +
                                                               std::to_string(c.Strings.size()) + " strings)"});
        return nullptr;
    }
    return TextValue(c.Strings[n - 1]);
}

std::string Hex(std::span<const uint8_t> bytes) {
    std::string out;
    for (uint8_t b : bytes) AppendHex2(out, b);
    return out;
}

Json ByKind(const Ctx& c, const Row& r) {
    const uint64_t raw = BitField(r, c.U(r.Offset, r.Width));
    switch (r.K) {
        case Kind::Integer:
            if (r.Unknown >= 0 && raw == uint64_t(r.Unknown)) return nullptr;
            return raw;
        case Kind::Boolean: return raw != 0;
        case Kind::String: return StringField(c, r.Offset);
        case Kind::Bytes: return Hex(c.S.subspan(r.Offset, r.Width));
        case Kind::Enum: {
            const char* text = r.Table.At(uint32_t(raw));
            if (!text) text = r.Table2.At(uint32_t(raw));
            if (!text && raw == 0xFF) text = r.Ff;
            return EnumValue(raw, text);
        }
        case Kind::Flags: return FlagList(r.Table, raw);
        case Kind::Quantity:
            if (r.Unknown >= 0 && raw == uint64_t(r.Unknown)) return Quantity(nullptr, r.Unit);
            return Quantity(raw * r.Scale, r.Unit);
        case Kind::Handle:
            if (r.Unknown >= 0 && raw == uint64_t(r.Unknown)) return nullptr;
            return raw;
        default: return nullptr;
    }
}

// Row builders.
constexpr Row Str(uint8_t t, uint8_t o, const char* k) { return {t, o, 1, k, Kind::String}; }
constexpr Row Int(uint8_t t, uint8_t o, uint8_t w, const char* k, int64_t unknown = -1) {
    Row r{t, o, w, k, Kind::Integer};
    r.Unknown = unknown;
    return r;
}
// unknown: the handle that means none (value null), -1 when every handle is one.
constexpr Row Hnd(uint8_t t, uint8_t o, const char* k, int64_t unknown = -1) {
    Row r{t, o, 2, k, Kind::Handle};
    r.Unknown = unknown;
    return r;
}
constexpr Row Raw(uint8_t t, uint8_t o, uint8_t w, const char* k) { return {t, o, w, k, Kind::Bytes}; }
constexpr Row En(uint8_t t, uint8_t o, const char* k, Names n, Names n2 = {}, uint8_t w = 1, uint8_t shift = 0,
                 uint8_t bits = 0) {
    Row r{t, o, w, k, Kind::Enum, n, n2};
    r.Shift = shift;
    r.Bits = bits;
    return r;
}
constexpr Row EnFf(uint8_t t, uint8_t o, const char* k, Names n, Names n2, const char* ff) {
    Row r{t, o, 1, k, Kind::Enum, n, n2};
    r.Ff = ff;
    return r;
}
constexpr const char* kOemSpecific[128] = {
#define OEM8                                                                                                        \
    "OEM-specific", "OEM-specific", "OEM-specific", "OEM-specific", "OEM-specific", "OEM-specific", "OEM-specific", \
        "OEM-specific"
    OEM8, OEM8, OEM8, OEM8, OEM8, OEM8, OEM8, OEM8, OEM8, OEM8, OEM8, OEM8, OEM8, OEM8, OEM8, OEM8,
#undef OEM8
};
// An enumeration whose codes 80h-FFh are the OEM's own.
constexpr Row EnOem(uint8_t t, uint8_t o, const char* k, Names n) { return En(t, o, k, n, NAMES(0x80, kOemSpecific)); }
constexpr Row Fl(uint8_t t, uint8_t o, uint8_t w, const char* k, Names n) { return {t, o, w, k, Kind::Flags, n}; }
constexpr Row Bit(uint8_t t, uint8_t o, const char* k, uint8_t bit, uint8_t w = 1) {
    Row r{t, o, w, k, Kind::Boolean};
    r.Shift = bit;
    r.Bits = 1;
    return r;
}
constexpr Row Qty(uint8_t t, uint8_t o, uint8_t w, const char* k, const char* unit, uint32_t scale = 1,
                  int64_t unknown = -1) {
    Row r{t, o, w, k, Kind::Quantity};
    r.Unit = unit;
    r.Scale = scale;
    r.Unknown = unknown;
    return r;
}
constexpr Row Fn(uint8_t t, uint8_t o, uint8_t w, const char* k, Kind kind, ValueFn fn) {
    Row r{t, o, w, k, kind};
    r.Fn = fn;
    return r;
}

// ---------------------------------------------------------------------------
// Custom decodings
// ---------------------------------------------------------------------------

constexpr uint64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;

Json BiosAddress(const Ctx& c, const Row&, size_t&, size_t&) { return uint64_t(c.W(6)) << 4; }
Json BiosRuntime(const Ctx& c, const Row&, size_t&, size_t&) {
    return Quantity((0x10000 - uint64_t(c.W(6))) << 4, "bytes");
}
Json BiosRom(const Ctx& c, const Row&, size_t& offset, size_t& width) {
    // FFh sends to the extended size, when the structure has one.
    if (c.B(9) != 0xFF || !c.Has(0x18, 2)) return Quantity((uint64_t(c.B(9)) + 1) * 64 * kKiB, "bytes");
    offset = 0x18;
    width = 2;
    const uint16_t ext = c.W(0x18);
    const uint64_t unit = (ext >> 14) == 0 ? kMiB : (ext >> 14) == 1 ? kGiB : 0;
    if (unit == 0) return Quantity(nullptr, "bytes");
    return Quantity(uint64_t(ext & 0x3FFF) * unit, "bytes");
}
// "major.minor", or null when both bytes are FFh.
Json Revision(const Ctx& c, const Row& r, size_t&, size_t&) {
    const uint8_t major = c.B(r.Offset), minor = c.B(r.Offset + 1);
    if (major == 0xFF && minor == 0xFF) return nullptr;
    return std::to_string(major) + "." + std::to_string(minor);
}
Json UuidAt(const Ctx& c, size_t at) {
    const uint8_t* u = c.S.data() + at;
    bool zero = true, ones = true;
    for (int i = 0; i < 16; ++i) {
        zero = zero && u[i] == 0;
        ones = ones && u[i] == 0xFF;
    }
    if (zero || ones) return nullptr;
    char text[40];
    // From version 2.6 on the first three fields are little-endian.
    if (c.Version == 0 || c.Version >= 0x0206)
        std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[3],
                      u[2], u[1], u[0], u[5], u[4], u[7], u[6], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
    else
        std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0],
                      u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
    return std::string(text);
}
Json Uuid(const Ctx& c, const Row& r, size_t&, size_t&) { return UuidAt(c, r.Offset); }
// A list of handles: count byte at countAt, words from the row's offset.
Json HandleList(const Ctx& c, size_t countAt, size_t from, size_t& width) {
    const size_t count = c.B(countAt);
    Json list = Json::array();
    size_t i = 0;
    for (; i < count && c.Has(from + 2 * i, 2); ++i) list.push_back(c.W(from + 2 * i));
    width = 2 * i;
    return list;
}
Json BoardHandles(const Ctx& c, const Row& r, size_t&, size_t& width) { return HandleList(c, 0x0E, r.Offset, width); }
Json ChassisElements(const Ctx& c, const Row& r, size_t&, size_t& width) {
    const size_t count = c.B(0x13), size = c.B(0x14);
    Json list = Json::array();
    size_t i = 0;
    if (size >= 3) {
        for (; i < count && c.Has(r.Offset + i * size, size); ++i) {
            const size_t at = r.Offset + i * size;
            const uint8_t code = c.B(at);
            Json e;
            // Bit 7 set: an SMBIOS structure type; clear: a baseboard type.
            if (code & 0x80) {
                e["structure_type"] = code & 0x7F;
                e["structure_name"] = SmbiosTypeName(code & 0x7F);
            } else {
                e["board_type"] = EnumValue(code, NAMES(1, kBoardType).At(code));
            }
            e["minimum"] = c.B(at + 1);
            e["maximum"] = c.B(at + 2);
            list.push_back(std::move(e));
        }
    }
    width = i * size;
    return list;
}
Json ChassisSku(const Ctx& c, const Row&, size_t& offset, size_t&) {
    const size_t at = 0x15 + size_t(c.B(0x13)) * c.B(0x14);
    if (!c.Has(at, 1) || at > 0xFF) return Discard();
    offset = at;
    return StringField(c, at);
}
Json ChassisHeight(const Ctx& c, const Row& r, size_t&, size_t&) {
    const uint8_t v = c.B(r.Offset);
    return Quantity(v == 0 ? Json(nullptr) : Json(v), "U");
}
Json ZeroUnspecified(const Ctx& c, const Row& r, size_t&, size_t&) {
    const uint64_t v = c.U(r.Offset, r.Width);
    return v == 0 ? Json(nullptr) : Json(v);
}
uint16_t EffectiveFamily(const Ctx& c) {
    if (c.B(6) == 0xFE && c.Has(0x28, 2)) return c.W(0x28);
    return c.B(6);
}
bool StartsWithCi(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}
// Whether the text of string field offset names the maker.
bool NamesMaker(const Ctx& c, size_t offset, std::string_view maker) {
    const unsigned n = c.B(offset);
    if (n == 0 || n > c.Strings.size()) return false;
    const std::string_view text = c.Strings[n - 1];
    return text.find(maker) != std::string_view::npos || StartsWithCi(text, maker);
}
Json ProcessorFamily(const Ctx& c, const Row&, size_t& offset, size_t& width) {
    const uint16_t family = EffectiveFamily(c);
    if (c.B(6) == 0xFE && c.Has(0x28, 2)) {
        offset = 0x28;
        width = 2;
    }
    // 30h meant Pentium Pro in the first tables; BEh was given to both
    // Core 2 and K7, so the manufacturer tells them apart.
    if (c.Version == 0x0200 && c.B(6) == 0x30 && NamesMaker(c, 7, "Intel")) return EnumValue(family, "Pentium Pro");
    if (family == 0xBE) {
        const char* text = NamesMaker(c, 7, "Intel") ? "Core 2" : NamesMaker(c, 7, "AMD") ? "K7" : "Core 2 or K7";
        return EnumValue(family, text);
    }
    return EnumValue(family, FamilyText(family));
}
// How the processor ID reads: by the family, or for families Other and
// Unknown by the version string.
enum class CpuIdForm { None, I386, I486, Arm, Intel, Amd };
CpuIdForm IdForm(const Ctx& c) {
    const uint16_t f = EffectiveFamily(c);
    if (f == 0x05) return CpuIdForm::I386;
    if (f == 0x06) {
        // Only some 80486 models have CPUID.
        const uint16_t dx = c.W(8);
        const bool cpuid =
            (dx & 0x0F00) == 0x0400 && ((dx & 0x00F0) == 0x0040 || (dx & 0x00F0) >= 0x0070) && (dx & 0x000F) >= 0x0003;
        return cpuid ? CpuIdForm::Intel : CpuIdForm::I486;
    }
    if ((f >= 0x100 && f <= 0x101) || (f >= 0x118 && f <= 0x119)) return CpuIdForm::Arm;
    if ((f >= 0x0B && f <= 0x15) || (f >= 0x28 && f <= 0x2F) || (f >= 0xA1 && f <= 0xB3) || f == 0xB5 ||
        (f >= 0xB9 && f <= 0xC7) || (f >= 0xCD && f <= 0xCF) || (f >= 0xD2 && f <= 0xDB) || (f >= 0xDD && f <= 0xE0))
        return CpuIdForm::Intel;
    if ((f >= 0x18 && f <= 0x1D) || f == 0x1F || (f >= 0x38 && f <= 0x3F) || (f >= 0x46 && f <= 0x4F) ||
        (f >= 0x66 && f <= 0x6B) || (f >= 0x83 && f <= 0x8F) || (f >= 0xB6 && f <= 0xB7) || (f >= 0xE4 && f <= 0xEF))
        return CpuIdForm::Amd;
    if (f == 0x01 || f == 0x02) {
        const unsigned n = c.B(0x10);
        const std::string_view v = n == 0 || n > c.Strings.size() ? std::string_view() : c.Strings[n - 1];
        if (v.starts_with("Pentium III MMX") || v.starts_with("Intel(R) Core(TM)2") ||
            v.starts_with("Intel(R) Pentium(R)") || v == "Genuine Intel(R) CPU U1400")
            return CpuIdForm::Intel;
        if (v.starts_with("AMD Athlon(TM)") || v.starts_with("AMD Opteron(tm)") ||
            v.starts_with("Dual-Core AMD Opteron(tm)"))
            return CpuIdForm::Amd;
    }
    return CpuIdForm::None;
}
Json CpuSignature(const Ctx& c, const Row&, size_t&, size_t&) {
    const uint32_t eax = c.D(8);
    const uint16_t dx = c.W(8);
    Json v;
    switch (IdForm(c)) {
        case CpuIdForm::None: return Discard();
        case CpuIdForm::I386:
            v["type"] = dx >> 12;
            v["family"] = (dx >> 8) & 0xF;
            v["major_stepping"] = (dx >> 4) & 0xF;
            v["minor_stepping"] = dx & 0xF;
            return v;
        case CpuIdForm::I486:
            v["type"] = (dx >> 12) & 3;
            v["family"] = (dx >> 8) & 0xF;
            v["model"] = (dx >> 4) & 0xF;
            v["stepping"] = dx & 0xF;
            return v;
        case CpuIdForm::Arm:
            // The register reads all zeroes in tables older than the ARM form.
            if (eax == 0) return Discard();
            v["implementor"] = eax >> 24;
            v["variant"] = (eax >> 20) & 0xF;
            v["architecture"] = (eax >> 16) & 0xF;
            v["part"] = (eax >> 4) & 0xFFF;
            v["revision"] = eax & 0xF;
            return v;
        case CpuIdForm::Intel:
            v["type"] = (eax >> 12) & 3;
            v["family"] = ((eax >> 20) & 0xFF) + ((eax >> 8) & 0xF);
            v["model"] = ((eax >> 12) & 0xF0) + ((eax >> 4) & 0xF);
            v["stepping"] = eax & 0xF;
            return v;
        case CpuIdForm::Amd: {
            // The extended family and model count only with base family Fh.
            const bool ext = ((eax >> 8) & 0xF) == 0xF;
            v["family"] = ((eax >> 8) & 0xF) + (ext ? (eax >> 20) & 0xFF : 0);
            v["model"] = ((eax >> 4) & 0xF) | (ext ? (eax >> 12) & 0xF0 : 0);
            v["stepping"] = eax & 0xF;
            return v;
        }
    }
    return Discard();
}
Json CpuFlags(const Ctx& c, const Row&, size_t&, size_t&) {
    const CpuIdForm form = IdForm(c);
    if (form != CpuIdForm::Intel && form != CpuIdForm::Amd) return Discard();
    return FlagList(NAMES(0, kCpuidFlags), c.D(12));
}
Json CpuVoltage(const Ctx& c, const Row&, size_t&, size_t&) {
    const uint8_t v = c.B(0x11);
    if ((v & 0x80) == 0) return Discard();
    return Quantity((v & 0x7F) * 100, "mV");
}
Json CpuVoltageLegacy(const Ctx& c, const Row&, size_t&, size_t&) {
    const uint8_t v = c.B(0x11);
    if (v & 0x80) return Discard();
    return FlagList(NAMES(0, kVoltages), v & 7);
}
// A byte count with FFh meaning "look at the word at wide".
Json Count(const Ctx& c, const Row& r, size_t& offset, size_t& width, size_t wide) {
    const uint8_t v = c.B(r.Offset);
    if (v == 0xFF && c.Has(wide, 2)) {
        offset = wide;
        width = 2;
        return c.W(wide);
    }
    return v == 0 ? Json(nullptr) : Json(v);
}
Json CoreCount(const Ctx& c, const Row& r, size_t& o, size_t& w) { return Count(c, r, o, w, 0x2A); }
Json CoreEnabled(const Ctx& c, const Row& r, size_t& o, size_t& w) { return Count(c, r, o, w, 0x2C); }
Json ThreadCount(const Ctx& c, const Row& r, size_t& o, size_t& w) { return Count(c, r, o, w, 0x2E); }
Json ModuleSize(const Ctx& c, const Row&, size_t&, size_t&) {
    const uint8_t n = c.B(8);
    if (n > 40) return Quantity(nullptr, "bytes");
    return Quantity((uint64_t(1) << n) * kMiB, "bytes");
}
Json TotalMemory(const Ctx& c, const Row&, size_t&, size_t&) {
    const uint8_t n = c.B(8);
    // Null where the product leaves 64 bits.
    const uint64_t slots = c.B(0x0E);
    if (n > 40 || (slots != 0 && ((uint64_t(1) << n) * kMiB) > UINT64_MAX / slots)) return Quantity(nullptr, "bytes");
    return Quantity((uint64_t(1) << n) * kMiB * slots, "bytes");
}
Json ControllerSlots(const Ctx& c, const Row& r, size_t&, size_t& width) {
    return HandleList(c, 0x0E, r.Offset, width);
}
Json ControllerEnabledEcc(const Ctx& c, const Row&, size_t& offset, size_t&) {
    const size_t at = 0x0F + 2 * size_t(c.B(0x0E));
    if (!c.Has(at, 1)) return Discard();
    offset = at;
    return FlagList(NAMES(0, kMemErrorCorrect), c.B(at));
}
Json BankConnections(const Ctx& c, const Row&, size_t&, size_t&) {
    const uint8_t v = c.B(5);
    Json list = Json::array();
    if ((v >> 4) != 0xF) list.push_back(v >> 4);
    if ((v & 0xF) != 0xF) list.push_back(v & 0xF);
    return list;
}
Json ModuleInstalledSize(const Ctx& c, const Row& r, size_t&, size_t&) {
    const uint8_t v = c.B(r.Offset);
    Json q;
    const uint8_t n = v & 0x7F;
    if (n == 0x7D || n == 0x7E || n == 0x7F) {
        q = Quantity(n == 0x7F ? Json(0) : Json(nullptr), "bytes");
        q["state"] = n == 0x7D ? "Not Determinable" : n == 0x7E ? "Disabled" : "Not Installed";
    } else {
        q = Quantity(n > 40 ? Json(nullptr) : Json((uint64_t(1) << n) * kMiB), "bytes");
    }
    q["double_bank"] = (v & 0x80) != 0;
    return q;
}
Json CacheSize(const Ctx& c, const Row& r, size_t& offset, size_t& width) {
    const uint16_t v = c.W(r.Offset);
    const size_t wide = r.Offset == 7 ? 0x13 : 0x17;
    // The double word, where the structure has it, holds the size in full.
    if (c.Has(wide, 4)) {
        offset = wide;
        width = 4;
        const uint32_t d = c.D(wide);
        return Quantity(uint64_t(d & 0x7FFFFFFF) * ((d & 0x80000000u) ? 64 * kKiB : kKiB), "bytes");
    }
    return Quantity(uint64_t(v & 0x7FFF) * ((v & 0x8000) ? 64 * kKiB : kKiB), "bytes");
}
Json CacheLevel(const Ctx& c, const Row&, size_t&, size_t&) { return (c.W(5) & 7) + 1; }
Json SlotType(const Ctx& c, const Row&, size_t&, size_t&) {
    const uint8_t v = c.B(5);
    const char* text = v == 0x30 ? "CXL FLexbus 1.0" : NAMES(1, kSlotType).At(v);
    return EnumValue(v, text ? text : NAMES(0xA0, kSlotTypeA0).At(v));
}
Json SlotWidthType(const Ctx& c, const Row&, size_t&, size_t&) {
    return EnumValue(c.B(6), NAMES(1, kSlotWidth).At(c.B(6)));
}
// Segment group, bus and device/function from the row's offset on.
Json BusAddress(const Ctx& c, const Row& r, size_t&, size_t&) {
    const size_t at = r.Offset;
    char text[24];
    std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", c.W(at), c.B(at + 2), c.B(at + 3) >> 3, c.B(at + 3) & 7);
    return std::string(text);
}
Json LanguageFormat(const Ctx& c, const Row&, size_t&, size_t&) {
    return EnumValue(c.B(5) & 1, (c.B(5) & 1) ? "Abbreviated" : "Long");
}
Json GroupItems(const Ctx& c, const Row&, size_t&, size_t& width) {
    Json list = Json::array();
    size_t at = 5;
    for (; c.Has(at, 3); at += 3) {
        Json item;
        item["type"] = c.B(at);
        item["type_name"] = SmbiosTypeName(c.B(at));
        item["handle"] = c.W(at + 1);
        list.push_back(std::move(item));
    }
    width = at - 5;
    return list;
}
Json LogStatus(const Ctx& c, const Row&, size_t&, size_t&) {
    Json v;
    v["valid"] = (c.B(0x0B) & 1) != 0;
    v["full"] = (c.B(0x0B) & 2) != 0;
    return v;
}
Json LogDescriptors(const Ctx& c, const Row&, size_t&, size_t& width) {
    const size_t count = c.B(0x15), size = c.B(0x16);
    Json list = Json::array();
    size_t i = 0;
    if (size >= 2) {
        for (; i < count && c.Has(0x17 + i * size, size); ++i) {
            const size_t at = 0x17 + i * size;
            Json d;
            const uint8_t type = c.B(at), format = c.B(at + 1);
            const char* text = NAMES(0, kLogType).At(type);
            if (!text && type >= 0x80 && type <= 0xFE) text = "OEM-specific";
            if (!text && type == 0xFF) text = "End of log";
            d["type"] = EnumValue(type, text);
            const char* ftext = NAMES(0, kLogFormat).At(format);
            if (!ftext && format >= 0x80) ftext = "OEM-specific";
            d["data_format"] = EnumValue(format, ftext);
            list.push_back(std::move(d));
        }
    }
    width = i * size;
    return list;
}
Json ArrayCapacity(const Ctx& c, const Row&, size_t& offset, size_t& width) {
    const uint32_t v = c.D(7);
    if (v == 0x80000000u && c.Has(0x0F, 8)) {
        offset = 0x0F;
        width = 8;
        return Quantity(c.U(0x0F, 8), "bytes");
    }
    return Quantity(uint64_t(v) * kKiB, "bytes");
}
Json ErrorHandle(const Ctx& c, const Row& r, size_t&, size_t&) {
    const uint16_t h = c.W(r.Offset);
    Json v;
    v["handle"] = h < 0xFFFE ? Json(h) : Json(nullptr);
    v["state"] = h == 0xFFFE ? "Not Provided" : h == 0xFFFF ? "No Error" : "Provided";
    return v;
}
Json DeviceWidth(const Ctx& c, const Row& r, size_t&, size_t&) {
    const uint16_t v = c.W(r.Offset);
    return Quantity(v == 0xFFFF || v == 0 ? Json(nullptr) : Json(v), "bits");
}
Json DeviceSize(const Ctx& c, const Row&, size_t& offset, size_t& width) {
    const uint16_t v = c.W(0x0C);
    if (v == 0) {
        Json q = Quantity(0, "bytes");
        q["state"] = "No Module Installed";
        return q;
    }
    if (v == 0xFFFF) return Quantity(nullptr, "bytes");
    if (v == 0x7FFF && c.Has(0x1C, 4)) {
        offset = 0x1C;
        width = 4;
        return Quantity(uint64_t(c.D(0x1C) & 0x7FFFFFFF) * kMiB, "bytes");
    }
    return Quantity(uint64_t(v & 0x7FFF) * ((v & 0x8000) ? kKiB : kMiB), "bytes");
}
Json DeviceSet(const Ctx& c, const Row&, size_t&, size_t&) {
    const uint8_t v = c.B(0x0F);
    Json e;
    e["code"] = v;
    e["text"] = v == 0 ? Json("None") : v == 0xFF ? Json("Unknown") : Json(std::to_string(v));
    return e;
}
// A speed word with FFFFh meaning "look at the double word at wide".
Json Speed(const Ctx& c, const Row& r, size_t& offset, size_t& width, size_t wide) {
    const uint16_t v = c.W(r.Offset);
    // FFFFh: the speed is in the double word at wide, unknown without one.
    if (v == 0xFFFF) {
        if (!c.Has(wide, 4)) return Quantity(nullptr, "MT/s");
        offset = wide;
        width = 4;
        const uint32_t d = c.D(wide);
        return Quantity(d == 0 ? Json(nullptr) : Json(d), "MT/s");
    }
    return Quantity(v == 0 ? Json(nullptr) : Json(v), "MT/s");
}
Json DeviceSpeed(const Ctx& c, const Row& r, size_t& o, size_t& w) { return Speed(c, r, o, w, 0x54); }
Json DeviceConfiguredSpeed(const Ctx& c, const Row& r, size_t& o, size_t& w) { return Speed(c, r, o, w, 0x58); }
Json DeviceRank(const Ctx& c, const Row&, size_t&, size_t&) {
    const uint8_t v = c.B(0x1B) & 0x0F;
    return v == 0 ? Json(nullptr) : Json(v);
}
Json Millivolts(const Ctx& c, const Row& r, size_t&, size_t&) {
    const uint16_t v = c.W(r.Offset);
    return Quantity(v == 0 ? Json(nullptr) : Json(v), "mV");
}
Json BytesOrUnknown(const Ctx& c, const Row& r, size_t&, size_t&) {
    const uint64_t v = c.U(r.Offset, 8);
    return Quantity(v == 0xFFFFFFFFFFFFFFFFull ? Json(nullptr) : Json(v), "bytes");
}
Json IdOrUnknown(const Ctx& c, const Row& r, size_t&, size_t&) {
    const uint16_t v = c.W(r.Offset);
    return v == 0 ? Json(nullptr) : Json(v);
}
// 32-bit memory error addresses: 80000000h is "unknown".
Json ErrorAddress32(const Ctx& c, const Row& r, size_t&, size_t&) {
    const uint32_t v = c.D(r.Offset);
    return v == 0x80000000u ? Json(nullptr) : Json(v);
}
Json ErrorAddress64(const Ctx& c, const Row& r, size_t&, size_t&) {
    const uint64_t v = c.U(r.Offset, 8);
    return v == 0x8000000000000000ull ? Json(nullptr) : Json(v);
}
Json Syndrome(const Ctx& c, const Row& r, size_t&, size_t&) {
    const uint32_t v = c.D(r.Offset);
    return v == 0 ? Json(nullptr) : Json(v);
}
// Mapped address ranges in kB, or the 64-bit byte addresses at wide when the
// 32-bit start is FFFFFFFFh.
Json RangeStart(const Ctx& c, const Row&, size_t& offset, size_t& width, size_t wide) {
    if (c.D(4) == 0xFFFFFFFFu && c.Has(wide, 8)) {
        offset = wide;
        width = 8;
        return c.U(wide, 8);
    }
    return uint64_t(c.D(4)) * kKiB;
}
Json RangeEnd(const Ctx& c, const Row&, size_t& offset, size_t& width, size_t wide) {
    if (c.D(4) == 0xFFFFFFFFu && c.Has(wide, 8)) {
        offset = wide;
        width = 8;
        return c.U(wide, 8);
    }
    return (uint64_t(c.D(8)) + 1) * kKiB - 1;
}
Json RangeSize(const Ctx& c, size_t wideStart) {
    uint64_t start, end;
    if (c.D(4) == 0xFFFFFFFFu && c.Has(wideStart + 8, 8)) {
        start = c.U(wideStart, 8);
        end = c.U(wideStart + 8, 8);
    } else {
        start = uint64_t(c.D(4)) * kKiB;
        end = (uint64_t(c.D(8)) + 1) * kKiB - 1;
    }
    return Quantity(end >= start ? Json(end - start + 1) : Json(nullptr), "bytes");
}
Json ArrayMapStart(const Ctx& c, const Row& r, size_t& o, size_t& w) { return RangeStart(c, r, o, w, 0x0F); }
Json ArrayMapEnd(const Ctx& c, const Row& r, size_t& o, size_t& w) { return RangeEnd(c, r, o, w, 0x17); }
Json ArrayMapSize(const Ctx& c, const Row&, size_t&, size_t&) { return RangeSize(c, 0x0F); }
Json DeviceMapStart(const Ctx& c, const Row& r, size_t& o, size_t& w) { return RangeStart(c, r, o, w, 0x13); }
Json DeviceMapEnd(const Ctx& c, const Row& r, size_t& o, size_t& w) { return RangeEnd(c, r, o, w, 0x1B); }
Json DeviceMapSize(const Ctx& c, const Row&, size_t&, size_t&) { return RangeSize(c, 0x13); }
Json FfUnknown(const Ctx& c, const Row& r, size_t&, size_t&) {
    const uint8_t v = c.B(r.Offset);
    return v == 0xFF ? Json(nullptr) : Json(v);
}
Json BatteryCapacity(const Ctx& c, const Row&, size_t&, size_t&) {
    const uint16_t v = c.W(0x0A);
    // A multiplier of 0 makes the capacity 0, as the table has it.
    const uint8_t multiplier = c.Has(0x15, 1) ? c.B(0x15) : 1;
    return Quantity(v == 0 ? Json(nullptr) : Json(uint64_t(v) * multiplier), "mWh");
}
Json BatteryDate(const Ctx& c, const Row&, size_t&, size_t&) {
    const uint16_t v = c.W(0x12);
    char text[16];
    std::snprintf(text, sizeof text, "%u-%02u-%02u", 1980 + (v >> 9), (v >> 5) & 0x0F, v & 0x1F);
    return std::string(text);
}
Json Unknown16(const Ctx& c, const Row& r, size_t&, size_t&) {
    const uint16_t v = c.W(r.Offset);
    return v == 0xFFFF ? Json(nullptr) : Json(v);
}
Json BootStatus(const Ctx& c, const Row&, size_t&, size_t& width) {
    width = c.Length > 0x0A ? c.Length - 0x0A : 0;
    const uint8_t v = c.B(0x0A);
    const char* text = NAMES(0, kBootStatus).At(v);
    if (!text && v >= 128 && v <= 191) text = "OEM-specific";
    if (!text && v >= 192) text = "Product-specific";
    return EnumValue(v, text);
}
// Probe readings: 8000h is "unknown"; the raw value counts 1/Scale of Unit.
Json Probe(const Ctx& c, const Row& r, size_t&, size_t&) {
    const uint16_t v = c.W(r.Offset);
    if (v == 0x8000) return Quantity(nullptr, r.Unit);
    // Readings may be below zero; resolution and accuracy may not.
    const bool isSigned = r.Offset != 0x0A && r.Offset != 0x0E;
    const double value = isSigned ? double(int16_t(v)) : double(v);
    return Quantity(value / r.Scale, r.Unit);
}
constexpr Row Prb(uint8_t t, uint8_t o, const char* k, const char* unit, uint32_t divisor) {
    Row r{t, o, 2, k, Kind::Quantity};
    r.Fn = Probe;
    r.Unit = unit;
    r.Scale = divisor;
    return r;
}
Json Threshold(const Ctx& c, const Row& r, size_t&, size_t&) {
    const uint16_t v = c.W(r.Offset);
    return v == 0x8000 ? Discard() : Json(int16_t(v));
}
// The slot fields after the peer groups: at the row's offset moved by the
// groups, present when the structure holds the whole block of four bytes
// (the height, one byte after it, on its own).
bool AfterPeers(const Ctx& c, const Row& r, size_t& offset) {
    const size_t shift = 5 * size_t(c.B(0x12));
    const size_t end = r.Offset == 0x17 ? 0x18 : 0x17;
    if (!c.Has(0, end + shift) || r.Offset + shift > 0xFF) return false;
    offset = r.Offset + shift;
    return true;
}
constexpr const char* kSlotHeight[] = {"Not applicable", "Other", "Unknown", "Full height", "Low-profile"};
Json SlotInformation(const Ctx& c, const Row& r, size_t& offset, size_t&) {
    if (!AfterPeers(c, r, offset)) return Discard();
    return c.B(offset);
}
Json SlotPhysicalWidth(const Ctx& c, const Row& r, size_t& offset, size_t&) {
    if (!AfterPeers(c, r, offset)) return Discard();
    return EnumValue(c.B(offset), NAMES(1, kSlotWidth).At(c.B(offset)));
}
// In millimetres, from hundredths; 0 is not given.
Json SlotPitch(const Ctx& c, const Row& r, size_t& offset, size_t&) {
    if (!AfterPeers(c, r, offset)) return Discard();
    const uint16_t v = c.W(offset);
    return Quantity(v == 0 ? Json(nullptr) : Json(v / 100.0), "mm");
}
Json SlotHeight(const Ctx& c, const Row& r, size_t& offset, size_t&) {
    if (!AfterPeers(c, r, offset)) return Discard();
    return EnumValue(c.B(offset), NAMES(0, kSlotHeight).At(c.B(offset)));
}
// Codes up to 3Fh that name no register interface are the MCTP ones.
Json HostInterfaceType(const Ctx& c, const Row&, size_t&, size_t&) {
    const uint8_t v = c.B(4);
    const char* text = NAMES(2, kHostInterface).At(v);
    if (!text) text = v <= 0x3F ? "MCTP" : v == 0x40 ? "Network" : v == 0xF0 ? "OEM" : nullptr;
    return EnumValue(v, text);
}
// The host interface's own data: from 06h after its length byte; tables
// before version 3.2 laid it out from 05h with no length byte and no
// protocol records. Nothing is read from data that runs past the structure.
bool OldHostInterface(const Ctx& c) { return c.Version != 0 && c.Version < 0x0302; }
struct InterfaceData {
    size_t At = 0, Size = 0;
    bool Whole = false;
};
InterfaceData HostInterfaceData(const Ctx& c) {
    if (OldHostInterface(c)) return {5, c.Length > 5 ? c.Length - 5 : 0, true};
    const size_t n = c.B(5);
    return {6, n, c.Has(5, 1) && c.Has(6, n)};
}
Json HostInterfaceLength(const Ctx& c, const Row& r, size_t&, size_t&) {
    if (OldHostInterface(c)) return Discard();
    return c.B(r.Offset);
}
Json HostInterfaceBytes(const Ctx& c, const Row&, size_t& offset, size_t& width) {
    const InterfaceData d = HostInterfaceData(c);
    if (!d.Whole) return Discard();
    offset = d.At;
    width = d.Size;
    return Hex(c.S.subspan(d.At, d.Size));
}
// An OEM interface (F0h): the vendor's IANA enterprise number, as stored.
Json HostInterfaceVendor(const Ctx& c, const Row&, size_t& offset, size_t& width) {
    const InterfaceData d = HostInterfaceData(c);
    if (c.B(4) != 0xF0 || !d.Whole || d.Size < 4) return Discard();
    offset = d.At;
    width = 4;
    return Hex(c.S.subspan(d.At, 4));
}
// A network interface (40h): a device type and its identifiers.
constexpr const char* kNetworkDevice[] = {"USB", "PCI/PCIe", "USB v2", "PCI/PCIe v2"};
// The network device's type byte, when the whole data holds `need` bytes from it.
int NetworkDevice(const Ctx& c, size_t need) {
    const InterfaceData d = HostInterfaceData(c);
    if (OldHostInterface(c) || c.B(4) != 0x40 || !d.Whole || d.Size < need) return -1;
    return c.B(6);
}
Json NetworkDeviceType(const Ctx& c, const Row&, size_t&, size_t&) {
    const int t = NetworkDevice(c, 1);
    if (t < 0) return Discard();
    const char* text = NAMES(2, kNetworkDevice).At(uint32_t(t));
    return EnumValue(uint64_t(t), text ? text : t >= 0x80 ? "OEM" : nullptr);
}
// An identifier word of a device of type `type` whose data holds `need`
// bytes: USB (02h) two words, PCI (03h) four; the vendor of an OEM device
// (80h-FFh).
Json DeviceIdWord(const Ctx& c, const Row& r, int type, size_t need) {
    if (NetworkDevice(c, need) != type) return Discard();
    return c.W(r.Offset);
}
Json UsbDeviceId(const Ctx& c, const Row& r, size_t&, size_t&) { return DeviceIdWord(c, r, 2, 5); }
Json PciDeviceId(const Ctx& c, const Row& r, size_t&, size_t&) { return DeviceIdWord(c, r, 3, 9); }
Json NetworkDeviceVendor(const Ctx& c, const Row& r, size_t&, size_t&) {
    if (NetworkDevice(c, 5) < 0x80) return Discard();
    return Hex(c.S.subspan(r.Offset, 4));
}
// The protocol records after the data: a count, then records of a protocol
// ID, a length and that many bytes. A record the structure does not hold
// whole ends the list. RecordCountAt: where the count is, 0 for none.
size_t RecordCountAt(const Ctx& c) {
    const InterfaceData d = HostInterfaceData(c);
    if (OldHostInterface(c) || !d.Whole || !c.Has(d.At + d.Size, 1)) return 0;
    return d.At + d.Size;
}
Json ProtocolRecordCount(const Ctx& c, const Row&, size_t& offset, size_t&) {
    offset = RecordCountAt(c);
    return offset == 0 ? Discard() : Json(c.B(offset));
}
constexpr const char* kProtocolId[] = {"Reserved", "Reserved", "IPMI", "MCTP", "Redfish over IP"};
constexpr const char* kIpAssignment[] = {"Unknown", "Static", "DHCP", "AutoConf", "Host Selected"};
constexpr const char* kIpFormat[] = {"Unknown", "IPv4", "IPv6"};
// An address of the given format, as text; null for a format without one.
Json IpAddress(const Ctx& c, size_t at, uint8_t format) {
    const uint8_t* a = c.S.data() + at;
    char text[48];
    if (format == 1) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
        return std::string(text);
    }
    if (format == 2 && inet_ntop(AF_INET6, a, text, sizeof text)) return std::string(text);
    return nullptr;
}
// Redfish over IP (04h): the service's UUID, the host's and the service's
// addresses, port, VLAN and host name, when the record holds the fixed part
// (and the name when it holds the name whole).
void RedfishOverIp(const Ctx& c, size_t at, size_t size, Json& rec) {
    if (size < 91) return;
    rec["service_uuid"] = UuidAt(c, at);
    const auto address = [&](const char* key, size_t from, uint8_t format) {
        rec[key] = IpAddress(c, at + from, format);
    };
    const uint8_t hostFormat = c.B(at + 17), serviceFormat = c.B(at + 51);
    rec["host_ip_assignment_type"] = EnumValue(c.B(at + 16), NAMES(0, kIpAssignment).At(c.B(at + 16)));
    rec["host_ip_address_format"] = EnumValue(hostFormat, NAMES(0, kIpFormat).At(hostFormat));
    address("host_ip_address", 18, hostFormat);
    address("host_ip_mask", 34, hostFormat);
    rec["service_ip_discovery_type"] = EnumValue(c.B(at + 50), NAMES(0, kIpAssignment).At(c.B(at + 50)));
    rec["service_ip_address_format"] = EnumValue(serviceFormat, NAMES(0, kIpFormat).At(serviceFormat));
    address("service_ip_address", 52, serviceFormat);
    address("service_ip_mask", 68, serviceFormat);
    rec["service_port"] = c.W(at + 84);
    rec["service_vlan"] = c.D(at + 86);
    const size_t name = c.B(at + 90);
    if (91 + name <= size)
        rec["service_hostname"] = TextValue({reinterpret_cast<const char*>(c.S.data() + at + 91), name});
}
Json ProtocolRecords(const Ctx& c, const Row&, size_t& offset, size_t& width) {
    const size_t countAt = RecordCountAt(c);
    if (countAt == 0) return Discard();
    offset = countAt + 1;
    Json list = Json::array();
    size_t at = offset;
    for (size_t i = 0; i < c.B(countAt) && c.Has(at, 2) && c.Has(at + 2, c.B(at + 1)); ++i) {
        const uint8_t id = c.B(at), size = c.B(at + 1);
        Json rec;
        rec["offset"] = at;
        rec["raw"] = Hex(c.S.subspan(at, 2 + size));
        rec["protocol_id"] = EnumValue(id, id == 0xF0 ? "OEM" : NAMES(0, kProtocolId).At(id));
        if (id == 4) RedfishOverIp(c, at + 2, size, rec);
        list.push_back(std::move(rec));
        at += 2 + size;
    }
    width = at - offset;
    return list;
}
// Memory channel devices: load and handle, three bytes each.
Json ChannelDevices(const Ctx& c, const Row& r, size_t&, size_t& width) {
    const size_t count = c.B(0x06);
    Json list = Json::array();
    size_t i = 0;
    for (; i < count && c.Has(r.Offset + 3 * i, 3); ++i) {
        Json d;
        d["load"] = c.B(r.Offset + 3 * i);
        d["handle"] = c.W(r.Offset + 3 * i + 1);
        list.push_back(std::move(d));
    }
    width = 3 * i;
    return list;
}
Json PeerGroups(const Ctx& c, const Row&, size_t&, size_t& width) {
    const size_t count = c.B(0x12);
    Json list = Json::array();
    size_t i = 0;
    for (; i < count && c.Has(0x13 + 5 * i, 5); ++i) {
        const size_t at = 0x13 + 5 * i;
        char text[24];
        std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", c.W(at), c.B(at + 2), c.B(at + 3) >> 3, c.B(at + 3) & 7);
        Json g;
        g["bus_address"] = text;
        g["data_bus_width"] = c.B(at + 4);
        list.push_back(std::move(g));
    }
    width = 5 * i;
    return list;
}
Json AdditionalEntries(const Ctx& c, const Row&, size_t&, size_t& width) {
    const size_t count = c.B(4);
    Json list = Json::array();
    size_t at = 5;
    for (size_t i = 0; i < count && c.Has(at, 5); ++i) {
        const size_t length = c.B(at);
        if (length < 5 || !c.Has(at, length)) break;
        Json e;
        e["referenced_handle"] = c.W(at + 1);
        e["referenced_offset"] = c.B(at + 3);
        e["string"] = StringField(c, at + 4);
        e["value"] = Hex(c.S.subspan(at + 5, length - 5));
        list.push_back(std::move(e));
        at += length;
    }
    width = at - 5;
    return list;
}
Json TpmFirmware(const Ctx& c, const Row&, size_t&, size_t& width) {
    // Version 1.2 parts keep a version structure; 2.0 parts two 32-bit words.
    char text[32];
    if (c.B(8) == 1) {
        width = 4;
        std::snprintf(text, sizeof text, "%u.%u", c.B(0x0C), c.B(0x0D));
    } else {
        width = 8;
        std::snprintf(text, sizeof text, "%u.%u", c.D(0x0A) >> 16, c.D(0x0A) & 0xFFFF);
    }
    return std::string(text);
}
Json IpmiRevision(const Ctx& c, const Row&, size_t&, size_t&) {
    return std::to_string(c.B(5) >> 4) + "." + std::to_string(c.B(5) & 0xF);
}
Json IpmiBase(const Ctx& c, const Row&, size_t&, size_t&) {
    const uint64_t v = c.U(8, 8);
    // Bit 0 of an I/O base says "I/O space"; the address is the rest, plus
    // the low bit from the modifier byte when it is there.
    uint64_t address = v & ~uint64_t(1);
    if (c.Has(0x10, 1)) address |= (c.B(0x10) >> 4) & 1;
    return address;
}
Json TpmVendor(const Ctx& c, const Row&, size_t&, size_t&) {
    std::string text;
    for (size_t i = 4; i < 8 && c.B(i) != 0; ++i) text.push_back(char(c.B(i)));
    return TextValue(text);
}
Json FirmwareHandles(const Ctx& c, const Row&, size_t&, size_t& width) { return HandleList(c, 0x17, 0x18, width); }
Json OnboardType(const Ctx& c, const Row& r, size_t&, size_t&) {
    const uint8_t v = c.B(r.Offset) & 0x7F;
    return EnumValue(v, NAMES(1, kOnboardType).At(v));
}

// The embedded controller program structure of one OEM (type 140 with its
// signature and sub-type 7): two strings.
Json EcProgramString(const Ctx& c, const Row& r, size_t&, size_t&) {
    static constexpr uint8_t kSignature[] = {'L', 'E', 'N', 'O', 'V', 'O', 0x0B, 0x07};
    if (!c.Has(0x0F - 1, 1) || std::memcmp(c.S.data() + 4, kSignature, sizeof kSignature) != 0) return Discard();
    return StringField(c, r.Offset);
}

// The rows. A row applies when the structure's length holds its bytes.
const Row kRows[] = {
    // 0: BIOS
    Str(0, 0x04, "vendor"),
    Str(0, 0x05, "version"),
    Fn(0, 0x06, 2, "address", Kind::Integer, BiosAddress),
    Fn(0, 0x06, 2, "runtime_size", Kind::Quantity, BiosRuntime),
    Str(0, 0x08, "release_date"),
    Fn(0, 0x09, 1, "rom_size", Kind::Quantity, BiosRom),
    Fl(0, 0x0A, 8, "characteristics", NAMES(0, kBiosChars)),
    Fl(0, 0x12, 1, "characteristics_ext1", NAMES(0, kBiosCharsExt1)),
    Fl(0, 0x13, 1, "characteristics_ext2", NAMES(0, kBiosCharsExt2)),
    Fn(0, 0x14, 2, "bios_revision", Kind::String, Revision),
    Fn(0, 0x16, 2, "firmware_revision", Kind::String, Revision),
    // 1: System
    Str(1, 0x04, "manufacturer"),
    Str(1, 0x05, "product_name"),
    Str(1, 0x06, "version"),
    Str(1, 0x07, "serial_number"),
    Fn(1, 0x08, 16, "uuid", Kind::Uuid, Uuid),
    En(1, 0x18, "wake_up_type", NAMES(0, kWakeUp)),
    Str(1, 0x19, "sku_number"),
    Str(1, 0x1A, "family"),
    // 2: Baseboard
    Str(2, 0x04, "manufacturer"),
    Str(2, 0x05, "product_name"),
    Str(2, 0x06, "version"),
    Str(2, 0x07, "serial_number"),
    Str(2, 0x08, "asset_tag"),
    Fl(2, 0x09, 1, "features", NAMES(0, kBoardFeatures)),
    Str(2, 0x0A, "location_in_chassis"),
    Hnd(2, 0x0B, "chassis_handle"),
    En(2, 0x0D, "board_type", NAMES(1, kBoardType)),
    Fn(2, 0x0F, 0, "contained_object_handles", Kind::List, BoardHandles),
    // 3: Chassis
    Str(3, 0x04, "manufacturer"),
    En(3, 0x05, "chassis_type", NAMES(1, kChassisType), {}, 1, 0, 7),
    Bit(3, 0x05, "lock", 7),
    Str(3, 0x06, "version"),
    Str(3, 0x07, "serial_number"),
    Str(3, 0x08, "asset_tag"),
    En(3, 0x09, "boot_up_state", NAMES(1, kChassisState)),
    En(3, 0x0A, "power_supply_state", NAMES(1, kChassisState)),
    En(3, 0x0B, "thermal_state", NAMES(1, kChassisState)),
    En(3, 0x0C, "security_status", NAMES(1, kChassisSecurity)),
    Int(3, 0x0D, 4, "oem_information"),
    Fn(3, 0x11, 1, "height", Kind::Quantity, ChassisHeight),
    Fn(3, 0x12, 1, "number_of_power_cords", Kind::Integer, ZeroUnspecified),
    Fn(3, 0x15, 0, "contained_elements", Kind::List, ChassisElements),
    Fn(3, 0x15, 1, "sku_number", Kind::String, ChassisSku),
    // 4: Processor
    Str(4, 0x04, "socket_designation"),
    En(4, 0x05, "processor_type", NAMES(1, kProcessorType)),
    Fn(4, 0x06, 1, "family", Kind::Enum, ProcessorFamily),
    Str(4, 0x07, "manufacturer"),
    Raw(4, 0x08, 8, "id"),
    Fn(4, 0x08, 4, "signature", Kind::Object, CpuSignature),
    Fn(4, 0x0C, 4, "cpuid_flags", Kind::Flags, CpuFlags),
    Str(4, 0x10, "version"),
    Fn(4, 0x11, 1, "voltage", Kind::Quantity, CpuVoltage),
    Fn(4, 0x11, 1, "voltage_capabilities", Kind::Flags, CpuVoltageLegacy),
    Qty(4, 0x12, 2, "external_clock", "MHz", 1, 0),
    Qty(4, 0x14, 2, "max_speed", "MHz", 1, 0),
    Qty(4, 0x16, 2, "current_speed", "MHz", 1, 0),
    Bit(4, 0x18, "socket_populated", 6),
    En(4, 0x18, "cpu_status", NAMES(0, kCpuStatus), {}, 1, 0, 3),
    En(4, 0x19, "upgrade", NAMES(1, kProcessorUpgrade)),
    Hnd(4, 0x1A, "l1_cache_handle", 0xFFFF),
    Hnd(4, 0x1C, "l2_cache_handle", 0xFFFF),
    Hnd(4, 0x1E, "l3_cache_handle", 0xFFFF),
    Str(4, 0x20, "serial_number"),
    Str(4, 0x21, "asset_tag"),
    Str(4, 0x22, "part_number"),
    Fn(4, 0x23, 1, "core_count", Kind::Integer, CoreCount),
    Fn(4, 0x24, 1, "core_enabled", Kind::Integer, CoreEnabled),
    Fn(4, 0x25, 1, "thread_count", Kind::Integer, ThreadCount),
    Fl(4, 0x26, 2, "characteristics", NAMES(0, kProcessorChars)),
    Int(4, 0x30, 2, "thread_enabled"),
    Str(4, 0x32, "socket_type"),
    // 5: Memory controller
    En(5, 0x04, "error_detecting_method", NAMES(1, kMemErrorDetect)),
    Fl(5, 0x05, 1, "error_correcting_capabilities", NAMES(0, kMemErrorCorrect)),
    En(5, 0x06, "supported_interleave", NAMES(1, kInterleave)),
    En(5, 0x07, "current_interleave", NAMES(1, kInterleave)),
    Fn(5, 0x08, 1, "maximum_memory_module_size", Kind::Quantity, ModuleSize),
    Fn(5, 0x08, 1, "maximum_total_memory_size", Kind::Quantity, TotalMemory),
    Fl(5, 0x09, 2, "supported_speeds", NAMES(0, kMemSpeeds)),
    Fl(5, 0x0B, 2, "supported_memory_types", NAMES(0, kMemModuleTypes)),
    Fl(5, 0x0D, 1, "memory_module_voltage", NAMES(0, kVoltages)),
    Fn(5, 0x0F, 0, "associated_memory_slots", Kind::List, ControllerSlots),
    Fn(5, 0x0F, 1, "enabled_error_correcting_capabilities", Kind::Flags, ControllerEnabledEcc),
    // 6: Memory module
    Str(6, 0x04, "socket_designation"),
    Fn(6, 0x05, 1, "bank_connections", Kind::List, BankConnections),
    Qty(6, 0x06, 1, "current_speed", "ns", 1, 0),
    Fl(6, 0x07, 2, "module_type", NAMES(0, kMemModuleTypes)),
    Fn(6, 0x09, 1, "installed_size", Kind::Quantity, ModuleInstalledSize),
    Fn(6, 0x0A, 1, "enabled_size", Kind::Quantity, ModuleInstalledSize),
    Fl(6, 0x0B, 1, "error_status", NAMES(0, kModuleErrors)),
    // 7: Cache
    Str(7, 0x04, "socket_designation"),
    Fn(7, 0x05, 2, "level", Kind::Integer, CacheLevel),
    Bit(7, 0x05, "socketed", 3, 2),
    En(7, 0x05, "location", NAMES(0, kCacheLocation), {}, 2, 5, 2),
    Bit(7, 0x05, "enabled", 7, 2),
    En(7, 0x05, "operational_mode", NAMES(0, kCacheMode), {}, 2, 8, 2),
    Fn(7, 0x07, 2, "maximum_size", Kind::Quantity, CacheSize),
    Fn(7, 0x09, 2, "installed_size", Kind::Quantity, CacheSize),
    Fl(7, 0x0B, 2, "supported_sram_types", NAMES(0, kSramTypes)),
    Fl(7, 0x0D, 2, "installed_sram_type", NAMES(0, kSramTypes)),
    Qty(7, 0x0F, 1, "speed", "ns", 1, 0),
    En(7, 0x10, "error_correction_type", NAMES(1, kCacheEcc)),
    En(7, 0x11, "system_type", NAMES(1, kCacheSystem)),
    En(7, 0x12, "associativity", NAMES(1, kCacheAssoc)),
    // 8: Port connector
    Str(8, 0x04, "internal_reference_designator"),
    EnFf(8, 0x05, "internal_connector_type", NAMES(0, kConnector), NAMES(0xA0, kConnectorA0), "Other"),
    Str(8, 0x06, "external_reference_designator"),
    EnFf(8, 0x07, "external_connector_type", NAMES(0, kConnector), NAMES(0xA0, kConnectorA0), "Other"),
    EnFf(8, 0x08, "port_type", NAMES(0, kPort), NAMES(0xA0, kPortA0), "Other"),
    // 9: System slot
    Str(9, 0x04, "designation"),
    Fn(9, 0x05, 1, "slot_type", Kind::Enum, SlotType),
    Fn(9, 0x06, 1, "data_bus_width", Kind::Enum, SlotWidthType),
    En(9, 0x07, "current_usage", NAMES(1, kSlotUsage)),
    En(9, 0x08, "slot_length", NAMES(1, kSlotLength)),
    Int(9, 0x09, 2, "slot_id"),
    Fl(9, 0x0B, 1, "characteristics1", NAMES(0, kSlotChars1)),
    Fl(9, 0x0C, 1, "characteristics2", NAMES(0, kSlotChars2)),
    Fn(9, 0x0D, 4, "bus_address", Kind::String, BusAddress),
    Int(9, 0x11, 1, "data_bus_width_base"),
    Int(9, 0x12, 1, "peer_group_count"),
    Fn(9, 0x13, 0, "peer_groups", Kind::List, PeerGroups),
    Fn(9, 0x13, 1, "slot_information", Kind::Integer, SlotInformation),
    Fn(9, 0x14, 1, "slot_physical_width", Kind::Enum, SlotPhysicalWidth),
    Fn(9, 0x15, 2, "slot_pitch", Kind::Quantity, SlotPitch),
    Fn(9, 0x17, 1, "slot_height", Kind::Enum, SlotHeight),
    // 11, 12: string counts (the strings are the structure's strings)
    Int(11, 0x04, 1, "count"),
    Int(12, 0x04, 1, "count"),
    // 13: BIOS language
    Int(13, 0x04, 1, "installable_languages"),
    Fn(13, 0x05, 1, "language_description_format", Kind::Enum, LanguageFormat),
    Str(13, 0x15, "currently_installed_language"),
    // 14: Group associations
    Str(14, 0x04, "name"),
    Fn(14, 0x05, 0, "items", Kind::List, GroupItems),
    // 15: System event log
    Qty(15, 0x04, 2, "area_length", "bytes"),
    Int(15, 0x06, 2, "header_start_offset"),
    Int(15, 0x08, 2, "data_start_offset"),
    EnOem(15, 0x0A, "access_method", NAMES(0, kLogAccess)),
    Fn(15, 0x0B, 1, "status", Kind::Object, LogStatus),
    Int(15, 0x0C, 4, "change_token"),
    Int(15, 0x10, 4, "access_address"),
    EnOem(15, 0x14, "header_format", NAMES(0, kLogHeader)),
    Int(15, 0x15, 1, "supported_log_type_descriptors"),
    Int(15, 0x16, 1, "descriptor_length"),
    Fn(15, 0x17, 0, "descriptors", Kind::List, LogDescriptors),
    // 16: Physical memory array
    En(16, 0x04, "location", NAMES(1, kArrayLocation), NAMES(0xA0, kArrayLocationA0)),
    En(16, 0x05, "use", NAMES(1, kArrayUse)),
    En(16, 0x06, "error_correction_type", NAMES(1, kArrayEcc)),
    Fn(16, 0x07, 4, "maximum_capacity", Kind::Quantity, ArrayCapacity),
    Fn(16, 0x0B, 2, "error_information_handle", Kind::Object, ErrorHandle),
    Int(16, 0x0D, 2, "number_of_devices"),
    // 17: Memory device
    Hnd(17, 0x04, "array_handle"),
    Fn(17, 0x06, 2, "error_information_handle", Kind::Object, ErrorHandle),
    Fn(17, 0x08, 2, "total_width", Kind::Quantity, DeviceWidth),
    Fn(17, 0x0A, 2, "data_width", Kind::Quantity, DeviceWidth),
    Fn(17, 0x0C, 2, "size", Kind::Quantity, DeviceSize),
    En(17, 0x0E, "form_factor", NAMES(1, kFormFactor)),
    Fn(17, 0x0F, 1, "set", Kind::Enum, DeviceSet),
    Str(17, 0x10, "locator"),
    Str(17, 0x11, "bank_locator"),
    En(17, 0x12, "memory_type", NAMES(1, kMemoryType)),
    Fl(17, 0x13, 2, "type_detail", NAMES(0, kTypeDetail)),
    Fn(17, 0x15, 2, "speed", Kind::Quantity, DeviceSpeed),
    Str(17, 0x17, "manufacturer"),
    Str(17, 0x18, "serial_number"),
    Str(17, 0x19, "asset_tag"),
    Str(17, 0x1A, "part_number"),
    Fn(17, 0x1B, 1, "rank", Kind::Integer, DeviceRank),
    Fn(17, 0x20, 2, "configured_memory_speed", Kind::Quantity, DeviceConfiguredSpeed),
    Fn(17, 0x22, 2, "minimum_voltage", Kind::Quantity, Millivolts),
    Fn(17, 0x24, 2, "maximum_voltage", Kind::Quantity, Millivolts),
    Fn(17, 0x26, 2, "configured_voltage", Kind::Quantity, Millivolts),
    En(17, 0x28, "memory_technology", NAMES(1, kMemTechnology)),
    Fl(17, 0x29, 2, "memory_operating_mode_capability", NAMES(0, kMemOperatingModes)),
    Str(17, 0x2B, "firmware_version"),
    Fn(17, 0x2C, 2, "module_manufacturer_id", Kind::Integer, IdOrUnknown),
    Fn(17, 0x2E, 2, "module_product_id", Kind::Integer, IdOrUnknown),
    Fn(17, 0x30, 2, "memory_subsystem_controller_manufacturer_id", Kind::Integer, IdOrUnknown),
    Fn(17, 0x32, 2, "memory_subsystem_controller_product_id", Kind::Integer, IdOrUnknown),
    Fn(17, 0x34, 8, "non_volatile_size", Kind::Quantity, BytesOrUnknown),
    Fn(17, 0x3C, 8, "volatile_size", Kind::Quantity, BytesOrUnknown),
    Fn(17, 0x44, 8, "cache_size", Kind::Quantity, BytesOrUnknown),
    Fn(17, 0x4C, 8, "logical_size", Kind::Quantity, BytesOrUnknown),
    Fn(17, 0x5C, 2, "pmic0_manufacturer_id", Kind::Integer, IdOrUnknown),
    Fn(17, 0x5E, 2, "pmic0_revision_number", Kind::Integer, Unknown16),
    Fn(17, 0x60, 2, "rcd_manufacturer_id", Kind::Integer, IdOrUnknown),
    Fn(17, 0x62, 2, "rcd_revision_number", Kind::Integer, Unknown16),
    // 18: 32-bit memory error
    En(18, 0x04, "error_type", NAMES(1, kMemErrorType)),
    En(18, 0x05, "granularity", NAMES(1, kMemErrorGranularity)),
    En(18, 0x06, "operation", NAMES(1, kMemErrorOperation)),
    Fn(18, 0x07, 4, "vendor_syndrome", Kind::Integer, Syndrome),
    Fn(18, 0x0B, 4, "memory_array_address", Kind::Integer, ErrorAddress32),
    Fn(18, 0x0F, 4, "device_address", Kind::Integer, ErrorAddress32),
    Fn(18, 0x13, 4, "resolution", Kind::Integer, ErrorAddress32),
    // 19: Memory array mapped address
    Fn(19, 0x04, 4, "starting_address", Kind::Integer, ArrayMapStart),
    Fn(19, 0x08, 4, "ending_address", Kind::Integer, ArrayMapEnd),
    Fn(19, 0x04, 8, "range_size", Kind::Quantity, ArrayMapSize),
    Hnd(19, 0x0C, "physical_array_handle"),
    Int(19, 0x0E, 1, "partition_width"),
    // 20: Memory device mapped address
    Fn(20, 0x04, 4, "starting_address", Kind::Integer, DeviceMapStart),
    Fn(20, 0x08, 4, "ending_address", Kind::Integer, DeviceMapEnd),
    Fn(20, 0x04, 8, "range_size", Kind::Quantity, DeviceMapSize),
    Hnd(20, 0x0C, "physical_device_handle"),
    Hnd(20, 0x0E, "memory_array_mapped_address_handle"),
    Fn(20, 0x10, 1, "partition_row_position", Kind::Integer, FfUnknown),
    Fn(20, 0x11, 1, "interleave_position", Kind::Integer, FfUnknown),
    Fn(20, 0x12, 1, "interleaved_data_depth", Kind::Integer, FfUnknown),
    // 21: Built-in pointing device
    En(21, 0x04, "pointing_type", NAMES(1, kPointingType)),
    En(21, 0x05, "interface", NAMES(1, kPointingInterface), NAMES(0xA0, kPointingInterfaceA0)),
    Int(21, 0x06, 1, "buttons"),
    // 22: Portable battery
    Str(22, 0x04, "location"),
    Str(22, 0x05, "manufacturer"),
    Str(22, 0x06, "manufacture_date"),
    Str(22, 0x07, "serial_number"),
    Str(22, 0x08, "name"),
    En(22, 0x09, "chemistry", NAMES(1, kBatteryChemistry)),
    Fn(22, 0x0A, 2, "design_capacity", Kind::Quantity, BatteryCapacity),
    Fn(22, 0x0C, 2, "design_voltage", Kind::Quantity, Millivolts),
    Str(22, 0x0E, "sbds_version"),
    Qty(22, 0x0F, 1, "maximum_error", "%", 1, 0xFF),
    Int(22, 0x10, 2, "sbds_serial_number"),
    Fn(22, 0x12, 2, "sbds_manufacture_date", Kind::String, BatteryDate),
    Str(22, 0x14, "sbds_chemistry"),
    Int(22, 0x15, 1, "design_capacity_multiplier"),
    Int(22, 0x16, 4, "oem_specific"),
    // 23: System reset
    Bit(23, 0x04, "enabled", 0),
    En(23, 0x04, "boot_option", NAMES(0, kBootOption), {}, 1, 1, 2),
    En(23, 0x04, "boot_option_on_limit", NAMES(0, kBootOption), {}, 1, 3, 2),
    Bit(23, 0x04, "watchdog_timer", 5),
    Fn(23, 0x05, 2, "reset_count", Kind::Integer, Unknown16),
    Fn(23, 0x07, 2, "reset_limit", Kind::Integer, Unknown16),
    Fn(23, 0x09, 2, "timer_interval", Kind::Integer, Unknown16),
    Fn(23, 0x0B, 2, "timeout", Kind::Integer, Unknown16),
    // 24: Hardware security
    En(24, 0x04, "power_on_password_status", NAMES(0, kHardwareSecurity), {}, 1, 6, 2),
    En(24, 0x04, "keyboard_password_status", NAMES(0, kHardwareSecurity), {}, 1, 4, 2),
    En(24, 0x04, "administrator_password_status", NAMES(0, kHardwareSecurity), {}, 1, 2, 2),
    En(24, 0x04, "front_panel_reset_status", NAMES(0, kHardwareSecurity), {}, 1, 0, 2),
    // 25: System power controls (BCD month, day, hour, minute, second)
    Raw(25, 0x04, 5, "next_scheduled_power_on"),
    // 26: Voltage probe
    Str(26, 0x04, "description"),
    En(26, 0x05, "location", kElectricalProbeLocation, {}, 1, 0, 5),
    En(26, 0x05, "status", NAMES(1, kProbeStatus), {}, 1, 5, 3),
    Prb(26, 0x06, "maximum_value", "V", 1000),
    Prb(26, 0x08, "minimum_value", "V", 1000),
    Prb(26, 0x0A, "resolution", "mV", 10),
    Prb(26, 0x0C, "tolerance", "V", 1000),
    Prb(26, 0x0E, "accuracy", "%", 100),
    Int(26, 0x10, 4, "oem_specific"),
    Prb(26, 0x14, "nominal_value", "V", 1000),
    // 27: Cooling device
    Hnd(27, 0x04, "temperature_probe_handle", 0xFFFF),
    En(27, 0x06, "cooling_type", NAMES(1, kCoolingType), {}, 1, 0, 5),
    En(27, 0x06, "status", NAMES(1, kProbeStatus), {}, 1, 5, 3),
    Int(27, 0x07, 1, "cooling_unit_group"),
    Int(27, 0x08, 4, "oem_specific"),
    Qty(27, 0x0C, 2, "nominal_speed", "rpm", 1, 0x8000),
    Str(27, 0x0E, "description"),
    // 28: Temperature probe
    Str(28, 0x04, "description"),
    En(28, 0x05, "location", NAMES(1, kProbeLocation), {}, 1, 0, 5),
    En(28, 0x05, "status", NAMES(1, kProbeStatus), {}, 1, 5, 3),
    Prb(28, 0x06, "maximum_value", "°C", 10),
    Prb(28, 0x08, "minimum_value", "°C", 10),
    Prb(28, 0x0A, "resolution", "°C", 1000),
    Prb(28, 0x0C, "tolerance", "°C", 10),
    Prb(28, 0x0E, "accuracy", "%", 100),
    Int(28, 0x10, 4, "oem_specific"),
    Prb(28, 0x14, "nominal_value", "°C", 10),
    // 29: Electrical current probe
    Str(29, 0x04, "description"),
    En(29, 0x05, "location", kElectricalProbeLocation, {}, 1, 0, 5),
    En(29, 0x05, "status", NAMES(1, kProbeStatus), {}, 1, 5, 3),
    Prb(29, 0x06, "maximum_value", "A", 1000),
    Prb(29, 0x08, "minimum_value", "A", 1000),
    Prb(29, 0x0A, "resolution", "mA", 10),
    Prb(29, 0x0C, "tolerance", "A", 1000),
    Prb(29, 0x0E, "accuracy", "%", 100),
    Int(29, 0x10, 4, "oem_specific"),
    Prb(29, 0x14, "nominal_value", "A", 1000),
    // 30: Out-of-band remote access
    Str(30, 0x04, "manufacturer_name"),
    Bit(30, 0x05, "inbound_connection", 0),
    Bit(30, 0x05, "outbound_connection", 1),
    // 31: Boot integrity services entry point
    Int(31, 0x04, 1, "checksum"),
    Int(31, 0x08, 4, "sixteen_bit_entry_point_address"),
    Int(31, 0x0C, 4, "thirty_two_bit_entry_point_address"),
    // 32: System boot
    Fn(32, 0x0A, 1, "boot_status", Kind::Enum, BootStatus),
    // 33: 64-bit memory error
    En(33, 0x04, "error_type", NAMES(1, kMemErrorType)),
    En(33, 0x05, "granularity", NAMES(1, kMemErrorGranularity)),
    En(33, 0x06, "operation", NAMES(1, kMemErrorOperation)),
    Fn(33, 0x07, 4, "vendor_syndrome", Kind::Integer, Syndrome),
    Fn(33, 0x0B, 8, "memory_array_address", Kind::Integer, ErrorAddress64),
    Fn(33, 0x13, 8, "device_address", Kind::Integer, ErrorAddress64),
    Fn(33, 0x1B, 4, "resolution", Kind::Integer, ErrorAddress32),
    // 34: Management device
    Str(34, 0x04, "description"),
    En(34, 0x05, "device_type", NAMES(1, kManagementType)),
    Int(34, 0x06, 4, "address"),
    En(34, 0x0A, "address_type", NAMES(1, kManagementAddress)),
    // 35: Management device component
    Str(35, 0x04, "description"),
    Hnd(35, 0x05, "management_device_handle"),
    Hnd(35, 0x07, "component_handle"),
    Hnd(35, 0x09, "threshold_handle", 0xFFFF),
    // 36: Management device threshold data
    Fn(36, 0x04, 2, "lower_non_critical_threshold", Kind::Integer, Threshold),
    Fn(36, 0x06, 2, "upper_non_critical_threshold", Kind::Integer, Threshold),
    Fn(36, 0x08, 2, "lower_critical_threshold", Kind::Integer, Threshold),
    Fn(36, 0x0A, 2, "upper_critical_threshold", Kind::Integer, Threshold),
    Fn(36, 0x0C, 2, "lower_non_recoverable_threshold", Kind::Integer, Threshold),
    Fn(36, 0x0E, 2, "upper_non_recoverable_threshold", Kind::Integer, Threshold),
    // 37: Memory channel
    En(37, 0x04, "channel_type", NAMES(1, kChannelType)),
    Int(37, 0x05, 1, "maximal_load"),
    Int(37, 0x06, 1, "devices"),
    Fn(37, 0x07, 0, "channel_devices", Kind::List, ChannelDevices),
    // 38: IPMI device
    En(38, 0x04, "interface_type", NAMES(0, kIpmiInterface)),
    Fn(38, 0x05, 1, "specification_version", Kind::String, IpmiRevision),
    Int(38, 0x06, 1, "i2c_slave_address"),
    Fn(38, 0x07, 1, "nv_storage_device_address", Kind::Integer, FfUnknown),
    Fn(38, 0x08, 8, "base_address", Kind::Integer, IpmiBase),
    Bit(38, 0x08, "base_address_io", 0),
    En(38, 0x10, "register_spacing", NAMES(0, kIpmiSpacing), {}, 1, 6, 2),
    Bit(38, 0x10, "interrupt_specified", 3),
    En(38, 0x10, "interrupt_polarity", NAMES(0, kIpmiPolarity), {}, 1, 1, 1),
    En(38, 0x10, "interrupt_trigger_mode", NAMES(0, kIpmiTrigger), {}, 1, 0, 1),
    Int(38, 0x11, 1, "interrupt_number"),
    // 39: System power supply
    Int(39, 0x04, 1, "power_unit_group"),
    Str(39, 0x05, "location"),
    Str(39, 0x06, "name"),
    Str(39, 0x07, "manufacturer"),
    Str(39, 0x08, "serial_number"),
    Str(39, 0x09, "asset_tag"),
    Str(39, 0x0A, "model_part_number"),
    Str(39, 0x0B, "revision"),
    Qty(39, 0x0C, 2, "max_power_capacity", "W", 1, 0x8000),
    Bit(39, 0x0E, "hot_replaceable", 0, 2),
    Bit(39, 0x0E, "present", 1, 2),
    Bit(39, 0x0E, "unplugged", 2, 2),
    En(39, 0x0E, "input_voltage_range_switching", NAMES(1, kPsuRange), {}, 2, 3, 4),
    En(39, 0x0E, "status", NAMES(1, kPsuStatus), {}, 2, 7, 3),
    En(39, 0x0E, "power_supply_type", NAMES(1, kPsuType), {}, 2, 10, 4),
    Hnd(39, 0x10, "input_voltage_probe_handle", 0xFFFF),
    Hnd(39, 0x12, "cooling_device_handle", 0xFFFF),
    Hnd(39, 0x14, "input_current_probe_handle", 0xFFFF),
    // 40: Additional information
    Fn(40, 0x04, 1, "entries", Kind::List, AdditionalEntries),
    // 41: Onboard devices extended
    Str(41, 0x04, "reference_designation"),
    Fn(41, 0x05, 1, "device_type", Kind::Enum, OnboardType),
    Bit(41, 0x05, "enabled", 7),
    Int(41, 0x06, 1, "type_instance"),
    Fn(41, 0x07, 4, "bus_address", Kind::String, BusAddress),
    // 42: Management controller host interface
    Fn(42, 0x04, 1, "interface_type", Kind::Enum, HostInterfaceType),
    Fn(42, 0x05, 1, "interface_data_length", Kind::Integer, HostInterfaceLength),
    Fn(42, 0x06, 0, "interface_data", Kind::Bytes, HostInterfaceBytes),
    Fn(42, 0x06, 0, "vendor_id", Kind::Bytes, HostInterfaceVendor),
    Fn(42, 0x06, 1, "device_type", Kind::Enum, NetworkDeviceType),
    Fn(42, 0x07, 2, "usb_vendor_id", Kind::Integer, UsbDeviceId),
    Fn(42, 0x09, 2, "usb_product_id", Kind::Integer, UsbDeviceId),
    Fn(42, 0x07, 2, "pci_vendor_id", Kind::Integer, PciDeviceId),
    Fn(42, 0x09, 2, "pci_device_id", Kind::Integer, PciDeviceId),
    Fn(42, 0x0B, 2, "pci_subsystem_vendor_id", Kind::Integer, PciDeviceId),
    Fn(42, 0x0D, 2, "pci_subsystem_id", Kind::Integer, PciDeviceId),
    Fn(42, 0x07, 4, "device_vendor_id", Kind::Bytes, NetworkDeviceVendor),
    Fn(42, 0x06, 1, "protocol_record_count", Kind::Integer, ProtocolRecordCount),
    Fn(42, 0x07, 0, "protocol_records", Kind::List, ProtocolRecords),
    // 43: TPM device
    Fn(43, 0x04, 4, "vendor_id", Kind::String, TpmVendor),
    Int(43, 0x08, 1, "major_spec_version"),
    Int(43, 0x09, 1, "minor_spec_version"),
    Fn(43, 0x0A, 4, "firmware_revision", Kind::String, TpmFirmware),
    Str(43, 0x12, "description"),
    Fl(43, 0x13, 8, "characteristics", NAMES(0, kTpmChars)),
    Int(43, 0x1B, 4, "oem_specific"),
    // 44: Processor additional information
    Hnd(44, 0x04, "referenced_handle"),
    Int(44, 0x06, 1, "block_length"),
    En(44, 0x07, "processor_type", NAMES(0, kProcessorArch)),
    // 45: Firmware inventory
    Str(45, 0x04, "firmware_component_name"),
    Str(45, 0x05, "firmware_version"),
    En(45, 0x06, "firmware_version_format", NAMES(0, kFirmwareVersionFormat)),
    Str(45, 0x07, "firmware_id"),
    En(45, 0x08, "firmware_id_format", NAMES(0, kFirmwareIdFormat)),
    Str(45, 0x09, "release_date"),
    Str(45, 0x0A, "manufacturer"),
    Str(45, 0x0B, "lowest_supported_firmware_version"),
    Fn(45, 0x0C, 8, "image_size", Kind::Quantity, BytesOrUnknown),
    Fl(45, 0x14, 2, "characteristics", NAMES(0, kFirmwareChars)),
    En(45, 0x16, "state", NAMES(0, kFirmwareState)),
    Fn(45, 0x18, 0, "associated_components", Kind::List, FirmwareHandles),
    // 46: String property
    Int(46, 0x04, 2, "string_property_id"),
    Str(46, 0x06, "string_property_value"),
    Hnd(46, 0x07, "parent_handle"),
    // 140: an OEM's embedded controller program (when its signature says so)
    Fn(140, 0x0D, 1, "ec_program_version_id", Kind::String, EcProgramString),
    Fn(140, 0x0E, 1, "ec_program_release_date", Kind::String, EcProgramString),
};

// Type 10: one device per two bytes after the header.
Json OnboardDevices(const Ctx& c) {
    Json list = Json::array();
    for (size_t at = 4; c.Has(at, 2); at += 2) {
        Json device;
        Json f;
        f["offset"] = at;
        f["raw"] = Hex(c.S.subspan(at, 1));
        f["kind"] = "enumeration";
        f["value"] = EnumValue(c.B(at) & 0x7F, NAMES(1, kOnboardType).At(c.B(at) & 0x7F));
        device["device_type"] = f;
        f["kind"] = "boolean";
        f["value"] = (c.B(at) & 0x80) != 0;
        device["enabled"] = f;
        f["offset"] = at + 1;
        f["raw"] = Hex(c.S.subspan(at + 1, 1));
        f["kind"] = "string";
        f["value"] = StringField(c, at + 1);
        device["description"] = std::move(f);
        list.push_back(std::move(device));
    }
    return list;
}

}  // namespace

const char* SmbiosTypeName(int type) {
    static constexpr const char* kNames[] = {"BIOS Information",
                                             "System Information",
                                             "Baseboard Information",
                                             "System Enclosure or Chassis",
                                             "Processor Information",
                                             "Memory Controller Information",
                                             "Memory Module Information",
                                             "Cache Information",
                                             "Port Connector Information",
                                             "System Slots",
                                             "On Board Devices Information",
                                             "OEM Strings",
                                             "System Configuration Options",
                                             "BIOS Language Information",
                                             "Group Associations",
                                             "System Event Log",
                                             "Physical Memory Array",
                                             "Memory Device",
                                             "32-bit Memory Error Information",
                                             "Memory Array Mapped Address",
                                             "Memory Device Mapped Address",
                                             "Built-in Pointing Device",
                                             "Portable Battery",
                                             "System Reset",
                                             "Hardware Security",
                                             "System Power Controls",
                                             "Voltage Probe",
                                             "Cooling Device",
                                             "Temperature Probe",
                                             "Electrical Current Probe",
                                             "Out-of-band Remote Access",
                                             "Boot Integrity Services Entry Point",
                                             "System Boot Information",
                                             "64-bit Memory Error Information",
                                             "Management Device",
                                             "Management Device Component",
                                             "Management Device Threshold Data",
                                             "Memory Channel",
                                             "IPMI Device Information",
                                             "System Power Supply",
                                             "Additional Information",
                                             "Onboard Devices Extended Information",
                                             "Management Controller Host Interface",
                                             "TPM Device",
                                             "Processor Additional Information",
                                             "Firmware Inventory Information",
                                             "String Property"};
    if (type >= 0 && size_t(type) < std::size(kNames)) return kNames[type];
    if (type == 126) return "Inactive";
    if (type == 127) return "End Of Table";
    if (type >= 128) return "OEM-specific";
    return "Unknown";
}

std::vector<std::string_view> StructureStrings(std::span<const uint8_t> s, bool* cutShort) {
    std::vector<std::string_view> strings;
    if (cutShort) *cutShort = false;
    if (s.size() < 2 || s[1] > s.size()) {
        if (cutShort) *cutShort = true;
        return strings;
    }
    size_t p = s[1];
    const char* base = reinterpret_cast<const char*>(s.data());
    // An empty set is two zero bytes; otherwise strings each ended by a zero,
    // the set ended by one more.
    if (p + 1 < s.size() && s[p] == 0 && s[p + 1] == 0) return strings;
    while (p < s.size()) {
        const void* nul = std::memchr(s.data() + p, 0, s.size() - p);
        if (!nul) break;
        const size_t end = size_t(static_cast<const uint8_t*>(nul) - s.data());
        strings.emplace_back(base + p, end - p);
        p = end + 1;
        if (p < s.size() && s[p] == 0) return strings;
    }
    if (cutShort) *cutShort = true;
    return strings;
}

Json TextValue(std::string_view bytes) {
    if (Utf8(bytes)) return std::string(bytes);
    Json v;
    v["hex"] = Hex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    return v;
}

// The rows of one type, in table order: a long table has many thousands of
// structures, and each would otherwise scan every row.
const std::vector<const Row*>& RowsOfType(uint8_t type) {
    static const auto byType = [] {
        std::array<std::vector<const Row*>, 256> rows;
        for (const Row& r : kRows) rows[static_cast<uint8_t>(r.Type)].push_back(&r);
        return rows;
    }();
    return byType[type];
}

Json DecodeFields(const StructureView& view, Json* devices, std::vector<Problem>* problems) {
    Ctx c;
    c.S = view.Bytes;
    c.Length = view.Bytes.size() >= 2 ? std::min<size_t>(view.Bytes[1], view.Bytes.size()) : 0;
    c.Strings = StructureStrings(view.Bytes);
    c.Version = view.Version;
    c.TableOffset = view.TableOffset;
    c.Problems = problems;
    Json fields = Json::object();
    if (c.Length < 4) return fields;
    const int type = c.B(0);
    for (const Row* row : RowsOfType(static_cast<uint8_t>(type))) {
        const Row& r = *row;
        if (!c.Has(r.Offset, r.Width)) continue;
        size_t offset = r.Offset, width = r.Width;
        Json value = r.Fn ? r.Fn(c, r, offset, width) : ByKind(c, r);
        if (value.is_discarded()) continue;
        Json f;
        f["offset"] = offset;
        f["raw"] = Hex(c.S.subspan(offset, std::min(width, c.Length - std::min(offset, c.Length))));
        f["kind"] = KindName(r.K);
        f["value"] = std::move(value);
        fields[r.Key] = std::move(f);
    }
    if (type == 10 && devices) *devices = OnboardDevices(c);
    return fields;
}

// The fixed pieces of a "fields" object `Indent` blanks deep.
struct FieldsLayout::Texts {
    unsigned Indent = 0;
    std::string RawName;                                           // the comma, line and name before "raw"'s value
    std::array<std::string, size_t(Kind::List) + 1> KindAndValue;  // "kind" with its value, then "value"'s name
    std::string CodeName;                                          // an enumeration value's opening up to its code
    std::string TextName;                                          // ... and up to its text
    std::string QuantityName;                                      // a quantity's opening up to its number
    std::string UnitName;
    std::string ValueEnd;                    // the closing of an enumeration or a quantity
    std::string FieldEnd;                    // the closing of a field
    std::string End;                         // the closing of the object
    mutable std::vector<std::string> Opens;  // per row, made when first needed

    // A field's opening, from the comma before it to the name of its offset.
    std::string_view Open(const Row& r) const;
};

namespace {

// Text written by `write`, kept to be written again.
template <typename Write>
std::string Made(Write write) {
    std::string text;
    StringSink sink(text);
    {
        JsonWriter w(sink);
        write(w);
    }
    return text;
}

}  // namespace

std::string_view FieldsLayout::Texts::Open(const Row& r) const {
    std::string& open = Opens[size_t(&r - kRows)];
    if (open.empty()) {
        open = Made([&](JsonWriter& w) {
            w.Line(Indent + 2, false);
            w.String(r.Key);
            w.Raw(": {");
            w.Line(Indent + 4, true, "\"offset\": ");
        });
    }
    return open;
}

FieldsLayout::FieldsLayout(unsigned indent) : texts_(std::make_unique<Texts>()) {
    Texts& t = *texts_;
    const unsigned field = indent + 4;  // a field's parts
    t.Indent = indent;
    t.RawName = Made([&](JsonWriter& w) { w.Line(field, false, "\"raw\": "); });
    for (size_t k = 0; k < t.KindAndValue.size(); ++k) {
        t.KindAndValue[k] = Made([&](JsonWriter& w) {
            w.Line(field, false, "\"kind\": ");
            w.String(KindName(Kind(k)));
            w.Line(field, false, "\"value\": ");
        });
    }
    t.CodeName = Made([&](JsonWriter& w) {
        w.Char('{');
        w.Line(field + 2, true, "\"code\": ");
    });
    t.TextName = Made([&](JsonWriter& w) { w.Line(field + 2, false, "\"text\": "); });
    t.QuantityName = Made([&](JsonWriter& w) {
        w.Char('{');
        w.Line(field + 2, true, "\"value\": ");
    });
    t.UnitName = Made([&](JsonWriter& w) { w.Line(field + 2, false, "\"unit\": "); });
    t.ValueEnd = Made([&](JsonWriter& w) { w.Close(field, '}'); });
    t.FieldEnd = Made([&](JsonWriter& w) { w.Close(indent + 2, '}'); });
    t.End = Made([&](JsonWriter& w) { w.Close(indent, '}'); });
    t.Opens.resize(std::size(kRows));
}

FieldsLayout::~FieldsLayout() = default;

namespace {

// Types whose rows repeat a key: the later row takes the earlier one's
// place in the object, so these are built as a document and written whole.
bool KeysRepeat(uint8_t type) {
    static const auto repeat = [] {
        std::array<bool, 256> r{};
        for (unsigned t = 0; t < 256; ++t) {
            const std::vector<const Row*>& rows = RowsOfType(static_cast<uint8_t>(t));
            for (size_t i = 0; i < rows.size() && !r[t]; ++i)
                for (size_t j = 0; j < i; ++j)
                    if (std::strcmp(rows[i]->Key, rows[j]->Key) == 0) r[t] = true;
        }
        return r;
    }();
    return repeat[type];
}

// A field's value written as ByKind's would be; false when it is one the
// document must build (it writes nothing then).
bool PutByKind(JsonWriter& w, const FieldsLayout::Texts& t, const Ctx& c, const Row& r) {
    const unsigned indent = t.Indent + 4;
    const uint64_t raw = BitField(r, c.U(r.Offset, r.Width));
    switch (r.K) {
        case Kind::Integer:
        case Kind::Handle:
            if (r.Unknown >= 0 && raw == uint64_t(r.Unknown))
                w.Raw("null");
            else
                w.Number(raw);
            return true;
        case Kind::Boolean: w.Raw(raw != 0 ? "true" : "false"); return true;
        case Kind::Bytes: w.Hex(c.S.subspan(r.Offset, r.Width)); return true;
        case Kind::Enum: {
            const char* text = r.Table.At(uint32_t(raw));
            if (!text) text = r.Table2.At(uint32_t(raw));
            if (!text && raw == 0xFF) text = r.Ff;
            w.Raw(t.CodeName);
            w.Number(raw);
            w.Raw(t.TextName);
            if (text)
                w.String(text);
            else
                w.Raw("null");
            w.Raw(t.ValueEnd);
            return true;
        }
        case Kind::Flags: {
            bool first = true;
            for (unsigned bit = 0; bit < 64; ++bit) {
                const char* name = (raw >> bit & 1) != 0 ? r.Table.At(bit) : nullptr;
                if (name == nullptr) continue;
                if (first) w.Char('[');
                w.Line(indent + 2, first);
                w.String(name);
                first = false;
            }
            if (first)
                w.Raw("[]");
            else
                w.Close(indent, ']');
            return true;
        }
        case Kind::Quantity: {
            if (r.Unit == nullptr) return false;
            w.Raw(t.QuantityName);
            if (r.Unknown >= 0 && raw == uint64_t(r.Unknown))
                w.Raw("null");
            else
                w.Number(raw * r.Scale);
            w.Raw(t.UnitName);
            w.String(r.Unit);
            w.Raw(t.ValueEnd);
            return true;
        }
        case Kind::String: {
            const unsigned n = c.B(r.Offset);
            if (n == 0 || n > c.Strings.size())
                w.Raw("null");
            else
                w.Text(c.Strings[n - 1], indent);
            return true;
        }
        default: return false;
    }
}

}  // namespace

void WriteFieldsJson(JsonWriter& w, const FieldsLayout& layout, const StructureView& view,
                     std::vector<std::string_view> strings, Json* devices) {
    const FieldsLayout::Texts& t = layout.Get();
    Ctx c;
    c.S = view.Bytes;
    c.Length = view.Bytes.size() >= 2 ? std::min<size_t>(view.Bytes[1], view.Bytes.size()) : 0;
    c.Version = view.Version;
    c.TableOffset = view.TableOffset;
    if (c.Length < 4 || KeysRepeat(c.B(0))) {
        w.Value(DecodeFields(view, devices, nullptr), t.Indent);
        return;
    }
    c.Strings = std::move(strings);
    const int type = c.B(0);
    bool first = true;
    for (const Row* row : RowsOfType(static_cast<uint8_t>(type))) {
        const Row& r = *row;
        if (!c.Has(r.Offset, r.Width)) continue;
        size_t offset = r.Offset, width = r.Width;
        // The value first: a custom decoding may move the field, or find it absent.
        Json value;
        if (r.Fn) {
            value = r.Fn(c, r, offset, width);
            if (value.is_discarded()) continue;
        }
        const std::string_view open = t.Open(r);
        if (first) {
            w.Char('{');
            w.Raw(open.substr(1));  // no comma before the first
        } else {
            w.Raw(open);
        }
        first = false;
        w.Number(offset);
        w.Raw(t.RawName);
        w.Hex(c.S.subspan(offset, std::min(width, c.Length - std::min(offset, c.Length))));
        w.Raw(t.KindAndValue[size_t(r.K)]);
        if (r.Fn || !PutByKind(w, t, c, r)) {
            if (!r.Fn) value = ByKind(c, r);
            w.Value(value, t.Indent + 4);
        }
        w.Raw(t.FieldEnd);
    }
    if (first)
        w.Raw("{}");
    else
        w.Raw(t.End);
    if (type == 10 && devices) *devices = OnboardDevices(c);
}

bool TableLengthIsMaximum(std::span<const uint8_t> entryPoint) {
    return entryPoint.size() >= 5 && std::memcmp(entryPoint.data(), "_SM3_", 5) == 0;
}

namespace {

// IndexStructures, up to the end-of-table structure when the length is a maximum.
std::vector<size_t> TableIndex(std::span<const uint8_t> table, bool haveEntryPoint, bool lengthIsMaximum) {
    std::vector<size_t> index = IndexStructures(table, haveEntryPoint);
    if (lengthIsMaximum) {
        const auto end = std::find_if(index.begin(), index.end(), [&](size_t at) { return table[at] == 127; });
        if (end != index.end()) index.erase(end + 1, index.end());
    }
    return index;
}

}  // namespace

std::vector<size_t> ReportedStructures(std::span<const uint8_t> entryPoint, std::span<const uint8_t> table) {
    return TableIndex(table, !entryPoint.empty(), TableLengthIsMaximum(entryPoint));
}

std::vector<Problem> FindProblems(std::span<const uint8_t> table, bool haveEntryPoint, bool lengthIsMaximum) {
    std::vector<Problem> problems;
    const std::vector<size_t> index = TableIndex(table, haveEntryPoint, lengthIsMaximum);
    if (lengthIsMaximum && !index.empty() && table[index.back()] == 127) {
        // The table ends with the end-of-table structure's own bytes.
        const size_t at = index.back();
        const std::span<const uint8_t> s = table.subspan(at);
        bool cutShort = false;
        const std::vector<std::string_view> strings = StructureStrings(s, &cutShort);
        if (!cutShort) {
            size_t size = s[1];
            for (std::string_view t : strings) size += t.size() + 1;
            size += strings.empty() ? 2 : 1;
            table = table.first(at + size);
        }
    }
    // A handle carried twice: reported where each later carrier starts.
    std::vector<bool> handleSeen(0x10000, false);
    std::vector<Problem> repeats;
    bool endSeen = false;
    size_t next = 0;  // the first byte after the last indexed structure
    for (size_t at : index) {
        const std::span<const uint8_t> s = table.subspan(at);
        if (endSeen && at == next) {
            problems.push_back({at, std::to_string(table.size() - at) + " bytes after the end-of-table structure"});
            endSeen = false;
        }
        bool cutShort = false;
        const std::vector<std::string_view> strings = StructureStrings(s, &cutShort);
        if (cutShort) {
            problems.push_back({at, "a type " + std::to_string(s[0]) + " structure is cut short by the table end"});
            next = table.size();
        } else {
            // Past the last string's zero and the set's closing zero (two zeros when empty).
            size_t end = s[1];
            for (std::string_view t : strings) end += t.size() + 1;
            end += strings.empty() ? 2 : 1;
            next = at + end;
        }
        const uint16_t handle = le::Word(s, 2);
        if (handleSeen[handle]) {
            char text[64];
            std::snprintf(text, sizeof text, "handle %04Xh is carried twice", handle);
            repeats.push_back({at, text});
        }
        handleSeen[handle] = true;
        if (s[0] == 127) endSeen = true;
        if (cutShort) continue;  // its strings are not all there to count
        // String numbers the fields hold.
        Ctx c;
        c.S = s;
        c.Length = std::min<size_t>(s[1], s.size());
        c.Strings = strings;
        c.TableOffset = at;
        c.Problems = &problems;
        for (const Row* r : RowsOfType(s[0]))
            if (r->K == Kind::String && !r->Fn && c.Has(r->Offset, 1)) (void)StringField(c, r->Offset);
        if (s[0] == 3) {
            size_t offset = 0x15, width = 1;
            (void)ChassisSku(c, kRows[0], offset, width);
        }
        if (s[0] == 10)
            for (size_t d = 5; c.Has(d, 1); d += 2) (void)StringField(c, d);
    }
    if (next < table.size()) {
        if (endSeen)
            problems.push_back({next, std::to_string(table.size() - next) + " bytes after the end-of-table structure"});
        else
            problems.push_back({next, std::to_string(table.size() - next) + " bytes that are no structure"});
    }
    problems.insert(problems.end(), repeats.begin(), repeats.end());
    std::stable_sort(problems.begin(), problems.end(),
                     [](const Problem& a, const Problem& b) { return a.Offset < b.Offset; });
    return problems;
}

std::vector<FieldKey> FieldKeys() {
    std::vector<FieldKey> keys;
    for (const Row& r : kRows) keys.push_back({r.Type, r.Offset, r.Key, KindName(r.K)});
    keys.push_back({10, 4, "devices[].device_type", "enumeration"});
    keys.push_back({10, 4, "devices[].enabled", "boolean"});
    keys.push_back({10, 5, "devices[].description", "string"});
    return keys;
}

// The rule every write path of a string field applies before it sends: the
// firmware changes a string, not a field, so a string that another field of
// the structure names too would change under both. The fields are those this
// table decodes from the structure's own layout.
std::string SharedStringProblem(const uint8_t* structure, int32_t offset) {
    const uint8_t* tableEnd = pArray + wLength;
    if (structure == nullptr || structure < pArray || structure + 1 >= tableEnd) return {};
    const uint8_t length = structure[1];
    if (offset < 0 || offset >= length || structure + offset >= tableEnd || structure[offset] == 0) return {};
    StructureView view;
    view.Bytes = std::span<const uint8_t>(structure, static_cast<size_t>(tableEnd - structure));
    const Json fields = DecodeFields(view, nullptr, nullptr);
    // A string field names its string by one byte and shows that string; the
    // texts the dump computes from wider fields are no string references.
    const Json shared = TextValue(::StructureString(const_cast<uint8_t*>(structure), structure[offset]));
    for (const auto& [key, f] : fields.items()) {
        if (f.value("kind", "") != "string" || f.value("raw", "").size() != 2 || f["value"] != shared) continue;
        const int other = f.value("offset", -1);
        if (other == offset || other < 0 || other >= length || structure[other] != structure[offset]) continue;
        std::string problem;
        AppendFormat(problem, "string %u is also the field at offset %02Xh (%s); a write would change both",
                     structure[offset], other, key.c_str());
        return problem;
    }
    return {};
}

}  // namespace dump
