// The PE parser and image builder. All reads of the file image go through
// Reader; all writes to the load area go through WriteArea, so an offset or
// count taken from the library can never reach outside either.
#include "updater/pe_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pe {
namespace {

constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kMaxRelocationPage = 0xFFFFFF;
constexpr uint32_t kMaxImports = 0x10000;
constexpr size_t kNtHeadersOffsetOfOptionalHeader = 24;  // signature + file header

Error Fail(Code code, std::string where) { return Error{code, std::move(where)}; }

uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

std::string Quoted(std::string_view text) {
    std::string quoted(1, '"');
    quoted.append(text);
    quoted.push_back('"');
    return quoted;
}

// The file offset of [rva, rva + length) when it lies wholly inside one
// section's raw data, the way the loader translates RVAs into the file.
std::optional<uint64_t> FileOffset(const Image& image, uint32_t rva, uint64_t length) {
    const Section* s = SectionOf(image, rva);
    if (s == nullptr) return std::nullopt;
    const IMAGE_SECTION_HEADER& h = s->header;
    if (uint64_t{rva} + length > uint64_t{h.VirtualAddress} + h.SizeOfRawData) return std::nullopt;
    const uint64_t offset = uint64_t{h.PointerToRawData} + (rva - h.VirtualAddress);
    if (!image.file.Contains(offset, length)) return std::nullopt;
    return offset;
}

template <typename T>
bool GetAt(const Image& image, uint32_t rva, T& out) {
    const std::optional<uint64_t> offset = FileOffset(image, rva, sizeof(T));
    return offset && image.file.Get(*offset, out);
}

// A name at rva whose terminating NUL lies inside the same section's raw data.
std::optional<std::string> NameAt(const Image& image, uint64_t rva) {
    if (rva > UINT32_MAX) return std::nullopt;
    const Section* s = SectionOf(image, static_cast<uint32_t>(rva));
    if (s == nullptr) return std::nullopt;
    const IMAGE_SECTION_HEADER& h = s->header;
    const uint64_t offset = uint64_t{h.PointerToRawData} + (rva - h.VirtualAddress);
    const uint64_t end = uint64_t{h.PointerToRawData} + h.SizeOfRawData;
    std::optional<std::string_view> text = image.file.Text(offset, end);
    if (!text) return std::nullopt;
    return std::string(*text);
}

std::string At(uint64_t rva) { return "at RVA " + Hex(rva); }

// The part of the load area [offset, offset + length), or null.
uint8_t* AreaAt(std::span<uint8_t> area, uint64_t offset, uint64_t length) {
    if (offset > area.size() || length > area.size() - offset) return nullptr;
    return area.data() + offset;
}

// Bytes a section occupies in the load area, as the copy places them.
uint64_t MemoryExtent(const Image& image, const Section& s) {
    const uint64_t fa = image.nt.OptionalHeader.FileAlignment;
    const IMAGE_SECTION_HEADER& h = s.header;
    const uint64_t mapSize = RoundUp(s.VirtualExtent(), kPageSize);
    const uint64_t fileSize = std::min(RoundUp(uint64_t{h.SizeOfRawData} + h.PointerToRawData % fa, fa), mapSize);
    return std::max<uint64_t>(s.VirtualExtent(), fileSize);
}

Error CheckRawData(const Image& image) {
    for (const Section& s : image.sections) {
        const IMAGE_SECTION_HEADER& h = s.header;
        if (h.SizeOfRawData != 0 && !image.file.Contains(h.PointerToRawData, h.SizeOfRawData)) {
            return Fail(Code::Malformed, s.Label() + ": raw data at file offset " + Hex(h.PointerToRawData) + ", " +
                                             Hex(h.SizeOfRawData) + " bytes, lies past the end of the library (" +
                                             Hex(image.file.size()) + " bytes)");
        }
    }
    return {};
}

Error CheckOverlap(const Image& image) {
    struct Span {
        uint64_t start, end;
        const Section* section;
    };
    std::vector<Span> spans;
    for (const Section& s : image.sections) {
        const uint64_t start = s.header.VirtualAddress;
        const uint64_t end = start + MemoryExtent(image, s);
        // A section that leaves the load area is refused as too large when
        // the image is built.
        if (end <= kLoadAreaSize) spans.push_back({start, end, &s});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].start < spans[i - 1].end) {
            return Fail(Code::Malformed, spans[i].section->Label() + " at RVA " + Hex(spans[i].start) + " overlaps " +
                                             spans[i - 1].section->Label() + " (RVA " + Hex(spans[i - 1].start) + "-" +
                                             Hex(spans[i - 1].end) + ")");
        }
    }
    return {};
}

}  // namespace

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof(text), "%.8llX", static_cast<unsigned long long>(value));
    return text;
}

