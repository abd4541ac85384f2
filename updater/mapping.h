// Memory the updater owns: one mapping, unmapped when its owner goes; and
// whole files read into such memory, so a file that changes or shrinks while
// the updater works cannot change what it checked (or fault a read).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

class Mapping {
public:
    Mapping() = default;
    // Takes a result of mmap; MAP_FAILED or null makes an empty mapping.
    Mapping(void* addr, size_t size);
    ~Mapping() { Reset(); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    Mapping(Mapping&& other) noexcept;
    Mapping& operator=(Mapping&& other) noexcept;

    // A private anonymous mapping of size bytes (zero-filled), or an empty one.
    static Mapping Anonymous(size_t size, int prot);

    uint8_t* get() const { return static_cast<uint8_t*>(addr_); }
    size_t size() const { return size_; }
    bool ok() const { return addr_ != nullptr; }
    std::span<uint8_t> bytes() const { return {get(), ok() ? size_ : 0}; }
    void Reset();

private:
    void* addr_ = nullptr;
    size_t size_ = 0;
};

// How reading a whole file went; the stages give each step its own status.
enum class FileStep { Done, Open, Stat, TooLarge, Read };

// Opens path read-only, then size() bytes of it are read into fresh
// writable memory by ReadAll.
class InputFile {
public:
    explicit InputFile(const char* path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    // Open or Stat when the file cannot be opened or examined, else Done.
    FileStep state() const { return state_; }
    uint64_t size() const { return size_; }
    // Reads the whole file; TooLarge when it does not fit this address
    // space, Read when it cannot be read whole.
    FileStep ReadAll(Mapping& out) const;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    FileStep state_ = FileStep::Open;
};
