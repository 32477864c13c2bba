#pragma once

// Counts the heap bytes a benchmark program holds and the peak since a chosen point, by replacing the
// global allocation functions. Include it in exactly one translation unit of a program (each bench
// program is one file): the replacements are ordinary definitions.

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

std::atomic<std::size_t> gLiveBytes{0};
std::atomic<std::size_t> gPeakBytes{0};

void noteAllocation(std::size_t size) {
    const std::size_t live = gLiveBytes.fetch_add(size) + size;
    std::size_t peak = gPeakBytes.load();
    while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live)) {
    }
}

} // namespace

// Counted by the allocator's own block size; kept out of line so that no caller sees new and free
// meet.
__attribute__((noinline)) void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    noteAllocation(malloc_usable_size(block));
    return block;
}
__attribute__((noinline)) void operator delete(void* pointer) noexcept {
    if (pointer != nullptr) {
        gLiveBytes.fetch_sub(malloc_usable_size(pointer));
        std::free(pointer);
    }
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* pointer) noexcept { operator delete(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { operator delete(pointer); }
