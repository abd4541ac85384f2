// Stages of tarnflash: finding the library in the image, the PE loader
// (map, check, load, relocate, resolve), the library's exports, the calls
// into the library, and the export list.
//
// Every offset, count and RVA read from the library is checked against the
// file image (reads past its end see zeros) or against the 16 MiB load area
// before it is used; a library can never make the loader touch other memory.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "hw/hw.h"
#include "hw/unique_fd.h"
#include "updater/updater.h"

namespace {

constexpr char kSignature[] = "$ZOLTFIRM$";
constexpr size_t kSignatureLen = 10;
constexpr size_t kLibraryOffsetOfSignature = 0x50;
constexpr size_t kCapsuleHeaderSize = 0x800;
constexpr uint8_t kCapsuleGuid[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                      0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};
constexpr off_t kMinImageSize = 0x100000;
constexpr uint32_t kFlags = 4;

// ------------------------------------------------------------ RAII helpers

class Mapping {
public:
    Mapping() = default;
    Mapping(void* addr, size_t size) : addr_(addr == MAP_FAILED ? nullptr : addr), size_(size) {}
    ~Mapping() {
        if (addr_ != nullptr) {
            ::munmap(addr_, size_);
        }
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    Mapping(Mapping&& other) noexcept : addr_(std::exchange(other.addr_, nullptr)), size_(other.size_) {}
    Mapping& operator=(Mapping&& other) noexcept {
        if (this != &other) {
            if (addr_ != nullptr) {
                ::munmap(addr_, size_);
            }
            addr_ = std::exchange(other.addr_, nullptr);
            size_ = other.size_;
        }
        return *this;
    }
    uint8_t* get() const { return static_cast<uint8_t*>(addr_); }
    size_t size() const { return size_; }
    bool ok() const { return addr_ != nullptr; }
    uint8_t* release() { return static_cast<uint8_t*>(std::exchange(addr_, nullptr)); }

private:
    void* addr_ = nullptr;
    size_t size_ = 0;
};

// Maps a whole file privately, readable and writable. Returns a failed mapping
// when the file is too large for this address space.
Mapping map_whole_file(int fd, off_t size, int prot) {
    if (size <= 0 || static_cast<uint64_t>(size) > SIZE_MAX / 2) {
        return {};
    }
    size_t len = static_cast<size_t>(size);
    return Mapping(::mmap(nullptr, len, prot, MAP_PRIVATE, fd, 0), len);
}

[[noreturn]] void fatal(const char* func, int line, const char* condition, const char* tail) {
    std::printf("func %s, line %d, %s,\n%s", func, line, condition, tail);
    std::fflush(stdout);
    end_process(1);
}

uint32_t to_u32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// ------------------------------------------------------------ file image access
const IMAGE_SECTION_HEADER* section_of(uint32_t rva) {
    const IMAGE_SECTION_HEADER* sec = nt.psec;
    for (unsigned i = 0; i < nt.pnt->FileHeader.NumberOfSections; ++i, ++sec) {
        if (rva >= sec->VirtualAddress &&
            static_cast<uint64_t>(rva) < uint64_t{sec->VirtualAddress} + sec->SizeOfRawData) {
            return sec;
        }
    }
    return nullptr;
}

// Copies len bytes at rva out of the file image. The range must lie in one
// section's raw data; bytes past the end of the file image read as zero.
bool read_file_rva(uint32_t rva, void* out, uint32_t len) {
    const IMAGE_SECTION_HEADER* sec = section_of(rva);
    if (sec == nullptr || uint64_t{rva} + len > uint64_t{sec->VirtualAddress} + sec->SizeOfRawData) {
        return false;
    }
    uint64_t off = uint64_t{sec->PointerToRawData} + (rva - sec->VirtualAddress);
    auto* dst = static_cast<uint8_t*>(out);
    std::memset(dst, 0, len);
    if (off < nt.map_file_size) {
        uint64_t avail = std::min<uint64_t>(len, nt.map_file_size - off);
        std::memcpy(dst, nt.map_file_base + off, static_cast<size_t>(avail));
    }
    return true;
}

template <typename T>
bool read_file_rva(uint32_t rva, T& out) {
    return read_file_rva(rva, &out, sizeof(T));
}

// A zero-terminated name at rva in the file image, for the trace only.
std::string file_string(uint32_t rva) {
    std::string s;
    char c = 0;
    while (s.size() < 4096 && read_file_rva(rva + static_cast<uint32_t>(s.size()), c) && c != 0) {
        s.push_back(c);
    }
    return s;
}

// ------------------------------------------------------------ load area access
template <typename T>
T* area_at(uint64_t rva, uint64_t count = 1) {
    if (rva > LOAD_AREA_SIZE || count > (LOAD_AREA_SIZE - rva) / sizeof(T)) {
        return nullptr;
    }
    return reinterpret_cast<T*>(nt.map_base + rva);
}

// Unaligned little-endian values (tables in a library need not be aligned).
template <typename T>
T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <typename T>
void store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}

// A zero-terminated string at rva that ends inside the area, else null.
const char* area_string(uint64_t rva) {
    if (rva >= LOAD_AREA_SIZE) {
        return nullptr;
    }
    const void* end = std::memchr(nt.map_base + rva, 0, LOAD_AREA_SIZE - rva);
    return end != nullptr ? reinterpret_cast<const char*>(nt.map_base + rva) : nullptr;
}

// Position of an address inside the load area, or the area size if outside.
uint64_t area_offset(const void* p) {
    auto a = reinterpret_cast<uintptr_t>(p);
    auto base = reinterpret_cast<uintptr_t>(nt.map_base);
    if (nt.map_base == nullptr || a < base || a - base >= LOAD_AREA_SIZE) {
        return LOAD_AREA_SIZE;
    }
    return a - base;
}

const char* export_text(const void* va) {
    uint64_t off = area_offset(va);
    return off < LOAD_AREA_SIZE ? area_string(off) : nullptr;
}

uint32_t* export_word(void* va) {
    uint64_t off = area_offset(va);
    return off < LOAD_AREA_SIZE ? area_at<uint32_t>(off) : nullptr;
}

// ------------------------------------------------------------ trace
const char* const kDirNames[IMAGE_NUMBEROF_DIRECTORY_ENTRIES] = {
    "Export",     "Import", "Resource",    "Exception",    "Certificate", "Base relocation", "Debug", "Architecture",
    "Global Ptr", "TLS",    "Load config", "Bound import", "IAT",         "Delay Import",    "COM+",  "Reserved"};

const char* const kRelocNames[12] = {
    "IMAGE_REL_BASED_ABSOLUTE",       "IMAGE_REL_BASED_HIGH",    "IMAGE_REL_BASED_LOW",
    "IMAGE_REL_BASED_HIGHLOW",        "IMAGE_REL_BASED_HIGHADJ", "IMAGE_REL_BASED_MIPS_JMPADDR",
    "IMAGE_REL_BASED_SECTION",        "IMAGE_REL_BASED_REL32",   "RESERVED",
    "IMAGE_REL_BASED_MIPS_JMPADDR16", "IMAGE_REL_BASED_DIR64",   "IMAGE_REL_BASED_HIGH3ADJ"};

void title(const char* name) { debug("%s\n----------------------------------------------\n", name); }

void trace_headers() {
    const IMAGE_FILE_HEADER& fh = nt.pnt->FileHeader;
    const IMAGE_OPTIONAL_HEADER32& oh = nt.pnt->OptionalHeader;
    title("file header");
    debug("Machine type : i386\n");
    debug("Number of sections : %d\n", fh.NumberOfSections);
    debug("Time date stamp : %.8x\n", fh.TimeDateStamp);
    debug("Size of optional header : %.4x\n", fh.SizeOfOptionalHeader);
    debug("Characteristics : %.4x\n", fh.Characteristics);
    title("optional header");
    debug("Majic : %.4x\n", oh.Magic);
    debug("Linker version : %x.%x\n", oh.MajorLinkerVersion, oh.MinorLinkerVersion);
    debug("Size of code : %.8x\n", oh.SizeOfCode);
    debug("Size of initialized data : %.8x\n", oh.SizeOfInitializedData);
    debug("Size of uninitialized data : %.8x\n", oh.SizeOfUninitializedData);
    debug("Address of entry point : %.8x\n", oh.AddressOfEntryPoint);
    debug("Base of code : %.8x\n", oh.BaseOfCode);
    debug("Base of data : %.8x\n", oh.BaseOfData);
    debug("Image base : %.8x\n", oh.ImageBase);
    debug("Section alignment : %.8x\n", oh.SectionAlignment);
    debug("File alignment : %.8x\n", oh.FileAlignment);
    debug("Size of image : %.8x\n", oh.SizeOfImage);
    debug("Size of headers : %.8x\n", oh.SizeOfHeaders);
    debug("DLL characteristics : %.4x\n", oh.DllCharacteristics);
    debug("Size of stack reserve : %.8x\n", oh.SizeOfStackReserve);
    debug("Size of stack commit : %.8x\n", oh.SizeOfStackCommit);
    debug("Size of heap reserve : %.8x\n", oh.SizeOfHeapReserve);
    debug("Size of heap commit : %.8x\n", oh.SizeOfHeapCommit);
    debug("Number of directories : %.8x\n", oh.NumberOfRvaAndSizes);
}

void trace_directories_and_sections() {
    const IMAGE_OPTIONAL_HEADER32& oh = nt.pnt->OptionalHeader;
    title("Image data directoris");
    for (int i = 0; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++i) {
        debug("%.2d RVA : %.8x  size : %.8x Name : %s\n", i + 1, oh.DataDirectory[i].VirtualAddress,
              oh.DataDirectory[i].Size, kDirNames[i]);
    }
    title("Section Table");
    const IMAGE_SECTION_HEADER* sec = nt.psec;
    for (unsigned i = 0; i < nt.pnt->FileHeader.NumberOfSections; ++i, ++sec) {
        debug("    Name %.8s\n", sec->Name);
        debug("\tVirtual size : %.8x\n\tVirtual address : %.8x\n", sec->Misc.VirtualSize, sec->VirtualAddress);
        debug("\tSize of raw data : %.8x\n\tPointer to raw data : %.8x\n", sec->SizeOfRawData, sec->PointerToRawData);
        debug("\tCharacteristics : %.8x\n", sec->Characteristics);
    }
}

// ------------------------------------------------------------ analyze steps
int32_t check_exports_in_file() {
    uint32_t rva = nt.pexport->VirtualAddress;
    if (rva == 0) {
        return 0;
    }
    title("Export Table");
    IMAGE_EXPORT_DIRECTORY ed;
    if (!read_file_rva(rva, ed)) {
        return -STATUS_FILE_INCORRECT;
    }
    debug("Name : %s\nBase : %d\nNumber of functions : %d\nNumber of names : %d\n", file_string(ed.Name).c_str(),
          ed.Base, ed.NumberOfFunctions, ed.NumberOfNames);
    if (ed.NumberOfNames != ed.NumberOfFunctions) {
        return -STATUS_DLL_EXP_ERR;
    }
    for (uint32_t i = 0; i < ed.NumberOfNames; ++i) {
        uint32_t name_rva = 0;
        uint32_t func_rva = 0;
        uint16_t ordinal = 0;
        if (!read_file_rva(ed.AddressOfNames + 4 * i, name_rva) ||
            !read_file_rva(ed.AddressOfFunctions + 4 * i, func_rva) ||
            !read_file_rva(ed.AddressOfNameOrdinals + 2 * i, ordinal)) {
            return -STATUS_FILE_INCORRECT;
        }
        const IMAGE_SECTION_HEADER* name_sec = section_of(name_rva);
        if (name_sec == nullptr) {
            return -STATUS_FILE_INCORRECT;
        }
        if (func_rva >= name_sec->VirtualAddress &&
            uint64_t{func_rva} < uint64_t{name_sec->VirtualAddress} + name_sec->SizeOfRawData) {
            return -STATUS_DLL_EXP_INDIRECT_ERR;
        }
        debug("\tOrdinal : %d   RVA : %.8x  Name : %s\n", ordinal, func_rva, file_string(name_rva).c_str());
    }
    return 0;
}

int32_t check_imports_in_file() {
    uint32_t rva = nt.pimport->VirtualAddress;
    if (rva == 0) {
        return 0;
    }
    title("Import Table");
    for (uint32_t d = rva;; d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR desc;
        if (!read_file_rva(d, desc)) {
            return -STATUS_FILE_INCORRECT;
        }
        if (desc.Name == 0 || desc.FirstThunk == 0) {
            break;
        }
        debug("DLL name : %s\nOriginalFirstThunk : %.8x\nFirstThunk : %.8x\n", file_string(desc.Name).c_str(),
              desc.OriginalFirstThunk, desc.FirstThunk);
        uint32_t list = section_of(desc.OriginalFirstThunk) != nullptr ? desc.OriginalFirstThunk : desc.FirstThunk;
        for (uint32_t e = list;; e += 4) {
            uint32_t entry = 0;
            if (!read_file_rva(e, entry)) {
                return -STATUS_FILE_INCORRECT;
            }
            if (entry == 0) {
                break;
            }
            if (entry & IMAGE_ORDINAL_FLAG32) {
                fatal("analyze", 337, "IMAGE_SNAP_BY_ORDINAL(import_lst->u1.Ordinal)", "err\n");
            }
            uint16_t hint = 0;
            read_file_rva(entry, hint);
            debug("\tOrdinal : %.4x    Name : %s\n", hint, file_string(entry + 2).c_str());
        }
    }
    return 0;
}

int32_t check_relocations_in_file() {
    uint32_t rva = nt.preloc->VirtualAddress;
    if (rva == 0) {
        return 0;
    }
    title("Relocation Table");
    uint64_t end = uint64_t{rva} + nt.preloc->Size;
    for (uint64_t pos = rva; pos + sizeof(IMAGE_BASE_RELOCATION) <= end;) {
        IMAGE_BASE_RELOCATION block;
        if (!read_file_rva(static_cast<uint32_t>(pos), block)) {
            return -STATUS_FILE_INCORRECT;
        }
        if (block.VirtualAddress == 0 || block.SizeOfBlock == 0) {
            break;
        }
        // A block must lie inside the directory.
        if (block.SizeOfBlock < sizeof(IMAGE_BASE_RELOCATION) || pos + block.SizeOfBlock > end) {
            return -STATUS_FILE_INCORRECT;
        }
        debug("Virtual address : %.8x  Size of block : %.8x\n", block.VirtualAddress, block.SizeOfBlock);
        uint32_t count = (block.SizeOfBlock - 8) / 2;
        pos += sizeof(block);
        for (uint32_t i = 0; i < count; ++i, pos += 2) {
            uint16_t entry = 0;
            if (pos > UINT32_MAX || !read_file_rva(static_cast<uint32_t>(pos), entry)) {
                return -STATUS_FILE_INCORRECT;
            }
            unsigned type = entry >> 12;
            if (type > 11) {
                return -STATUS_DLL_RELOC_TYPE_ERR;
            }
            debug("\tOffset : %.4x   type : %s\n", entry & 0xFFF, kRelocNames[type]);
        }
    }
    return 0;
}

// ------------------------------------------------------------ load_image steps
int32_t copy_sections() {
    const IMAGE_OPTIONAL_HEADER32& oh = nt.pnt->OptionalHeader;
    uint64_t fa = oh.FileAlignment;
    if (fa == 0) {
        return -STATUS_FILE_INCORRECT;
    }
    auto round_up = [](uint64_t v, uint64_t a) { return (v + a - 1) / a * a; };
    const IMAGE_SECTION_HEADER* sec = nt.psec;
    for (unsigned i = 0; i < nt.pnt->FileHeader.NumberOfSections; ++i, ++sec) {
        uint64_t vsize = sec->Misc.VirtualSize != 0 ? sec->Misc.VirtualSize : sec->SizeOfRawData;
        uint64_t map_size = round_up(vsize, 4096);
        uint64_t file_start = sec->PointerToRawData / fa * fa;
        uint64_t file_size = std::min(round_up(sec->SizeOfRawData + sec->PointerToRawData % fa, fa), map_size);
        uint64_t va = sec->VirtualAddress;
        uint64_t end = va + round_up(va % 4096 + map_size, 4096);
        if (va > LOAD_AREA_SIZE || end > LOAD_AREA_SIZE || end < va) {
            return -STATUS_SECTION_TOO_LARGE;
        }
        // Raw data past the end of the file image stays zero in the area.
        if (file_start < nt.map_file_size) {
            uint64_t avail = std::min(file_size, nt.map_file_size - file_start);
            std::memcpy(nt.map_base + va, nt.map_file_base + file_start, static_cast<size_t>(avail));
        }
        debug("section %.8x - %.8x\n", to_u32(nt.map_base + va), static_cast<uint32_t>(file_size));
    }
    return 0;
}

int32_t apply_relocations() {
    debug("resolve relocation .............................................\n");
    if (nt.pnt->FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED) {
        return -STATUS_RELOC_STRIPPED;
    }
    uint32_t image_base = nt.pnt->OptionalHeader.ImageBase;
    auto delta = static_cast<int32_t>(to_u32(nt.map_base) - image_base);
    debug("relocating to %p-%p\n", static_cast<void*>(nt.map_base), static_cast<void*>(nt.map_base + LOAD_AREA_SIZE));
    debug("delta %8x, nt.map_base %p, image_base %8x\n", static_cast<uint32_t>(delta), static_cast<void*>(nt.map_base),
          image_base);
    uint64_t end = uint64_t{nt.preloc->VirtualAddress} + nt.preloc->Size;
    if (end < sizeof(IMAGE_BASE_RELOCATION)) {
        return 0;
    }
    for (uint64_t pos = nt.preloc->VirtualAddress; pos < end - sizeof(IMAGE_BASE_RELOCATION);) {
        auto* block = area_at<IMAGE_BASE_RELOCATION>(pos);
        if (block == nullptr) {
            return -STATUS_RELOC_FAIL;
        }
        if (block->SizeOfBlock == 0) {
            break;
        }
        if (block->VirtualAddress > 0xFFFFFF) {
            return -STATUS_RELOC_ADDR_ERR;
        }
        if (block->SizeOfBlock < sizeof(IMAGE_BASE_RELOCATION) || pos + block->SizeOfBlock > end) {
            return -STATUS_RELOC_FAIL;
        }
        uint32_t count = (block->SizeOfBlock - 8) / 2;
        auto* entries = area_at<uint8_t>(pos + sizeof(IMAGE_BASE_RELOCATION), uint64_t{count} * 2);
        if (entries == nullptr) {
            return -STATUS_RELOC_FAIL;
        }
        for (uint32_t i = 0; i < count; ++i) {
            auto entry = load<uint16_t>(entries + 2 * i);
            unsigned type = entry >> 12;
            uint64_t width = type == 3 ? 4 : (type == 1 || type == 2) ? 2 : 0;
            if (uint64_t{block->VirtualAddress} + (entry & 0xFFF) + width > LOAD_AREA_SIZE) {
                return -STATUS_RELOC_ADDR_ERR;
            }
        }
        uint16_t* next = LdrProcessRelocationBlock(reinterpret_cast<uintptr_t>(nt.map_base + block->VirtualAddress),
                                                   count, reinterpret_cast<uint16_t*>(entries), delta);
        if (next == nullptr) {
            return -STATUS_RELOC_FAIL;
        }
        pos = area_offset(next);
        if (pos == LOAD_AREA_SIZE) {
            break;
        }
    }
    return 0;
}

int32_t record_exports() {
    debug("add export symbols .............................................\n");
    uint32_t rva = nt.pexport->VirtualAddress;
    if (rva == 0) {
        return 0;
    }
    const auto* ed = area_at<IMAGE_EXPORT_DIRECTORY>(rva);
    if (ed == nullptr) {
        return -STATUS_FILE_INCORRECT;
    }
    if (ed->NumberOfNames != ed->NumberOfFunctions) {
        return -STATUS_DLL_EXP_ERR;
    }
    uint32_t n = ed->NumberOfNames;
    const auto* ordinals = area_at<uint8_t>(ed->AddressOfNameOrdinals, uint64_t{n} * 2);
    const auto* functions = area_at<uint8_t>(ed->AddressOfFunctions, uint64_t{n} * 4);
    const auto* names = area_at<uint8_t>(ed->AddressOfNames, uint64_t{n} * 4);
    if (ordinals == nullptr || functions == nullptr || names == nullptr) {
        return -STATUS_FILE_INCORRECT;
    }
    for (uint32_t i = 0; i < n; ++i) {
        auto ordinal = load<uint16_t>(ordinals + 2 * i);
        if (ordinal >= n) {
            return -STATUS_DLL_EXP_ERR;
        }
        auto func_rva = load<uint32_t>(functions + 4 * ordinal);
        const char* name = area_string(load<uint32_t>(names + 4 * i));
        if (func_rva >= LOAD_AREA_SIZE || name == nullptr) {
            return -STATUS_FILE_INCORRECT;
        }
        debug("\tadd <Ordinal : %d   VA : %.8x  RVA : %.8x  Name : %s>\n", ordinal, to_u32(nt.map_base + func_rva),
              func_rva, name);
        add_export_node(name, nt.map_base + func_rva, &nt.ex_lst);
    }
    return 0;
}

int32_t resolve_imports() {
    debug("resolve import symbols .............................................\n");
    uint32_t rva = nt.pimport->VirtualAddress;
    if (rva == 0) {
        return 0;
    }
    for (uint64_t d = rva;; d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* desc = area_at<IMAGE_IMPORT_DESCRIPTOR>(d);
        if (desc == nullptr) {
            return -STATUS_FILE_INCORRECT;
        }
        if (desc->Name == 0 || desc->FirstThunk == 0) {
            break;
        }
        const char* dll_name = area_string(desc->Name);
        if (dll_name == nullptr) {
            return -STATUS_FILE_INCORRECT;
        }
        debug("%s\n", dll_name);
        uint64_t lookup = desc->OriginalFirstThunk != 0 ? desc->OriginalFirstThunk : desc->FirstThunk;
        for (uint64_t i = 0;; ++i) {
            const auto* entry_at = area_at<uint8_t>(lookup + 4 * i, 4);
            auto* slot = area_at<uint8_t>(desc->FirstThunk + 4 * i, 4);
            if (entry_at == nullptr || slot == nullptr) {
                return -STATUS_FILE_INCORRECT;
            }
            auto entry = load<uint32_t>(entry_at);
            if (entry == 0) {
                break;
            }
            if (entry & IMAGE_ORDINAL_FLAG32) {
                fatal("load_image", 572, "IMAGE_SNAP_BY_ORDINAL(import_lst->u1.Ordinal)", "err\n");
            }
            const char* name = area_string(uint64_t{entry} + 2);
            if (name == nullptr) {
                return -STATUS_FILE_INCORRECT;
            }
            debug("\t%s\n", name);
            void* va = find_export_symbol(name, nt.builtin_export, &nt.ex_lst);
            if (va != nullptr) {
                debug("\t\tfound %s, %.8x -> ", name, load<uint32_t>(slot));
                store<uint32_t>(slot, to_u32(va));
                debug("%.8x\n", load<uint32_t>(slot));
            }
        }
    }
    return 0;
}

int32_t run_dll_main() {
    uint32_t entry = nt.pnt->OptionalHeader.AddressOfEntryPoint;
    if (entry == 0) {
        return 0;
    }
    if (entry >= LOAD_AREA_SIZE) {
        return -STATUS_FILE_INCORRECT;
    }
    debug("DLL init --------------------------------------\n");
    uint32_t ok = call_library3(nt.map_base + entry, to_u32(&nt.map_base), 1, 0);
    debug("%s", (ok & 0xFF) != 0 ? "#### DLL init success ####\n" : "#### DLL init fail ####\n");
    return 0;
}

// ------------------------------------------------------------ library data
void print_library_message() {
    const char* text = export_text(nt.bios_func.ZOLT_message);
    std::printf("%s\n", text != nullptr ? text : "");
}

// Opens and privately maps the -i image for the library's check and update.
int32_t map_bios_image(hw::UniqueFd& fd, Mapping& image, int open_err) {
    fd = hw::UniqueFd(nt.bios_path != nullptr ? ::open(nt.bios_path, O_RDWR) : -1);
    if (!fd.ok()) {
        return open_err;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return -STATUS_BIOS_FILE_STAT_ERR;
    }
    if (st.st_size < kMinImageSize) {
        return -STATUS_FILE_INCORRECT;
    }
    Mapping m = map_whole_file(fd.get(), st.st_size, PROT_READ | PROT_WRITE);
    if (!m.ok()) {
        return -STATUS_BIOS_FILE_MAP_ERR;
    }
    image = std::move(m);
    return 0;
}

}  // namespace

