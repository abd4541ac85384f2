#include "emulator/entry_point_placement.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/le_bytes.h"

namespace emu {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kLegacyTableLimit = 0xFFFF;  // a 2.x entry point's 16-bit length

// Byte sum modulo 256. A checksummed region has to sum to 0, so callers zero the checksum byte
// first and then store the negated sum: a sum of 34h gives CCh.
uint8_t Checksum(std::span<const uint8_t> bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    return sum;
}

// The 2.x entry point as the firmware shows it: the store's own, or one made
// for a 3.x store (firmware offering both anchors).
std::array<uint8_t, 0x1F> EntryPoint2(const SmbiosStore& store, uint32_t tableAddress) {
    std::array<uint8_t, 0x1F> ep{};
    const auto table = store.Table();
    if (!store.Is3x()) {
        std::memcpy(ep.data(), store.EntryPoint().data(), store.EntryPointLength());
    } else {
        std::memcpy(ep.data(), "_SM_", 4);
        ep[5] = 0x1F;
        ep[6] = store.MajorVersion();
        ep[7] = store.MinorVersion();
        le::PutWord(ep, 8, static_cast<uint16_t>(store.Survey().largest));
        std::memcpy(&ep[0x10], "_DMI_", 5);
        le::PutWord(ep, 0x16, static_cast<uint16_t>(table.size()));
        le::PutWord(ep, 0x1C, static_cast<uint16_t>(store.Survey().count));
        ep[0x1E] = static_cast<uint8_t>((store.MajorVersion() << 4) | (store.MinorVersion() & 0x0F));
    }
    le::PutDword(ep, 0x18, tableAddress);
    ep[0x15] = 0;
    ep[0x15] = static_cast<uint8_t>(-Checksum(std::span<const uint8_t>(ep).subspan(0x10, 0x0F)));
    ep[4] = 0;
    ep[4] = static_cast<uint8_t>(-Checksum(std::span<const uint8_t>(ep).first(ep[5])));
    return ep;
}

// Works like EntryPoint2, but with a 64-bit address and a 32-bit table size, so large tables fit,
// and a single checksum over all 18h bytes.
std::array<uint8_t, 0x18> EntryPoint3(const SmbiosStore& store, uint64_t tableAddress) {
    std::array<uint8_t, 0x18> ep{};
    if (store.Is3x()) {
        std::memcpy(ep.data(), store.EntryPoint().data(), ep.size());
    } else {
        std::memcpy(ep.data(), "_SM3_", 5);
        ep[6] = 0x18;
        ep[7] = store.MajorVersion();
        ep[8] = store.MinorVersion();
        ep[0x0A] = 1;
        le::PutDword(ep, 0x0C, static_cast<uint32_t>(store.Table().size()));
    }
    le::PutQword(ep, 0x10, tableAddress);
    ep[5] = 0;
    ep[5] = static_cast<uint8_t>(-Checksum(ep));
    return ep;
}

// Which kinds of entry point the firmware offers. A table beyond 16-bit
// lengths has no 2.x entry point.
bool Offers3(const Board& board, const SmbiosStore& store) {
    return store.Is3x() || board.Config().entryPoints == EntryPoints::Both;
}
bool Offers2(const Board& board, const SmbiosStore& store) {
    return (!store.Is3x() || board.Config().entryPoints == EntryPoints::Both) &&
           store.Table().size() <= kLegacyTableLimit;
}

bool WriteFile(const fs::path& path, std::span<const uint8_t> bytes) {
    std::error_code ec;
    // An error here needs no check of its own: without the directory the stream does not open, the
    // write does nothing and the result is false.
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

// Only checks the text and leaves the config alone; PlacesOf reads the kept text later. An empty
// value or a trailing comma fails, because the empty word is not a known name, and "none" is
// accepted only as the whole value.
bool ApplyEntryPointPlaces(std::string_view value, BoardConfig&, std::string& error) {
    if (value == "none") return true;  // firmware that publishes no SMBIOS entry point
    bool seen[3] = {};
    static constexpr std::string_view kNames[3] = {"segment", "efi", "sysfs"};
    while (true) {
        // Without a further comma find gives npos, which min turns into the size; that marks the
        // last word.
        const size_t comma = std::min(value.find(','), value.size());
        std::string_view word = value.substr(0, comma);
        while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
        while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
        const auto* at = std::find(std::begin(kNames), std::end(kNames), word);
        if (at == std::end(kNames)) {
            error = "entry_point_places is none or a list of segment, efi and sysfs, not \"" + std::string(word) + "\"";
            return false;
        }
        bool& flag = seen[at - std::begin(kNames)];
        if (flag) {
            error = "entry_point_places names " + std::string(word) + " twice";
            return false;
        }
        flag = true;
        if (comma == value.size()) return true;
        value.remove_prefix(comma + 1);
    }
}

EntryPointPlaces PlacesOf(const BoardConfig& config) {
    const std::string_view text = config.Text("entry_point_places");
    if (text.empty()) return {};
    EntryPointPlaces places{false, false, false};
    // A plain substring search is enough, since the check admits just these words and none of them
    // contains another. "none" matches nothing and leaves all three off, while an empty text took
    // the struct's defaults above.
    places.segment = text.find("segment") != std::string_view::npos;
    places.efi = text.find("efi") != std::string_view::npos;
    places.sysfs = text.find("sysfs") != std::string_view::npos;
    return places;
}

uint32_t SmbiosTableAddress(const BoardConfig& config, const SmbiosStore& store) {
    const bool legacy = PlacesOf(config).segment && store.Table().size() <= kLegacyTableLimit;
    return legacy ? layout::kTableArea : layout::kLargeTableArea;
}

uint32_t Board::TableAddress() const { return SmbiosTableAddress(config_, store_); }

// The store is an argument and board.Smbios() is not read, so a table the board has not adopted
// yet can be placed. After the first failed write ok skips the rest, but earlier writes are not
// undone.
bool PlaceSmbios(Board& board, const SmbiosStore& store) {
    const EntryPointPlaces places = PlacesOf(board.Config());
    const auto table = store.Table();
    const uint32_t address = SmbiosTableAddress(board.Config(), store);
    bool ok = true;
    // The legacy area is cleared whenever the table moves out of it.
    const auto in = [&table, address](uint32_t area) { return address == area ? table : std::span<const uint8_t>(); };
    ok = ok && board.WritePhysArea(layout::kTableArea, in(layout::kTableArea), layout::kTableAreaSize);
    if (address == layout::kLargeTableArea)
        ok = ok && board.WritePhysArea(layout::kLargeTableArea, table, layout::kLargeTableAreaSize);

    // All four spots are zeroed whatever the settings ask for. Otherwise a 3.x store offering both
    // kinds would keep its old 2.x entry point once the table grows past 65535 bytes. The 20h
    // blank bytes cover both lengths.
    const std::array<uint8_t, 0x20> blank{};
    for (uint32_t at : {layout::kEntryPoint3, layout::kEfiEntryPoint3})
        ok = ok && board.WritePhys(at, blank.data(), 0x18);
    for (uint32_t at : {layout::kEntryPoint2, layout::kEfiEntryPoint2})
        ok = ok && board.WritePhys(at, blank.data(), 0x1F);
    if (Offers3(board, store)) {
        const auto ep = EntryPoint3(store, address);
        if (places.segment) ok = ok && board.WritePhys(layout::kEntryPoint3, ep.data(), ep.size());
        if (places.efi) ok = ok && board.WritePhys(layout::kEfiEntryPoint3, ep.data(), ep.size());
    }
    if (Offers2(board, store)) {
        const auto ep = EntryPoint2(store, address);
        if (places.segment) ok = ok && board.WritePhys(layout::kEntryPoint2, ep.data(), ep.size());
        if (places.efi) ok = ok && board.WritePhys(layout::kEfiEntryPoint2, ep.data(), ep.size());
    }
    return ok;
}

bool WriteSmbiosSystemFiles(const Board& board) {
    const EntryPointPlaces places = PlacesOf(board.Config());
    const SmbiosStore& store = board.Smbios();
    const fs::path root = board.RootPath();
    const fs::path systab = root / "sys/firmware/efi/systab";
    const fs::path tables = root / "sys/firmware/dmi/tables";
    std::error_code ec;
    // Removed first so that a place no longer asked for leaves no file behind. A file that is not
    // there is fine, so ec is not looked at.
    fs::remove(systab, ec);
    fs::remove(tables / "smbios_entry_point", ec);
    fs::remove(tables / "DMI", ec);
    const uint32_t address = SmbiosTableAddress(board.Config(), store);
    bool ok = true;
    if (places.efi) {
        // The kernel lists SMBIOS= before SMBIOS3=; readers must prefer the latter anyway.
        std::string text;
        char line[40];
        if (Offers2(board, store)) {
            // The line gives the address of the entry point, not of the table. PlaceSmbios writes
            // there under the same conditions, the efi place and Offers2.
            std::snprintf(line, sizeof line, "SMBIOS=0x%x\n", static_cast<unsigned>(layout::kEfiEntryPoint2));
            text += line;
        }
        if (Offers3(board, store)) {
            std::snprintf(line, sizeof line, "SMBIOS3=0x%x\n", static_cast<unsigned>(layout::kEfiEntryPoint3));
            text += line;
        }
        ok = WriteFile(systab, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    if (places.sysfs) {
        // The kernel exports the 3.x entry point when there is one.
        if (Offers3(board, store)) {
            const auto ep = EntryPoint3(store, address);
            ok = ok && WriteFile(tables / "smbios_entry_point", ep);
        } else {
            // Reached only for a 2.x store whose board does not offer both kinds.
            const auto ep = EntryPoint2(store, address);
            ok = ok && WriteFile(tables / "smbios_entry_point", ep);
        }
        // DMI starts with the first structure, although the entry point beside it still names the
        // table's physical address.
        ok = ok && WriteFile(tables / "DMI", store.Table());
    }
    return ok;
}

}  // namespace emu
