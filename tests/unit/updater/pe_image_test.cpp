// The PE parser on crafted images, linked alone: what it reads from a
// well-formed library, the loaded image it builds, and hostile images, each
// refused with its code and a description of the place, never read past.
#include "updater/pe_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pe_builder.h"

namespace updater_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Every step in the loader's order; the first error.
pe::Error Build(pe::Image& image, const Bytes& file, std::span<uint8_t> area) {
    using Step = std::function<pe::Error()>;
    // The lambdas run only in the loop below. Their order matters because they share image and
    // area: the headers must be read before the tables can be found, and MapSections must copy the
    // section bytes before ApplyRelocations changes them and BindImports fills the slots. Every
    // import gets the same made-up address, 12345678h, since callers of this helper look at the
    // parsed tables or the error.
    const Step steps[] = {
        [&] { return pe::ReadHeaders(image, file); },
        [&] { return pe::CheckHeaders(image); },
        [&] { return pe::ReadExports(image); },
        [&] { return pe::ReadImports(image); },
        [&] { return pe::ReadRelocations(image); },
        [&] { return pe::CheckEntryPoint(image); },
        [&] { return pe::MapSections(image, area); },
        [&] { return pe::ApplyRelocations(image, area, 0x01000000); },
        [&] { return pe::BindImports(image, area, [](const pe::Import&) { return 0x12345678u; }); },
    };
    for (const Step& step : steps) {
        if (pe::Error e = step(); !e.ok()) return e;
    }
    return {};
}

// Each test gets a fixture object of its own, and with it a zeroed load area that no other test
// has written to.
class PeImageTest : public testing::Test {
protected:
    std::span<uint8_t> Area() { return area_; }
    uint32_t AreaWord(uint32_t rva) const {
        uint32_t v;
        std::memcpy(&v, area_.data() + rva, 4);
        return v;
    }

private:
    // The parentheses matter: with braces this would be a vector of two elements instead of one of
    // kLoadAreaSize zero bytes.
    Bytes area_ = Bytes(pe::kLoadAreaSize, 0);
};

// Exports, one import, relocations, an entry point in the data section.
PeSpec BaseSpec() {
    PeSpec spec;
    spec.data.assign(0x100, 0);
    // Each byte is its offset plus one, cut to 8 bits: 1 at RVA 1000h, and 0 at the last byte,
    // 10FFh, where 100h wraps.
    for (size_t i = 0; i < spec.data.size(); ++i) spec.data[i] = static_cast<uint8_t>(i + 1);
    // The word at RVA 1040h becomes 10001080h, an absolute address that the one fixup has to move.
    const uint32_t pointer = spec.image_base + 0x1080;
    std::memcpy(spec.data.data() + 0x40, &pointer, 4);
    spec.exports = {{"alpha", 0x1010}, {"beta", 0x1020}};
    spec.imports = {"Sleep", "GetTickCount"};
    spec.highlow = {0x1040};
    spec.entry = 0x1000;
    return spec;
}