// ------------------------------------------------------------ Reader
bool Reader::Read(uint64_t offset, void* out, size_t length) const {
    if (!Contains(offset, length)) return false;
    if (length != 0) std::memcpy(out, bytes_.data() + offset, length);
    return true;
}

std::optional<std::string_view> Reader::Text(uint64_t offset, uint64_t end) const {
    end = std::min<uint64_t>(end, bytes_.size());
    if (offset >= end) return std::nullopt;
    const uint64_t span = std::min<uint64_t>(end - offset, kMaxNameLength + 1);
    const auto* start = reinterpret_cast<const char*>(bytes_.data() + offset);
    const void* nul = std::memchr(start, 0, span);
    if (nul == nullptr) return std::nullopt;
    return std::string_view(start, static_cast<size_t>(static_cast<const char*>(nul) - start));
}

// ------------------------------------------------------------ Section
uint32_t Section::VirtualExtent() const {
    return header.Misc.VirtualSize != 0 ? header.Misc.VirtualSize : header.SizeOfRawData;
}

uint32_t Section::InitialisedExtent() const { return std::min(header.SizeOfRawData, VirtualExtent()); }

std::string Section::Label() const { return "section " + std::to_string(index) + " (" + name + ")"; }

// ------------------------------------------------------------ headers
Error ReadHeaders(Image& image, std::span<const uint8_t> file) {
    image = Image{};
    image.file = Reader(file);
    const Reader& r = image.file;
    uint16_t magic = 0;
    if (!r.Get(0, magic) || magic != IMAGE_DOS_SIGNATURE) {
        return Fail(Code::NotMz, "DOS header: no \"MZ\" signature");
    }
    if (!r.Get(0, image.dos)) {
        return Fail(Code::Malformed, "DOS header: the library holds only " + Hex(r.size()) + " bytes");
    }
    const int64_t lfanew = image.dos.e_lfanew;
    if (lfanew < 0 || !r.Get(static_cast<uint64_t>(lfanew), image.nt)) {
        return Fail(Code::Malformed, "NT headers at file offset " + Hex(static_cast<uint32_t>(lfanew)) +
                                         " (e_lfanew) lie past the end of the library (" + Hex(r.size()) + " bytes)");
    }
    if (image.nt.FileHeader.Machine != IMAGE_FILE_MACHINE_I386) {
        return Fail(Code::WrongMachine, "file header: machine " + Hex(image.nt.FileHeader.Machine) + ", not i386");
    }
    const uint64_t table =
        static_cast<uint64_t>(lfanew) + kNtHeadersOffsetOfOptionalHeader + image.nt.FileHeader.SizeOfOptionalHeader;
    const uint16_t count = image.nt.FileHeader.NumberOfSections;
    if (!r.Contains(table, uint64_t{count} * sizeof(IMAGE_SECTION_HEADER))) {
        return Fail(Code::Malformed, "section table: " + std::to_string(count) + " sections at file offset " +
                                         Hex(table) + " reach past the end of the library (" + Hex(r.size()) +
                                         " bytes)");
    }
    image.sectionTableOffset = static_cast<uint32_t>(table);
    image.sections.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        Section& s = image.sections[i];
        r.Get(table + uint64_t{i} * sizeof(IMAGE_SECTION_HEADER), s.header);
        s.index = i;
        s.name.assign(s.header.Name, strnlen(s.header.Name, sizeof(s.header.Name)));
    }
    return {};
}

