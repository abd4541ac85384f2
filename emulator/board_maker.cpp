#include "emulator/board_maker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "base/le_bytes.h"
#include "emulator/board_config.h"
#include "emulator/firmware.h"
#include "emulator/power_on.h"

namespace emu {
namespace {

namespace fs = std::filesystem;

// Builds one structure: formatted area (header filled in) and string set.
class StructureBuilder {
public:
    StructureBuilder(uint8_t type, uint16_t handle) {
        // The length byte stays 0 until AppendTo, when the number of formatted bytes is known.
        // Calls must follow the field order of the structure type, since each field lands at the
        // next free offset.
        bytes_ = {type, 0};
        le::Append(bytes_, handle);
    }
    StructureBuilder& Byte(uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    StructureBuilder& Word(uint16_t v) { return Number(v); }
    StructureBuilder& Dword(uint32_t v) { return Number(v); }
    StructureBuilder& Qword(uint64_t v) { return Number(v); }
    StructureBuilder& Bytes(std::initializer_list<uint8_t> v) {
        bytes_.insert(bytes_.end(), v);
        return *this;
    }
    // A string field: its number in the formatted area, the text in the set.
    StructureBuilder& String(std::string_view s) {
        // Strings are numbered from 1, so the size after adding is the number of the new string.
        strings_.emplace_back(s);
        return Byte(static_cast<uint8_t>(strings_.size()));
    }
    // A string of a structure whose strings have no number fields (types 11, 12).
    StructureBuilder& Text(std::string_view s) {
        strings_.emplace_back(s);
        return *this;
    }
    void AppendTo(std::vector<uint8_t>& table) const {
        std::vector<uint8_t> s = bytes_;
        // Taken before the strings are added, as the length covers the formatted area alone. It is
        // one byte, so that area can be at most 255 bytes.
        s[1] = static_cast<uint8_t>(s.size());
        for (const std::string& str : strings_) {
            s.insert(s.end(), str.begin(), str.end());
            s.push_back(0);
        }
        // A string set ends with an extra zero, and an empty one consists of two zeros. The type
        // 127 structure thus takes six bytes: 7F 04 7F 00 00 00.
        if (strings_.empty()) s.push_back(0);
        s.push_back(0);
        table.insert(table.end(), s.begin(), s.end());
    }

private:
    template <typename T>
    StructureBuilder& Number(T v) {
        le::Append(bytes_, v);
        return *this;
    }

    std::vector<uint8_t> bytes_;
    std::vector<std::string> strings_;
};

void Chassis(std::vector<uint8_t>& t, uint16_t handle, std::string_view maker, uint8_t type,
             std::initializer_list<uint8_t> elements, uint8_t count, std::string_view sku) {
    // `elements` must hold `count` records of three bytes each, as a reader skips that many bytes
    // to find the SKU number: it sits at 15h + 9 = 1Eh with three records and at 18h with one. The
    // handle is printed in decimal, so 0103h gives CHS-259.
    StructureBuilder s(3, handle);
    s.String(maker)
        .Byte(type)
        .String("Chassis Version 1")
        .String(std::string("CHS-") + std::to_string(handle))
        .String("Asset-Chassis")
        .Bytes({3, 3, 3, 3})
        .Dword(0)
        .Byte(2)
        .Byte(1)
        .Byte(count)
        .Byte(3)
        .Bytes(elements)
        .String(sku);
    s.AppendTo(t);
}

void Battery(std::vector<uint8_t>& t, uint16_t handle, std::string_view location, std::string_view name) {
    StructureBuilder s(22, handle);
    s.String(location)
        .String("Quillon Cells")
        .String("03/15/2026")
        .String(std::string("BAT-") + std::to_string(handle))
        .String(name)
        .Byte(6)
        .Word(4800)
        .Word(11100)
        .String("SBDS 1.1")
        .Byte(2)
        .Word(0x1234)
        .Word(0x5C6F)
        .String("LION")
        .Byte(10)
        .Dword(0);
    s.AppendTo(t);
}

void PowerSupply(std::vector<uint8_t>& t, uint16_t handle, uint8_t group, std::string_view location) {
    StructureBuilder s(39, handle);
    s.Byte(group)
        .String(location)
        .String("PSU")
        .String("Quillon Power")
        .String(std::string("PSU-") + std::to_string(handle))
        .String("Asset-PSU")
        .String("QP-750W")
        .String("Rev B")
        .Word(750)
        .Word(0x11A2)
        .Word(0xFFFF)
        .Word(0xFFFF)
        .Word(0xFFFF);
    s.AppendTo(t);
}

// Sum modulo 256. Storing the negated sum in a byte of the area that was 0 brings the whole to 0:
// a sum of 3Ch is balanced by C4h.
uint8_t Checksum(const uint8_t* p, size_t n) {
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + p[i]);
    return sum;
}

bool WriteFile(const fs::path& path, const void* data, size_t size, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the buffer, so a full disk may show up just here; the stream is therefore
    // tested after close. A failed open also ends in that test, because the write after it does
    // nothing.
    out.close();
    if (!out) {
        error = path.string() + ": cannot be written";
        return false;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> SampleSmbiosStore() {
    // In the type 0 structure the eight-byte field starts at 0Ah, so bit 32 of its value is bit 0
    // of byte 0Eh.
    std::vector<uint8_t> t;
    // Type 0; byte 0Eh bit 0 set: strings may change length.
    StructureBuilder(0, 0x0000)
        .String("Quillon Test Firmware Inc.")
        .String("QB.1.02.03")
        .Word(0xF000)
        .String("12/15/2026")
        .Byte(0x0F)
        .Qword(0x0000000100000000ull | 0x0B9890ull)
        .Byte(0x03)
        .Byte(0x0D)
        .Byte(1)
        .Byte(2)
        .Byte(3)
        .Byte(4)
        .AppendTo(t);
    StructureBuilder(1, 0x0001)
        .String("Quillon Systems")
        .String("Sample Board QB-100")
        .String("1.0")
        .String("SN-0001-QB")
        .Bytes({0x4C, 0x4C, 0x45, 0x44, 0x00, 0x51, 0x42, 0x10, 0x80, 0x31, 0xB4, 0xC0, 0x4F, 0x30, 0x30, 0x31})
        .Byte(6)
        .String("SKU-QB100")
        .String("QB Family")
        .AppendTo(t);
    // The two boards name their chassis by handle, 0003h here and 0103h for the riser, so these
    // words must agree with the Chassis calls below.
    StructureBuilder(2, 0x0002)
        .String("Quillon Systems")
        .String("QB-100 Main")
        .String("Rev 1.0")
        .String("MB-0002")
        .String("Asset-MB1")
        .Byte(0x09)
        .String("Slot A")
        .Word(0x0003)
        .Byte(0x0A)
        .Byte(0)
        .AppendTo(t);
    StructureBuilder(2, 0x0102)
        .String("Quillon Systems")
        .String("QB-100 Riser")
        .String("Rev 2.0")
        .String("MB-0102")
        .String("Asset-MB2")
        .Byte(0x08)
        .String("Slot B")
        .Word(0x0103)
        .Byte(0x0B)
        .Byte(0)
        .AppendTo(t);
    Chassis(t, 0x0003, "Quillon Chassis Co.", 0x17, {0x03, 0x01, 0x02, 0x82, 0x01, 0x04, 0x90, 0x00, 0x02}, 3,
            "CH-SKU-1");
    Chassis(t, 0x0103, "Quillon Chassis Co.", 0x03, {0x03, 0x01, 0x01}, 1, "CH-SKU-2");
    StructureBuilder(4, 0x0004)
        .String("CPU0")
        .Byte(3)
        .Byte(0xC6)
        .String("Quillon Silicon")
        .Qword(0xBFEBFBFF000906EAull)
        .String("Quillon QX 3.2GHz")
        .Byte(0x8C)
        .Word(100)
        .Word(4800)
        .Word(3200)
        .Byte(0x41)
        .Byte(0x2C)
        .Word(0xFFFF)
        .Word(0xFFFF)
        .Word(0xFFFF)
        .String("CPU-SN-0004")
        .String("Asset-CPU")
        .String("QX-3200")
        .Byte(8)
        .Byte(8)
        .Byte(16)
        .Word(0x00FC)
        .Word(0x00C6)
        .AppendTo(t);
    // The leading 3 is the string count. Text adds nothing to the formatted area, so this byte
    // must be kept equal to the number of Text calls by hand.
    StructureBuilder(11, 0x000B)
        .Byte(3)
        .Text("OEM string one")
        .Text("OEM string two")
        .Text("OEM string three")
        .AppendTo(t);
    StructureBuilder(12, 0x000C).Byte(2).Text("Jumper J1: clear CMOS").Text("Jumper J2: recovery").AppendTo(t);
    StructureBuilder(16, 0x0010)
        .Byte(3)
        .Byte(3)
        .Byte(3)
        .Dword(16 * 1024 * 1024)
        .Word(0xFFFE)
        .Word(2)
        .Qword(0)
        .AppendTo(t);
    // The first word is the handle of the type 16 structure above, to which this memory device
    // belongs.
    StructureBuilder(17, 0x0011)
        .Word(0x0010)
        .Word(0xFFFE)
        .Word(64)
        .Word(64)
        .Word(8192)
        .Byte(0x09)
        .Byte(0)
        .String("DIMM A1")
        .String("BANK 0")
        .Byte(0x1A)
        .Word(0x0080)
        .Word(3200)
        .String("Quillon Memory")
        .String("MEM-SN-0011")
        .String("Asset-DIMM")
        .String("QM-8G-3200")
        .Byte(1)
        .Dword(0)
        .Word(3200)
        .AppendTo(t);
    Battery(t, 0x0016, "Front bay", "QB-BAT-A");
    Battery(t, 0x0116, "Rear bay", "QB-BAT-B");
    StructureBuilder(32, 0x0020).Bytes({0, 0, 0, 0, 0, 0}).Byte(0).AppendTo(t);
    PowerSupply(t, 0x0027, 1, "PSU bay 1");
    PowerSupply(t, 0x0127, 1, "PSU bay 2");
    // Type 127 marks the end of the table, so new structures go before it.
    StructureBuilder(127, 0x007F).AppendTo(t);

    // The entry point takes 1Fh bytes and one byte of padding brings the table to offset 20h, the
    // value stored at 18h as its address.
    std::vector<uint8_t> store(0x20, 0);
    size_t largest = 0;
    // Largest size and count come from walking the finished table, so they follow when structures
    // are added.
    const auto spans = WalkStructures(t);
    for (const StructureSpan& s : spans) largest = std::max(largest, s.length);
    std::memcpy(&store[0], "_SM_", 4);
    store[5] = 0x1F;
    store[6] = 2;
    store[7] = 7;
    le::PutWord(store, 8, static_cast<uint16_t>(largest));
    std::memcpy(&store[0x10], "_DMI_", 5);
    le::PutWord(store, 0x16, static_cast<uint16_t>(t.size()));
    store[0x18] = 0x20;
    le::PutWord(store, 0x1C, static_cast<uint16_t>(spans.size()));
    store[0x1E] = 0x27;
    // The inner checksum at 15h covers 10h to 1Eh and has to be set first, because it lies within
    // the 1Fh bytes that the outer one at 04h adds up. Each checksum byte is still 0 while its own
    // sum is taken.
    store[0x15] = static_cast<uint8_t>(-Checksum(&store[0x10], 0x0F));
    store[4] = static_cast<uint8_t>(-Checksum(&store[0], 0x1F));
    store.insert(store.end(), t.begin(), t.end());
    return store;
}

std::vector<uint8_t> SampleFlashImage(uint32_t size, FirmwareKind kind) {
    std::vector<uint8_t> image(size);
    for (uint32_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>((i * 7) ^ (i >> 12));
    for (uint32_t block = 0; block * 0x1000u < size; ++block) {
        char head[32];
        const int n = std::snprintf(head, sizeof head, "QBOARD FLASH BLOCK %04X", block);
        std::memcpy(&image[block * 0x1000u], head, static_cast<size_t>(n));
    }
    const auto reset = ResetVector(kind);
    if (size >= reset.size()) std::copy(reset.begin(), reset.end(), image.end() - reset.size());
    return image;
}

std::string SampleBoardIni(bool smbios3x) {
    std::string ini =
        "# Emulated board settings (keys and defaults: emulator/README.md).\n"
        "firmware = smi\n"
        "fadt = 244\n"
        "smi_port = B2h\n"
        "owl_port = smi_port\n"
        "memory_hole = 7FF00000h\n"
        "dmi_bios_revision = 0\n"
        "kernel_release = 6.1.0-28-amd64\n"
        "flash_size = 100000h\n"
        "reserved_memory_descriptor = 9F000h\n"
        "reserved_memory_block = 2000000h\n"
        "secure_flash_policy = answered\n";
    // quillon needs only the store's own entry point; a 3.x dump still gets
    // the 2.x anchor beside it by default, for readers that know only "_SM_".
    // "--set entry_points=store" makes the 3.x-only firmware.
    ini += smbios3x ? "entry_points = both\n" : "entry_points = store\n";
    ini += "entry_point_places = segment\n";
    return ini;
}

bool MakeBoard(const std::string& dir, const std::vector<uint8_t>& storeBytes,
               const std::vector<std::pair<std::string, std::string>>& sets, std::string& error) {
    const fs::path root(dir);
    SmbiosStore store;
    std::string problem;
    if (!store.Parse(storeBytes, problem)) {
        error = "SMBIOS dump: " + problem;
        return false;
    }
    std::string ini = SampleBoardIni(store.Is3x());
    for (const auto& [key, value] : sets) ini = SetBoardIniKey(ini, key, value);
    BoardConfig config;
    if (!ParseBoardIni(ini, config, problem)) {
        error = (root / "board.ini").string() + ": " + problem;
        return false;
    }

    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) {
        error = dir + ": " + ec.message();
        return false;
    }
    const std::vector<uint8_t> flash = SampleFlashImage(config.flashSize, config.firmwareKind);
    if (!WriteFile(root / "board.ini", ini.data(), ini.size(), error) ||
        !WriteFile(root / "smbios.bin", storeBytes.data(), storeBytes.size(), error) ||
        !WriteFile(root / "flash.bin", flash.data(), flash.size(), error)) {
        return false;
    }
    return PowerOn(dir, error) != nullptr;
}

}  // namespace emu
