// A small builder of 32-bit PE DLL images for the loader's tests: a data/code
// section, optional export, import and relocation sections, and access to
// every header so a test can break exactly one thing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "updater/pe_format.h"

namespace updater_test {

// Builds the file bytes of a 32-bit PE DLL in memory from a short description and hands out typed
// pointers into them, so a test can patch a field before the image is written or parsed. The
// PeImage constructor first makes the contents of the needed sections, then fills the DOS and NT
// headers, then places each section at its fixed RVA and enters its table in the data directories.
// The table builders work with offsets from the start of their section and add its RVA to whatever
// they store.
struct PeSpec {
    uint32_t image_base = 0x10000000;
    std::vector<uint8_t> data;                              // section at RVA 1000h
    std::vector<std::pair<std::string, uint32_t>> exports;  // name, RVA
    std::vector<std::string> imports;                       // by name, from "hwaccess.dll"
    std::vector<uint32_t> highlow;                          // RVAs to relocate
    uint32_t entry = 0;                                     // RVA of the entry point
};

// The sections are 1000h apart, so contents longer than 1000h bytes would run into the next
// section's addresses.
constexpr uint32_t kDataRva = 0x1000;
constexpr uint32_t kExportRva = 0x2000;
constexpr uint32_t kImportRva = 0x3000;
constexpr uint32_t kRelocRva = 0x4000;
constexpr uint32_t kFileAlign = 0x200;
constexpr uint32_t kLfanew = 0x80;

class PeImage {
public:
    explicit PeImage(const PeSpec& spec) {
        bytes_.assign(0x400, 0);
        std::vector<Section> sections;
        std::vector<uint8_t> data = spec.data;
        if (data.empty()) data.assign(16, 0xCC);
        sections.push_back({".data", kDataRva, data});
        if (!spec.exports.empty()) sections.push_back({".edata", kExportRva, BuildExports(spec)});
        if (!spec.imports.empty()) sections.push_back({".idata", kImportRva, BuildImports(spec)});
        if (!spec.highlow.empty()) sections.push_back({".reloc", kRelocRva, BuildRelocs(spec)});

        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(bytes_.data());
        dos->e_magic = IMAGE_DOS_SIGNATURE;
        dos->e_lfanew = kLfanew;
        IMAGE_NT_HEADERS& h = *nt();
        h.Signature = IMAGE_NT_SIGNATURE;
        h.FileHeader.Machine = IMAGE_FILE_MACHINE_I386;
        h.FileHeader.NumberOfSections = static_cast<uint16_t>(sections.size());
        h.FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER32);
        h.FileHeader.Characteristics = 0x2102;  // DLL, 32-bit, executable
        IMAGE_OPTIONAL_HEADER32& o = h.OptionalHeader;
        o.Magic = 0x10B;
        o.AddressOfEntryPoint = spec.entry;
        o.ImageBase = spec.image_base;
        o.SectionAlignment = 0x1000;
        o.FileAlignment = kFileAlign;
        o.SizeOfImage = 0x5000;
        o.SizeOfHeaders = 0x400;
        o.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
        uint32_t raw = 0x400;
        for (size_t i = 0; i < sections.size(); ++i) {
            const Section& s = sections[i];
            IMAGE_SECTION_HEADER& sh = section(static_cast<unsigned>(i));
            std::memcpy(sh.Name, s.name, std::min(sizeof(sh.Name), std::strlen(s.name)));
            sh.Misc.VirtualSize = static_cast<uint32_t>(s.bytes.size());
            sh.VirtualAddress = s.rva;
            sh.SizeOfRawData = RoundUp(static_cast<uint32_t>(s.bytes.size()));
            sh.PointerToRawData = raw;
            // .data holds the tests' code: readable, writable, executable code.
            sh.Characteristics = s.rva == kDataRva ? 0xE0000020u : 0x40000040u;
            bytes_.resize(raw + sh.SizeOfRawData, 0);
            std::memcpy(bytes_.data() + raw, s.bytes.data(), s.bytes.size());
            raw += sh.SizeOfRawData;
            if (s.rva == kExportRva) SetDir(IMAGE_DIRECTORY_ENTRY_EXPORT, s.rva, sh.Misc.VirtualSize);
            if (s.rva == kImportRva) SetDir(IMAGE_DIRECTORY_ENTRY_IMPORT, s.rva, sh.Misc.VirtualSize);
            if (s.rva == kRelocRva) SetDir(IMAGE_DIRECTORY_ENTRY_BASERELOC, s.rva, sh.Misc.VirtualSize);
        }
    }

    std::vector<uint8_t>& bytes() { return bytes_; }
    IMAGE_NT_HEADERS* nt() { return reinterpret_cast<IMAGE_NT_HEADERS*>(bytes_.data() + kLfanew); }
    IMAGE_SECTION_HEADER& section(unsigned i) {
        return reinterpret_cast<IMAGE_SECTION_HEADER*>(bytes_.data() + kLfanew + sizeof(IMAGE_NT_HEADERS))[i];
    }
    // File bytes of an RVA inside one of the built sections.
    template <typename T>
    T* at(uint32_t rva) {
        // Searches by raw size, so the zero padding behind a section's contents can be reached
        // too. With .data at file offset 400h, RVA 1010h gives offset 410h. The headers are read
        // as they stand now, so a patched VirtualAddress changes the result.
        for (unsigned i = 0; i < nt()->FileHeader.NumberOfSections; ++i) {
            IMAGE_SECTION_HEADER& s = section(i);
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
                return reinterpret_cast<T*>(bytes_.data() + s.PointerToRawData + rva - s.VirtualAddress);
        }
        // The patches use the result unchecked, so a test must ask only for tables its spec
        // creates.
        return nullptr;
    }
    IMAGE_EXPORT_DIRECTORY* exports() { return at<IMAGE_EXPORT_DIRECTORY>(kExportRva); }
    IMAGE_IMPORT_DESCRIPTOR* imports() { return at<IMAGE_IMPORT_DESCRIPTOR>(kImportRva); }
    IMAGE_BASE_RELOCATION* relocs() { return at<IMAGE_BASE_RELOCATION>(kRelocRva); }

private:
    struct Section {
        const char* name;
        uint32_t rva;
        std::vector<uint8_t> bytes;
    };

