#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "VeltraneCore/l4/L4OrderIDMap.h"

using namespace veltrane;

namespace {

// Ids in runs, ids sharing their low bits (steps of 8 and of 4,096) and ids differing only in high
// bits: whatever buckets they land in, the table finds exactly what it holds.
TEST(L4OrderIDMapTests, FindsEveryHeldIdAndNothingElseAcrossIdPatterns) {
    const std::vector<std::uint64_t> steps{1, 7, 8, 4096, 1ULL << 40};
    for (const std::uint64_t step : steps) {
        L4OrderIDMap map;
        std::vector<std::uint64_t> ids;
        for (std::uint64_t i = 0; i < 20'000; ++i) {
            ids.push_back(1 + i * step);
        }
        for (std::size_t i = 0; i < ids.size(); ++i) {
            map.insert(ids[i], static_cast<std::uint32_t>(i));
        }
        // Erasing every third id leaves the ids that passed their lines to be found.
        for (std::size_t i = 0; i < ids.size(); i += 3) {
            map.erase(ids[i]);
        }
        for (std::size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(map.find(ids[i]), i % 3 == 0 ? L4OrderIDMap::npos : static_cast<std::uint32_t>(i)) << step;
        }
        EXPECT_EQ(map.find(ids.back() + step), L4OrderIDMap::npos) << step;
        EXPECT_EQ(map.size(), ids.size() - (ids.size() + 2) / 3) << step;
    }
}

// Random insertions, removals and lookups against a standard map, at every table size from a few
// entries (many ids in one line, long overflows) to thousands, with sequential and scattered ids:
// both hold and find the same, including after a removal of an id that others had passed.
TEST(L4OrderIDMapTests, RandomOperationsAgreeWithAStandardMap) {
    std::mt19937_64 random(20261229);
    for (const std::uint64_t range : {std::uint64_t{40}, std::uint64_t{5'000}, std::uint64_t{1} << 50}) {
        L4OrderIDMap map;
        std::unordered_map<std::uint64_t, std::uint32_t> reference;
        std::vector<std::uint64_t> held;
        for (int step = 0; step < 60'000; ++step) {
            const std::uint64_t id = 1 + random() % range;
            const auto found = reference.find(id);
            if (found == reference.end() && random() % 3 != 0) {
                const auto value = static_cast<std::uint32_t>(random());
                map.insert(id, value);
                reference.emplace(id, value);
                held.push_back(id);
            } else if (!held.empty()) {
                const std::size_t at = random() % held.size();
                const std::uint64_t gone = held[at];
                held[at] = held.back();
                held.pop_back();
                if (random() % 4 == 0) {
                    const auto value = static_cast<std::uint32_t>(random());
                    map.assign(gone, value);
                    reference[gone] = value;
                    held.push_back(gone);
                } else {
                    map.erase(gone);
                    reference.erase(gone);
                }
            }
            const std::uint64_t probe = 1 + random() % range;
            const auto expected = reference.find(probe);
            ASSERT_EQ(map.find(probe), expected == reference.end() ? L4OrderIDMap::npos : expected->second)
                << range << " " << step;
            ASSERT_EQ(map.size(), reference.size());
        }
        for (const auto& [id, value] : reference) {
            ASSERT_EQ(map.find(id), value) << range;
        }
    }
}

TEST(L4OrderIDMapTests, ClearKeepsTheBucketsAndAFarSmallerReserveGivesThemBack) {
    L4OrderIDMap map;
    map.reserve(100'000);
    const std::size_t buckets = map.bucketCount();
    for (std::uint64_t id = 1; id <= 100'000; ++id) {
        map.insert(id, static_cast<std::uint32_t>(id));
    }
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.bucketCount(), buckets);
    EXPECT_EQ(map.find(5), L4OrderIDMap::npos);

    map.reserve(90'000); // about the same size: kept
    EXPECT_EQ(map.bucketCount(), buckets);
    map.reserve(10);     // far smaller: made again at the size wanted
    EXPECT_LT(map.bucketCount(), buckets / 8);
    map.insert(5, 1);
    EXPECT_EQ(map.find(5), 1u);

    map.release();
    EXPECT_EQ(map.bucketCount(), 0u);
    EXPECT_EQ(map.find(5), L4OrderIDMap::npos);
    map.insert(6, 2);
    EXPECT_EQ(map.find(6), 2u);
}

} // namespace