// ------------------------------------------------------------ process end
__attribute__((weak)) void end_process(int status) {
    std::fflush(stdout);
    std::exit(status);
}

// ------------------------------------------------------------ calling into the library
#if defined(__i386__)
// call_library3(fn, a1, a2, a3): pushes the three words on a 16-byte aligned
// stack, calls fn, and restores the stack pointer from the frame, so it does
// not matter whether fn removed its arguments. The callee-saved registers are
// saved too, in case the library does not keep them.
asm(R"(
    .text
    .globl call_library3_impl
    .type call_library3_impl, @function
call_library3_impl:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 8(%ebp), %eax
    andl $-16, %esp
    subl $4, %esp
    pushl 20(%ebp)
    pushl 16(%ebp)
    pushl 12(%ebp)
    call *%eax
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
    .size call_library3_impl, .-call_library3_impl
)");
extern "C" __attribute__((cdecl)) uint32_t call_library3_impl(void* fn, uint32_t a1, uint32_t a2, uint32_t a3);

uint32_t call_library3(void* fn, uint32_t a1, uint32_t a2, uint32_t a3) {
    std::fflush(stdout);
    return call_library3_impl(fn, a1, a2, a3);
}
#else
// The 64-bit build (fuzzing) cannot run 32-bit library code.
uint32_t call_library3(void*, uint32_t, uint32_t, uint32_t) { return 0xFFFFFFFFu; }
#endif

