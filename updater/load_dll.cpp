// The loader's stages of tarnflash: finding the library in the image, its
// file image, the header and table checks, the loaded image (sections,
// relocations, exports, imports, the entry point), the library's data and
// entry points, and the export list. The PE work itself is pe_image's; these
// stages hold its state in nt, trace it with -L and turn its errors into
// statuses.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hw/hw.h"
#include "updater/bios_image.h"
#include "updater/updater.h"

namespace {

// 1 MiB. ReadBiosImage refuses a smaller BIOS file before reading it, so the rule holds both for
// finding the library and for flashing.
constexpr uint64_t kMinImageSize = 0x100000;

// The cast drops the upper half of a 64-bit address, so the result is a usable address only in a
// 32-bit build, which is also the only build where call_library3 runs library code.
uint32_t ToU32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Before load_image has set map_base the span is empty, so a pe function that keeps to the span's
// bounds finds no room instead of a null base with a length.
std::span<uint8_t> LoadArea() { return {nt.map_base, nt.map_base != nullptr ? LOAD_AREA_SIZE : 0u}; }

// ------------------------------------------------------------ refusals
int32_t StatusOf(pe::Code code) {
    // The statuses here are positive; Refuse negates them, because the stages return 0 or a
    // negative status. There is no default label, and the return after the switch covers a value
    // outside the enumeration.
    switch (code) {
        case pe::Code::None: return 0;
        case pe::Code::NotMz: return STATUS_DLL_DOS_SIG_ERR;
        case pe::Code::WrongMachine: return STATUS_DLL_MACHINE_ERR;
        case pe::Code::NotPe: return STATUS_DLL_NT_SIG_ERR;
        case pe::Code::NotDll: return STATUS_DLL_FLAG_ERR;
        case pe::Code::BadMagic: return STATUS_DLL_HEADER_MAGIC_ERR;
        case pe::Code::BadDirectoryCount: return STATUS_DLL_NUM_DIR_ERR;
        case pe::Code::ExportCountMismatch: return STATUS_DLL_EXP_ERR;
        case pe::Code::ForwardedExport: return STATUS_DLL_EXP_INDIRECT_ERR;
        case pe::Code::BadRelocationType: return STATUS_DLL_RELOC_TYPE_ERR;
        case pe::Code::SectionTooLarge: return STATUS_SECTION_TOO_LARGE;
        case pe::Code::RelocationsStripped: return STATUS_RELOC_STRIPPED;
        case pe::Code::RelocationOutside: return STATUS_RELOC_ADDR_ERR;
        // Refuse ends the process for ZeroVirtualSize and OrdinalImport before it asks for a
        // status, so of these four codes the other two are the ones that get their status from
        // here.
        case pe::Code::ZeroVirtualSize:
        case pe::Code::OrdinalImport:
        case pe::Code::ThreadLocalStorage:
        case pe::Code::Malformed: return STATUS_FILE_INCORRECT;
    }
    return STATUS_FILE_INCORRECT;
}

// func and line are plain text chosen by the caller and do not follow this file's own layout, so
// moving code around must not change them. end_process flushes stdout before it exits, so the
// message is not lost when the output goes to a pipe.
[[noreturn]] void Fatal(const char* func, int line, const char* condition, const char* tail) {
    std::printf("func %s, line %d, %s,\n%s", func, line, condition, tail);
    end_process(1);
}

// Says why the library is refused and gives the stage's status for it. Two
// conditions end the process, with the lines a technician's notes expect.
int32_t Refuse(const pe::Error& e) {
    std::printf("Library refused (%s): %s\n", nt.library_label.c_str(), e.where.c_str());
    // A library cut off at the window's end has headers that point past the bytes at hand, which
    // looks like a malformed file, so the hint is tied to that code. The shift turns bytes into
    // MiB: 0x800000 >> 20 prints 8.
    if (nt.library_cut_by_window && e.code == pe::Code::Malformed) {
        std::printf("The library reaches past the end of the %u MiB search window; give the flash size with -fs.\n",
                    nt.board_rom_size >> 20);
    }
    if (e.code == pe::Code::ZeroVirtualSize) {
        // The error carries no section number, so the first section with a zero virtual size is
        // looked up again for the message; 0 is printed if none is found.
        const auto zero = std::find_if(nt.pe.sections.begin(), nt.pe.sections.end(),
                                       [](const pe::Section& s) { return s.header.Misc.VirtualSize == 0; });
        char tail[32];
        std::snprintf(tail, sizeof(tail), "err %u\n", zero != nt.pe.sections.end() ? zero->index : 0u);
        Fatal("analyze", 257, "p_sec->Misc.VirtualSize == 0", tail);
    }
    if (e.code == pe::Code::OrdinalImport)
        Fatal("analyze", 337, "IMAGE_SNAP_BY_ORDINAL(import_lst->u1.Ordinal)", "err\n");
    return -StatusOf(e.code);
}

// ------------------------------------------------------------ trace
const char* const kDirNames[IMAGE_NUMBEROF_DIRECTORY_ENTRIES] = {
    "Export",     "Import", "Resource",    "Exception",    "Certificate", "Base relocation", "Debug", "Architecture",
    "Global Ptr", "TLS",    "Load config", "Bound import", "IAT",         "Delay Import",    "COM+",  "Reserved"};

// Indexed by the relocation type, the top four bits of an entry, so the order of the names must
// follow the type numbers.
const char* const kRelocNames[12] = {
    "IMAGE_REL_BASED_ABSOLUTE",       "IMAGE_REL_BASED_HIGH",    "IMAGE_REL_BASED_LOW",
    "IMAGE_REL_BASED_HIGHLOW",        "IMAGE_REL_BASED_HIGHADJ", "IMAGE_REL_BASED_MIPS_JMPADDR",
    "IMAGE_REL_BASED_SECTION",        "IMAGE_REL_BASED_REL32",   "RESERVED",
    "IMAGE_REL_BASED_MIPS_JMPADDR16", "IMAGE_REL_BASED_DIR64",   "IMAGE_REL_BASED_HIGH3ADJ"};

void Title(const char* name) { debug("%s\n----------------------------------------------\n", name); }

void TraceHeaders() {
    const IMAGE_FILE_HEADER& fh = nt.pe.nt.FileHeader;
    const IMAGE_OPTIONAL_HEADER32& oh = nt.pe.nt.OptionalHeader;
    Title("file header");
    debug("Machine type : i386\n");
    debug("Number of sections : %d\n", fh.NumberOfSections);
    debug("Time date stamp : %.8x\n", fh.TimeDateStamp);
    debug("Size of optional header : %.4x\n", fh.SizeOfOptionalHeader);
    debug("Characteristics : %.4x\n", fh.Characteristics);
    Title("optional header");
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

void TraceDirectoriesAndSections() {
    Title("Image data directoris");
    for (int i = 0; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++i) {
        // Directories are numbered from 1 in the trace but from 0 in the PE constants: the base
        // relocation directory, index 5, prints as 06.
        debug("%.2d RVA : %.8x  size : %.8x Name : %s\n", i + 1, nt.pe.Directory(i).VirtualAddress,
              nt.pe.Directory(i).Size, kDirNames[i]);
    }
    Title("Section Table");
    for (const pe::Section& s : nt.pe.sections) {
        const IMAGE_SECTION_HEADER& h = s.header;
        debug("    Name %.8s\n", s.name.c_str());
        debug("\tVirtual size : %.8x\n\tVirtual address : %.8x\n", h.Misc.VirtualSize, h.VirtualAddress);
        debug("\tSize of raw data : %.8x\n\tPointer to raw data : %.8x\n", h.SizeOfRawData, h.PointerToRawData);
        debug("\tCharacteristics : %.8x\n", h.Characteristics);
    }
}

void TraceExports() {
    // An RVA of zero means the library has no such directory, so the trace leaves out the title
    // too. The import and relocation traces follow the same rule.
    if (nt.pe.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress == 0) return;
    const IMAGE_EXPORT_DIRECTORY& ed = nt.pe.exportDirectory;
    Title("Export Table");
    debug("Name : %s\nBase : %d\nNumber of functions : %d\nNumber of names : %d\n", nt.pe.exportName.c_str(), ed.Base,
          ed.NumberOfFunctions, ed.NumberOfNames);
    for (const pe::Export& e : nt.pe.exports) {
        debug("\tOrdinal : %d   RVA : %.8x  Name : %s\n", e.ordinal, e.rva, e.name.c_str());
    }
}

void TraceImports() {
    if (nt.pe.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress == 0) return;
    Title("Import Table");
    for (uint32_t d = 0; d < nt.pe.descriptors.size(); ++d) {
        const pe::ImportDescriptor& desc = nt.pe.descriptors[d];
        debug("DLL name : %s\nOriginalFirstThunk : %.8x\nFirstThunk : %.8x\n", desc.dll.c_str(),
              desc.originalFirstThunk, desc.firstThunk);
        // The imports of all DLLs sit in one flat list and refer to their DLL by descriptor index,
        // so the list is walked again for each descriptor to group the names.
        for (const pe::Import& imp : nt.pe.imports) {
            if (imp.descriptor == d) debug("\tOrdinal : %.4x    Name : %s\n", imp.hint, imp.name.c_str());
        }
    }
}

void TraceRelocations() {
    if (nt.pe.Directory(IMAGE_DIRECTORY_ENTRY_BASERELOC).VirtualAddress == 0) return;
    Title("Relocation Table");
    for (const pe::RelocationBlock& block : nt.pe.relocations) {
        debug("Virtual address : %.8x  Size of block : %.8x\n", block.page, block.sizeOfBlock);
        for (uint16_t entry : block.entries) {
            // An entry packs the type above a 12-bit offset into the block's page: 0x3148 is type
            // 3, IMAGE_REL_BASED_HIGHLOW, at offset 0x148.
            debug("\tOffset : %.4x   type : %s\n", entry & 0xFFF, kRelocNames[entry >> 12]);
        }
    }
}

// ------------------------------------------------------------ load area access
// A zero-terminated string at an address inside the load area, else null.
const char* AreaString(uint64_t offset) {
    // The offset test must come first, as it keeps the length given to memchr from wrapping. The
    // search stops at the area's end, so text without a terminator there gives null instead of a
    // read past the mapping.
    if (nt.map_base == nullptr || offset >= LOAD_AREA_SIZE) return nullptr;
    const void* end = std::memchr(nt.map_base + offset, 0, LOAD_AREA_SIZE - offset);
    return end != nullptr ? reinterpret_cast<const char*>(nt.map_base + offset) : nullptr;
}

// Position of an address inside the load area, or the area size if outside.
uint64_t AreaOffset(const void* p) {
    // The addresses are compared as integers because p may be null or point outside the area, for
    // instance at a built-in service. Testing a < base first keeps a - base from wrapping to a
    // huge offset.
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto base = reinterpret_cast<uintptr_t>(nt.map_base);
    if (nt.map_base == nullptr || a < base || a - base >= LOAD_AREA_SIZE) return LOAD_AREA_SIZE;
    return a - base;
}

uint32_t* ExportWord(void* va) {
    const uint64_t off = AreaOffset(va);
    // One comparison covers two cases: a word whose four bytes would cross the area's end, and the
    // value LOAD_AREA_SIZE that AreaOffset returns for an outside or null address. The last offset
    // accepted is LOAD_AREA_SIZE - 4.
    if (off > LOAD_AREA_SIZE - sizeof(uint32_t)) return nullptr;
    // The pointer leads into the library's own memory, so a stage that writes through it, as
    // update_bios does with ZOLT_caller_id, changes what the library sees.
    return reinterpret_cast<uint32_t*>(nt.map_base + off);
}

// ------------------------------------------------------------ load_image steps
int32_t CopySections() {
    std::vector<pe::SectionCopy> plan;
    // Nothing is mapped unless the plan succeeds. The plan itself is used here just for the trace
    // below; MapSections gets the image and the area, not the plan.
    pe::Error e = pe::PlanSections(nt.pe, plan);
    if (e.ok()) e = pe::MapSections(nt.pe, LoadArea());
    if (!e.ok()) return Refuse(e);
    for (const pe::SectionCopy& copy : plan) {
        debug("section %.8x - %.8x\n", ToU32(nt.map_base + copy.areaStart), static_cast<uint32_t>(copy.fileSize));
    }
    return 0;
}

int32_t RelocateImage() {
    debug("resolve relocation .............................................\n");
    // The kernel picks the load area's address, so the library cannot count on its preferred base.
    // Without relocation data its absolute addresses could not be adjusted, and the stage stops
    // before anything is patched.
    if (nt.pe.nt.FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED) {
        return Refuse(
            {pe::Code::RelocationsStripped, "file header: relocations stripped; the library cannot be moved"});
    }
    const uint32_t imageBase = nt.pe.nt.OptionalHeader.ImageBase;
    // The subtraction is modulo 2^32, so an area below the preferred base works as well. With a
    // preferred base of 0x10000000 and an area at 0x08000000 the delta is 0xF8000000, and a stored
    // address 0x10001234 plus that wraps to 0x08001234.
    const uint32_t delta = ToU32(nt.map_base) - imageBase;
    debug("relocating to %p-%p\n", static_cast<void*>(nt.map_base), static_cast<void*>(nt.map_base + LOAD_AREA_SIZE));
    debug("delta %8x, nt.map_base %p, image_base %8x\n", delta, static_cast<void*>(nt.map_base), imageBase);
    const pe::Error e =
        pe::ApplyRelocations(nt.pe, LoadArea(), delta, [](uint32_t offset, uint32_t before, uint32_t after) {
            debug("\toff %p, value %.8x, mod  %.8x\n", static_cast<void*>(nt.map_base + offset), before, after);
        });
    return e.ok() ? 0 : Refuse(e);
}

int32_t RecordExports() {
    debug("add export symbols .............................................\n");
    // The list gets absolute addresses, which is why this step needs map_base. ResolveImports and
    // later find_bios_func search it through nt.ex_lst, and the nodes stay there until terminate
    // frees them.
    for (const pe::Export& e : nt.pe.exports) {
        debug("\tadd <Ordinal : %d   VA : %.8x  RVA : %.8x  Name : %s>\n", e.ordinal, ToU32(nt.map_base + e.rva), e.rva,
              e.name.c_str());
        add_export_node(e.name.c_str(), nt.map_base + e.rva, &nt.ex_lst);
    }
    return 0;
}

// Every import must name a service of the built-in table or an export of the
// library itself. Slots that stay unbound get a refusing stub all the same.
int32_t ResolveImports() {
    debug("resolve import symbols .............................................\n");
    // Unknown imports are collected rather than refused at the first one, so a single run names
    // them all. The pointers are read after BindImports has returned, so the imports passed to the
    // callback must outlive that call.
    std::vector<const pe::Import*> unknown;
    // No real descriptor index matches this start value, so the first import prints its DLL's
    // name; after that the name is printed again when the descriptor changes.
    uint32_t traced = UINT32_MAX;
    const pe::Error e = pe::BindImports(nt.pe, LoadArea(), [&](const pe::Import& imp) -> uint32_t {
        if (imp.descriptor != traced) {
            traced = imp.descriptor;
            debug("%s\n", nt.pe.descriptors[imp.descriptor].dll.c_str());
        }
        debug("\t%s\n", imp.name.c_str());
        if (void* va = find_export_symbol(imp.name.c_str(), nt.builtin_export, &nt.ex_lst)) {
            debug("\t\tfound %s, %.8x -> %.8x\n", imp.name.c_str(), imp.fileValue, ToU32(va));
            return ToU32(va);
        }
        unknown.push_back(&imp);
        // A stub's address does not make the import acceptable: the name is already in unknown, so
        // this step still fails. Add returns 0 when it has no room or memory for another stub.
        return nt.stubs.Add(imp.name);
    });
    if (!e.ok()) return Refuse(e);
    for (const pe::Import* imp : unknown) {
        std::printf("Library refused (%s): it imports %s from %s, which tarnflash does not offer\n",
                    nt.library_label.c_str(), imp->name.c_str(), nt.pe.descriptors[imp->descriptor].dll.c_str());
    }
    // A nonzero status here ends load_image before RunDllMain, so the library's entry point is not
    // run while one of its imports is unknown.
    return unknown.empty() ? 0 : -STATUS_DLL_IMPORT_UNKNOWN;
}

// The exports the stages call must lie in a code section's bytes; the texts and
// words they read must lie in the library's memory.
int32_t CheckUsedExports() {
    struct Used {
        const char* name;
        uint32_t bytes;  // 0: called
    };
    static const Used kUsed[] = {
        {"ZOLT_check_bios_image", 0},
        {"ZOLT_get_bios_image", 0},
        {"ZOLT_update_bios_firmware", 0},
        {"ZOLT_major_version", 1},
        {"ZOLT_minor_version", 1},
        {"ZOLT_date", 1},
        {"ZOLT_mb", 1},
        {"ZOLT_customer", 1},
        {"ZOLT_product", 1},
        {"ZOLT_chipset_name", 1},
        {"ZOLT_message", 1},
        {"ZOLT_flash_size", 4},
        {"ZOLT_block_count", 4},
        {"ZOLT_boot_block_version", 4},
        {"ZOLT_hardware_compatible_version", 4},
        {"ZOLT_caller_id", 4},
        {"ZOLT_systemflag", 4},
    };
    for (const Used& used : kUsed) {
        const pe::Export* e = pe::FindExport(nt.pe, used.name);
        if (e == nullptr) continue;
        if (used.bytes == 0 && !pe::InCode(nt.pe, e->rva)) {
            return Refuse({pe::Code::Malformed, std::string("export ") + used.name + " at RVA " + pe::Hex(e->rva) +
                                                    " lies outside the code the file holds"});
        }
        if (used.bytes != 0 && !pe::InSectionMemory(nt.pe, e->rva, used.bytes)) {
            return Refuse({pe::Code::Malformed, std::string("export ") + used.name + " at RVA " + pe::Hex(e->rva) +
                                                    " lies outside the sections"});
        }
    }
    return 0;
}

int32_t RunDllMain() {
    const uint32_t entry = nt.pe.nt.OptionalHeader.AddressOfEntryPoint;
    // Zero means that the library has no entry point. Calling map_base + 0 would run the header
    // bytes as code, so the step counts as done.
    if (entry == 0) return 0;
    debug("DLL init --------------------------------------\n");
    // The entry point follows the DllMain convention: the second argument, 1, is
    // DLL_PROCESS_ATTACH, and the third is the reserved one. It goes through CallLibrary so that a
    // crash or a refused service during start-up comes back as a status.
    const LibraryCallResult call = CallLibrary(nt.map_base + entry, ToU32(&nt.map_base), 1, 0);
    if (!call.returned()) {
        std::printf("The library's entry point %s; nothing was changed.\n", call.Describe().c_str());
        return -STATUS_DLL_CALL_ABORTED;
    }
    // Just the low byte of the result decides, so 0x100 is traced as a failure. Either way the
    // stage goes on; it fails when the call did not return.
    debug("%s", (call.value & 0xFF) != 0 ? "#### DLL init success ####\n" : "#### DLL init fail ####\n");
    return 0;
}

}  // namespace

// ------------------------------------------------------------ list
void INIT_LIST_HEAD(list_head* head) {
    // The list is a ring in which the head is a node without data, and an empty ring points at
    // itself. A head must go through here before list_add_tail, which follows head->prev.
    head->next = head;
    head->prev = head;
}

void list_add_tail(list_head* link, list_head* head) {
    // The old last node is reachable through head->prev, so head->prev has to be overwritten last;
    // done earlier, the new link would be tied to itself.
    link->prev = head->prev;
    link->next = head;
    head->prev->next = link;
    head->prev = link;
}

void list_del(list_head* link) {
    // The removed link keeps its own pointers and its node is not freed; both are left to the
    // caller.
    link->prev->next = link->next;
    link->next->prev = link->prev;
}

bool list_empty(const list_head* head) { return head->next == head; }

static export_node* NodeOf(list_head* link) {
    // Steps back from the embedded link to the node around it: with list at offset 32, the node
    // starts 32 bytes before link. The ring's head is not inside an export_node and must not be
    // passed here.
    return reinterpret_cast<export_node*>(reinterpret_cast<uint8_t*>(link) - offsetof(export_node, list));
}

int add_export_node(const char* name, void* va, list_head* head) {
    // Held by a unique_ptr until it is linked, so an exception while the name is copied does not
    // leak the node.
    auto node = std::make_unique<export_node>();
    node->name = name != nullptr ? name : "";
    node->va = va;
    list_add_tail(&node->list, head);
    node.release();  // owned by the list until terminate
    return 0;
}

void* find_export_symbol(const char* name, const export_table* build_in_tbl, list_head* native) {
    // Without a built-in table the search gives up even when a native list was passed.
    if (name == nullptr || build_in_tbl == nullptr) return nullptr;
    // The table ends at the first row whose va is null. It is searched before the library's
    // exports, so a built-in service wins over an export of the same name.
    for (const export_table* row = build_in_tbl; row->va != nullptr; ++row) {
        if (std::strcmp(row->name, name) == 0) return row->va;
    }
    // A null next means that the list head was never initialised, which is different from an empty
    // ring; walking it would follow a null pointer.
    if (native == nullptr || native->next == nullptr) return nullptr;
    // Exports were appended in order, so for a duplicate name the earliest one is returned.
    for (list_head* link = native->next; link != native; link = link->next) {
        export_node* node = NodeOf(link);
        if (node->name == name) return node->va;
    }
    return nullptr;
}

const char* ExportText(const void* va) {
    // A null pointer, an address outside the load area and a text without a terminator all come
    // back as null, so callers may pass a lookup's result unchecked.
    const uint64_t off = AreaOffset(va);
    return off < LOAD_AREA_SIZE ? AreaString(off) : nullptr;
}

int get_fdzero() {
    // Opened on first use and then kept for the life of the process, so later calls share the
    // descriptor and callers must not close it.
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
    // The pointers in nt.bios_func and the addresses in nt.ex_lst refer to the load area and are
    // not cleared here, so no stage may use them after this call.
    nt.load_area.Reset();
    nt.map_base = nullptr;
    nt.file_image.Reset();
    nt.map_file_base = nullptr;
    nt.library_size = 0;
    nt.bios_image.Reset();
    nt.pe = pe::Image{};
}

// ------------------------------------------------------------ stages
int32_t find_bios_dll() {
    // The board's flash must be at least 0x200000 bytes, 2 MiB; the size also serves as the search
    // window for FindLibrary.
    if (nt.board_rom_size <= 0x1FFFFF) return -STATUS_BIOS_SIZE_TOO_SMALL;
    if (int32_t rc = ReadBiosImage(); rc != 0) return rc;
    const std::span<const uint8_t> image = nt.bios_image.bytes();
    const std::optional<bios_image::LibraryPlace> place = bios_image::FindLibrary(image, nt.board_rom_size);
    if (!place) return -STATUS_BIOS_DLL_NOT_FOUND;
    debug("found bios dll at %p off %.8x\n", static_cast<const void*>(image.data() + place->signature),
          static_cast<uint32_t>(place->signature - place->base));
    // The mapping is as large as the search window, and the library's bytes go to its start.
    // library_size keeps their real length, so ReadHeaders is given those bytes and not the zeros
    // behind them.
    Mapping copy = Mapping::Anonymous(nt.board_rom_size, PROT_READ | PROT_WRITE);
    if (!copy.ok()) return -STATUS_DLL_FILE_MAP_ERR;
    std::memcpy(copy.get(), image.data() + place->start, place->length);
    nt.file_image = std::move(copy);
    nt.map_file_base = nt.file_image.get();
    nt.library_size = place->length;
    nt.library_cut_by_window = place->cutByWindow;
    nt.library_label = "in " + std::string(nt.bios_path) + " at offset " + pe::Hex(place->start);
    return 0;
}

int32_t ReadBiosImage() {
    // The file is read once and then reused. When the library came from this image, update_bios
    // flashes the same bytes it was found in, even if the file on disk has changed since.
    if (nt.bios_image.ok()) return 0;
    InputFile file(nt.bios_path);
    if (file.state() == FileStep::Open) return -STATUS_BIOS_FILE_ERR;
    if (file.state() == FileStep::Stat) return -STATUS_BIOS_FILE_STAT_ERR;
    if (file.size() < kMinImageSize) return -STATUS_FILE_INCORRECT;
    if (file.ReadAll(nt.bios_image) != FileStep::Done) return -STATUS_BIOS_FILE_MAP_ERR;
    return 0;
}

int32_t map_dll() {
    // An image left by find_bios_dll takes precedence, and load_arg is then not looked at.
    // Otherwise the library is a file of its own, taken whole, so it cannot have been cut by a
    // search window.
    if (!nt.file_image.ok()) {
        if (nt.load_arg == nullptr) return -STATUS_ARG_ERR;
        InputFile file(nt.load_arg);
        if (file.state() == FileStep::Open) return -STATUS_CANT_OPEN_DLL_FILE;
        if (file.state() == FileStep::Stat) return -STATUS_CANT_GET_DLL_FILE_INFO;
        if (file.size() == 0) return -STATUS_DLL_FILE_SIZE_ZERO;
        debug("file size %u\n", static_cast<unsigned>(file.size()));
        if (file.ReadAll(nt.file_image) != FileStep::Done) return -STATUS_DLL_FILE_MAP_ERR;
        nt.library_size = nt.file_image.size();
        nt.library_cut_by_window = false;
        nt.library_label = nt.load_arg;
    }
    nt.map_file_base = nt.file_image.get();
    debug("DLL map at %p\n\n", static_cast<void*>(nt.map_file_base));
    const pe::Error e = pe::ReadHeaders(nt.pe, {nt.map_file_base, nt.library_size});
    return e.ok() ? 0 : Refuse(e);
}

int32_t analyze() {
    // The headers are traced before they are checked, so a library refused by CheckHeaders still
    // shows its values. The later traces follow their reader, because they print what it stored in
    // nt.pe.
    TraceHeaders();
    if (pe::Error e = pe::CheckHeaders(nt.pe); !e.ok()) return Refuse(e);
    TraceDirectoriesAndSections();
    if (pe::Error e = pe::ReadExports(nt.pe); !e.ok()) return Refuse(e);
    TraceExports();
    if (pe::Error e = pe::ReadImports(nt.pe); !e.ok()) return Refuse(e);
    TraceImports();
    if (pe::Error e = pe::ReadRelocations(nt.pe); !e.ok()) return Refuse(e);
    TraceRelocations();
    if (pe::Error e = pe::CheckEntryPoint(nt.pe); !e.ok()) return Refuse(e);
    return 0;
}

int32_t load_image() {
    if (!nt.load_area.ok()) {
        // A private mapping of /dev/zero starts out as zeros. It must be writable for the section
        // copies, relocations and import slots, and executable because the library runs in it.
        nt.load_area =
            Mapping(::mmap(nullptr, LOAD_AREA_SIZE, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE, get_fdzero(), 0),
                    LOAD_AREA_SIZE);
        if (!nt.load_area.ok()) return -STATUS_MAP_EXE_ERR;
    }
    nt.map_base = nt.load_area.get();
    debug("map all sections .............................................\n");
    // The order matters: relocation patches the copied sections, the imports may resolve to
    // exports recorded just before, and the used exports are checked before the entry point, the
    // first library code to run. The first step that fails ends the stage.
    for (auto step : {CopySections, RelocateImage, RecordExports, ResolveImports, CheckUsedExports, RunDllMain}) {
        if (int32_t rc = step(); rc != 0) return rc;
    }
    return 0;
}

int32_t find_bios_func() {
    bios_export& f = nt.bios_func;
    // Starting from an empty record means that an export this library lacks does not keep a value
    // from an earlier run.
    f = bios_export{};
    auto lookup = [](const char* name) { return find_export_symbol(name, nt.builtin_export, &nt.ex_lst); };
    auto text = [&](const char* name) { return ExportText(lookup(name)); };
    // A missing word and a word that holds zero both give 0, so the prints below skip either one.
    auto value = [&](const char* name) -> uint32_t {
        const uint32_t* p = ExportWord(lookup(name));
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
    // This is a copy taken after the entry point has run, not a pointer. read_bios passes the
    // copy's address to the library, so a changed size lands here and not in the library's own
    // variable.
    f.ZOLT_flash_size = value("ZOLT_flash_size");
    f.ZOLT_caller_id = ExportWord(lookup("ZOLT_caller_id"));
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
    if (f.ZOLT_check_bios_image == nullptr) std::printf("Warning: Not found ZOLT_check_bios_image function\n");
    f.ZOLT_get_bios_image = lookup("ZOLT_get_bios_image");
    f.ZOLT_update_bios_firmware = lookup("ZOLT_update_bios_firmware");
    void* message = lookup("ZOLT_message");
    // The text is checked now, but the raw address is kept: the stages run it through ExportText
    // again after a library call, when the message may have changed.
    f.ZOLT_message = ExportText(message) != nullptr ? static_cast<char*>(message) : nullptr;
    // Kept as a pointer because bit 0 is read after the update, to choose between asking for a
    // shutdown and a restart.
    f.ZOLT_systemflag = ExportWord(lookup("ZOLT_systemflag"));
    return 0;
}

int32_t terminate() {
    // The head is still zeroed if the program ends before the list was set up, and list_empty
    // would take that for a list with nodes.
    if (nt.ex_lst.next != nullptr) {
        while (!list_empty(&nt.ex_lst)) {
            list_head* link = nt.ex_lst.next;
            // Unlinking has to come before the node is freed, since it reads the link inside the
            // node. The unique_ptr then takes back the ownership that add_export_node released and
            // frees the node at the end of the pass.
            list_del(link);
            std::unique_ptr<export_node> node(NodeOf(link));
            debug("free node --> va %p, %2d, name %s\n", node->va, static_cast<int>(node->name.size()),
                  node->name.c_str());
        }
    }
    CleanMemMgr();
    return 0;
}