TEST_F(PeImageTest, ReadsTheTablesOfAWellFormedLibrary) {
    PeImage built(BaseSpec());
    const Bytes file = built.bytes();
    pe::Image image;
    ASSERT_TRUE(Build(image, file, Area()).ok());

    ASSERT_EQ(image.sections.size(), 4u);
    EXPECT_EQ(image.sections[1].name, ".edata");
    EXPECT_EQ(image.exportName, "crafted.dll");
    ASSERT_EQ(image.exports.size(), 2u);
    EXPECT_EQ(image.exports[1].name, "beta");
    // The ordinal is the index from the table, without the directory's base of 1, so the second
    // export has 1.
    EXPECT_EQ(image.exports[1].ordinal, 1);
    EXPECT_EQ(image.exports[1].rva, 0x1020u);
    ASSERT_NE(pe::FindExport(image, "alpha"), nullptr);
    // A prefix of a name must not match.
    EXPECT_EQ(pe::FindExport(image, "alph"), nullptr);

    ASSERT_EQ(image.descriptors.size(), 1u);
    EXPECT_EQ(image.descriptors[0].dll, "hwaccess.dll");
    ASSERT_EQ(image.imports.size(), 2u);
    EXPECT_EQ(image.imports[1].name, "GetTickCount");
    EXPECT_EQ(image.imports[1].hint, 1);
    const uint32_t iat = built.imports()->FirstThunk;
    EXPECT_EQ(image.imports[1].slotRva, iat + 4);
    // fileValue is what the slot held in the file, the RVA of the hint and name. The comparison
    // reads it from the built file, which Build does not change; the slot in the area has been
    // bound by now.
    EXPECT_EQ(image.imports[1].fileValue, *built.at<uint32_t>(iat + 4));

    ASSERT_EQ(image.relocations.size(), 1u);
    EXPECT_EQ(image.relocations[0].page, 0x1000u);
    EXPECT_EQ(image.relocations[0].entries[0], 0x3040);

    // The section is 100h bytes long in memory although the file pads it to 200h, so two bytes at
    // 10FFh already cross its end. 5000h lies behind .reloc, the last section.
    EXPECT_TRUE(pe::InInitialisedData(image, 0x1000, 0x100));
    EXPECT_FALSE(pe::InInitialisedData(image, 0x10FF, 2));
    EXPECT_TRUE(pe::InSectionMemory(image, 0x2000, 4));
    EXPECT_FALSE(pe::InSectionMemory(image, 0x5000, 1));
}

TEST_F(PeImageTest, BuildsTheLoadedImage) {
    PeSpec spec = BaseSpec();
    PeImage built(spec);
    pe::Image image;
    const Bytes file = built.bytes();
    ASSERT_TRUE(pe::ReadHeaders(image, file).ok());
    // The entry point is checked here before the tables are read, unlike in Build, so that check
    // needs only the headers. All functions in one braced list must have the same type.
    for (auto step : {pe::CheckHeaders, pe::CheckEntryPoint}) ASSERT_TRUE(step(image).ok());
    for (auto step : {pe::ReadExports, pe::ReadImports, pe::ReadRelocations}) ASSERT_TRUE(step(image).ok());
    ASSERT_TRUE(pe::MapSections(image, Area()).ok());
    EXPECT_EQ(Area()[0x1000], 1);
    EXPECT_EQ(Area()[0x10FF], 0);  // past the section's data: zero
    EXPECT_EQ(Area()[0x0FFF], 0);  // the headers are not copied

    std::vector<uint32_t> traced;
    // The delta is 12000000h, which takes the pointer from 10001080h to 22001080h.
    const uint32_t delta = 0x22000000 - spec.image_base;
    // The callback replaces traced each time, so it keeps the last report. The block ends with a
    // zero padding entry, so the check below also shows that padding is not reported.
    ASSERT_TRUE(pe::ApplyRelocations(image, Area(), delta, [&](uint32_t offset, uint32_t before, uint32_t after) {
                    traced = {offset, before, after};
                }).ok());
    EXPECT_EQ(AreaWord(0x1040), 0x22001080u);
    EXPECT_EQ(traced, (std::vector<uint32_t>{0x1040, spec.image_base + 0x1080, 0x22001080u}));

    std::vector<std::string> asked;
    // The returned value is what lands in the slot. Adding the hint, 0 for Sleep and 1 for
    // GetTickCount, makes the two slots differ, so swapped slots would be noticed.
    ASSERT_TRUE(pe::BindImports(image, Area(), [&](const pe::Import& imp) {
                    asked.push_back(image.descriptors[imp.descriptor].dll + "!" + imp.name);
                    return 0xA0000000u + imp.hint;
                }).ok());
    EXPECT_EQ(asked, (std::vector<std::string>{"hwaccess.dll!Sleep", "hwaccess.dll!GetTickCount"}));
    const uint32_t iat = built.imports()->FirstThunk;
    EXPECT_EQ(AreaWord(iat), 0xA0000000u);
    EXPECT_EQ(AreaWord(iat + 4), 0xA0000001u);
}

