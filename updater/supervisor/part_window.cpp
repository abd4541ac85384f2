#include "updater/supervisor/part_window.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hw/hw.h"
#include "hw/unique_fd.h"

namespace supervisor {

uint64_t WindowBase(uint32_t size) { return (uint64_t{1} << 32) - size; }

bool ReadPart(uint32_t size, std::vector<uint8_t>& out, std::string& why) {
    if (size == 0 || size > kMaxPartSize || size % 4096 != 0) {
        why = "a part of " + std::to_string(size) + " bytes has no window";
        return false;
    }
    const std::string device = hw::Current().MemDevicePath();
    hw::UniqueFd fd(::open(device.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        why = device + ": " + std::strerror(errno);
        return false;
    }
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.get(), static_cast<off_t>(WindowBase(size)));
    if (p == MAP_FAILED) {
        why = "the flash window of " + device + " cannot be mapped: " + std::strerror(errno);
        return false;
    }
    // Byte by byte through a volatile pointer: the window may be a device
    // that answers only plain reads.
    out.resize(size);
    const auto* window = static_cast<const volatile uint8_t*>(p);
    for (uint32_t i = 0; i < size; ++i) out[i] = window[i];
    ::munmap(p, size);
    return true;
}

}  // namespace supervisor