Error CheckHeaders(const Image& image) {
    const IMAGE_FILE_HEADER& fh = image.nt.FileHeader;
    const IMAGE_OPTIONAL_HEADER32& oh = image.nt.OptionalHeader;
    if (image.nt.Signature != IMAGE_NT_SIGNATURE) {
        return Fail(Code::NotPe, "NT headers: signature " + Hex(image.nt.Signature) + ", not \"PE\"");
    }
    if (fh.Machine != IMAGE_FILE_MACHINE_I386) {
        return Fail(Code::WrongMachine, "file header: machine " + Hex(fh.Machine) + ", not i386");
    }
    if ((fh.Characteristics & IMAGE_FILE_DLL) == 0) {
        return Fail(Code::NotDll, "file header: characteristics " + Hex(fh.Characteristics) + " lack the DLL flag");
    }
    if (oh.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC && oh.Magic != IMAGE_ROM_OPTIONAL_HDR_MAGIC) {
        return Fail(Code::BadMagic, "optional header: magic " + Hex(oh.Magic));
    }
    if (oh.NumberOfRvaAndSizes != IMAGE_NUMBEROF_DIRECTORY_ENTRIES) {
        return Fail(Code::BadDirectoryCount,
                    "optional header: " + std::to_string(oh.NumberOfRvaAndSizes) + " data directories, not 16");
    }
    if (fh.SizeOfOptionalHeader < sizeof(IMAGE_OPTIONAL_HEADER32)) {
        return Fail(Code::Malformed, "optional header: " + std::to_string(fh.SizeOfOptionalHeader) +
                                         " bytes, fewer than a 32-bit header with 16 directories holds");
    }
    for (const Section& s : image.sections) {
        if (s.header.Misc.VirtualSize == 0) return Fail(Code::ZeroVirtualSize, s.Label() + ": virtual size 0");
    }
    if (oh.FileAlignment == 0) return Fail(Code::Malformed, "optional header: file alignment 0");
    // Raw data is placed by rounding to the alignment: it must be a power of
    // two, and at least a disk sector.
    if (oh.FileAlignment < 0x200 || (oh.FileAlignment & (oh.FileAlignment - 1)) != 0) {
        return Fail(Code::Malformed, "optional header: file alignment " + Hex(oh.FileAlignment) +
                                         " is not a power of two of at least 00000200");
    }
    if (Error e = CheckRawData(image); !e.ok()) return e;
    if (Error e = CheckOverlap(image); !e.ok()) return e;
    if (image.Directory(IMAGE_DIRECTORY_ENTRY_TLS).VirtualAddress != 0) {
        return Fail(Code::ThreadLocalStorage, "TLS directory " +
                                                  At(image.Directory(IMAGE_DIRECTORY_ENTRY_TLS).VirtualAddress) +
                                                  ": thread-local data and TLS callbacks cannot be served");
    }
    return {};
}

// ------------------------------------------------------------ sections
const Section* SectionOf(const Image& image, uint32_t rva) {
    for (const Section& s : image.sections) {
        const IMAGE_SECTION_HEADER& h = s.header;
        if (rva >= h.VirtualAddress && uint64_t{rva} < uint64_t{h.VirtualAddress} + h.SizeOfRawData) return &s;
    }
    return nullptr;
}

bool InInitialisedData(const Image& image, uint32_t rva, uint32_t length) {
    for (const Section& s : image.sections) {
        const uint64_t start = s.header.VirtualAddress;
        if (rva >= start && uint64_t{rva} + length <= start + s.InitialisedExtent()) return true;
    }
    return false;
}

