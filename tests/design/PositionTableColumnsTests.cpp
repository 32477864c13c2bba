/*
 * Checks how a row is split into columns and what width a row gets when none is given. Spacing,
 * weights, width and cell count go into one table of cases, and the returned gap, widths and
 * starts are compared with figures worked out by hand. The second test covers the fallback and the
 * floor of the row width.
 */
#include "VeltraneCore/design/PositionTableColumns.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace veltrane {
namespace {

TEST(PositionTableColumns, WidthsGapAndStartsFollowWeightsAndSpacing) {
    struct Case {
        const char* name;
        double spacing;
        std::vector<double> weights;
        double width;
        std::size_t count;
        double gap;
        std::vector<double> widths;
        std::vector<double> starts;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In the first case two gaps of 8 leave 392 of 408, and weights adding up to 4 make one share
    // 98. Weights adding up to less than 1 are taken as plain fractions, so 0.2 of 100 is 20.
    const std::vector<Case> cases{
        {"weighted row", 8, {2, 1, 1}, 408, 3, 8, {196, 98, 98}, {0, 204, 310}},
        {"weights below one leave room", 0, {0.2, 0.3}, 100, 2, 0, {20, 30}, {0, 20}},
        {"gap shrinks to the row", 8, {1, 1, 1}, 10, 3, 5, {0, 0, 0}, {0, 5, 10}},
        {"missing weights are 1", 0, {2}, 90, 3, 0, {45, 22.5, 22.5}, {0, 45, 67.5}},
        {"extra weights ignored", 10, {1, 1, 100}, 110, 2, 10, {50, 50}, {0, 60}},
        {"one cell has no gap", 8, {3}, 90, 1, 8, {90}, {0}},
        {"one light cell", 8, {0.5}, 90, 1, 8, {45}, {0}},
        {"negative spacing is 0", -4, {1, 1}, 100, 2, 0, {50, 50}, {0, 50}},
        {"negative width gives empty columns", 8, {1, 1}, -50, 2, 0, {0, 0}, {0, 0}},
        {"unreadable width gives empty columns", 8, {1, 1}, nan, 2, 0, {0, 0}, {0, 0}},
        {"no cells", 8, {1, 1}, 100, 0, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto columns = PositionTableColumns::compute(c.spacing, c.weights, c.width, c.count);
        EXPECT_DOUBLE_EQ(columns.gap, c.gap);
        // The loop below indexes four vectors by one counter, so a size mismatch has to stop the
        // test here.
        ASSERT_EQ(columns.widths.size(), c.widths.size());
        ASSERT_EQ(columns.starts.size(), c.starts.size());
        for (std::size_t i = 0; i < c.widths.size(); ++i) {
            EXPECT_DOUBLE_EQ(columns.widths[i], c.widths[i]) << "column " << i;
            EXPECT_DOUBLE_EQ(columns.starts[i], c.starts[i]) << "column " << i;
        }
    }
}

TEST(PositionTableColumns, RowWidthDefaultsTo900AndNeverGoesNegative) {
    EXPECT_EQ(PositionTableColumns::rowWidth(std::nullopt), 900);
    EXPECT_EQ(PositionTableColumns::rowWidth(408), 408);
    EXPECT_EQ(PositionTableColumns::rowWidth(-3), 0);
}

} // namespace
} // namespace veltrane
