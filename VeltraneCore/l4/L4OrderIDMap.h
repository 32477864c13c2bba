#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "VeltraneCore/l4/L4LargeArrayAllocator.h"

namespace veltrane {

// Open-addressing hash map from a non-zero order id to a 32-bit slot number, in lines of four 16-byte
// buckets (one cache line each). Order ids are never 0, so 0 marks an empty bucket. An id belongs to
// one home line and sits in the first line from there with room; every full line it passed counts it
// in its overflow, so a lookup stops at the first line without overflow and a removal only empties
// its bucket and takes itself off the counts of the lines it passed: nothing ever moves. Linear
// probing with backward shift had to read the bucket after every removed one, which after a full
// line (four neighbouring ids fill their line) is the next line and a cache miss; here a removal and
// a lookup nearly always end in the home line. The table stays at most half full.
class L4OrderIDMap {
public:
    static constexpr std::uint32_t npos = 0xFFFFFFFFu;

    L4OrderIDMap() = default;
    L4OrderIDMap(L4OrderIDMap&&) noexcept = default;
    L4OrderIDMap& operator=(L4OrderIDMap&&) noexcept = default;

    std::size_t size() const noexcept { return size_; }
    std::size_t bucketCount() const noexcept { return mask_ == 0 && !buckets_ ? 0 : mask_ + 1; }

    // Room for `count` entries without growing. A table far larger than that (over 8 times) is
    // given back and made again at the size wanted; anything less is kept, since its pages are
    // already mapped and making them again costs more than probing a sparser table.
    void reserve(std::size_t count) {
        std::size_t wanted = 16;
        while (wanted / 2 < count) {
            wanted *= 2;
        }
        if (buckets_ && size_ == 0 && (mask_ + 1) / 8 > wanted) {
            release();
        }
        if (!buckets_ || wanted > mask_ + 1) {
            rehash(wanted);
        }
    }

    // Forgets every entry and keeps the buckets.
    void clear() noexcept {
        if (buckets_ && size_ != 0) {
            std::memset(static_cast<void*>(buckets_.get()), 0, (mask_ + 1) * sizeof(Bucket));
        }
        size_ = 0;
    }

    // Forgets every entry and gives the buckets back.
    void release() noexcept {
        buckets_.reset();
        mask_ = 0;
        size_ = 0;
    }

    // Asks for the bucket where a lookup of `key` starts, ahead of the lookup.
    void prefetch(std::uint64_t key) const noexcept {
        if (buckets_) {
            __builtin_prefetch(&buckets_[indexOf(key)]);
        }
    }

    std::uint32_t find(std::uint64_t key) const noexcept {
        const Bucket* const buckets = buckets_.get();
        if (buckets == nullptr) {
            return npos;
        }
        const std::size_t lines = lineMask();
        std::size_t line = lineOf(key, lines);
        const Bucket* group = &buckets[line * kLineBuckets];
        // An id nearly always sits at its own place of its home line (see `place`): looked at first, a
        // hit costs one comparison, which the processor foresees, where a walk over the line ends at
        // a different place for every id.
        if (const Bucket& own = group[key & 3]; own.key == key) {
            return own.value;
        }
        for (;;) {
            for (std::size_t i = 0; i < kLineBuckets; ++i) {
                if (group[i].key == key) {
                    return group[i].value;
                }
            }
            if (group[0].overflow == 0) {
                return npos;
            }
            line = (line + 1) & lines;
            group = &buckets[line * kLineBuckets];
        }
    }

    // Inserts a key that is not present.
    void insert(std::uint64_t key, std::uint32_t value) {
        if (!buckets_ || (size_ + 1) > (mask_ + 1) / 2) {
            rehash(buckets_ ? (mask_ + 1) * 2 : 16);
        }
        place(key, value);
        ++size_;
    }

    void assign(std::uint64_t key, std::uint32_t value) noexcept {
        Bucket* const buckets = buckets_.get();
        const std::size_t lines = lineMask();
        for (std::size_t line = lineOf(key, lines);; line = (line + 1) & lines) {
            Bucket* group = &buckets[line * kLineBuckets];
            for (std::size_t i = 0; i < kLineBuckets; ++i) {
                if (group[i].key == key) {
                    group[i].value = value;
                    return;
                }
            }
        }
    }

