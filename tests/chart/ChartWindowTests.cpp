#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VeltraneCore/chart/ChartViewport.h"
#include "VeltraneCore/chart/ChartWindow.h"

namespace veltrane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct WindowCase {
    const char* name;
    double count;
    double offset;
    std::int64_t available;
    double wantCount;
    double wantOffset;
    double wantLeft;
    double wantRight;
    ChartIndexRange wantIndices;
};

TEST(ChartWindow, NormalisesTheViewport) {
    const WindowCase cases[] = {
        {"no candles", 90, 7, 0, 15, 0, -15, 0, {0, 0}},
        {"no candles, negative available", 90, -3, -4, 15, 0, -15, 0, {0, 0}},
        {"ten candles right-aligned", 90, 0, 10, 15, 0, -5, 10, {0, 10}},
        {"ten candles, offset raised to 1 - count", 90, -40, 10, 15, -14, 9, 24, {9, 10}},
        {"ten candles, offset held at 0", 90, 3, 10, 15, 0, -5, 10, {0, 10}},
        {"count not a number", kNaN, 0, 200, 90, 0, 110, 200, {110, 200}},
        {"count infinite", kInf, 0, 200, 90, 0, 110, 200, {110, 200}},
        {"offset infinite is 0, not the top", 90, kInf, 200, 90, 0, 110, 200, {110, 200}},
        {"fractional edges", 37.3, 2.6, 100, 37.3, 2.6, 60.1, 97.4, {60, 98}},
        {"offset past the oldest", 20, 500, 100, 20, 80, 0, 20, {0, 20}},
        {"count above the history", 500, 0, 100, 100, 0, 0, 100, {0, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChartWindow w(c.count, c.offset, c.available);
        EXPECT_DOUBLE_EQ(w.count, c.wantCount);
        EXPECT_DOUBLE_EQ(w.offset, c.wantOffset);
        EXPECT_NEAR(w.left, c.wantLeft, 1e-9);
        EXPECT_NEAR(w.right, c.wantRight, 1e-9);
        EXPECT_EQ(w.indices, c.wantIndices);
        EXPECT_NEAR(w.right - w.left, w.count, 1e-9);
    }
}

TEST(ChartWindow, PlacesAndHitTestsCandles) {
    const ChartWindow atEdge(90, 0, 200);
    EXPECT_DOUBLE_EQ(*atEdge.x(199, 900), 895);
    EXPECT_FALSE(atEdge.x(109, 900));
    EXPECT_FALSE(atEdge.x(150, 0));
    // x = width: the newest candle when it touches the right edge.
    EXPECT_EQ(atEdge.index(900, 900), 199);
    EXPECT_EQ(atEdge.index(0, 900), 110);
    EXPECT_FALSE(atEdge.index(901, 900));
    EXPECT_FALSE(atEdge.index(kNaN, 900));
    // Empty slots right of the newest candle.
    EXPECT_FALSE(ChartWindow(90, -5, 200).index(900, 900));
    // Scrolled back: the candle cut by the right edge.
    EXPECT_EQ(ChartWindow(90, 2.5, 200).index(900, 900), 197);
    // Empty slots left of the oldest candle.
    EXPECT_FALSE(ChartWindow(90, 0, 10).index(0, 900));
}

TEST(ChartViewport, ZoomsAroundTheAnchorWithinItsLimits) {
    ChartViewport a{90, 0};
    ChartViewport b{90, 0};
    a.zoom(10, 1, 100'000);
    b.zoom(4, 1, 100'000);
    EXPECT_EQ(a, b);
    EXPECT_NEAR(a.count, std::max(90 * std::exp(-4.0), 15.0), 1e-9);
    EXPECT_DOUBLE_EQ(a.offset, 0);  // the newest candle stays at the right edge

    ChartViewport left{90, 100};
    ChartViewport clampedLow{90, 100};
    left.zoom(0.5, 0, 10'000);
    clampedLow.zoom(0.5, -3, 10'000);
    EXPECT_EQ(left, clampedLow);
    EXPECT_NEAR(left.window(10'000).left, (ChartViewport{90, 100}.window(10'000)).left, 1e-9);

    ChartViewport right{90, 100};
    ChartViewport clampedHigh{90, 100};
    right.zoom(-0.5, 1, 10'000);
    clampedHigh.zoom(-0.5, 7, 10'000);
    EXPECT_EQ(right, clampedHigh);
    EXPECT_NEAR(right.window(10'000).right, (ChartViewport{90, 100}.window(10'000)).right, 1e-9);

    ChartViewport untouched{90, 0};
    untouched.zoom(1, 0.5, 0);
    untouched.zoom(kNaN, 0.5, 100);
    untouched.zoom(1, kInf, 100);
    EXPECT_EQ(untouched, (ChartViewport{90, 0}));
}

TEST(ChartViewport, PansByScreensAndRevealsTheLeastAmount) {
    ChartViewport v{90, 0};
    v.pan(600, 600, 1000);
    EXPECT_DOUBLE_EQ(v.offset, 90);
    EXPECT_DOUBLE_EQ(v.count, 90);
    v.pan(1e9, 600, 1000);
    EXPECT_DOUBLE_EQ(v.offset, 910);  // the oldest candle at the left edge
    ChartViewport still{90, 0};
    still.pan(kNaN, 600, 1000);
    still.pan(10, 0, 1000);
    still.pan(10, 600, 0);
    EXPECT_EQ(still, (ChartViewport{90, 0}));

    ChartViewport r{90, 0};
    r.reveal(100, 1000);  // left of the window: becomes its leftmost candle
    EXPECT_DOUBLE_EQ(r.offset, 1000 - 90 - 100);
    r.reveal(995, 1000);  // right of it: becomes its rightmost
    EXPECT_DOUBLE_EQ(r.offset, 4);
    ChartViewport wide{5000, 0};
    wide.reveal(990, 1000);  // visible: only the count is normalised
    EXPECT_EQ(wide, (ChartViewport{1000, 0}));
    wide.reveal(1000, 1000);
    EXPECT_EQ(wide, (ChartViewport{1000, 0}));
}

} // namespace
} // namespace veltrane
