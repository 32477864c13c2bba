#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include <sys/mman.h>

namespace veltrane {

// Asks the kernel to back a large block with huge pages where it can. A book of millions of orders
// holds a few hundred megabytes in a handful of arrays, all written at once by a snapshot: on 4 KiB
// pages that is one page fault per 4 KiB, tens of thousands per snapshot into a new book, and a
// page-table walk for nearly every random lookup later on. Only advice: the contents stay, and
// where huge pages are off or scarce the block is simply kept on ordinary pages.
inline void adviseHugePages(void* block, std::size_t bytes) noexcept {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    constexpr std::size_t kPage = 4096;
    if (bytes < 2 * kHugePage) {
        return;
    }
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kPage - 1);
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

// The standard allocator, with the huge-page advice for the large arrays of a book.
template <class T>
struct L4LargeArrayAllocator {
    using value_type = T;

    L4LargeArrayAllocator() noexcept = default;
    template <class U>
    L4LargeArrayAllocator(const L4LargeArrayAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        T* block = std::allocator<T>().allocate(count);
        adviseHugePages(block, count * sizeof(T));
        return block;
    }
    void deallocate(T* block, std::size_t count) noexcept { std::allocator<T>().deallocate(block, count); }

    template <class U>
    bool operator==(const L4LargeArrayAllocator<U>&) const noexcept {
        return true;
    }
};

} // namespace veltrane