    // Removes a key that is present.
    void erase(std::uint64_t key) noexcept {
        Bucket* const buckets = buckets_.get();
        const std::size_t lines = lineMask();
        const std::size_t home = lineOf(key, lines);
        if (Bucket& own = buckets[home * kLineBuckets + (key & 3)]; own.key == key) { // as in `find`
            release(own);
            return;
        }
        for (std::size_t line = home;; line = (line + 1) & lines) {
            Bucket* group = &buckets[line * kLineBuckets];
            for (std::size_t i = 0; i < kLineBuckets; ++i) {
                if (group[i].key == key) {
                    release(group[i]);
                    return;
                }
            }
            --group[0].overflow;
        }
    }

private:
    // The first bucket of a line also holds the line's overflow: how many ids whose home line comes
    // before or is this one sit after it.
    struct Bucket {
        std::uint64_t key = 0;
        std::uint32_t value = 0;
        std::uint32_t overflow = 0;
    };
    static constexpr std::size_t kLineBuckets = 4;

    // The loops work on copies of the mask and the bucket pointer: a store into a bucket could alias
    // the members as far as the compiler knows, and it would load them again after every store.
    std::size_t lineMask() const noexcept { return mask_ / kLineBuckets; }

    void release(Bucket& bucket) noexcept {
        bucket.key = 0;
        bucket.value = 0;
        --size_;
    }

    // The bucket where a key's probe starts: its home line, at the place of its lowest two bits.
    std::size_t indexOf(std::uint64_t key) const noexcept {
        return (lineOf(key, lineMask()) * kLineBuckets) | static_cast<std::size_t>(key & 3);
    }

    static std::size_t lineOf(std::uint64_t key, std::size_t lines) noexcept {
        // Order ids are often sequential. All bits but the lowest two are mixed: four neighbouring ids
        // share one home line (a walk over neighbouring ids costs a line per four), while the groups
        // land at random lines.
        std::uint64_t group = key >> 2;
        group ^= group >> 33;
        group *= 0xff51afd7ed558ccdULL;
        group ^= group >> 33;
        return static_cast<std::size_t>(group) & lines;
    }

    void place(std::uint64_t key, std::uint32_t value) noexcept {
        Bucket* const buckets = buckets_.get();
        const std::size_t lines = lineMask();
        // Its own place in the line first, so that neighbouring ids keep to theirs.
        const std::size_t own = static_cast<std::size_t>(key & 3);
        for (std::size_t line = lineOf(key, lines);; line = (line + 1) & lines) {
            Bucket* group = &buckets[line * kLineBuckets];
            for (std::size_t step = 0; step < kLineBuckets; ++step) {
                Bucket& bucket = group[(own + step) & 3];
                if (bucket.key == 0) {
                    bucket.key = key;
                    bucket.value = value;
                    return;
                }
            }
            ++group[0].overflow;
        }
    }

    // The buckets start at a cache line, so that the four of a line share one; a large table comes on
    // huge pages where it can (L4LargeArrayAllocator.h).
    static constexpr std::size_t kLine = 64;
    struct FreeBuckets {
        std::size_t count; // of the buckets it frees
        void operator()(Bucket* buckets) const noexcept {
            l4memory::deallocate(buckets, count * sizeof(Bucket), kLine);
        }
    };
    using Buckets = std::unique_ptr<Bucket[], FreeBuckets>;

    // Zeroed buckets: a block mapped on its own comes zeroed from the kernel, and writing its zeros
    // again would only touch every page of a large table twice.
    static Buckets makeBuckets(std::size_t count) {
        const std::size_t bytes = count * sizeof(Bucket);
        Buckets buckets(static_cast<Bucket*>(l4memory::allocate(bytes, kLine)), FreeBuckets{count});
        if (!l4memory::mappedOnItsOwn(bytes)) {
            std::memset(static_cast<void*>(buckets.get()), 0, bytes);
        }
        return buckets;
    }

    void rehash(std::size_t count) {
        Buckets old = std::move(buckets_);
        const std::size_t oldCount = old ? mask_ + 1 : 0;
        buckets_ = makeBuckets(count);
        mask_ = count - 1;
        for (std::size_t i = 0; i < oldCount; ++i) {
            if (old[i].key != 0) {
                place(old[i].key, old[i].value);
            }
        }
    }

    Buckets buckets_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

} // namespace veltrane
