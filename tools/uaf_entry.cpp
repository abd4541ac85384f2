// uaf: builds and inspects the auxiliary-file area at the end of an executable.
//   uaf stamp EXE                 append quillon's 112-byte area (once)
//   uaf list EXE                  list the area's records
//   uaf add EXE SIGN FILE         append FILE as a stored record
//   uaf add-lh5 EXE SIGN ARCHIVE  append the first -lh5- member of an LHA archive
//                                 as a compressed record
//   uaf export EXE SIGN OUT [-d]  write a record's data (-d: decompressed)
//   uaf x ARCHIVE OUT             decode the first -lh5- member of an archive
#include <cstdio>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/le_bytes.h"
#include "platform/lzh.h"
#include "platform/uaf.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool ReadWhole(const char* path, Bytes& out) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    out.resize(static_cast<size_t>(size));
    in.seekg(0);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), size));
}

bool WriteWhole(const char* path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

void PutU32(Bytes& b, uint32_t v) { le::Append(b, v); }

// quillon's area: header and one "@UII" record with the framework banner.
Bytes QuillonArea() {
    Bytes a = {'@', 'U', 'A', 'F'};
    PutU32(a, 112);
    a.insert(a.end(), {0x01, 0x64, 0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    a.insert(a.end(), {'@', 'U', 'I', 'I'});
    PutU32(a, 96);
    a.insert(a.end(), {0x99, 0x61, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    PutU32(a, 64);
    PutU32(a, 64);
    a.insert(a.end(), {0x02, 0x0C, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    a.insert(a.end(), 16, 0xFF);
    char banner[32] = "[VLK Framework Library v2.12]";
    a.insert(a.end(), banner, banner + sizeof banner);
    a.insert(a.end(), 8, 0x00);
    return a;
}

void PadTo16(Bytes& file) {
    while (file.size() % 16) file.push_back(0);
}

// Offset of the area header within file, or 0 when there is none.
size_t AreaOffset(const Bytes& file) {
    if (file.size() > UINT32_MAX) return 0;
    IndexUafArea(file.data(), static_cast<uint32_t>(file.size()));
    if (VLKUafDataList.empty()) return 0;
    return static_cast<size_t>(reinterpret_cast<const uint8_t*>(VLKUafDataList[0]) - file.data());
}

// Appends a record (head, payload, padding to 16 bytes), creating the area
// first when the file has none, and updates the area length.
void AppendRecord(Bytes& file, const char* sign, uint32_t stored, uint32_t original, const Bytes& payload) {
    size_t area = AreaOffset(file);
    if (area == 0 || file.size() - area < UAF_HEADER_SIZE) {
        PadTo16(file);
        area = file.size();
        Bytes header = {'@', 'U', 'A', 'F'};
        PutU32(header, 16);
        header.insert(header.end(), 8, 0);
        file.insert(file.end(), header.begin(), header.end());
    }
    Bytes r(sign, sign + 4);
    const uint32_t length = static_cast<uint32_t>((24 + payload.size() + 15) & ~size_t{15});
    PutU32(r, length);
    r.insert(r.end(), 8, 0);
    PutU32(r, stored);
    PutU32(r, original);
    r.insert(r.end(), payload.begin(), payload.end());
    r.resize(length, 0);
    file.insert(file.end(), r.begin(), r.end());
    le::PutDword(file, area + 4, static_cast<uint32_t>(file.size() - area));
}

// First member of an LHA archive (header levels 0, 1, 2) as decoder input:
// u32 stream length + 8, u32 original length, stream.
bool Lh5Member(const Bytes& arc, Bytes& source, uint32_t& original) {
    if (arc.size() < 22 || std::memcmp(arc.data() + 2, "-lh5-", 5) != 0) return false;
    const uint8_t level = arc[20];
    uint32_t compressed = le::Dword(arc, 7);
    original = le::Dword(arc, 11);
    size_t data = 0;
    if (level == 0 || level == 1) {
        data = size_t{arc[0]} + 2;
        if (level == 1) {  // extension headers follow, counted in the compressed size
            for (;;) {
                if (data < 2 || data > arc.size()) return false;
                const uint16_t next = le::Word(arc, data - 2);
                if (next == 0) break;
                if (compressed < next) return false;
                data += next;
                compressed -= next;
            }
        }
    } else if (level == 2) {
        data = le::Word(arc, 0);
    } else {
        return false;
    }
    if (data > arc.size() || compressed > arc.size() - data) return false;
    source.clear();
    PutU32(source, compressed + 8);
    PutU32(source, original);
    source.insert(source.end(), arc.begin() + static_cast<long>(data),
                  arc.begin() + static_cast<long>(data + compressed));
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: uaf stamp EXE | list EXE | add EXE SIGN FILE | add-lh5 EXE SIGN ARCHIVE |\n"
                 "           export EXE SIGN OUT [-d] | x ARCHIVE OUT\n");
    return 2;
}

int Fail(const char* what, const char* path) {
    std::fprintf(stderr, "uaf: %s: %s\n", path, what);
    return 1;
}

bool ValidSign(std::string_view sign) { return sign.size() == 4; }

int Stamp(const char* exe) {
    Bytes file;
    if (!ReadWhole(exe, file)) return Fail("cannot read", exe);
    const Bytes area = QuillonArea();
    if (file.size() >= area.size() && std::equal(area.begin(), area.end(), file.end() - static_cast<long>(area.size())))
        return 0;  // already stamped
    PadTo16(file);
    file.insert(file.end(), area.begin(), area.end());
    return WriteWhole(exe, file) ? 0 : Fail("cannot write", exe);
}

int List(const char* exe) {
    Bytes file;
    if (!ReadWhole(exe, file)) return Fail("cannot read", exe);
    const size_t area = AreaOffset(file);
    if (area == 0) {
        std::printf("no area\n");
        return 0;
    }
    if (file.size() - area < UAF_HEADER_SIZE) {
        std::printf("area at 0x%zx, header cut short\n", area);
        return 0;
    }
    std::printf("area at 0x%zx, %u bytes\n", area, le::Dword(file, area + 4));
    for (uint64_t i = 1; i < VLKUafDataList.size(); ++i) {
        const std::span<const uint8_t> r(reinterpret_cast<const uint8_t*>(VLKUafDataList[i]), UAF_RECORD_HEAD_SIZE);
        const uint32_t stored = le::Dword(r, 16), original = le::Dword(r, 20);
        std::printf("%.4s  record %6u  stored %8u  original %8u  %s\n", reinterpret_cast<const char*>(r.data()),
                    le::Dword(r, 4), stored, original, stored == original ? "stored" : "-lh5-");
    }
    return 0;
}

int Add(const char* exe, const char* sign, const char* input, bool lh5) {
    if (!ValidSign(sign)) return Fail("signature must have 4 characters", sign);
    Bytes file, in;
    if (!ReadWhole(exe, file)) return Fail("cannot read", exe);
    if (!ReadWhole(input, in)) return Fail("cannot read", input);
    if (in.size() > UINT32_MAX - 64) return Fail("too large", input);
    if (lh5) {
        Bytes source;
        uint32_t original = 0;
        if (!Lh5Member(in, source, original)) return Fail("no -lh5- member first in the archive", input);
        // The decoder's 8-byte header is the record's stored/original pair.
        const uint32_t stored = le::Dword(source, 0);
        if (stored == original) return Fail("stream as long as its data: store it instead", input);
        AppendRecord(file, sign, stored, original, Bytes(source.begin() + 8, source.end()));
    } else {
        AppendRecord(file, sign, static_cast<uint32_t>(in.size()), static_cast<uint32_t>(in.size()), in);
    }
    return WriteWhole(exe, file) ? 0 : Fail("cannot write", exe);
}

int Export(const char* exe, const char* sign, const char* out, bool decompress) {
    Bytes file;
    if (!ReadWhole(exe, file)) return Fail("cannot read", exe);
    if (AreaOffset(file) == 0) return Fail("no area", exe);
    return ExportUafToFile(sign, out, decompress) ? 0 : Fail("export failed", sign);
}

int Extract(const char* archive, const char* out) {
    Bytes arc, source;
    uint32_t original = 0;
    if (!ReadWhole(archive, arc)) return Fail("cannot read", archive);
    if (!Lh5Member(arc, source, original)) return Fail("no -lh5- member first in the archive", archive);
    Bytes data(original);
    if (rom_uncompress(data.data(), data.size(), source.data(), source.size()) != original)
        return Fail("corrupt stream", archive);
    // A new file, as archivers extract: a file cut to nothing and written
    // again is flushed to disk at close by some file systems.
    std::remove(out);
    return WriteWhole(out, data) ? 0 : Fail("cannot write", out);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> a(argv + 1, argv + argc);
    if (a.size() == 2 && a[0] == "stamp") return Stamp(argv[2]);
    if (a.size() == 2 && a[0] == "list") return List(argv[2]);
    if (a.size() == 4 && a[0] == "add") return Add(argv[2], argv[3], argv[4], false);
    if (a.size() == 4 && a[0] == "add-lh5") return Add(argv[2], argv[3], argv[4], true);
    if ((a.size() == 4 || (a.size() == 5 && a[4] == "-d")) && a[0] == "export")
        return Export(argv[2], argv[3], argv[4], a.size() == 5);
    if (a.size() == 3 && a[0] == "x") return Extract(argv[2], argv[3]);
    return Usage();
}
