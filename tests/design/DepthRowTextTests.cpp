// A book ladder's level row without a view: its column widths, its texts and the flash timeline.

#include "VeltraneCore/design/DepthFlashTimeline.h"
#include "VeltraneCore/design/DepthRowText.h"
#include "VeltraneCore/design/MarketColumns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "tests/support/DecimalText.h"

namespace veltrane {
namespace {

// Shown in place of a size or total that is missing or cannot be read.
const std::string depthDash = "\u2014";

using test::dec;

// Members are initialised in the order they are declared, so store has to stay above preferences,
// which is built from it.
struct DepthNumbers {
    InMemorySettingsStore store;
    NumberFormattingPreferences preferences{store};
};

TEST(MarketColumns, TheThreeColumnsFillTheContentWidthAndVanishBelowTheInsets) {
    struct Case {
        double width;
        double scale;
        double content;
    };
    // The insets take 30 per unit of scale: 310 leaves 280 at scale 1 and 250 at scale 2. Anything
    // at or below the insets, and a NaN width, gives 0 instead of a negative or NaN column.
    const std::vector<Case> cases = {
        {310, 1, 280}, {310, 2, 250}, {29.9, 1, 0}, {30, 1, 0}, {59, 2, 0},
        {std::numeric_limits<double>::quiet_NaN(), 1, 0},
    };
    for (const Case& c : cases) {
        const MarketColumns columns{c.width, c.scale};
        EXPECT_DOUBLE_EQ(columns.content(), c.content) << c.width << " at " << c.scale;
        // Price takes 45 % and size 27.5 %, and total must fill what is left. A content width of
        // 280 splits into 126, 77 and 77.
        EXPECT_DOUBLE_EQ(columns.price() + columns.size() + columns.total(), c.content);
        EXPECT_DOUBLE_EQ(columns.price(), 0.45 * c.content);
        EXPECT_DOUBLE_EQ(columns.size(), 0.275 * c.content);
    }
}

TEST(DepthRowText, SizesAndTotalsFollowTheUnitAndTheSizeDecimals) {
    DepthNumbers numbers;
    const auto& n = numbers.preferences;
    // The size decimals are a minimum: with 3, "1.5" is padded to "1.500" while "1.23456" keeps
    // all its digits.
    EXPECT_EQ(DepthRowText::size("1.5", std::nullopt, false, 3, n), "1.500");
    EXPECT_EQ(DepthRowText::size("1.23456", std::nullopt, false, 3, n), "1.23456");
    EXPECT_EQ(DepthRowText::size("abc", std::nullopt, false, 3, n), depthDash);
    // In quote units a missing quote amount is a dash, a present one has two decimals.
    EXPECT_EQ(DepthRowText::size("1.5", std::nullopt, true, 3, n), depthDash);
    // With the quote flag set, the shown amount comes from the second argument, and the 3 size
    // decimals no longer apply.
    EXPECT_EQ(DepthRowText::size("1.5", dec("150.75"), true, 3, n), "150.75");
    EXPECT_EQ(DepthRowText::total(dec("3.5"), std::nullopt, false, 2, n), "3.50");
    EXPECT_EQ(DepthRowText::total(dec("3.5"), dec("1234.5"), true, 2, n), "1,234.50");
    EXPECT_EQ(DepthRowText::total(dec("3.5"), std::nullopt, true, 2, n), depthDash);
    // The price keeps the column's decimals; a price that does not read stays as received.
    EXPECT_EQ(DepthRowText::price("100.5", 2, n), "100.50");
    EXPECT_EQ(DepthRowText::price("n/a", 2, n), "n/a");
}

TEST(DepthRowText, TooltipsAndSpokenLabelsRepeatTheVenueTextsAsReceived) {
    // The leading flag of toolTip says whether the depth is live, whereas that of priceLabel tells
    // an ask from a bid. When the depth is not live, the hint drops the price and size altogether.
    EXPECT_EQ(DepthRowText::toolTip(true, "100.5", "2"), "Price 100.5 · Size 2 · Click a value to prepare an order");
    EXPECT_EQ(DepthRowText::toolTip(false, "100.5", "2"),
              "Waiting for fresh depth; cached quotes cannot fill an order");
    EXPECT_EQ(DepthRowText::priceLabel(true, "100.5"), "Use ask limit price 100.5");
    EXPECT_EQ(DepthRowText::priceLabel(false, "99"), "Use bid limit price 99");
    EXPECT_EQ(DepthRowText::sizeLabel("2"), "Use quantity 2");
    EXPECT_EQ(DepthRowText::totalLabel("3.50", "BTC"), "Cumulative 3.50 BTC");
}

TEST(DepthFlashTimeline, APulsePlaysWhenDueOrWhenSeenUnlessSeenTooLate) {
    struct Case {
        const char* name;
        double startedAt;
        double delay;
        double seenAt;
        std::optional<double> start;
    };
    // A pulse is due at startedAt + delay and begins at that time or when seen, whichever is
    // later. Lateness counts from the due time: seen at 10.89 with a delay of 0.1, it is 0.79 s
    // late and still plays, though 0.89 s have passed since startedAt.
    const std::vector<Case> cases = {
        {"seen before it is due", 10, 0.1, 10, 10.1},
        {"seen 0.5 s late plays in full from then", 10, 0, 10.5, 10.5},
        {"seen 0.79 s late still plays", 10, 0.1, 10.89, 10.89},
        {"seen 0.8 s late is dropped", 10, 0, 10.8, std::nullopt},
        {"seen later still is dropped", 10, 0, 12, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto start = DepthFlashTimeline::start(c.startedAt, c.delay, c.seenAt);
        // Fatal on purpose: past this line both optionals are either filled or empty, so c.start
        // can be read whenever start has a value.
        ASSERT_EQ(start.has_value(), c.start.has_value()) << c.name;
        if (start) { EXPECT_NEAR(*start, *c.start, 1e-12) << c.name; }
    }
}

TEST(DepthFlashTimeline, OpacityRisesToItsPeakAndFallsBackToZero) {
    struct Case {
        double elapsed;
        double opacity;
    };
    // The peak of 0.7 comes 0.16 s after the start and the pulse is over at 0.8 s. Before the
    // start and after the end the opacity is 0, so callers may ask at any time.
    const std::vector<Case> cases = {
        {-0.01, 0}, {0, 0}, {0.16, 0.7}, {0.8, 0}, {0.9, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(DepthFlashTimeline::opacity(5, 5 + c.elapsed), c.opacity, 1e-9) << c.elapsed;
    }
    // On the way up and down it stays within 0...0.7 and moves one way only.
    double previous = 0;
    for (double t = 0.01; t < 0.16; t += 0.01) {
        const double now = DepthFlashTimeline::opacity(0, t);
        EXPECT_GT(now, previous);
        EXPECT_LT(now, 0.7);
        previous = now;
    }
    // previous carries over from the rising loop, so the first falling sample, at 0.17, must also
    // lie below the last one taken on the way up.
    for (double t = 0.17; t < 0.8; t += 0.01) {
        const double now = DepthFlashTimeline::opacity(0, t);
        EXPECT_LT(now, previous);
        EXPECT_GE(now, 0);
        previous = now;
    }
    // The end is exclusive: at 0.8 the pulse is no longer lit, which agrees with an opacity of 0
    // there.
    EXPECT_TRUE(DepthFlashTimeline::lit(0, 0.5));
    EXPECT_FALSE(DepthFlashTimeline::lit(0, 0.8));
    EXPECT_FALSE(DepthFlashTimeline::lit(0, -0.1));
}

// The input is the curve's x, the share of time gone by, so the curve parameter has to be solved
// for before y can be read. Using 0.5 directly as the parameter would give 0.5375 instead of about
// 0.8024.
TEST(DepthFlashTimeline, TheCurveIsTheEaseWithControlPointsQuarterTenthAndQuarterOne) {
    EXPECT_DOUBLE_EQ(DepthFlashTimeline::ease(0), 0);
    EXPECT_DOUBLE_EQ(DepthFlashTimeline::ease(1), 1);
    // Known values of cubic-bezier(0.25, 0.1, 0.25, 1.0), the common "ease".
    EXPECT_NEAR(DepthFlashTimeline::ease(0.5), 0.8024, 1e-3);
    EXPECT_NEAR(DepthFlashTimeline::ease(0.25), 0.4085, 2e-3);
}

} // namespace
} // namespace veltrane
