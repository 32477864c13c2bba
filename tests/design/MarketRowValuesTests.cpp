/*
 * Runs one table of market rows through MarketRowValues::make and compares the price text, the
 * detail text and the detail color. The cases fix which figure fills the detail: an order count or
 * a position's profit takes its place, and the change against the previous day shows when neither
 * is given. Two helpers build the inputs, so a case spells out only the fields its row depends on.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "VeltraneCore/design/MarketRowValues.h"
#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane {
namespace {

using Color = MarketRowValues::DetailColor;

// The arguments are mark, mid and previous day, in that order. With an empty mid, both the price
// and the change fall back to the mark.
AssetContext context(std::string mark, std::optional<std::string> mid, std::string previous) {
    AssetContext value;
    value.markPx = std::move(mark);
    value.midPx = std::move(mid);
    value.prevDayPx = std::move(previous);
    return value;
}

// The profit stays text, so a case can pass one that does not parse, such as x.
Position rowPosition(std::string pnl) {
    Position value;
    value.coin = "BTC";
    value.szi = "1";
    value.unrealizedPnl = std::move(pnl);
    return value;
}

TEST(MarketRowValues, PriceChangeAndDetailRules) {
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers{store};
    const std::string dash = "\u2014";
    struct Case {
        const char* name;
        std::optional<AssetContext> context;
        std::optional<Position> position;
        bool fresh;
        std::optional<std::int64_t> orders;
        std::string price;
        std::string detail;
        Color color;
    };
    // The change is relative to the previous day: a mid of 100 after 80 gives (100 - 80) / 80 =
    // +25.00%. A previous day of 0 or below gives a dash instead. A count of 0 still writes "0
    // orders", while an empty count leaves the detail to the other rules. A loss starts with the
    // minus sign U+2212, not a hyphen.
    const std::vector<Case> cases = {
        {"no context", std::nullopt, std::nullopt, true, std::nullopt, dash, dash, Color::muted},
        {"mid first", context("90", "100", "80"), std::nullopt, true, std::nullopt, "100", "+25.00%", Color::positive},
        {"no mid: mark for price and change", context("90", std::nullopt, "100"), std::nullopt, true, std::nullopt, "90",
         "-10.00%", Color::negative},
        {"previous day 0", context("90", std::nullopt, "0"), std::nullopt, true, std::nullopt, "90", dash, Color::muted},
        {"previous day -1", context("90", std::nullopt, "-1"), std::nullopt, true, std::nullopt, "90", dash, Color::muted},
        {"unchanged price", context("90", std::nullopt, "90"), std::nullopt, true, std::nullopt, "90", "+0.00%",
         Color::muted},
        {"price not a number", context("abc", std::nullopt, "90"), std::nullopt, true, std::nullopt, dash, dash,
         Color::muted},
        {"one order", context("90", std::nullopt, "80"), std::nullopt, true, 1, "90", "1 order", Color::muted},
        {"no orders", context("90", std::nullopt, "80"), std::nullopt, true, 0, "90", "0 orders", Color::muted},
        {"two orders", std::nullopt, std::nullopt, true, 2, dash, "2 orders", Color::muted},
        {"fresh profit", context("90", std::nullopt, "80"), rowPosition("12.5"), true, std::nullopt, "90", "+$12.50",
         Color::positive},
        {"fresh loss", context("90", std::nullopt, "80"), rowPosition("-3.456"), true, std::nullopt, "90",
         "\u2212$3.46", Color::negative},
        {"stale account: muted profit", context("90", std::nullopt, "80"), rowPosition("12.5"), false, std::nullopt, "90",
         "+$12.50", Color::muted},
        {"zero profit", context("90", std::nullopt, "80"), rowPosition("0"), true, std::nullopt, "90", "$0.00",
         Color::muted},
        {"unreadable profit", context("90", std::nullopt, "80"), rowPosition("x"), true, std::nullopt, "90", dash,
         Color::muted},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A null pointer stands for a row without a context, whose price is then a dash.
        const auto values = MarketRowValues::make(numbers, test.context ? &*test.context : nullptr, test.position,
                                                  test.fresh, test.orders);
        EXPECT_EQ(values.priceText, test.price);
        EXPECT_EQ(values.detail, test.detail);
        EXPECT_EQ(values.detailColor, test.color);
    }
}

} // namespace
} // namespace veltrane