TEST_F(PeImageTest, HighAndLowFixupsAddTheirHalvesOfTheDelta) {
    PeSpec spec = BaseSpec();
    // Two fixups fill the block without padding; both entries are replaced below with other types
    // and offsets, at RVAs 1050h and 1060h.
    spec.highlow = {0x1040, 0x1044};
    PeImage built(spec);
    auto* entries = built.at<uint16_t>(kRelocRva + 8);
    entries[0] = 0x1000 | 0x50;  // high
    entries[1] = 0x2000 | 0x60;  // low
    const uint16_t high = 0x1234, low = 0x0100;
    std::memcpy(built.at<uint8_t>(0x1050), &high, 2);
    std::memcpy(built.at<uint8_t>(0x1060), &low, 2);
    pe::Image image;
    ASSERT_TRUE(Build(image, built.bytes(), Area()).ok());  // delta 01000000h
    // Build has already added its own delta to the area. Mapping again brings back 1234h and 0100h
    // from the file, so the second delta starts from known values.
    ASSERT_TRUE(pe::MapSections(image, Area()).ok());
    ASSERT_TRUE(pe::ApplyRelocations(image, Area(), 0x00020010).ok());
    uint16_t h, l;
    std::memcpy(&h, Area().data() + 0x1050, 2);
    std::memcpy(&l, Area().data() + 0x1060, 2);
    // The high fixup adds only 0002h and the low one only 0010h.
    EXPECT_EQ(h, 0x1236);
    EXPECT_EQ(l, 0x0110);
}

// One patch to a well-formed image with the expected outcome. The code alone says little, as many
// cases share Malformed, so where pins down which check refused. An accepted image has code None
// and an empty where, which find matches in any string.
struct HostileCase {
    const char* what;
    std::function<void(PeImage&)> patch;
    pe::Code code;
    const char* where;  // a word the description must hold
};

// Writes text (without a NUL) at the end of a section's raw data.
uint32_t PutUnterminated(PeImage& p, unsigned section, const std::string& text) {
    // The text ends at the last raw byte of the section, so a search for its NUL runs into the
    // section's end. In .edata, with 200h raw bytes at 2000h, "gamma" goes to 21FBh. The length is
    // text.size(), so a text may hold NULs, as the import case needs for its two hint bytes.
    IMAGE_SECTION_HEADER& s = p.section(section);
    const uint32_t rva = s.VirtualAddress + s.SizeOfRawData - static_cast<uint32_t>(text.size());
    std::memcpy(p.at<char>(rva), text.data(), text.size());
    return rva;
}

