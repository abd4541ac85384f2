// The option tables: one row per editable field. Titles keep their padding
// exactly; the report lines and the configuration file depend on it. The
// chassis tables are in smbios/chassis_rows.cpp (ParseDMI relocates them).
#include "commands/commands.h"

ParaMap Type0Array[kType0ArrayRows] = {
    {"IV", 0, 0x05, PARA_SIZE_STRING, "BIOS version            ", "[BIOS]", "Version = "},
    {"ID", 0, 0x08, PARA_SIZE_STRING, "BIOS release date       ", "[BIOS]", "Date = "},
};

// "U" is the alias of "SU": not in the usage box, skipped by the listings.
ParaMap Type1Array[kType1ArrayRows] = {
    {"SM", 1, 0x04, PARA_SIZE_STRING, "System manufacture      ", "[System]", "Manufacturer = "},
    {"SP", 1, 0x05, PARA_SIZE_STRING, "System product          ", "[System]", "Product = "},
    {"SV", 1, 0x06, PARA_SIZE_STRING, "System version          ", "[System]", "Version = "},
    {"SS", 1, 0x07, PARA_SIZE_STRING, "System Serial number    ", "[System]", "SerialNum = "},
    {"SU", 1, 0x08, PARA_SIZE_UUID, "System UUID             ", "[System]", "UUID = "},
    {"U", 1, 0x08, PARA_SIZE_UUID, "System UUID             ", "[System]", "UUID = "},
    {"SK", 1, 0x19, PARA_SIZE_STRING, "System SKU number       ", "[System]", "SKUNum = "},
    {"SF", 1, 0x1A, PARA_SIZE_STRING, "System Family           ", "[System]", "Family = "},
};

ParaMap Type2Array[kType2ArrayRows] = {
    {"BM", 2, 0x04, PARA_SIZE_STRING, "Baseboard manufacture   ", "[BaseBoard]", "Manufacturer = "},
    {"BP", 2, 0x05, PARA_SIZE_STRING, "Baseboard product       ", "[BaseBoard]", "Product = "},
    {"BV", 2, 0x06, PARA_SIZE_STRING, "Baseboard version       ", "[BaseBoard]", "Version = "},
    {"BS", 2, 0x07, PARA_SIZE_STRING, "Baseboard Serial number ", "[BaseBoard]", "SerialNum = "},
    {"BT", 2, 0x08, PARA_SIZE_STRING, "Baseboard Asset Tag     ", "[BaseBoard]", "AssetTag = "},
    {"BLC", 2, 0x0A, PARA_SIZE_STRING, "BB. Loc. in Chassis    ", "[BaseBoard]", "LocInChassis = "},
};

// The first row of each handle table is the handle itself; no option names it.
ParaMap Type2_2Array[kType2_2ArrayRows] = {
    {"BH", 2, 0x02, PARA_SIZE_WORD, "Baseboard Handle         ", "[BaseBoardWithHandle]", "Handle = "},
    {"BMH", 2, 0x04, PARA_SIZE_STRING, "Baseboard manufacture  ", "[BaseBoardWithHandle]", "Manufacturer = "},
    {"BPH", 2, 0x05, PARA_SIZE_STRING, "Baseboard product      ", "[BaseBoardWithHandle]", "Product = "},
    {"BVH", 2, 0x06, PARA_SIZE_STRING, "Baseboard version      ", "[BaseBoardWithHandle]", "Version = "},
    {"BSH", 2, 0x07, PARA_SIZE_STRING, "Baseboard Serial number", "[BaseBoardWithHandle]", "SerialNum = "},
    {"BTH", 2, 0x08, PARA_SIZE_STRING, "Baseboard Asset Tag    ", "[BaseBoardWithHandle]", "AssetTag = "},
    {"BLCH", 2, 0x0A, PARA_SIZE_STRING, "BB. Loc. in Chassis   ", "[BaseBoardWithHandle]", "LocInChassis = "},
};

ParaMap Type4Array[kType4ArrayRows] = {
    {"PSN", 4, 0x20, PARA_SIZE_STRING, "Processor Serial Num.  ", "[Processor]", "SerialNum = "},
    {"PAT", 4, 0x21, PARA_SIZE_STRING, "Processor Asset Tag    ", "[Processor]", "AssetTag = "},
    {"PPN", 4, 0x22, PARA_SIZE_STRING, "Processor Part Num.    ", "[Processor]", "PartNum = "},
};

// Types 11 and 12: Offset 4 is the string count; the user gives the string
// number. "O" is the alias of "OS".
ParaMap TypeOEMArray[kTypeOEMArrayRows] = {
    {"OS", 11, 0x04, PARA_SIZE_STRING, "OEM string         ", "[OemString]", "String = "},
    {"O", 11, 0x04, PARA_SIZE_STRING, "OEM string          ", "[OemString]", "String = "},
    {"SCO", 12, 0x04, PARA_SIZE_STRING, "System Conf. Op.  ", "[Configuration]", "String = "},
};

