#include <gtest/gtest.h>

#include <vector>

#include "VeltraneCore/chart/CandleInspection.h"
#include "VeltraneCore/chart/ChartAccessibilitySnapshot.h"
#include "VeltraneCore/design/ChartDateFormat.h"
#include "tests/chart/ChartTestCandles.h"

namespace veltrane {
namespace {

using chart_test::candle;
using chart_test::candles;
using Movement = CandleInspection::Movement;

constexpr const char* kUnavailable = "Selected candle unavailable. Choose another candle or clear inspection.";
constexpr const char* kNotInOrder = "Candle history is not in chronological order. Exploration unavailable.";
constexpr const char* kNoneVisible =
    "No valid candles visible. Use Oldest candle or Newest candle to explore loaded history.";

ChartAccessibilitySnapshot snapshotOf(const CandleChartSeries& series, const ChartWindow& window,
                                      const std::optional<CandleInspection>& selection, std::string_view coin = "BTC",
                                      std::optional<std::int64_t> hovered = std::nullopt) {
    const auto dates = ChartDateFormat::shared("en_US", "Europe/Paris");
    return ChartAccessibilitySnapshot::make(series, window, selection, coin, "BTC-USDC", Timeframe::m15, hovered,
                                            NumberDisplay{}, *dates);
}

std::optional<std::int64_t> indexAfter(Movement movement, const std::optional<CandleInspection>& from,
                                       const CandleChartSeries& series, const ChartWindow& window) {
    const auto moved = CandleInspection::move(movement, from, series, window, "BTC", "15m");
    if (!moved) return std::nullopt;
    return moved->index(series);
}

TEST(CandleInspection, MovesFromTheNewestVisibleCandle) {
    // Candles 0..9; 0 and 1 invalid; the window shows 7, 8 and 9.
    auto list = candles(10);
    list[0].h = "1";
    list[1].o = "-1";
    const CandleChartSeries series(list);
    const ChartWindow window(15, 0, 10);
    EXPECT_EQ(indexAfter(Movement::previous, std::nullopt, series, window), 8);
    EXPECT_EQ(indexAfter(Movement::next, std::nullopt, series, window), std::nullopt);
    EXPECT_EQ(indexAfter(Movement::newest, std::nullopt, series, window), 9);
    EXPECT_EQ(indexAfter(Movement::oldest, std::nullopt, series, window), 2);

    // The candle of an inspection turned invalid: previous and next still step around its time.
    auto rebuilt = list;
    rebuilt[5].c = "abc";
    const CandleChartSeries after(rebuilt, &series);
    const auto onFive = CandleInspection::of(list[5]);
    EXPECT_FALSE(onFive.index(after));
    EXPECT_EQ(indexAfter(Movement::previous, onFive, after, window), 4);
    EXPECT_EQ(indexAfter(Movement::next, onFive, after, window), 6);

    // An inspection of another coin is ignored: the move starts from the newest visible candle.
    const CandleInspection foreign{"ETH", "15m", list[5].t};
    EXPECT_EQ(indexAfter(Movement::previous, foreign, series, window), 8);
    EXPECT_EQ(snapshotOf(series, window, foreign).description, kUnavailable);
}

TEST(CandleInspection, OutOfOrderHistoryCannotBeExplored) {
    auto list = candles(3);
    list[2].t = list[1].t;
    const CandleChartSeries series(list);
    const ChartWindow window(15, 0, 3);
    EXPECT_FALSE(series.hasStrictTimeOrder());
    EXPECT_FALSE(CandleInspection::of(list[0]).index(series));
    EXPECT_FALSE(CandleInspection::latest(series, window, "BTC", "15m"));
    EXPECT_FALSE(CandleInspection::move(Movement::oldest, std::nullopt, series, window, "BTC", "15m"));

    const auto plain = snapshotOf(series, window, std::nullopt);
    EXPECT_FALSE(plain.value);
    EXPECT_FALSE(plain.canExplore);
    EXPECT_EQ(plain.description, kNotInOrder);
    EXPECT_EQ(snapshotOf(series, window, CandleInspection::of(list[0])).description, kUnavailable);
}

TEST(ChartAccessibilitySnapshot, DescribesTheInspectedHoveredOrNewestCandle) {
    const CandleChartSeries series(candles(120));
    const ChartWindow window(90, 0, 120);

    const auto newest = snapshotOf(series, window, std::nullopt);
    EXPECT_EQ(newest.label, "BTC-USDC candlestick chart, 15 minutes");
    EXPECT_EQ(newest.value, 120);
    EXPECT_EQ(newest.count, 120);
    EXPECT_TRUE(newest.canExplore);
    EXPECT_EQ(newest.description.rfind("Candle 120 of 120. ", 0), 0u) << newest.description;

    EXPECT_EQ(snapshotOf(series, window, std::nullopt, "BTC", 100).value, 101);  // hover wins over newest
    EXPECT_EQ(snapshotOf(series, window, std::nullopt, "BTC", 5).value, 120);    // outside the window
    const auto inspected = CandleInspection::of(series.candles()[40]);
    EXPECT_EQ(snapshotOf(series, window, inspected, "BTC", 100).value, 41);  // inspection wins over hover

    const auto noCoin = snapshotOf(series, window, std::nullopt, "");
    EXPECT_FALSE(noCoin.value);
    EXPECT_FALSE(noCoin.canExplore);
    EXPECT_EQ(noCoin.description, kNoneVisible);
}

TEST(ChartAccessibilitySnapshot, SpeaksTheCandleInTheUsersLocaleAndZone) {
    Candle c = candle(1'709'649'000'000, "100.50", "100.50");
    c.v = "1e3";  // a valid sample, but not an exact plain decimal
    const CandleChartSeries series({c});
    const auto snapshot = snapshotOf(series, ChartWindow(90, 0, 1), std::nullopt);
    EXPECT_EQ(snapshot.description,
              "Candle 1 of 1. Mar 5, 2024, 3:30:00\u202FPM GMT+1, Europe/Paris. Unchanged candle. "
              "Open 100.5, high 102, low 99, close 100.5, volume \u2014.");

    const auto dates = ChartDateFormat::shared("en_US", "Europe/Paris");
    EXPECT_EQ(dates->format(c.t, ChartDateFormat::kDay), "Mar 5");
    EXPECT_EQ(dates->format(c.t, ChartDateFormat::kTime), "3:30\u202FPM");
    EXPECT_EQ(dates->format(c.t, ChartDateFormat::kDayAndTime), "Mar 5, 3:30\u202FPM");
    EXPECT_EQ(ChartDateFormat::shared("de_DE", "UTC")->format(c.t, ChartDateFormat::kTime), "14:30");
    EXPECT_EQ(ChartDateFormat::shared("en_US", "Europe/Paris"), dates);  // one formatter set per pair
}

} // namespace
} // namespace veltrane
