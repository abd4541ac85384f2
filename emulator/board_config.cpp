/*
 * Turns board.ini text into a BoardConfig. The table from BoardKeys ties each key to a default and
 * to an apply function that checks one value and stores it. ParseBoardIni first runs the defaults
 * through those functions, then the lines of the text, and last settles what depends on two keys
 * at once. It also keeps the values as written in config.text, which BoardConfig::Text reads back.
 * SetBoardIniKey edits the text without checking it, so its result has to go through
 * ParseBoardIni.
 */
#include "emulator/board_config.h"
#include "emulator/entry_point_placement.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

namespace emu {
namespace {

// Returns a view into the caller's text, not a copy. The cast matters because std::isspace is
// undefined for negative char values. A carriage return counts as space, so lines ending in CR LF
// parse like the others.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// On false `out` may already hold part of a number (12x leaves 12), so callers must read it just
// after a true result.
bool NumberIn(std::string_view value, uint64_t max, uint64_t& out, std::string& error) {
    if (!ParseBoardNumber(value, out)) {
        error = std::string(1, '"').append(value).append("\" is not a number");
        return false;
    }
    if (out > max) {
        error = std::string(1, '"').append(value).append("\" is too large");
        return false;
    }
    return true;
}

// The limit is checked on the 64-bit value before the cast, so 1FFFFh for a port is refused rather
// than cut to FFFFh. `max` must fit in T.
template <typename T>
bool ApplyNumber(std::string_view value, T& field, std::string& error, uint64_t max) {
    uint64_t v;
    if (!NumberIn(value, max, v, error)) return false;
    field = static_cast<T>(v);
    return true;
}

bool ApplyFirmware(std::string_view value, BoardConfig& c, std::string& error) {
    const std::string v = Lower(value);
    if (v == "smi")
        c.firmwareKind = FirmwareKind::Smi;
    else if (v == "legacy")
        c.firmwareKind = FirmwareKind::Legacy;
    else if (v == "unknown-answers-probe")
        c.firmwareKind = FirmwareKind::UnknownAnswersProbe;
    else if (v == "unknown-ignores-probe")
        c.firmwareKind = FirmwareKind::UnknownIgnoresProbe;
    else {
        error = "firmware must be smi, legacy, unknown-answers-probe or unknown-ignores-probe";
        return false;
    }
    return true;
}

bool ApplyFadt(std::string_view value, BoardConfig& c, std::string& error) {
    const std::string v = Lower(value);
    if (v == "244")
        c.fadt = FadtKind::Full;
    else if (v == "116")
        c.fadt = FadtKind::Acpi1;
    else if (v == "none")
        c.fadt = FadtKind::None;
    else {
        error = "fadt must be 244, 116 or none";
        return false;
    }
    return true;
}

bool ApplySmiPort(std::string_view value, BoardConfig& c, std::string& error) {
    return ApplyNumber(value, c.smiPort, error, 0xFFFF);
}

bool ApplyOwlPort(std::string_view value, BoardConfig& c, std::string& error) {
    const std::string v = Lower(value);
    if (v == "none") {
        c.owlPort.reset();
        return true;
    }
    if (v == "smi_port") {
        c.owlPort = c.smiPort;  // settled again after the whole file is read
        return true;
    }
    uint16_t port = 0;
    if (!ApplyNumber(value, port, error, 0xFFFF)) return false;
    c.owlPort = port;
    return true;
}

bool ApplyMemoryHole(std::string_view value, BoardConfig& c, std::string& error) {
    uint64_t v;
    if (!NumberIn(value, 0xFFFFFFFF, v, error)) return false;
    if (v != 0 && v > layout::kPhysicalSize - 0x10000) {
        error = "memory_hole leaves no 64 KiB below 4 GiB";
        return false;
    }
    c.memoryHole = static_cast<uint32_t>(v);
    return true;
}

bool ApplyDmiRevision(std::string_view value, BoardConfig& c, std::string& error) {
    return ApplyNumber(value, c.dmiBiosRevision, error, 0xFF);
}

bool ApplyKernelRelease(std::string_view value, BoardConfig& c, std::string& error) {
    // The release becomes one directory name in the build path that BoardBackend::RunCommand puts
    // together, so '/' is not among the accepted characters.
    const bool sane = !value.empty() && value.size() < 64 && std::all_of(value.begin(), value.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == '_' || ch == '+';
    });
    if (!sane) {
        error = "kernel_release must be 1-63 letters, digits, '.', '-', '_' or '+'";
        return false;
    }
    c.kernelRelease = std::string(value);
    return true;
}

bool ApplyFlashSize(std::string_view value, BoardConfig& c, std::string& error) {
    uint64_t v;
    if (!NumberIn(value, 0x1000000, v, error)) return false;
    // SampleFlashImage relies on whole 4 KiB blocks. 100000h passes as 256 of them; 10800h is
    // refused.
    if (v < 0x10000 || v % 0x1000 != 0) {
        error = "flash_size must be a multiple of 4 KiB from 64 KiB to 16 MiB";
        return false;
    }
    c.flashSize = static_cast<uint32_t>(v);
    return true;
}

bool ApplyDescriptor(std::string_view value, BoardConfig& c, std::string& error) {
    uint64_t v;
    if (!NumberIn(value, 0xFFFFFFFF, v, error)) return false;
    if (v % 0x1000 != 0 || v >= 0x100000 || (v >= layout::kTableArea && v != 0)) {
        error = "reserved_memory_descriptor must be a 4 KiB page below E0000h (0 = none)";
        return false;
    }
    c.reservedMemoryDescriptor = static_cast<uint32_t>(v);
    return true;
}

bool ApplyReservedBlock(std::string_view value, BoardConfig& c, std::string& error) {
    return ApplyNumber(value, c.reservedMemoryBlock, error, 0xFFFFFFFF);
}

bool ApplySecureFlash(std::string_view value, BoardConfig& c, std::string& error) {
    const std::string v = Lower(value);
    if (v == "answered")
        c.secureFlashPolicy = true;
    else if (v == "ignored")
        c.secureFlashPolicy = false;
    else {
        error = "secure_flash_policy must be answered or ignored";
        return false;
    }
    return true;
}

bool ApplyGcc(std::string_view value, BoardConfig& c, std::string& error) {
    const std::string v = Lower(value);
    if (v == "present")
        c.gcc = true;
    else if (v == "absent")
        c.gcc = false;
    else {
        error = "gcc must be present or absent";
        return false;
    }
    return true;
}

bool ApplyEntryPoints(std::string_view value, BoardConfig& c, std::string& error) {
    const std::string v = Lower(value);
    if (v == "store")
        c.entryPoints = EntryPoints::Store;
    else if (v == "both")
        c.entryPoints = EntryPoints::Both;
    else {
        error = "entry_points must be store or both";
        return false;
    }
    return true;
}

// "52h handle=0002 offset=04 status=8D": function first, then words.
bool ApplyFault(std::string_view value, BoardConfig& c, std::string& error) {
    FaultEntry fault;
    bool haveFunction = false, haveStatus = false;
    size_t pos = 0;
    while (pos < value.size()) {
        const size_t end = std::min(value.find_first_of(" \t", pos), value.size());
        const std::string_view word = value.substr(pos, end - pos);
        pos = value.find_first_not_of(" \t", end);
        if (pos == std::string_view::npos) pos = value.size();
        if (word.empty()) continue;

        const size_t eq = word.find('=');
        if (!haveFunction) {
            uint64_t fn;
            // The function code goes through ParseBoardNumber, so it needs its h or 0x to be
            // hexadecimal: 52h is 82, but a bare 52 is decimal and means 34h. The values after it
            // are read as hexadecimal with or without a mark. NumberIn's own message is replaced
            // by the one below.
            if (eq != std::string_view::npos || !NumberIn(word, 0xFF, fn, error)) {
                error = "fault must begin with the function code (e.g. 52h)";
                return false;
            }
            fault.function = static_cast<uint8_t>(fn);
            haveFunction = true;
            continue;
        }
        if (eq == std::string_view::npos) {
            error = "fault word \"" + std::string(word) + "\" is not name=value";
            return false;
        }
        const std::string name = Lower(word.substr(0, eq));
        const std::string_view text = word.substr(eq + 1);
        // Handles, offsets and statuses are hexadecimal, as firmware tables write them.
        std::string hex(text);
        // Suffix and prefix are both optional, so 8D, 8Dh and 0x8D give the same value. A lone h
        // leaves nothing, which the empty test below refuses.
        if (!hex.empty() && (hex.back() == 'h' || hex.back() == 'H')) hex.pop_back();
        if (hex.rfind("0x", 0) == 0 || hex.rfind("0X", 0) == 0) hex.erase(0, 2);
        uint64_t v = 0;
        const auto [ptr, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
        // from_chars stops at the first character that is no digit and still reports success, so
        // the end pointer has to be compared as well: 8Z would otherwise pass as 8.
        if (hex.empty() || ec != std::errc() || ptr != hex.data() + hex.size()) {
            error = "fault value \"" + std::string(text) + "\" is not hexadecimal";
            return false;
        }
        // The range is part of each test, so a known name with too large a value falls through to
        // the branch for that, and the last branch sees unknown names alone.
        if (name == "handle" && v <= 0xFFFF) {
            fault.handle = static_cast<uint16_t>(v);
        } else if (name == "offset" && v <= 0xFFFF) {
            fault.offset = static_cast<uint16_t>(v);
        } else if (name == "status" && v <= 0xFFFFFFFF) {
            fault.status = static_cast<uint32_t>(v);
            haveStatus = true;
        } else if (name == "handle" || name == "offset" || name == "status") {
            error = "fault " + name + " \"" + std::string(text) + "\" is too large";
            return false;
        } else {
            error = "fault knows handle=, offset= and status=, not \"" + name + "\"";
            return false;
        }
    }
    // handle and offset may stay unset, in which case FindFault lets them match every value.
    if (!haveFunction || !haveStatus) {
        error = "fault needs a function code and status=";
        return false;
    }
    // Reached after the whole line has been checked, so a bad one leaves the fault list as it was.
    c.faults.push_back(fault);
    return true;
}

}  // namespace

// Names must be in lower case, because ParseBoardIni compares them with a lowered key. Each
// default must be one that its own apply function accepts, as the result of applying defaults is
// not looked at. An empty default, as for fault, means that none is applied.
const std::vector<BoardKey>& BoardKeys() {
    // Firmware model developers: add the keys of your model here (and to
    // emulator/README.md); read their text with BoardConfig::Text.
    static const std::vector<BoardKey> keys = {
        {"firmware", "smi", false, ApplyFirmware},
        {"fadt", "244", false, ApplyFadt},
        {"smi_port", "B2h", false, ApplySmiPort},
        {"owl_port", "smi_port", false, ApplyOwlPort},
        {"memory_hole", "7FF00000h", false, ApplyMemoryHole},
        {"dmi_bios_revision", "0", false, ApplyDmiRevision},
        {"kernel_release", "6.1.0-28-amd64", false, ApplyKernelRelease},
        {"flash_size", "100000h", false, ApplyFlashSize},
        {"reserved_memory_descriptor", "9F000h", false, ApplyDescriptor},
        {"reserved_memory_block", "2000000h", false, ApplyReservedBlock},
        {"secure_flash_policy", "answered", false, ApplySecureFlash},
        {"entry_points", "store", false, ApplyEntryPoints},
        {"entry_point_places", "segment", false, ApplyEntryPointPlaces},
        {"gcc", "present", false, ApplyGcc},
        {"fault", "", true, ApplyFault},
    };
    return keys;
}

// 0x1F and 1Fh both give 31, while 1F fails because decimal parsing stops at the F. Prefix and
// suffix together fail too, since the h stays among the digits. Signs and values beyond 64 bits
// are refused by from_chars.
bool ParseBoardNumber(std::string_view text, uint64_t& value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
        text.remove_suffix(1);
        base = 16;
    }
    if (text.empty()) return false;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && ptr == text.data() + text.size();
}

