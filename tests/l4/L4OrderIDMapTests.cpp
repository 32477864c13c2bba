#include <gtest/gtest.h>

#include <cstdint>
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
        // Erasing every third id shifts later entries of their runs back.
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
