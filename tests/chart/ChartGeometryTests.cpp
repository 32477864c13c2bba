#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "VeltraneCore/chart/ChartAxisLabel.h"
#include "VeltraneCore/chart/ChartGeometry.h"

namespace veltrane {
namespace {

TEST(ChartGeometry, BandsFollowSizeAndScale) {
    const auto g = ChartGeometry::make(400, 182, std::nullopt, 1);
    ASSERT_TRUE(g);
    EXPECT_DOUBLE_EQ(g->plotWidth, 318);
    EXPECT_DOUBLE_EQ(g->priceTop, 40);
    EXPECT_DOUBLE_EQ(g->priceBottom, 120);
    EXPECT_DOUBLE_EQ(g->volumeTop, 132);
    EXPECT_DOUBLE_EQ(g->volumeBottom, 152);
    EXPECT_DOUBLE_EQ(g->timeY, 167);

    EXPECT_FALSE(ChartGeometry::make(400, 182, std::nullopt, 2.5));
    EXPECT_FALSE(ChartGeometry::make(400, 99, std::nullopt, 1));
    EXPECT_FALSE(ChartGeometry::make(400, 182, 50.0, 1));
    EXPECT_FALSE(ChartGeometry::make(119, 182, std::nullopt, 1));
    EXPECT_FALSE(ChartGeometry::make(std::numeric_limits<double>::infinity(), 182, std::nullopt, 1));
    EXPECT_TRUE(ChartGeometry::make(120, 100, std::nullopt, 1));
    EXPECT_FALSE(ChartGeometry::make(120, 100, 83.0, 1));  // plot narrower than 38

    const ChartPriceBounds range{90, 110};
    EXPECT_DOUBLE_EQ(*g->y(110, range), g->priceTop);
    EXPECT_DOUBLE_EQ(*g->y(90, range), g->priceBottom);
    EXPECT_NEAR(*g->price(*g->y(97.5, range), range), 97.5, 1e-9);
    EXPECT_FALSE(g->price(140, range));  // the volume band
    EXPECT_FALSE(g->y(100, {110, 90}));
    EXPECT_TRUE(g->containsPlot(318, 152));
    EXPECT_FALSE(g->containsPlot(318.5, 100));
    EXPECT_FALSE(g->containsPlot(10, 160));
}

TEST(ChartAxisLabel, KeepsHigherPriorityThenSmallerIdWithoutOverlap) {
    struct Case {
        const char* name;
        std::vector<ChartAxisLabel> labels;
        double gap;
        std::unordered_set<std::int64_t> want;
    };
    const Case cases[] = {
        {"centres 0 and 13 collide with gap 4", {{1, 0, 10, 0}, {2, 13, 10, 0}}, 4, {1}},
        {"centres 0 and 14 do not", {{1, 0, 10, 0}, {2, 14, 10, 0}}, 4, {1, 2}},
        {"priority wins", {{1, 0, 10, 0}, {2, 5, 10, 5}}, 0, {2}},
        {"smaller id on a tie", {{7, 0, 10, 0}, {3, 5, 10, 0}}, 0, {3}},
        {"outside the bounds", {{1, -98, 10, 0}, {2, 0, 0, 0}, {3, 0, 10, 0}}, 0, {3}},
        {"negative gap", {{1, 0, 10, 0}}, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChartAxisLabel::visible(c.labels, -100, 100, c.gap), c.want);
    }
}

} // namespace
} // namespace veltrane