    static uint32_t RoundUp(uint32_t v) { return (v + kFileAlign - 1) / kFileAlign * kFileAlign; }

    void SetDir(int i, uint32_t rva, uint32_t size) { nt()->OptionalHeader.DataDirectory[i] = {rva, size}; }

    template <typename T>
    static void Put(std::vector<uint8_t>& b, size_t off, T v) {
        if (b.size() < off + sizeof(T)) b.resize(off + sizeof(T), 0);
        std::memcpy(b.data() + off, &v, sizeof(T));
    }
    // Returns the offset of the string in the section; the caller adds the section's RVA.
    static uint32_t PutString(std::vector<uint8_t>& b, const std::string& s) {
        auto off = static_cast<uint32_t>(b.size());
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        return off;
    }

    // The directory is followed by the function, name and ordinal tables and then the strings. For
    // two exports these start at 28h, 30h, 38h and 3Ch, so the first name is at RVA 203Ch.
    static std::vector<uint8_t> BuildExports(const PeSpec& spec) {
        auto n = static_cast<uint32_t>(spec.exports.size());
        uint32_t functions = sizeof(IMAGE_EXPORT_DIRECTORY);
        uint32_t names = functions + 4 * n;
        uint32_t ordinals = names + 4 * n;
        std::vector<uint8_t> b(ordinals + 2 * n, 0);
        for (uint32_t i = 0; i < n; ++i) {
            Put<uint32_t>(b, functions + 4 * i, spec.exports[i].second);
            Put<uint16_t>(b, ordinals + 2 * i, static_cast<uint16_t>(i));
        }
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t off = PutString(b, spec.exports[i].first);
            // Names keep the order of the spec and are not sorted, which matters to any reader
            // that does a binary search.
            Put<uint32_t>(b, names + 4 * i, kExportRva + off);
        }
        IMAGE_EXPORT_DIRECTORY ed{};
        ed.Name = kExportRva + PutString(b, "crafted.dll");
        // The ordinal table above holds plain indexes into the function table, without this base.
        ed.Base = 1;
        ed.NumberOfFunctions = ed.NumberOfNames = n;
        ed.AddressOfFunctions = kExportRva + functions;
        ed.AddressOfNames = kExportRva + names;
        ed.AddressOfNameOrdinals = kExportRva + ordinals;
        std::memcpy(b.data(), &ed, sizeof(ed));
        return b;
    }

    // Two descriptors are reserved and the second stays zero to end the table; each thunk list
    // likewise has one zero entry more than imports. For two imports the lists start at 28h and
    // 34h and the names at 40h.
    static std::vector<uint8_t> BuildImports(const PeSpec& spec) {
        auto k = static_cast<uint32_t>(spec.imports.size());
        uint32_t ilt = 2 * sizeof(IMAGE_IMPORT_DESCRIPTOR);
        uint32_t iat = ilt + 4 * (k + 1);
        std::vector<uint8_t> b(iat + 4 * (k + 1), 0);
        for (uint32_t i = 0; i < k; ++i) {
            auto off = static_cast<uint32_t>(b.size());
            Put<uint16_t>(b, off, static_cast<uint16_t>(i));  // hint
            PutString(b, spec.imports[i]);
            // In the file both lists point to the same hint and name; binding replaces the values
            // in the second one.
            Put<uint32_t>(b, ilt + 4 * i, kImportRva + off);
            Put<uint32_t>(b, iat + 4 * i, kImportRva + off);
        }
        IMAGE_IMPORT_DESCRIPTOR d{};
        d.OriginalFirstThunk = kImportRva + ilt;
        d.FirstThunk = kImportRva + iat;
        d.Name = kImportRva + PutString(b, "hwaccess.dll");
        std::memcpy(b.data(), &d, sizeof(d));
        return b;
    }

    // Needs at least one RVA, since the page is taken from the first. An entry is type 3 in the
    // top four bits plus the offset: 1005h becomes 3005h.
    static std::vector<uint8_t> BuildRelocs(const PeSpec& spec) {
        std::vector<uint8_t> b;
        // All relocated RVAs lie in the page of the first one.
        uint32_t page = spec.highlow.front() & ~0xFFFu;
        Put<uint32_t>(b, 0, page);
        uint32_t count = 0;
        for (uint32_t rva : spec.highlow) {
            Put<uint16_t>(b, 8 + 2 * count++, static_cast<uint16_t>(0x3000 | (rva - page)));
        }
        // An even count keeps the block a multiple of four bytes: three fixups get a fourth, zero
        // entry, and the size is 8 + 2 * 4 = 16.
        if (count % 2) Put<uint16_t>(b, 8 + 2 * count++, 0);  // padding entry
        Put<uint32_t>(b, 4, 8 + 2 * count);
        return b;
    }

    std::vector<uint8_t> bytes_;
};

}  // namespace updater_test
