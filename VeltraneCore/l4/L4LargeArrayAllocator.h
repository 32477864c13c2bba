#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace veltrane {

// The memory of a book's large arrays. A book of millions of orders holds a few hundred megabytes in
// a handful of arrays, all written at once by a snapshot and then read at random places, one change
// after the other: on 4 KiB pages that is a page fault per 4 KiB when they are first written and a
// page-table walk for nearly every lookup later on, which in a virtual machine costs more than the
// lookup's own cache miss. So a block of at least two huge pages gets a mapping of its own, starting
// on a huge page and in whole huge pages, with the advice to back it by them: a block from the heap
// starts wherever malloc put it, and of the huge pages it spans only those wholly inside it can be
// huge, one fewer than it could hold in nearly every placement, and which part of the array that
// leaves on small pages changed from one run of the program to the next. Only advice: where huge
// pages are off or scarce the mapping is simply kept on ordinary pages. Smaller blocks come from the
// heap.
namespace l4memory {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

inline bool mappedOnItsOwn(std::size_t bytes) noexcept { return bytes >= 2 * kHugePage; }

inline std::size_t mappedLength(std::size_t bytes) noexcept { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

// `bytes` at an address aligned to `alignment` (at most a page); throws std::bad_alloc. A block mapped on
// its own is all zeros.
inline void* allocate(std::size_t bytes, std::size_t alignment) {
    if (!mappedOnItsOwn(bytes)) {
        return ::operator new(bytes, std::align_val_t(alignment));
    }
    const std::size_t length = mappedLength(bytes);
    // One huge page more than needed, so that a huge page boundary lies in its first huge page; the
    // parts before that boundary and after the block are given back at once.
    void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned != start) {
        ::munmap(mapped, aligned - start);
    }
    const std::uintptr_t end = start + length + kHugePage;
    if (end != aligned + length) {
        ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    }
    auto* block = reinterpret_cast<void*>(aligned);
    ::madvise(block, length, MADV_HUGEPAGE);
    return block;
}

// Gives back a block of `allocate(bytes, alignment)`.
inline void deallocate(void* block, std::size_t bytes, std::size_t alignment) noexcept {
    if (!mappedOnItsOwn(bytes)) {
        ::operator delete(block, std::align_val_t(alignment));
        return;
    }
    ::munmap(block, mappedLength(bytes));
}

} // namespace l4memory

// The standard allocator's face on the memory above, for a book's large arrays.
template <class T>
struct L4LargeArrayAllocator {
    using value_type = T;

    L4LargeArrayAllocator() noexcept = default;
    template <class U>
    L4LargeArrayAllocator(const L4LargeArrayAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(l4memory::allocate(count * sizeof(T), alignof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept { l4memory::deallocate(block, count * sizeof(T), alignof(T)); }

    template <class U>
    bool operator==(const L4LargeArrayAllocator<U>&) const noexcept {
        return true;
    }
};

} // namespace veltrane
