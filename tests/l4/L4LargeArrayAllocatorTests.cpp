#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "VeltraneCore/l4/L4LargeArrayAllocator.h"

using namespace veltrane;

namespace {

using l4memory::kHugePage;

std::uintptr_t addressOf(const void* block) { return reinterpret_cast<std::uintptr_t>(block); }

// A large array starts on a huge page, so that every huge page it spans can be one, and keeps what it
// holds when it grows, from the heap into a mapping and from one mapping into a larger one.
TEST(L4LargeArrayAllocatorTests, ALargeArrayStartsOnAHugePageAndKeepsItsContentsAsItGrows) {
    std::vector<std::uint64_t, L4LargeArrayAllocator<std::uint64_t>> values;
    values.reserve(16);
    for (std::uint64_t i = 0; i < 3 * kHugePage / sizeof(std::uint64_t); ++i) {
        values.push_back(i * 7);
        if (values.capacity() * sizeof(std::uint64_t) >= 2 * kHugePage) {
            ASSERT_EQ(addressOf(values.data()) % kHugePage, 0u) << values.capacity();
        }
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(values[i], i * 7) << i;
    }
    values.back() = 1; // the last element of the mapping is writable
    values.clear();
    values.shrink_to_fit();
    EXPECT_EQ(values.capacity(), 0u);
}

// Blocks on either side of the size that gets a mapping of its own, with the alignment each asks for.
TEST(L4LargeArrayAllocatorTests, EveryBlockHasItsAlignmentAndItsWholeLength) {
    struct alignas(64) Line {
        std::uint8_t bytes[64];
    };
    for (const std::size_t bytes : {std::size_t{64}, 4096 * std::size_t{3}, 2 * kHugePage - 64, 2 * kHugePage,
                                    2 * kHugePage + 64, 5 * kHugePage + 4096}) {
        L4LargeArrayAllocator<Line> allocator;
        const std::size_t count = bytes / sizeof(Line);
        Line* lines = allocator.allocate(count);
        EXPECT_EQ(addressOf(lines) % alignof(Line), 0u) << bytes;
        if (bytes >= 2 * kHugePage) {
            EXPECT_EQ(addressOf(lines) % kHugePage, 0u) << bytes;
        }
        lines[0].bytes[0] = 1;
        lines[count - 1].bytes[63] = 2;
        EXPECT_EQ(lines[count - 1].bytes[63], 2) << bytes;
        allocator.deallocate(lines, count);
    }
}

} // namespace
