#include "updater/mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "hw/fd_io.h"

Mapping::Mapping(void* addr, size_t size) : addr_(addr == MAP_FAILED ? nullptr : addr), size_(size) {}

Mapping::Mapping(Mapping&& other) noexcept
    : addr_(std::exchange(other.addr_, nullptr)), size_(std::exchange(other.size_, 0)) {}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
    // Without this test a self-move would unmap the region and lose its contents.
    if (this != &other) {
        Reset();
        addr_ = std::exchange(other.addr_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

Mapping Mapping::Anonymous(size_t size, int prot) {
    if (size == 0) return {};
    return Mapping(::mmap(nullptr, size, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0), size);
}

void Mapping::Reset() {
    if (addr_ != nullptr) ::munmap(addr_, size_);
    addr_ = nullptr;
    size_ = 0;
}

InputFile::InputFile(const char* path) {
    if (path == nullptr) return;
    // Without waiting: a FIFO named here must not hold the run in its open.
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size < 0) {
        state_ = FileStep::Stat;
        return;
    }
    size_ = static_cast<uint64_t>(st.st_size);
    state_ = FileStep::Done;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

FileStep InputFile::ReadAll(Mapping& out) const {
    if (state_ != FileStep::Done) return state_;
    // Half the address space at most: the library and its copies need room too.
    if (size_ == 0 || size_ > SIZE_MAX / 2) return FileStep::TooLarge;
    Mapping m = Mapping::Anonymous(static_cast<size_t>(size_), PROT_READ | PROT_WRITE);
    if (!m.ok()) return FileStep::TooLarge;
    if (!hw::PreadFull(fd_, m.get(), m.size(), 0)) return FileStep::Read;  // the file shrank or cannot be read
    // Reached only after a complete read, so on failure the caller's mapping keeps its old
    // contents.
    out = std::move(m);
    return FileStep::Done;
}