// ------------------------------------------------------------ list
void INIT_LIST_HEAD(list_head* head) {
    head->next = head;
    head->prev = head;
}

void list_add_tail(list_head* link, list_head* head) {
    link->prev = head->prev;
    link->next = head;
    head->prev->next = link;
    head->prev = link;
}

void list_del(list_head* link) {
    link->prev->next = link->next;
    link->next->prev = link->prev;
}

bool list_empty(const list_head* head) { return head->next == head; }

static export_node* node_of(list_head* link) {
    return reinterpret_cast<export_node*>(reinterpret_cast<uint8_t*>(link) - offsetof(export_node, list));
}

int add_export_node(const char* name, void* va, list_head* head) {
    auto node = std::make_unique<export_node>();
    node->name = name != nullptr ? name : "";
    node->va = va;
    list_add_tail(&node->list, head);
    node.release();  // owned by the list until terminate
    return 0;
}

void* find_export_symbol(const char* name, const export_table* build_in_tbl, list_head* native) {
    if (name == nullptr || build_in_tbl == nullptr) {
        return nullptr;
    }
    for (const export_table* row = build_in_tbl; row->va != nullptr; ++row) {
        if (std::strcmp(row->name, name) == 0) {
            return row->va;
        }
    }
    if (native == nullptr || native->next == nullptr) {
        return nullptr;
    }
    for (list_head* link = native->next; link != native; link = link->next) {
        export_node* node = node_of(link);
        if (node->name == name) {
            return node->va;
        }
    }
    return nullptr;
}

