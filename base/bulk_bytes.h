// Byte buffers for whole tables and files (up to megabytes) that are filled
// right after they are sized. A large one comes from the kernel with its
// pages already in place (one call instead of a fault per page), and sizing
// one never zeroes it first: whatever fills it writes every byte, and a
// fresh large buffer is zeros anyway.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define BULK_BYTES_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BULK_BYTES_FROM_HEAP 1
#endif
#endif

template <class T>
class BulkAllocator {
public:
    using value_type = T;
    // Below this the heap serves, as for any vector. Under the address
    // sanitizer it always does: a read past a buffer's end must meet its
    // red zone, not the rest of a mapped page.
#ifdef BULK_BYTES_FROM_HEAP
    static constexpr size_t kBulkBytes = SIZE_MAX;
#else
    static constexpr size_t kBulkBytes = 256 * 1024;
#endif

    BulkAllocator() = default;
    template <class U>
    BulkAllocator(const BulkAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        if (n * sizeof(T) < kBulkBytes) return std::allocator<T>().allocate(n);
        void* p =
            ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n * sizeof(T) < kBulkBytes) {
            std::allocator<T>().deallocate(p, n);
        } else {
            ::munmap(p, n * sizeof(T));
        }
    }

    // Sizing leaves new elements uninitialised; a value given is kept.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const BulkAllocator<U>&) const noexcept {
        return true;
    }
};

using BulkBytes = std::vector<uint8_t, BulkAllocator<uint8_t>>;
