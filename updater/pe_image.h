// The PE image loader's parser: reads a 32-bit DLL's file image, proves that
// its headers, sections and tables are whole and consistent, and builds the
// loaded image in a caller's area (sections, relocations, import slots).
//
// Every byte of the file image is read through one bounded reader; nothing
// here keeps state between calls or knows the updater's stages. A failure is
// a code plus a description of where it happened; the caller turns the code
// into its own status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/pe_format.h"

namespace pe {

// The loaded image lives in an area of this size; every RVA that is used must
// fall inside it.
constexpr uint32_t kLoadAreaSize = 16u * 1024 * 1024;

// Names longer than this are refused (real import and export names are a few
// dozen characters; the bound keeps a hostile table from costing time).
constexpr size_t kMaxNameLength = 4096;
// Export tables claiming more names than this are refused.
constexpr uint32_t kMaxExports = 0x10000;

enum class Code {
    None,
    NotMz,                // the DOS signature is not "MZ"
    WrongMachine,         // not an i386 image
    NotPe,                // the NT signature is not "PE\0\0"
    NotDll,               // the DLL flag is clear
    BadMagic,             // an optional header magic other than 10Bh or 107h
    BadDirectoryCount,    // NumberOfRvaAndSizes is not 16
    ZeroVirtualSize,      // a section of virtual size 0
    ExportCountMismatch,  // names and functions differ in number, or an ordinal is out of range
    ForwardedExport,      // an export that points into the export data
    OrdinalImport,        // an import by ordinal
    BadRelocationType,    // a relocation type other than absolute, high, low and high-low
    SectionTooLarge,      // a section that does not fit in the load area
    RelocationsStripped,  // the image cannot be moved
    RelocationOutside,    // a relocation page or target outside the load area
    ThreadLocalStorage,   // a TLS directory: its callbacks and data cannot be served
    Malformed,            // a header, table, name or range that is not whole or not where it must be
};

struct Error {
    Code code = Code::None;
    std::string where;  // what was wrong where, e.g. "import name at RVA 00007090 has no terminating NUL ..."
    bool ok() const { return code == Code::None; }
};

// Every read of the file image goes through this: a read that does not lie
// wholly inside the bytes fails instead of reaching past them.
class Reader {
public:
    Reader() = default;
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    size_t size() const { return bytes_.size(); }
    bool Contains(uint64_t offset, uint64_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    bool Read(uint64_t offset, void* out, size_t length) const;
    template <typename T>
    bool Get(uint64_t offset, T& out) const {
        return Read(offset, &out, sizeof(T));
    }
    // The zero-terminated text at offset whose NUL lies before end; nullopt
    // when there is none (or the text is longer than kMaxNameLength).
    std::optional<std::string_view> Text(uint64_t offset, uint64_t end) const;

private:
    std::span<const uint8_t> bytes_;
};

struct Section {
    IMAGE_SECTION_HEADER header{};
    std::string name;  // the 8-byte name without trailing NULs
    uint32_t index = 0;
    // Bytes of the section in memory: its virtual size, or the raw size when
    // the virtual size is 0.
    uint32_t VirtualExtent() const;
    // Bytes that hold the file's data (the rest of the section is zero-filled).
    uint32_t InitialisedExtent() const;
    std::string Label() const;  // "section 3 (.bss)"
};

struct Export {
    std::string name;
    uint16_t ordinal = 0;
    uint32_t rva = 0;  // of the function or variable
};

struct ImportDescriptor {
    std::string dll;
    uint32_t originalFirstThunk = 0;
    uint32_t firstThunk = 0;
};

struct Import {
    uint32_t descriptor = 0;  // index into Image::descriptors
    std::string name;
    uint16_t hint = 0;
    uint32_t slotRva = 0;    // the import address slot the loader fills
    uint32_t fileValue = 0;  // what the file holds in that slot
};

struct RelocationBlock {
    uint32_t page = 0;
    uint32_t sizeOfBlock = 0;
    std::vector<uint16_t> entries;  // type in the top 4 bits, offset in the low 12
};

// What the parser learned about one library. Filled in steps, in this order:
// ReadHeaders, CheckHeaders, ReadExports, ReadImports, ReadRelocations,
// CheckEntryPoint; the loading functions use the result.
struct Image {
    Reader file;
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS nt{};
    uint32_t sectionTableOffset = 0;
    std::vector<Section> sections;
    std::vector<Export> exports;
    IMAGE_EXPORT_DIRECTORY exportDirectory{};
    std::string exportName;  // the library's own name in its export directory
    std::vector<ImportDescriptor> descriptors;
    std::vector<Import> imports;
    std::vector<RelocationBlock> relocations;

    const IMAGE_DATA_DIRECTORY& Directory(int index) const { return nt.OptionalHeader.DataDirectory[index]; }
};

// The DOS header, the NT headers and the section table, whole: not "MZ",
// headers or section table past the end, not i386.
Error ReadHeaders(Image& image, std::span<const uint8_t> file);
// The header checks, then the sections: the NT signature, machine, DLL flag,
// magic, directory count, virtual sizes, a whole optional header, a file
// alignment, each section's raw data inside the file, no two sections sharing
// memory, no TLS directory.
Error CheckHeaders(const Image& image);
Error ReadExports(Image& image);
Error ReadImports(Image& image);
Error ReadRelocations(Image& image);
// The entry point (when there is one) lies in a section's initialised data.
Error CheckEntryPoint(const Image& image);

// The section holding rva in its raw data (the first in table order), as the
// RVA-to-file translation uses it; null when none does.
const Section* SectionOf(const Image& image, uint32_t rva);
// Whether [rva, rva + length) lies inside one section's initialised data, or
// anywhere inside one section's memory.
bool InInitialisedData(const Image& image, uint32_t rva, uint32_t length);
bool InSectionMemory(const Image& image, uint32_t rva, uint32_t length);
// Section flags: holds code, may be executed.
constexpr uint32_t kSectionCode = 0x00000020;
constexpr uint32_t kSectionExecute = 0x20000000;
// Whether rva lies in the initialised data of a code section.
bool InCode(const Image& image, uint32_t rva);

// One section's place in the load area and the file bytes copied there.
struct SectionCopy {
    uint64_t fileStart = 0;
    uint64_t fileSize = 0;  // bytes copied (those past the end of the file stay zero)
    uint64_t areaStart = 0;
};
// The copies, or SectionTooLarge for a section past the area.
Error PlanSections(const Image& image, std::vector<SectionCopy>& plan);
Error MapSections(const Image& image, std::span<uint8_t> area);

// Applies the relocations for a move by delta; trace sees every high-low
// fixup (its area offset and the value before and after).
using FixupTrace = std::function<void(uint32_t offset, uint32_t before, uint32_t after)>;
Error ApplyRelocations(const Image& image, std::span<uint8_t> area, uint32_t delta, const FixupTrace& trace = {});

// Fills every import slot in the area with what resolve gives for it.
using Resolver = std::function<uint32_t(const Import&)>;
Error BindImports(const Image& image, std::span<uint8_t> area, const Resolver& resolve);

// The export of that name (exact match), or null.
const Export* FindExport(const Image& image, std::string_view name);

// "00001F00" style hexadecimal for messages.
std::string Hex(uint64_t value);

}  // namespace pe