int get_fdzero() {
    static int fd = -1;
    if (fd == -1) {
        fd = ::open(hw::Current().SystemPath("/dev/zero").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror("/dev/zero: open");
            end_process(1);
        }
    }
    return fd;
}

void release_images() {
    if (nt.map_base != nullptr) {
        ::munmap(nt.map_base, LOAD_AREA_SIZE);
        nt.map_base = nullptr;
    }
    if (nt.map_file_base != nullptr) {
        ::munmap(nt.map_file_base, nt.map_file_size);
        nt.map_file_base = nullptr;
        nt.map_file_size = 0;
    }
    nt.pdos = nullptr;
    nt.pnt = nullptr;
    nt.psec = nullptr;
    nt.pimport = nt.pexport = nt.preloc = nullptr;
}

// ------------------------------------------------------------ stages
int32_t init() {
    nt.builtin_export = builtin;
    INIT_LIST_HEAD(&nt.ex_lst);
    if (!InitMemMgr()) {
        return -STATUS_INIT_FAIL;
    }
    nt.bios_func = bios_export{};
    return 0;
}

int32_t find_bios_dll() {
    if (nt.board_rom_size <= 0x1FFFFF) {
        return -STATUS_BIOS_SIZE_TOO_SMALL;
    }
    hw::UniqueFd fd(nt.bios_path != nullptr ? ::open(nt.bios_path, O_RDWR) : -1);
    if (!fd.ok()) {
        return -STATUS_BIOS_FILE_ERR;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return -STATUS_BIOS_FILE_STAT_ERR;
    }
    if (st.st_size < kMinImageSize) {
        return -STATUS_FILE_INCORRECT;
    }
    Mapping file = map_whole_file(fd.get(), st.st_size, PROT_READ | PROT_WRITE);
    if (!file.ok()) {
        return -STATUS_BIOS_FILE_MAP_ERR;
    }
    const uint8_t* start = file.get();
    const uint8_t* file_end = start + file.size();
    const uint8_t* base = start;
    if (std::memcmp(start, kCapsuleGuid, sizeof(kCapsuleGuid)) == 0) {
        base = start + kCapsuleHeaderSize;
    }
    // Positions below base + board_rom_size - 15 may hold the signature; the
    // whole signature must lie inside the file.
    const uint8_t* window_end =
        base + std::min<uint64_t>(nt.board_rom_size - 15, static_cast<uint64_t>(file_end - base));
    const uint8_t* search_end = std::min(window_end + kSignatureLen - 1, file_end);
    const uint8_t* sig = nullptr;
    for (const uint8_t* p = base; p < window_end;) {
        auto* hit =
            static_cast<const uint8_t*>(::memmem(p, static_cast<size_t>(search_end - p), kSignature, kSignatureLen));
        if (hit == nullptr || hit >= window_end) {
            break;
        }
        // A library must begin inside the file: skip a signature too close
        // to its start.
        if (static_cast<size_t>(hit - start) >= kLibraryOffsetOfSignature) {
            sig = hit;
            break;
        }
        p = hit + 1;
    }
    if (sig == nullptr) {
        return -STATUS_BIOS_DLL_NOT_FOUND;
    }
    debug("found bios dll at %p off %.8x\n", static_cast<const void*>(sig), static_cast<uint32_t>(sig - base));
    const uint8_t* lib = sig - kLibraryOffsetOfSignature;
    Mapping copy(
        ::mmap(nullptr, nt.board_rom_size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0),
        nt.board_rom_size);
    if (!copy.ok()) {
        return -STATUS_DLL_FILE_MAP_ERR;
    }
    const uint8_t* copy_end = std::min({base + (nt.board_rom_size - 15), lib + nt.board_rom_size, file_end});
    std::memcpy(copy.get(), lib, static_cast<size_t>(copy_end - lib));
    nt.map_file_size = copy.size();
    nt.map_file_base = copy.release();
    return 0;
}

