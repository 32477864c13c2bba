#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VeltraneCore/design/ChartDateFormat.h"
#include "VeltraneCore/chart/ChartPlotPlan.h"
#include "VeltraneCore/chart/ChartTextMetrics.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "tests/chart/ChartTestCandles.h"

namespace veltrane {
namespace {

using chart_test::candle;
using chart_test::candles;

constexpr std::int64_t kMarch5At1530Paris = 1'709'649'000'000;
const std::string kDash = "\u2014";

// Every code point `perCharacter` × scale points wide.
class FixedMetrics final : public ChartTextMetrics {
public:
    explicit FixedMetrics(double perCharacter = 6) : perCharacter_(perCharacter) {}
    std::optional<double> width(std::string_view text, double s, bool) const override {
        if (!std::isfinite(s) || s < 1 || s > 2) return std::nullopt;
        double n = 0;
        for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        return n * perCharacter_ * s;
    }

private:
    double perCharacter_;
};

struct PlanFixture {
    CandleChartSeries series;
    std::shared_ptr<const ChartDateFormat> dates = ChartDateFormat::shared("en_US", "Europe/Paris");
    FixedMetrics metrics;
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers{store};

    explicit PlanFixture(std::vector<Candle> list) : series(std::move(list)) {}

    ChartPlotPlan::Inputs inputs(double width, double height, ChartWindow window, double s = 1) const {
        ChartPlotPlan::Inputs in;
        in.series = &series;
        in.window = window;
        in.width = width;
        in.height = height;
        in.textScale = s;
        in.dates = dates.get();
        in.metrics = &metrics;
        in.numbers = &numbers;
        return in;
    }
};

TEST(ChartPlotPlan, NeedsRoomAndAPriceRange) {
    const PlanFixture f(candles(10));
    const ChartWindow window(90, 0, 10);
    EXPECT_FALSE(ChartPlotPlan::make(f.inputs(119, 100, window)));
    EXPECT_FALSE(ChartPlotPlan::make(f.inputs(120, 99, window)));
    EXPECT_TRUE(ChartPlotPlan::make(f.inputs(120, 100, window)));
    EXPECT_FALSE(ChartPlotPlan::make(f.inputs(800, 400, window, 2.5)));
    const PlanFixture empty({});
    EXPECT_FALSE(ChartPlotPlan::make(empty.inputs(800, 400, ChartWindow(90, 0, 0))));
}

TEST(ChartPlotPlan, SizesCandlesAndVolumeBars) {
    struct Case {
        std::int64_t candles;
        double count;
        double plotWidth;
        double body;
    };
    for (const Case c : {Case{90, 90, 720, 5.12}, Case{2000, 2000, 600, 0.8}}) {
        const PlanFixture f(candles(c.candles));
        const auto plan = ChartPlotPlan::make(f.inputs(c.plotWidth + 82, 400, ChartWindow(c.count, 0, c.candles)));
        ASSERT_TRUE(plan);
        EXPECT_DOUBLE_EQ(plan->geometry.plotWidth, c.plotWidth);
        EXPECT_NEAR(plan->bodyWidth, c.body, 1e-9);
    }

    auto list = candles(3);
    list[1].o = "101";  // unchanged: close = open
    list[2].v = "0";
    const PlanFixture f(list);
    const auto plan = ChartPlotPlan::make(f.inputs(800, 400, ChartWindow(90, 0, 3)));
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->candles.size(), 3u);
    EXPECT_TRUE(plan->candles[1].up);
    EXPECT_DOUBLE_EQ(plan->candles[1].bodyHeight, 1);
    EXPECT_DOUBLE_EQ(plan->candles[0].volumeHeight, plan->geometry.volumeBottom - plan->geometry.volumeTop);
    EXPECT_DOUBLE_EQ(plan->candles[2].volumeHeight, 0);
    ASSERT_EQ(plan->gridLines.size(), 5u);
    EXPECT_DOUBLE_EQ(plan->gridLines[0].y, plan->geometry.priceBottom);
    EXPECT_DOUBLE_EQ(plan->gridLines[4].y, plan->geometry.priceTop);
}

TEST(ChartPlotPlan, LegendAndCrosshairFollowThePointerOrInspection) {
    auto list = candles(20);
    list[19].o = "100.50";
    const PlanFixture f(list);
    const ChartWindow window(20, 0, 20);
    auto newest = ChartPlotPlan::make(f.inputs(800, 400, window));
    ASSERT_TRUE(newest && newest->legend);
    EXPECT_EQ(newest->legend->index, 19);
    EXPECT_EQ(newest->legend->accessibilityLabel, "Open 100.50, high 102, low 99, close 101, volume 5");
    EXPECT_EQ(newest->legend->open, "100.5");
    EXPECT_EQ(newest->legend->volume, "V 5");
    EXPECT_FALSE(newest->crosshair);

    auto in = f.inputs(800, 400, window);
    const double plot = newest->geometry.plotWidth;
    in.hover = ChartPoint{plot * 5.5 / 20, newest->geometry.priceTop + 10};
    const auto hovered = ChartPlotPlan::make(in);
    ASSERT_TRUE(hovered && hovered->crosshair);
    EXPECT_EQ(hovered->legend->index, 5);
    EXPECT_NEAR(hovered->crosshair->x, plot * 5.5 / 20, 1e-9);
    EXPECT_EQ(hovered->crosshair->horizontalY, in.hover->y);
    ASSERT_TRUE(hovered->cursorPrice);
    EXPECT_EQ(hovered->priceLabels.back().kind, ChartPlotPlan::LabelKind::cursor);

    in.hover = ChartPoint{plot * 5.5 / 20, newest->geometry.volumeTop + 2};  // over the volume band
    const auto overVolume = ChartPlotPlan::make(in);
    ASSERT_TRUE(overVolume && overVolume->crosshair);
    EXPECT_FALSE(overVolume->crosshair->horizontalY);
    EXPECT_FALSE(overVolume->cursorPrice);

    in.inspection = CandleInspection::of(list[7]);  // the pointer is ignored
    const auto inspected = ChartPlotPlan::make(in);
    ASSERT_TRUE(inspected && inspected->crosshair);
    EXPECT_EQ(inspected->legend->index, 7);
    EXPECT_NEAR(*inspected->crosshair->horizontalY, *inspected->geometry.y(101, inspected->range), 1e-9);

    auto narrowIn = f.inputs(800, 400, ChartWindow(15, 0, 20));
    narrowIn.inspection = CandleInspection::of(list[1]);  // scrolled out of the window
    const auto outside = ChartPlotPlan::make(narrowIn);
    ASSERT_TRUE(outside);
    EXPECT_FALSE(outside->legend);
    EXPECT_FALSE(outside->crosshair);
    EXPECT_TRUE(outside->showsUnavailableInspection);
}

TEST(ChartPlotPlan, AxisTextFallsBackToDashOrScientific) {
    const FixedMetrics metrics;
    const NumberDisplay numbers;
    EXPECT_EQ(ChartPlotPlan::axisText(std::numeric_limits<double>::infinity(), 82, 1, numbers, metrics), kDash);
    EXPECT_EQ(ChartPlotPlan::axisText(100, 0, 1, numbers, metrics), kDash);
    EXPECT_EQ(ChartPlotPlan::axisText(100, 82, 2.5, numbers, metrics), kDash);
    EXPECT_EQ(ChartPlotPlan::axisText(1234.5, 82, 1, numbers, metrics), "1,234.5");
    // "123,456,789.12" is 14 × 6 = 84 points, wider than 82 − 14.
    EXPECT_EQ(ChartPlotPlan::axisText(123456789.12, 82, 1, numbers, metrics), numbers.scientific(123456789.12));
}

TEST(ChartPlotPlan, TimeAxisTicksFollowTheZoom) {
    struct Case {
        const char* name;
        Timeframe timeframe;
        double count;
        std::int64_t stride;
        std::string firstTick;
    };
    const Case cases[] = {
        {"15m at 90 slots (the tick on candle 0 sticks out)", Timeframe::m15, 90, 18, "8:00\u202FPM"},
        {"15m at 96 slots spans a day", Timeframe::m15, 96, 20, "Mar 5, 8:30\u202FPM"},
        {"1m at 15 slots", Timeframe::m1, 15, 3, "3:30\u202FPM"},
        {"daily", Timeframe::d1, 15, 3, "Mar 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = static_cast<std::int64_t>(c.count);
        const PlanFixture f(candles(n, kMarch5At1530Paris));
        auto in = f.inputs(1600, 400, ChartWindow(c.count, 0, n));
        in.timeframe = c.timeframe;
        const auto plan = ChartPlotPlan::make(in);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->tickStride, c.stride);
        ASSERT_FALSE(plan->timeCandidates.empty());
        EXPECT_EQ(plan->timeCandidates.front().id, 0);
        for (const auto& candidate : plan->timeCandidates) EXPECT_EQ(candidate.id % c.stride, 0);
        ASSERT_FALSE(plan->timeLabels.empty());
        EXPECT_EQ(plan->timeLabels.front().text, c.firstTick);
    }
}

TEST(ChartPlotPlan, CursorTimeLabelStaysInsideThePlot) {
    const PlanFixture f(candles(90, kMarch5At1530Paris));
    const ChartWindow window(90, 0, 90);
    auto in = f.inputs(800, 400, window);
    const double plot = 800 - 82;
    in.hover = ChartPoint{plot - 0.1, 100};  // the newest candle at the right edge
    const auto right = ChartPlotPlan::make(in);
    ASSERT_TRUE(right && !right->timeLabels.empty());
    const auto& cursor = right->timeLabels.back();
    EXPECT_EQ(cursor.id, -1);
    EXPECT_NEAR(cursor.backgroundX + cursor.backgroundWidth, plot - 2, 1e-9);
    for (const auto& label : right->timeLabels) {
        if (label.id < 0) continue;
        EXPECT_GE(std::abs(label.x - cursor.x), cursor.backgroundWidth / 2 + 8);
    }
    in.hover = ChartPoint{0.1, 100};
    const auto left = ChartPlotPlan::make(in);
    ASSERT_TRUE(left && !left->timeLabels.empty());
    EXPECT_NEAR(left->timeLabels.back().backgroundX, 2, 1e-9);
}

TEST(ChartPlotPlan, CursorTimeTextFallsBackToShorterForms) {
    const auto dates = ChartDateFormat::shared("en_US", "Europe/Paris");
    const FixedMetrics metrics(1);  // one point per code point
    const auto at = [&](double width, Timeframe tf = Timeframe::m15, double s = 1) {
        return ChartPlotPlan::cursorTimeText(kMarch5At1530Paris, tf, width, s, *dates, metrics);
    };
    EXPECT_EQ(at(200), "Mar 5, 2024, 3:30\u202FPM");
    EXPECT_EQ(at(18), "Mar 5, 3:30\u202FPM");
    EXPECT_EQ(at(8), "3:30\u202FPM");
    EXPECT_EQ(at(8, Timeframe::d1), "Mar 5");
    EXPECT_FALSE(at(4));
    EXPECT_FALSE(at(0));
    EXPECT_FALSE(at(200, Timeframe::m15, 0.5));
    EXPECT_FALSE(at(200, Timeframe::m15, 3));
}

} // namespace
} // namespace veltrane
