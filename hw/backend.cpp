#include "hw/hw.h"
#include "hw/linux_backend.h"

namespace hw {
namespace {

// The single backend of the process; the real machine until a board is chosen.
std::unique_ptr<Backend>& Slot() {
    static std::unique_ptr<Backend> backend;
    return backend;
}

}  // namespace

Backend& Current() {
    std::unique_ptr<Backend>& slot = Slot();
    if (!slot) slot = MakeLinuxBackend();
    return *slot;
}

void Install(std::unique_ptr<Backend> backend) { Slot() = std::move(backend); }

}  // namespace hw