int32_t map_dll() {
    if (nt.map_file_base == nullptr) {
        if (nt.load_arg == nullptr) {
            return -STATUS_ARG_ERR;
        }
        hw::UniqueFd fd(::open(nt.load_arg, O_RDONLY));
        if (!fd.ok()) {
            return -STATUS_CANT_OPEN_DLL_FILE;
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) {
            return -STATUS_CANT_GET_DLL_FILE_INFO;
        }
        if (st.st_size == 0) {
            return -STATUS_DLL_FILE_SIZE_ZERO;
        }
        debug("file size %u\n", static_cast<unsigned>(st.st_size));
        Mapping m = map_whole_file(fd.get(), st.st_size, PROT_READ | PROT_WRITE | PROT_EXEC);
        if (!m.ok()) {
            return -STATUS_DLL_FILE_MAP_ERR;
        }
        nt.map_file_size = m.size();
        nt.map_file_base = m.release();
    }
    debug("DLL map at %p\n\n", static_cast<void*>(nt.map_file_base));
    if (nt.map_file_size < sizeof(uint16_t) ||
        reinterpret_cast<IMAGE_DOS_HEADER*>(nt.map_file_base)->e_magic != IMAGE_DOS_SIGNATURE) {
        return -STATUS_DLL_DOS_SIG_ERR;
    }
    if (nt.map_file_size < sizeof(IMAGE_DOS_HEADER)) {
        return -STATUS_FILE_INCORRECT;
    }
    auto* pdos = reinterpret_cast<IMAGE_DOS_HEADER*>(nt.map_file_base);
    int64_t lfanew = pdos->e_lfanew;
    if (lfanew < 0 || static_cast<uint64_t>(lfanew) + sizeof(IMAGE_NT_HEADERS) > nt.map_file_size) {
        return -STATUS_FILE_INCORRECT;
    }
    auto* pnt = reinterpret_cast<IMAGE_NT_HEADERS*>(nt.map_file_base + lfanew);
    uint64_t sec_off = static_cast<uint64_t>(lfanew) + 24 + pnt->FileHeader.SizeOfOptionalHeader;
    nt.pdos = pdos;
    nt.pnt = pnt;
    nt.pexport = &pnt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    nt.pimport = &pnt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    nt.preloc = &pnt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    if (pnt->FileHeader.Machine != IMAGE_FILE_MACHINE_I386) {
        return -STATUS_DLL_MACHINE_ERR;
    }
    if (sec_off + uint64_t{pnt->FileHeader.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER) > nt.map_file_size) {
        return -STATUS_FILE_INCORRECT;
    }
    nt.psec = reinterpret_cast<IMAGE_SECTION_HEADER*>(nt.map_file_base + sec_off);
    return 0;
}