bool ParseBoardIni(std::string_view text, BoardConfig& config, std::string& error) {
    config = BoardConfig{};
    std::string dummy;
    for (const BoardKey& key : BoardKeys()) {
        if (key.defaultValue.empty()) continue;
        key.apply(key.defaultValue, config, dummy);
        config.text[std::string(key.name)] = std::string(key.defaultValue);
    }

    // Holds keys set by the text, not by the defaults, so a line may override a default once.
    std::set<std::string, std::less<>> seen;
    bool owlFollowsSmi = true;
    size_t lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        const std::string_view line = Trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;

        const std::string where = "line " + std::to_string(lineNo) + ": ";
        if (line.find('\0') != std::string_view::npos) {
            error = where + "contains a NUL byte";
            return false;
        }
        // Splits at the first '=', so the line "fault = 52h status=8D" keeps "52h status=8D" whole
        // as its value.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            error = where + "\"" + std::string(line) + "\" is not key = value";
            return false;
        }
        const std::string name = Lower(Trim(line.substr(0, eq)));
        const std::string_view value = Trim(line.substr(eq + 1));
        const auto& keys = BoardKeys();
        const auto key = std::find_if(keys.begin(), keys.end(), [&](const BoardKey& k) { return k.name == name; });
        if (key == keys.end()) {
            error = where + "unknown key \"" + name + "\"";
            return false;
        }
        // For a repeatable key the test ends before insert, so the key is not recorded and may
        // come again.
        if (!key->repeatable && !seen.insert(name).second) {
            error = where + "key \"" + name + "\" is set twice";
            return false;
        }
        if (value.empty()) {
            error = where + "key \"" + name + "\" has no value";
            return false;
        }
        std::string problem;
        if (!key->apply(value, config, problem)) {
            error = where + problem;
            return false;
        }
        if (name == "owl_port") owlFollowsSmi = Lower(value) == "smi_port";
        std::string& stored = config.text[name];
        // A later fault is joined to the earlier ones with a newline, while a key that is not
        // repeatable replaces its default.
        stored = key->repeatable && !stored.empty() ? stored + "\n" + std::string(value) : std::string(value);
    }
    // owl_port = smi_port may stand above the smi_port line, at which point its apply function can
    // copy just the default. With smi_port = B3h further down it would have kept B2h; this gives
    // it B3h.
    if (owlFollowsSmi) config.owlPort = config.smiPort;
    // Checked after the loop since the two keys may come in either order. The descriptor defaults
    // to 9F000h, so setting reserved_memory_block = 0 alone ends here. The message has no line
    // number because it concerns a pair of keys.
    if (config.reservedMemoryDescriptor != 0 && config.reservedMemoryBlock == 0) {
        error = "reserved_memory_block must be set when reserved_memory_descriptor is";
        return false;
    }
    return true;
}