ParaMap Type22Array[kType22ArrayRows] = {
    {"PBH", 22, 0x02, PARA_SIZE_WORD, "PortBat Handle          ", "[PortableBattery]", "Handle = "},
    {"PBL", 22, 0x04, PARA_SIZE_STRING, "PortBat Location       ", "[PortableBattery]", "Location = "},
    {"PBM", 22, 0x05, PARA_SIZE_STRING, "PortBat Manufacturer   ", "[PortableBattery]", "Manufacturer = "},
    {"PBD", 22, 0x06, PARA_SIZE_STRING, "PortBat Manu. Date     ", "[PortableBattery]", "ManuDate = "},
    {"PBS", 22, 0x07, PARA_SIZE_STRING, "PortBat Serial Num     ", "[PortableBattery]", "SerialNum = "},
    {"PBN", 22, 0x08, PARA_SIZE_STRING, "PortBat Device Name    ", "[PortableBattery]", "DeviceName = "},
    {"PBCH", 22, 0x09, PARA_SIZE_BYTE, "PortBat Device Chem.  ", "[PortableBattery]", "DeviceChem = "},
    {"PBCA", 22, 0x0A, PARA_SIZE_WORD, "PortBat Design Cap.   ", "[PortableBattery]", "DesignCapa = "},
    {"PBV", 22, 0x0C, PARA_SIZE_WORD, "PortBat Design Volt.   ", "[PortableBattery]", "DesignVolt = "},
    {"PBSV", 22, 0x0E, PARA_SIZE_STRING, "PortBat SBDS Ver.Num. ", "[PortableBattery]", "SBDSVerNum = "},
    {"PBE", 22, 0x0F, PARA_SIZE_BYTE, "PortBat Maxmum Error   ", "[PortableBattery]", "MaxmumError = "},
    {"PBSN", 22, 0x10, PARA_SIZE_WORD, "PortBat SBDS SerialNum.", "[PortableBattery]", "SBDSSerialNum = "},
    {"PBSD", 22, 0x12, PARA_SIZE_WORD, "PortBat SBDS Manu.Date", "[PortableBattery]", "SBDSManuDate = "},
    {"PBSC", 22, 0x14, PARA_SIZE_STRING, "PortBat SBDS Dev.Chem.", "[PortableBattery]", "SBDSDevChem = "},
    {"PBCM", 22, 0x15, PARA_SIZE_BYTE, "PortBat DesignCapMult.", "[PortableBattery]", "DesignCapMulti = "},
    {"PBO", 22, 0x16, PARA_SIZE_DWORD, "PortBat OEM-Specific   ", "[PortableBattery]", "OEMSpecific = "},
};

ParaMap Type39Array[kType39ArrayRows] = {
    {"PH", 39, 0x02, PARA_SIZE_WORD, "Power Supply Handle     ", "[PowerSupply]", "Handle = "},
    {"PU", 39, 0x04, PARA_SIZE_BYTE, "Power Unit Group        ", "[PowerSupply]", "UnitGroup = "},
    {"PL", 39, 0x05, PARA_SIZE_STRING, "Power Location          ", "[PowerSupply]", "Location = "},
    {"PD", 39, 0x06, PARA_SIZE_STRING, "Power Device Name       ", "[PowerSupply]", "DeviceName = "},
    {"PM", 39, 0x07, PARA_SIZE_STRING, "Power Manufacturer      ", "[PowerSupply]", "Manufacturer = "},
    {"PS", 39, 0x08, PARA_SIZE_STRING, "Power Serial Number     ", "[PowerSupply]", "SerialNum = "},
    {"PT", 39, 0x09, PARA_SIZE_STRING, "Power Asset Tag Num     ", "[PowerSupply]", "PowerAssetTag = "},
    {"PN", 39, 0x0A, PARA_SIZE_STRING, "Power Model Part Num    ", "[PowerSupply]", "ModelPartNum = "},
    {"PR", 39, 0x0B, PARA_SIZE_STRING, "Power Revision Level    ", "[PowerSupply]", "RevisionLevel = "},
    {"PP", 39, 0x0C, PARA_SIZE_WORD, "Power Max Power Cap.    ", "[PowerSupply]", "MaxPowerCap = "},
    {"PC", 39, 0x0E, PARA_SIZE_WORD, "Power Supply Char.      ", "[PowerSupply]", "Characteristic = "},
    {"PVH", 39, 0x10, PARA_SIZE_WORD, "Power Vol. Probe Hand. ", "[PowerSupply]", "VolProbeHandle = "},
    {"PDH", 39, 0x12, PARA_SIZE_WORD, "Power Cool Dev. Hand.  ", "[PowerSupply]", "CoolDevHandle = "},
    {"PCH", 39, 0x14, PARA_SIZE_WORD, "Power Cur. Probe Hand. ", "[PowerSupply]", "CurProbeHandle = "},
};