TEST_F(PeImageTest, HostileImagesAreRefusedWithTheirPlace) {
    using C = pe::Code;
    auto dos = [](PeImage& p) { return reinterpret_cast<IMAGE_DOS_HEADER*>(p.bytes().data()); };
    auto dir = [](PeImage& p, int i) -> IMAGE_DATA_DIRECTORY& { return p.nt()->OptionalHeader.DataDirectory[i]; };
    const HostileCase cases[] = {
        {"no MZ", [&](PeImage& p) { dos(p)->e_magic = 0x5A5A; }, C::NotMz, "MZ"},
        {"e_lfanew past the end", [&](PeImage& p) { dos(p)->e_lfanew = int32_t(p.bytes().size() - 10); }, C::Malformed,
         "e_lfanew"},
        {"negative e_lfanew", [&](PeImage& p) { dos(p)->e_lfanew = -4; }, C::Malformed, "e_lfanew"},
        {"not i386", [](PeImage& p) { p.nt()->FileHeader.Machine = 0x8664; }, C::WrongMachine, "machine"},
        {"section table past the end", [](PeImage& p) { p.nt()->FileHeader.NumberOfSections = 0xFFFF; }, C::Malformed,
         "section table"},
        {"no PE signature", [](PeImage& p) { p.nt()->Signature = 0x4551; }, C::NotPe, "signature"},
        {"not a DLL", [](PeImage& p) { p.nt()->FileHeader.Characteristics = 0x0102; }, C::NotDll, "DLL"},
        {"64-bit magic", [](PeImage& p) { p.nt()->OptionalHeader.Magic = 0x20B; }, C::BadMagic, "magic"},
        {"15 directories", [](PeImage& p) { p.nt()->OptionalHeader.NumberOfRvaAndSizes = 15; }, C::BadDirectoryCount,
         "15"},
        {"optional header cut short", [](PeImage& p) { p.nt()->FileHeader.SizeOfOptionalHeader = 0x60; }, C::Malformed,
         "optional header"},
        {"virtual size 0", [](PeImage& p) { p.section(1).Misc.VirtualSize = 0; }, C::ZeroVirtualSize, ".edata"},
        {"file alignment 0", [](PeImage& p) { p.nt()->OptionalHeader.FileAlignment = 0; }, C::Malformed, "alignment"},
        {"file alignment 300h", [](PeImage& p) { p.nt()->OptionalHeader.FileAlignment = 0x300; }, C::Malformed,
         "file alignment 00000300 is not a power of two"},
        {"file alignment 100h", [](PeImage& p) { p.nt()->OptionalHeader.FileAlignment = 0x100; }, C::Malformed,
         "file alignment 00000100 is not a power of two of at least 00000200"},
        {"raw data past the end of the file", [](PeImage& p) { p.section(0).PointerToRawData = 0x100000; },
         C::Malformed, "past the end"},
        {"raw data running past the end", [](PeImage& p) { p.section(3).SizeOfRawData = 0x400; }, C::Malformed,
         ".reloc"},
        {"overlapping sections", [](PeImage& p) { p.section(1).VirtualAddress = kDataRva; }, C::Malformed, "overlaps"},
        {"TLS directory",
         [&](PeImage& p) {
             dir(p, IMAGE_DIRECTORY_ENTRY_TLS) = {kDataRva, 0x18};
         },
         C::ThreadLocalStorage, "TLS"},
        {"entry point in zero-filled memory",
         [](PeImage& p) {
             p.section(0).Misc.VirtualSize = 0x800;
             p.nt()->OptionalHeader.AddressOfEntryPoint = kDataRva + 0x400;
         },
         C::Malformed, "zero-filled"},
        {"entry point in no section", [](PeImage& p) { p.nt()->OptionalHeader.AddressOfEntryPoint = 0x9000; },
         C::Malformed, "no section"},
        {"entry point in a data section",
         [](PeImage& p) {
             p.nt()->OptionalHeader.AddressOfEntryPoint = kDataRva;
             p.section(0).Characteristics = 0xC0000040;
         },
         C::Malformed, "entry point at RVA 00001000 lies in section 0 (.data), which is not code"},
        {"export directory in no section",
         [&](PeImage& p) { dir(p, IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress = 0x9000; }, C::Malformed,
         "export directory"},
        {"export counts differ", [](PeImage& p) { p.exports()->NumberOfFunctions = 3; }, C::ExportCountMismatch,
         "functions"},
        {"export counts beyond any table",
         [](PeImage& p) { p.exports()->NumberOfFunctions = p.exports()->NumberOfNames = 0x40000000; }, C::Malformed,
         "names"},
        {"export table beyond its section",
         [](PeImage& p) { p.exports()->NumberOfFunctions = p.exports()->NumberOfNames = 0x100; }, C::Malformed,
         "reaches past"},
        {"export ordinal out of range", [](PeImage& p) { *p.at<uint16_t>(p.exports()->AddressOfNameOrdinals) = 7; },
         C::ExportCountMismatch, "ordinal"},
        {"export name outside the image", [](PeImage& p) { *p.at<uint32_t>(p.exports()->AddressOfNames) = 0xFFFFFFF0; },
         C::Malformed, "export name"},
        {"export name without its NUL",
         [](PeImage& p) { *p.at<uint32_t>(p.exports()->AddressOfNames) = PutUnterminated(p, 1, "gamma"); },
         C::Malformed, "NUL"},
        {"export address past the area",
         [](PeImage& p) { *p.at<uint32_t>(p.exports()->AddressOfFunctions) = 0x02000000; }, C::Malformed, "load area"},
        {"forwarded export",
         [](PeImage& p) {
             *p.at<uint32_t>(p.exports()->AddressOfFunctions) = *p.at<uint32_t>(p.exports()->AddressOfNames);
         },
         C::ForwardedExport, "alpha"},
        {"import descriptor crossing the section end",
         [&](PeImage& p) {
             dir(p, IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress = kImportRva + p.section(2).SizeOfRawData - 8;
         },
         C::Malformed, "import descriptor"},
        {"import descriptor table without its end",
         [&](PeImage& p) {
             const uint32_t last = kImportRva + p.section(2).SizeOfRawData - sizeof(IMAGE_IMPORT_DESCRIPTOR);
             *p.at<IMAGE_IMPORT_DESCRIPTOR>(last) = *p.imports();
             dir(p, IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress = last;
         },
         C::Malformed, "does not end"},
        {"import lists looping back into the descriptors",
         [](PeImage& p) { p.imports()->OriginalFirstThunk = p.imports()->FirstThunk = kImportRva; }, C::Malformed,
         "empty name"},
        {"import list without its end",
         [](PeImage& p) {
             const uint32_t nameRva = *p.at<uint32_t>(p.imports()->OriginalFirstThunk);
             IMAGE_SECTION_HEADER& s = p.section(2);
             const uint32_t tail = s.VirtualAddress + s.SizeOfRawData - 8;
             *p.at<uint32_t>(tail) = nameRva;
             *p.at<uint32_t>(tail + 4) = nameRva;
             p.imports()->OriginalFirstThunk = tail;
         },
         C::Malformed, "does not end"},
        {"import name without its NUL",
         [](PeImage& p) {
             *p.at<uint32_t>(p.imports()->OriginalFirstThunk) = PutUnterminated(p, 2, std::string("\0\0Sleepy", 8));
         },
         C::Malformed, "NUL"},
        {"import name past the area", [](PeImage& p) { *p.at<uint32_t>(p.imports()->OriginalFirstThunk) = 0x00FFFFFF; },
         C::Malformed, "import 0"},
        {"import by ordinal",
         [](PeImage& p) { *p.at<uint32_t>(p.imports()->OriginalFirstThunk) = IMAGE_ORDINAL_FLAG32 | 3; },
         C::OrdinalImport, "ordinal 3"},
        {"import slot outside the sections", [](PeImage& p) { p.imports()->FirstThunk = 0x9000; }, C::Malformed,
         "address slot"},
        {"relocation block shorter than its header", [](PeImage& p) { p.relocs()->SizeOfBlock = 4; }, C::Malformed,
         "claims"},
        {"relocation block of odd size", [](PeImage& p) { p.relocs()->SizeOfBlock = 11; }, C::Malformed, "claims"},
        {"relocation block longer than its directory",
         [&](PeImage& p) {
             p.relocs()->SizeOfBlock = 0x100;
             dir(p, IMAGE_DIRECTORY_ENTRY_BASERELOC).Size = 0x20;
         },
         C::Malformed, "claims"},
        {"relocation block longer than its section",
         [&](PeImage& p) {
             p.relocs()->SizeOfBlock = 0xFFFFFFF0;
             dir(p, IMAGE_DIRECTORY_ENTRY_BASERELOC).Size = 0xFFFF;
         },
         C::Malformed, "claims"},
        {"relocation type 5", [](PeImage& p) { *reinterpret_cast<uint16_t*>(p.relocs() + 1) = 0x5040; },
         C::BadRelocationType, "type 5"},
        {"relocation type 12", [](PeImage& p) { *reinterpret_cast<uint16_t*>(p.relocs() + 1) = 0xC040; },
         C::BadRelocationType, "type 12"},
        {"relocation page beyond 16 MiB", [](PeImage& p) { p.relocs()->VirtualAddress = 0x01000000; },
         C::RelocationOutside, "page"},
        {"relocation target past the area end",
         [](PeImage& p) {
             p.relocs()->VirtualAddress = 0x00FFF000;
             *reinterpret_cast<uint16_t*>(p.relocs() + 1) = 0x3FFE;
         },
         C::RelocationOutside, "past the load area"},
        {"section placed beyond 16 MiB", [](PeImage& p) { p.section(0).VirtualAddress = 0x01001000; },
         C::SectionTooLarge, "16 MiB"},
        {"section size wrapping around", [](PeImage& p) { p.section(0).Misc.VirtualSize = 0xFFFFF000; },
         C::SectionTooLarge, "16 MiB"},
        {"relocations stripped", [](PeImage& p) { p.nt()->FileHeader.Characteristics |= IMAGE_FILE_RELOCS_STRIPPED; },
         C::RelocationsStripped, "stripped"},
        {"magic 107h accepted", [](PeImage& p) { p.nt()->OptionalHeader.Magic = 0x107; }, C::None, ""},
    };
    for (const HostileCase& c : cases) {
        PeSpec spec = BaseSpec();
        spec.entry = 0;
        PeImage built(spec);
        c.patch(built);
        pe::Image image;
        const pe::Error e = Build(image, built.bytes(), Area());
        EXPECT_EQ(e.code, c.code) << c.what << ": " << e.where;
        EXPECT_NE(e.where.find(c.where), std::string::npos) << c.what << ": " << e.where;
    }
}

// A library cut anywhere short of its last section's data is refused; the
// parser never reads what is not there.
TEST_F(PeImageTest, EveryCutShortLibraryIsRefused) {
    PeImage built(BaseSpec());
    const Bytes whole = built.bytes();
    // .reloc is the last section in the file, and the check below makes sure nothing follows it.
    // Any shorter file therefore lacks bytes that a section claims.
    const size_t lastRawEnd = built.section(3).PointerToRawData + built.section(3).SizeOfRawData;
    ASSERT_EQ(lastRawEnd, whole.size());
    // The file is C00h bytes long. Steps of 7 make cuts at odd and even offsets, in the headers,
    // the section table and each section, with the last at 3066 of 3072.
    for (size_t cut = 0; cut < whole.size(); cut += 7) {
        const Bytes part(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut));
        pe::Image image;
        EXPECT_FALSE(Build(image, part, Area()).ok()) << "cut at " << cut;
    }
}

TEST(PeReader, StaysInsideItsBytes) {
    const Bytes bytes = {'a', 'b', 0, 'c', 'd'};
    const pe::Reader r(bytes);
    uint32_t word = 0;
    // Four bytes from offset 1 end exactly at the fifth byte; from offset 2 they would need a
    // sixth.
    EXPECT_TRUE(r.Get(1, word));
    EXPECT_FALSE(r.Get(2, word));
    // Offset plus length would wrap to 1 here and to 0 in the next check, both of which look like
    // an end inside the data. An empty range at the very end is allowed.
    EXPECT_FALSE(r.Contains(UINT64_MAX, 2));
    EXPECT_FALSE(r.Contains(1, UINT64_MAX));
    EXPECT_TRUE(r.Contains(5, 0));
    EXPECT_EQ(r.Text(0, 5), std::optional<std::string_view>("ab"));
    EXPECT_EQ(r.Text(3, 5), std::nullopt);  // no NUL before the end
    EXPECT_EQ(r.Text(0, 2), std::nullopt);  // the NUL lies at the limit
    const Bytes longName(pe::kMaxNameLength + 2, 'x');
    EXPECT_EQ(pe::Reader(longName).Text(0, longName.size()), std::nullopt);
}

}  // namespace
}  // namespace updater_test