std::string SetBoardIniKey(std::string_view text, std::string_view key, std::string_view value) {
    std::string out(text);
    if (!out.empty() && out.back() != '\n') out += '\n';
    // Faults add up; every other key has one line.
    if (Lower(key) == "fault") return out + std::string(key) + " = " + std::string(value) + "\n";
    // The result is rebuilt from `text` line by line. The first matching line is replaced where it
    // stands and later ones are dropped, so a key set twice comes out set once. Comments and other
    // lines keep their text; a missing final newline is added.
    out.clear();
    bool replaced = false;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        const std::string_view t = Trim(line);
        const size_t eq = t.find('=');
        const bool matches = !t.empty() && t[0] != '#' && t[0] != ';' && eq != std::string_view::npos &&
                             Lower(Trim(t.substr(0, eq))) == Lower(key);
        if (matches && !replaced) {
            out += std::string(key) + " = " + std::string(value) + "\n";
            replaced = true;
        } else if (!matches) {
            out += std::string(line) + "\n";
        }
    }
    if (!replaced) out += std::string(key) + " = " + std::string(value) + "\n";
    return out;
}

// The view points into config.text and is valid just as long as that entry is left alone. A key
// without a value and an unknown key both give an empty view.
std::string_view BoardConfig::Text(std::string_view key) const {
    const auto it = text.find(key);
    return it == text.end() ? std::string_view{} : std::string_view(it->second);
}

const FaultEntry* BoardConfig::FindFault(uint8_t function, uint16_t handle, uint16_t offset) const {
    for (const FaultEntry& f : faults) {
        if (f.function != function) continue;
        if (f.handle && *f.handle != handle) continue;
        if (f.offset && *f.offset != offset) continue;
        return &f;
    }
    return nullptr;
}

}  // namespace emu