bool InSectionMemory(const Image& image, uint32_t rva, uint32_t length) {
    for (const Section& s : image.sections) {
        const uint64_t start = s.header.VirtualAddress;
        if (rva >= start && uint64_t{rva} + length <= start + s.VirtualExtent()) return true;
    }
    return false;
}

bool InCode(const Image& image, uint32_t rva) {
    for (const Section& s : image.sections) {
        const uint64_t start = s.header.VirtualAddress;
        const bool code = (s.header.Characteristics & (kSectionCode | kSectionExecute)) != 0;
        if (code && rva >= start && uint64_t{rva} + 1 <= start + s.InitialisedExtent()) return true;
    }
    return false;
}

Error CheckEntryPoint(const Image& image) {
    const uint32_t entry = image.nt.OptionalHeader.AddressOfEntryPoint;
    if (entry == 0 || InCode(image, entry)) return {};
    if (InInitialisedData(image, entry, 1)) {
        const Section* s = SectionOf(image, entry);
        return Fail(Code::Malformed,
                    "entry point " + At(entry) + " lies in " + (s ? s->Label() : "a section") + ", which is not code");
    }
    for (const Section& s : image.sections) {
        const uint64_t start = s.header.VirtualAddress;
        if (entry >= start && entry < start + s.VirtualExtent()) {
            return Fail(Code::Malformed, "entry point " + At(entry) + " lies in the zero-filled part of " + s.Label() +
                                             ", not in code the file holds");
        }
    }
    return Fail(Code::Malformed, "entry point " + At(entry) + " lies in no section");
}

Error PlanSections(const Image& image, std::vector<SectionCopy>& plan) {
    plan.clear();
    const uint64_t fa = image.nt.OptionalHeader.FileAlignment;
    if (fa == 0) return Fail(Code::Malformed, "optional header: file alignment 0");
    for (const Section& s : image.sections) {
        const IMAGE_SECTION_HEADER& h = s.header;
        const uint64_t mapSize = RoundUp(s.VirtualExtent(), kPageSize);
        SectionCopy copy;
        copy.fileStart = h.PointerToRawData / fa * fa;
        copy.fileSize = std::min(RoundUp(uint64_t{h.SizeOfRawData} + h.PointerToRawData % fa, fa), mapSize);
        copy.areaStart = h.VirtualAddress;
        const uint64_t end = copy.areaStart + RoundUp(copy.areaStart % kPageSize + mapSize, kPageSize);
        if (copy.areaStart > kLoadAreaSize || end > kLoadAreaSize) {
            return Fail(Code::SectionTooLarge, s.Label() + " " + At(copy.areaStart) + ", " + Hex(mapSize) +
                                                   " bytes in memory, ends past the 16 MiB load area");
        }
        plan.push_back(copy);
    }
    return {};
}

Error MapSections(const Image& image, std::span<uint8_t> area) {
    std::vector<SectionCopy> plan;
    if (Error e = PlanSections(image, plan); !e.ok()) return e;
    for (const SectionCopy& copy : plan) {
        // The alignment padding after the last raw byte may lie past the end
        // of the file; it stays zero.
        const uint64_t available = copy.fileStart < image.file.size() ? image.file.size() - copy.fileStart : 0;
        const uint64_t length = std::min(copy.fileSize, available);
        uint8_t* to = AreaAt(area, copy.areaStart, length);
        if (to == nullptr || !image.file.Read(copy.fileStart, to, static_cast<size_t>(length))) {
            return Fail(Code::SectionTooLarge, "section copy " + At(copy.areaStart) + " does not fit the area");
        }
    }
    return {};
}

