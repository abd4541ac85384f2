// A read-only view of a range of a file, mapped shared, so that reading it
// copies nothing; unmapped when it leaves scope.
#pragma once

#include <sys/mman.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace hw {

class FileView {
public:
    FileView() = default;
    // `offset` must be a multiple of the page size. !ok() (errno set) when
    // the range cannot be mapped.
    FileView(int fd, uint64_t offset, size_t length) : length_(length) {
        if (length == 0) return;
        void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
        if (p != MAP_FAILED) data_ = static_cast<const uint8_t*>(p);
    }
    ~FileView() {
        if (data_) ::munmap(const_cast<uint8_t*>(data_), length_);
    }
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;
    FileView(FileView&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0)) {}
    FileView& operator=(FileView&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(length_, other.length_);
        return *this;
    }

    bool ok() const { return data_ != nullptr; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return length_; }

private:
    const uint8_t* data_ = nullptr;
    size_t length_ = 0;
};

}  // namespace hw
