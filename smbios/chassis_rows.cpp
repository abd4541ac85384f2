// The chassis option tables (type 3 command module, configuration file).
// They live here, below the commands, because ParseDMI rewrites their SKU
// rows: writable, the SKU rows' offsets follow the contained elements of the
// chassis found last.
#include "smbios/smbios.h"

ParaMap Type3Array[kType3ArrayRows] = {
    {"CM", 3, 0x04, PARA_SIZE_STRING, "Chassis manufacture     ", "[Chassis]", "Manufacturer = "},
    {"CT", 3, 0x05, PARA_SIZE_BYTE, "Chassis type            ", "[Chassis]", "ChassisType = "},
    {"CV", 3, 0x06, PARA_SIZE_STRING, "Chassis version         ", "[Chassis]", "Version = "},
    {"CS", 3, 0x07, PARA_SIZE_STRING, "Chassis Serial number   ", "[Chassis]", "SerialNum = "},
    {"CA", 3, 0x08, PARA_SIZE_STRING, "Chassis Tag number      ", "[Chassis]", "TagNum = "},
    {"CO", 3, 0x0D, PARA_SIZE_DWORD, "Chassis OEM value       ", "[Chassis]", "ChassisOEM = "},
    {"CSK", 3, 0x15, PARA_SIZE_STRING, "Chassis SKU Number     ", "[Chassis]", "ChassisSKU = "},
};

ParaMap Type3_2Array[kType3_2ArrayRows] = {
    {"CH", 3, 0x02, PARA_SIZE_WORD, "Chassis Handle         ", "[ChassisWithHandle]", "Handle = "},
    {"CMH", 3, 0x04, PARA_SIZE_STRING, "Chassis manufacture     ", "[Chassis]", "Manufacturer = "},
    {"CTH", 3, 0x05, PARA_SIZE_BYTE, "Chassis type            ", "[Chassis]", "ChassisType = "},
    {"CVH", 3, 0x06, PARA_SIZE_STRING, "Chassis version         ", "[Chassis]", "Version = "},
    {"CSH", 3, 0x07, PARA_SIZE_STRING, "Chassis Serial number   ", "[Chassis]", "SerialNum = "},
    {"CAH", 3, 0x08, PARA_SIZE_STRING, "Chassis Tag number      ", "[Chassis]", "TagNum = "},
    {"COH", 3, 0x0D, PARA_SIZE_DWORD, "Chassis OEM value       ", "[Chassis]", "ChassisOEM = "},
    {"CSKH", 3, 0x15, PARA_SIZE_STRING, "Chassis SKU Number     ", "[Chassis]", "ChassisSKU = "},
};
