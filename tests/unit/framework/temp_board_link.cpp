// TEMPORARY: stands in for the emulator's PowerOnBoard until it is committed.
#include "emulator/board_backend.h"

namespace emu {
std::unique_ptr<hw::Backend> PowerOnBoard(const std::string&, std::string& error) {
    error = "no board support linked";
    return nullptr;
}
}  // namespace emu