int32_t analyze() {
    trace_headers();
    if (nt.pnt->Signature != IMAGE_NT_SIGNATURE) {
        return -STATUS_DLL_NT_SIG_ERR;
    }
    if (nt.pnt->FileHeader.Machine != IMAGE_FILE_MACHINE_I386) {
        return -STATUS_DLL_MACHINE_ERR;
    }
    if (!(nt.pnt->FileHeader.Characteristics & IMAGE_FILE_DLL)) {
        return -STATUS_DLL_FLAG_ERR;
    }
    uint16_t magic = nt.pnt->OptionalHeader.Magic;
    if (magic != 0x10B && magic != 0x107) {
        return -STATUS_DLL_HEADER_MAGIC_ERR;
    }
    if (nt.pnt->OptionalHeader.NumberOfRvaAndSizes != IMAGE_NUMBEROF_DIRECTORY_ENTRIES) {
        return -STATUS_DLL_NUM_DIR_ERR;
    }
    trace_directories_and_sections();
    for (unsigned i = 0; i < nt.pnt->FileHeader.NumberOfSections; ++i) {
        if (nt.psec[i].Misc.VirtualSize == 0) {
            char tail[32];
            std::snprintf(tail, sizeof(tail), "err %u\n", i);
            fatal("analyze", 257, "p_sec->Misc.VirtualSize == 0", tail);
        }
    }
    if (int32_t rc = check_exports_in_file(); rc != 0) {
        return rc;
    }
    if (int32_t rc = check_imports_in_file(); rc != 0) {
        return rc;
    }
    return check_relocations_in_file();
}

