#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace veltrane {

// A small secret buffer kept in its own page of memory: outside the ordinary heap, locked against
// paging (a failure to lock is tolerated), excluded from core dumps and overwritten with zeros before
// it is returned to the system. Not copyable; moving hands the page over. It has no printing or
// comparison operators, so its contents cannot end up in a log by accident.
class LockedBytes {
public:
    // A zeroed buffer of `size` bytes, at most one page. Throws std::bad_alloc when no page can be had.
    explicit LockedBytes(std::size_t size);
    ~LockedBytes();

    LockedBytes(const LockedBytes&) = delete;
    LockedBytes& operator=(const LockedBytes&) = delete;
    LockedBytes(LockedBytes&& other) noexcept;
    LockedBytes& operator=(LockedBytes&& other) noexcept;

    std::uint8_t* data() noexcept { return data_; }
    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::span<std::uint8_t> span() noexcept { return {data_, size_}; }
    std::span<const std::uint8_t> span() const noexcept { return {data_, size_}; }

    // Whether the page is locked in memory (diagnostics and tests; the buffer works either way).
    bool locked() const noexcept { return locked_; }

    // Overwrites the contents with zeros in a way the compiler may not remove.
    void wipe() noexcept;

private:
    void release() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
    bool locked_ = false;
};

// Zeroes memory in a way the compiler may not remove.
void secureZero(void* data, std::size_t size) noexcept;

} // namespace veltrane