// ------------------------------------------------------------ exports
Error ReadExports(Image& image) {
    image.exports.clear();
    const uint32_t dirRva = image.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress;
    if (dirRva == 0) return {};
    IMAGE_EXPORT_DIRECTORY& ed = image.exportDirectory;
    if (!GetAt(image, dirRva, ed)) {
        return Fail(Code::Malformed, "export directory " + At(dirRva) + " is not whole inside a section's data");
    }
    if (ed.NumberOfNames != ed.NumberOfFunctions) {
        return Fail(Code::ExportCountMismatch, "export directory: " + std::to_string(ed.NumberOfFunctions) +
                                                   " functions, " + std::to_string(ed.NumberOfNames) + " names");
    }
    const uint32_t n = ed.NumberOfNames;
    if (n > kMaxExports) {
        return Fail(Code::Malformed,
                    "export directory: " + std::to_string(n) + " names, more than " + std::to_string(kMaxExports));
    }
    std::optional<std::string> libraryName = NameAt(image, ed.Name);
    if (!libraryName) {
        return Fail(Code::Malformed,
                    "export directory: library name " + At(ed.Name) + " has no terminating NUL inside its section");
    }
    image.exportName = *libraryName;
    const struct {
        uint32_t rva;
        uint32_t width;
        const char* what;
    } tables[] = {{ed.AddressOfFunctions, 4, "export address table"},
                  {ed.AddressOfNames, 4, "export name table"},
                  {ed.AddressOfNameOrdinals, 2, "export ordinal table"}};
    for (const auto& t : tables) {
        if (n != 0 && !FileOffset(image, t.rva, uint64_t{n} * t.width)) {
            return Fail(Code::Malformed, std::string(t.what) + " " + At(t.rva) + " with " + std::to_string(n) +
                                             " entries reaches past its section's data");
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t nameRva = 0;
        uint32_t functionRva = 0;
        uint16_t ordinal = 0;
        GetAt(image, ed.AddressOfNames + 4 * i, nameRva);
        GetAt(image, ed.AddressOfFunctions + 4 * i, functionRva);
        GetAt(image, ed.AddressOfNameOrdinals + 2 * i, ordinal);
        std::optional<std::string> name = NameAt(image, nameRva);
        if (!name) {
            return Fail(Code::Malformed, "export name " + std::to_string(i) + " " + At(nameRva) +
                                             " has no terminating NUL inside a section's data");
        }
        const Section* nameSection = SectionOf(image, nameRva);
        const uint64_t nameStart = nameSection->header.VirtualAddress;
        if (functionRva >= nameStart && functionRva < nameStart + nameSection->header.SizeOfRawData) {
            return Fail(Code::ForwardedExport,
                        "export " + Quoted(*name) + " points into the export data " + At(functionRva));
        }
        if (ordinal >= n) {
            return Fail(Code::ExportCountMismatch, "export " + Quoted(*name) + " has ordinal index " +
                                                       std::to_string(ordinal) + ", beyond its " + std::to_string(n) +
                                                       " functions");
        }
        uint32_t rva = 0;
        GetAt(image, ed.AddressOfFunctions + 4 * ordinal, rva);
        if (rva >= kLoadAreaSize) {
            return Fail(Code::Malformed, "export " + Quoted(*name) + " " + At(rva) + " lies past the load area");
        }
        image.exports.push_back({std::move(*name), ordinal, rva});
    }
    return {};
}

const Export* FindExport(const Image& image, std::string_view name) {
    for (const Export& e : image.exports) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

// ------------------------------------------------------------ imports
Error ReadImports(Image& image) {
    image.descriptors.clear();
    image.imports.clear();
    const uint32_t dirRva = image.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress;
    if (dirRva == 0) return {};
    for (uint64_t d = dirRva;; d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const uint32_t index = static_cast<uint32_t>(image.descriptors.size());
        IMAGE_IMPORT_DESCRIPTOR desc{};
        if (d > UINT32_MAX || !GetAt(image, static_cast<uint32_t>(d), desc)) {
            return Fail(Code::Malformed, "import descriptor " + std::to_string(index) + " " + At(d) +
                                             " is not whole inside a section's data (the table does not end)");
        }
        if (desc.Name == 0 || desc.FirstThunk == 0) break;
        std::optional<std::string> dll = NameAt(image, desc.Name);
        if (!dll) {
            return Fail(Code::Malformed, "import descriptor " + std::to_string(index) + ": DLL name " + At(desc.Name) +
                                             " has no terminating NUL inside its section");
        }
        image.descriptors.push_back({*dll, desc.OriginalFirstThunk, desc.FirstThunk});
        const uint32_t lookup =
            SectionOf(image, desc.OriginalFirstThunk) != nullptr ? desc.OriginalFirstThunk : desc.FirstThunk;
        for (uint64_t j = 0;; ++j) {
            const uint64_t entryRva = lookup + 4 * j;
            uint32_t entry = 0;
            if (entryRva > UINT32_MAX || !GetAt(image, static_cast<uint32_t>(entryRva), entry)) {
                return Fail(Code::Malformed, "import list of " + Quoted(*dll) + " " + At(lookup) +
                                                 " does not end inside its section's data");
            }
            if (entry == 0) break;
            if (entry & IMAGE_ORDINAL_FLAG32) {
                return Fail(Code::OrdinalImport, "import " + std::to_string(j) + " of " + Quoted(*dll) +
                                                     " is by ordinal " + std::to_string(entry & 0xFFFF));
            }
            uint16_t hint = 0;
            std::optional<std::string> name;
            if (GetAt(image, entry, hint)) name = NameAt(image, uint64_t{entry} + 2);
            if (!name) {
                return Fail(Code::Malformed, "import " + std::to_string(j) + " of " + Quoted(*dll) + ": name " +
                                                 At(uint64_t{entry} + 2) +
                                                 " has no terminating NUL inside its section");
            }
            if (name->empty()) {
                return Fail(Code::Malformed, "import " + std::to_string(j) + " of " + Quoted(*dll) + ": empty name " +
                                                 At(uint64_t{entry} + 2));
            }
            const uint64_t slot = desc.FirstThunk + 4 * j;
            if (slot > UINT32_MAX || !InSectionMemory(image, static_cast<uint32_t>(slot), 4)) {
                return Fail(Code::Malformed, "import " + Quoted(*name) + " of " + Quoted(*dll) + ": address slot " +
                                                 At(slot) + " lies outside the sections");
            }
            if (image.imports.size() >= kMaxImports) {
                return Fail(Code::Malformed, "more than " + std::to_string(kMaxImports) + " imports");
            }
            Import imp;
            imp.descriptor = index;
            imp.name = std::move(*name);
            imp.hint = hint;
            imp.slotRva = static_cast<uint32_t>(slot);
            GetAt(image, imp.slotRva, imp.fileValue);
            image.imports.push_back(std::move(imp));
        }
    }
    return {};
}

Error BindImports(const Image& image, std::span<uint8_t> area, const Resolver& resolve) {
    for (const Import& imp : image.imports) {
        const uint32_t value = resolve(imp);
        uint8_t* slot = AreaAt(area, imp.slotRva, 4);
        if (slot == nullptr) return Fail(Code::Malformed, "import slot " + At(imp.slotRva) + " outside the area");
        std::memcpy(slot, &value, 4);
    }
    return {};
}

// ------------------------------------------------------------ relocations
Error ReadRelocations(Image& image) {
    image.relocations.clear();
    const IMAGE_DATA_DIRECTORY& dir = image.Directory(IMAGE_DIRECTORY_ENTRY_BASERELOC);
    if (dir.VirtualAddress == 0) return {};
    const uint64_t end = uint64_t{dir.VirtualAddress} + dir.Size;
    for (uint64_t pos = dir.VirtualAddress; pos + sizeof(IMAGE_BASE_RELOCATION) <= end;) {
        IMAGE_BASE_RELOCATION header{};
        if (pos > UINT32_MAX || !GetAt(image, static_cast<uint32_t>(pos), header)) {
            return Fail(Code::Malformed, "relocation block " + At(pos) + " is not whole inside a section's data");
        }
        if (header.VirtualAddress == 0 || header.SizeOfBlock == 0) break;
        if (header.SizeOfBlock < sizeof(IMAGE_BASE_RELOCATION) || header.SizeOfBlock % 2 != 0 ||
            pos + header.SizeOfBlock > end || !FileOffset(image, static_cast<uint32_t>(pos), header.SizeOfBlock)) {
            return Fail(Code::Malformed, "relocation block " + At(pos) + " claims " + Hex(header.SizeOfBlock) +
                                             " bytes; its directory ends " + At(end));
        }
        RelocationBlock block;
        block.page = header.VirtualAddress;
        block.sizeOfBlock = header.SizeOfBlock;
        block.entries.resize((header.SizeOfBlock - sizeof(IMAGE_BASE_RELOCATION)) / 2);
        for (size_t i = 0; i < block.entries.size(); ++i) {
            const uint64_t at = pos + sizeof(IMAGE_BASE_RELOCATION) + 2 * i;
            GetAt(image, static_cast<uint32_t>(at), block.entries[i]);
            const unsigned type = block.entries[i] >> 12;
            if (type > IMAGE_REL_BASED_HIGHLOW) {
                return Fail(Code::BadRelocationType, "relocation entry " + At(at) + " has type " +
                                                         std::to_string(type) + " (only 0 to 3 apply)");
            }
        }
        image.relocations.push_back(std::move(block));
        pos += header.SizeOfBlock;
    }
    // Targets are checked once every type is known to be one that applies.
    for (const RelocationBlock& block : image.relocations) {
        if (block.page > kMaxRelocationPage) {
            return Fail(Code::RelocationOutside,
                        "relocation block for page " + Hex(block.page) + " lies beyond the 16 MiB load area");
        }
        for (uint16_t entry : block.entries) {
            const unsigned type = entry >> 12;
            const uint64_t width = type == IMAGE_REL_BASED_HIGHLOW ? 4 : type == IMAGE_REL_BASED_ABSOLUTE ? 0 : 2;
            if (uint64_t{block.page} + (entry & 0xFFF) + width > kLoadAreaSize) {
                return Fail(Code::RelocationOutside,
                            "relocation " + At(uint64_t{block.page} + (entry & 0xFFF)) + " reaches past the load area");
            }
        }
    }
    return {};
}

Error ApplyRelocations(const Image& image, std::span<uint8_t> area, uint32_t delta, const FixupTrace& trace) {
    if (image.nt.FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED) {
        return Fail(Code::RelocationsStripped, "file header: relocations stripped; the library cannot be moved");
    }
    for (const RelocationBlock& block : image.relocations) {
        for (uint16_t entry : block.entries) {
            const unsigned type = entry >> 12;
            const uint64_t offset = uint64_t{block.page} + (entry & 0xFFF);
            if (type == IMAGE_REL_BASED_ABSOLUTE) continue;
            const uint64_t width = type == IMAGE_REL_BASED_HIGHLOW ? 4 : 2;
            uint8_t* at = AreaAt(area, offset, width);
            if (at == nullptr) {
                return Fail(Code::RelocationOutside, "relocation " + At(offset) + " reaches past the load area");
            }
            if (type == IMAGE_REL_BASED_HIGHLOW) {
                uint32_t value;
                std::memcpy(&value, at, 4);
                const uint32_t moved = value + delta;
                std::memcpy(at, &moved, 4);
                if (trace) trace(static_cast<uint32_t>(offset), value, moved);
            } else {
                uint16_t value;
                std::memcpy(&value, at, 2);
                value = static_cast<uint16_t>(value + (type == IMAGE_REL_BASED_HIGH ? delta >> 16 : delta & 0xFFFF));
                std::memcpy(at, &value, 2);
            }
        }
    }
    return {};
}

}  // namespace pe