int32_t load_image() {
    if (nt.map_base == nullptr) {
        Mapping area(::mmap(nullptr, LOAD_AREA_SIZE, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE, get_fdzero(), 0),
                     LOAD_AREA_SIZE);
        if (!area.ok()) {
            return -STATUS_MAP_EXE_ERR;
        }
        nt.map_base = area.release();
    }
    debug("map all sections .............................................\n");
    for (auto step : {copy_sections, apply_relocations, record_exports, resolve_imports, run_dll_main}) {
        if (int32_t rc = step(); rc != 0) {
            return rc;
        }
    }
    return 0;
}

int32_t find_bios_func() {
    bios_export& f = nt.bios_func;
    f = bios_export{};
    auto lookup = [](const char* name) { return find_export_symbol(name, nt.builtin_export, &nt.ex_lst); };
    auto text = [&](const char* name) { return export_text(lookup(name)); };
    auto value = [&](const char* name) -> uint32_t {
        const uint32_t* p = export_word(lookup(name));
        return p != nullptr ? *p : 0;
    };
    f.ZOLT_mb = text("ZOLT_mb");
    f.ZOLT_product = text("ZOLT_product");
    f.ZOLT_customer = text("ZOLT_customer");
    f.ZOLT_major_version = text("ZOLT_major_version");
    f.ZOLT_minor_version = text("ZOLT_minor_version");
    f.ZOLT_boot_block_version = value("ZOLT_boot_block_version");
    f.ZOLT_hardware_compatible_version = value("ZOLT_hardware_compatible_version");
    f.ZOLT_date = text("ZOLT_date");
    f.ZOLT_flash_size = value("ZOLT_flash_size");
    f.ZOLT_caller_id = export_word(lookup("ZOLT_caller_id"));
    f.ZOLT_block_count = value("ZOLT_block_count");
    f.ZOLT_chipset_name = text("ZOLT_chipset_name");

    if (f.ZOLT_mb) std::printf("Board ID : %s\n", f.ZOLT_mb);
    if (f.ZOLT_product) std::printf("Product ID : %s\n", f.ZOLT_product);
    if (f.ZOLT_customer) std::printf("Customer ID : %s\n", f.ZOLT_customer);
    if (f.ZOLT_major_version) std::printf("Major : %s\n", f.ZOLT_major_version);
    if (f.ZOLT_minor_version) std::printf("Minor : %s\n", f.ZOLT_minor_version);
    if (f.ZOLT_boot_block_version) std::printf("BootBlock version : %d\n", static_cast<int>(f.ZOLT_boot_block_version));
    if (f.ZOLT_hardware_compatible_version)
        std::printf("Hardware compatible version : %d\n", static_cast<int>(f.ZOLT_hardware_compatible_version));
    if (f.ZOLT_date) std::printf("Build Date: %s\n", f.ZOLT_date);
    if (f.ZOLT_flash_size) std::printf("Flash size : %X Byte\n", f.ZOLT_flash_size);
    if (f.ZOLT_block_count) std::printf("Block count : %d\n", static_cast<int>(f.ZOLT_block_count));
    if (f.ZOLT_chipset_name) std::printf("Chipset name: %s\n", f.ZOLT_chipset_name);

    f.ZOLT_check_bios_image = lookup("ZOLT_check_bios_image");
    if (f.ZOLT_check_bios_image == nullptr) {
        std::printf("Warning: Not found ZOLT_check_bios_image function\n");
    }
    f.ZOLT_get_bios_image = lookup("ZOLT_get_bios_image");
    f.ZOLT_update_bios_firmware = lookup("ZOLT_update_bios_firmware");
    void* message = lookup("ZOLT_message");
    f.ZOLT_message = export_text(message) != nullptr ? static_cast<char*>(message) : nullptr;
    f.ZOLT_systemflag = export_word(lookup("ZOLT_systemflag"));
    return 0;
}

