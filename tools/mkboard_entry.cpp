// mkboard: makes an emulated board directory.
//   mkboard --sample DIR [--set key=value ...]
//   mkboard --dump FILE DIR [--set key=value ...]   (FILE from dmidecode --dump-bin)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "emulator/board_maker.h"

namespace {

// Returns 2 for main to use as the exit status, so a wrong command line can be told from failed
// work, which ends with 1.
int Usage() {
    std::fprintf(stderr,
                 "usage: mkboard --sample DIR [--set key=value ...]\n"
                 "       mkboard --dump FILE DIR [--set key=value ...]\n"
                 "FILE is a dmidecode --dump-bin file; keys are those of board.ini.\n");
    return 2;
}

// Replaces out with the whole file. An empty file counts as success and leaves out empty; only a
// failed open or a bad stream gives false.
bool ReadDump(const char* path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string mode = argv[1];
    std::vector<uint8_t> store;
    int next = 0;
    if (mode == "--sample") {
        store = emu::SampleSmbiosStore();
        next = 2;
    } else if (mode == "--dump" && argc >= 4) {
        if (!ReadDump(argv[2], store)) {
            std::fprintf(stderr, "mkboard: %s: %s\n", argv[2], std::strerror(errno));
            return 1;
        }
        next = 3;
    } else {
        return Usage();
    }
    // Here next is 2 after --sample and 3 after --dump, and the argc checks above guarantee that
    // this word exists. The increment leaves next at the first option.
    const std::string dir = argv[next++];

    std::vector<std::pair<std::string, std::string>> sets;
    for (; next < argc; ++next) {
        std::string word = argv[next];
        // A trailing --set with no word after it fails this test and the next one, so it ends in
        // the usage text.
        if (word == "--set" && next + 1 < argc) {
            word = argv[++next];
        } else if (word.rfind("--set=", 0) == 0) {
            word.erase(0, 6);
        } else {
            return Usage();
        }
        // Only the first equals sign splits: "a=b=c" gives key "a" and value "b=c", "a=" gives an
        // empty value, and "=b" is refused.
        const size_t eq = word.find('=');
        if (eq == std::string::npos || eq == 0) return Usage();
        sets.emplace_back(word.substr(0, eq), word.substr(eq + 1));
    }

    std::string error;
    // Runs only after every option has parsed, so a malformed --set ends the program before this
    // call.
    if (!emu::MakeBoard(dir, store, sets, error)) {
        std::fprintf(stderr, "mkboard: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