int32_t update_bios() {
    debug("flashing bios ......................\n");
    bios_export& f = nt.bios_func;
    if (f.ZOLT_update_bios_firmware == nullptr || f.ZOLT_check_bios_image == nullptr || f.ZOLT_message == nullptr) {
        return -STATUS_CANT_FIND_DLL_ENTRY;
    }
    hw::UniqueFd fd(-1);
    Mapping image;
    if (int32_t rc = map_bios_image(fd, image, -STATUS_BIOS_FILE_ERR); rc != 0) {
        return rc;
    }
    debug("rom file size : %x\n", static_cast<uint32_t>(image.size()));
    if (f.ZOLT_caller_id != nullptr) {
        *f.ZOLT_caller_id = CALLER_ID;
    }
    uint32_t callback = to_u32(reinterpret_cast<void*>(&SEG32_CALLBACK));
    uint32_t rc = call_library3(f.ZOLT_check_bios_image, to_u32(image.get()), callback, kFlags);
    print_library_message();
    if (rc != 0) {
        return -STATUS_UPDATE_FAILURE;
    }
    rc = call_library3(f.ZOLT_update_bios_firmware, to_u32(image.get()), callback, kFlags);
    std::printf("Turn Back from ZOLT_update_bios_firmware\n");
    print_library_message();
    if (rc != 0) {
        return -STATUS_UPDATE_FAILURE;
    }
    bool shutdown = f.ZOLT_systemflag != nullptr && (*f.ZOLT_systemflag & 1) != 0;
    std::printf("##############################################\n");
    std::printf(shutdown ? "### Need to shutdown computer for new bios ###\n"
                         : "### Need to restart computer for new bios  ###\n");
    std::printf("##############################################\n");
    return 0;
}

int32_t read_bios() {
    debug("read bios ......................\n");
    bios_export& f = nt.bios_func;
    if (f.ZOLT_get_bios_image == nullptr || f.ZOLT_message == nullptr) {
        return -STATUS_CANT_FIND_DLL_ENTRY;
    }
    // A stale longer file must not keep old bytes after a shorter flash.
    hw::UniqueFd out(nt.out_arg != nullptr ? ::open(nt.out_arg, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1);
    if (!out.ok()) {
        return -STATUS_OPEN_FILE_FOR_WRITE_ERR;
    }
    size_t buffer_size = f.ZOLT_flash_size;
    Mapping buffer(buffer_size != 0
                       ? ::mmap(nullptr, buffer_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                       : MAP_FAILED,
                   buffer_size);
    if (!buffer.ok()) {
        return -STATUS_BIOS_FILE_MAP_ERR;
    }
    uint32_t rc = call_library3(f.ZOLT_get_bios_image, to_u32(buffer.get()), to_u32(&f.ZOLT_flash_size), 0);
    print_library_message();
    if (rc != 0) {
        return -STATUS_READ_BIOS_ERR;
    }
    // The library may shrink the size; it can never grow past the buffer.
    size_t total = std::min<size_t>(f.ZOLT_flash_size, buffer.size());
    for (size_t pos = 0; pos < total;) {
        size_t chunk = std::min<size_t>(512, total - pos);
        ssize_t n = ::write(out.get(), buffer.get() + pos, chunk);
        if (n <= 0) {
            std::printf("write file error\n");
            return -STATUS_READ_BIOS_ERR;
        }
        pos += static_cast<size_t>(n);
    }
    if (::close(out.release()) != 0) {
        std::printf("write file error\n");
        return -STATUS_READ_BIOS_ERR;
    }
    return 0;
}

int32_t terminate() {
    if (nt.ex_lst.next != nullptr) {
        while (!list_empty(&nt.ex_lst)) {
            list_head* link = nt.ex_lst.next;
            list_del(link);
            std::unique_ptr<export_node> node(node_of(link));
            debug("free node --> va %p, %2d, name %.*s\n", node->va, static_cast<int>(node->name.size()),
                  static_cast<int>(node->name.size()), node->name.data());
        }
    }
    CleanMemMgr();
    return 0;
}
