/*
 * Feeds hand-built readouts to UnifiedAccountSummaryContent::make, and pairs of flags to
 * OpenInterestStatus::make, then compares the exact texts, tones and flags that come back. The
 * summary rows are addressed by position (0 ratio, 1 portfolio value, 2 profit, 3 margin, 4
 * leverage), so a change in row order breaks these tests even if the wording stays the same.
 * Readouts come from one helper with healthy defaults, which lets a test vary just the figure it
 * is about.
 */
#include "VeltraneCore/design/OpenInterestStatus.h"
#include "VeltraneCore/design/UnifiedAccountSummaryContent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

using Tone = UnifiedAccountSummaryContent::Tone;
// The em dash stands for a figure that is absent, which keeps it distinct from a real zero such as
// "$0.00".
const std::string summaryDash = "\u2014";

// Returns the optional as parse gives it, so text that does not parse would enter the readout as a
// missing figure and show up as a dash, not as a failure here.
std::optional<Decimal> summaryDecimal(const char* text) { return Decimal::parse(text); }

// The default profit of 0 has a plain tone, so tests of other rows need not think about colour.
// The fixed portfolio value 1234.5 exercises both digit grouping and padding to two decimals.
UnifiedAccountReadout summaryReadout(std::optional<Decimal> ratio, std::optional<Decimal> pnl = summaryDecimal("0"),
                              std::optional<Decimal> leverage = summaryDecimal("1.5")) {
    UnifiedAccountReadout r;
    r.isAvailable = true;
    r.ratio = ratio;
    r.portfolioValue = summaryDecimal("1234.5");
    r.unrealizedPNL = pnl;
    r.maintenanceMargin = summaryDecimal("10");
    r.leverage = leverage;
    return r;
}

TEST(UnifiedAccountSummaryContent, TitlesHelpsAndValuesOfAFullReadout) {
    const auto content = UnifiedAccountSummaryContent::make(summaryReadout(summaryDecimal("0.1234")), true, NumberFormattingStyle::commaDot);
    const std::vector<std::string> titles{"Unified Account Ratio", "Portfolio Value", "Unrealized PNL",
                                          "Perps Maintenance Margin", "Unified Account Leverage"};
    // The ratio is held as a fraction and shown as a percentage, so 0.1234 becomes 12.34%.
    // Leverage 1.5 is padded to 1.50x.
    const std::vector<std::string> values{"12.34%", "$1,234.50", "$0.00", "$10.00", "1.50x"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(content.rows[i].title, titles[i]);
        EXPECT_EQ(content.rows[i].value, values[i]);
    }
    EXPECT_EQ(content.rows[0].help, "Represents the risk of portfolio liquidation. When the value is greater than 95%, "
                                    "your portfolio may be liquidated.");
    EXPECT_FALSE(content.rows[1].help);
    EXPECT_FALSE(content.rows[2].help);
    EXPECT_EQ(content.rows[3].help, "The minimum portfolio value required to keep your cross positions open.");
    EXPECT_EQ(content.rows[4].help, "Unified Account Leverage = Total Cross Positions Value / Total Collateral Balance.");
}

TEST(UnifiedAccountSummaryContent, UnavailableReadoutShowsDashesWithoutColour) {
    // Freshness must make no difference when there is nothing to show, hence both values are
    // tried.
    for (const bool fresh : {true, false}) {
        const auto content =
            UnifiedAccountSummaryContent::make(UnifiedAccountReadout::unavailable, fresh, NumberFormattingStyle::commaDot);
        for (const auto& row : content.rows) {
            EXPECT_EQ(row.value, summaryDash);
            EXPECT_EQ(row.tone, Tone::plain);
        }
    }
}

TEST(UnifiedAccountSummaryContent, RatioAboveRiskIsNegativeOnlyWhileFresh) {
    struct Case {
        const char* ratio;
        bool fresh;
        const char* text;
        Tone tone;
    };
    // The limit is strict: 0.95 itself stays plain and 0.9501 turns negative, in line with the
    // "greater than 95%" help text. A stale 0.9501 keeps its text but loses the colour.
    const std::vector<Case> cases{
        {"0.1234", true, "12.34%", Tone::plain},   {"0.95", true, "95.00%", Tone::plain},
        {"0.9501", true, "95.01%", Tone::negative}, {"0.9501", false, "95.01%", Tone::plain},
        {"1.2", true, "120.00%", Tone::negative},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        const auto content = UnifiedAccountSummaryContent::make(summaryReadout(summaryDecimal(c.ratio)), c.fresh, NumberFormattingStyle::commaDot);
        EXPECT_EQ(content.rows[0].value, c.text);
        EXPECT_EQ(content.rows[0].tone, c.tone);
    }
    // A missing ratio blanks its own row and leaves the rest of an available readout intact, as
    // the portfolio value below shows.
    const auto absent = UnifiedAccountSummaryContent::make(summaryReadout(std::nullopt), true, NumberFormattingStyle::commaDot);
    EXPECT_EQ(absent.rows[0].value, summaryDash);
    EXPECT_EQ(absent.rows[0].tone, Tone::plain);
    EXPECT_EQ(absent.rows[1].value, "$1,234.50");
}

TEST(UnifiedAccountSummaryContent, ProfitTakesGainOrLossColourWhileFresh) {
    struct Case {
        const char* pnl;
        bool fresh;
        const char* text;
        Tone tone;
    };
    // Zero is neither gain nor loss and stays plain. The minus sign goes before the dollar sign,
    // and stale figures keep their sign but not their colour.
    const std::vector<Case> cases{
        {"0", true, "$0.00", Tone::plain},      {"-12.5", true, "-$12.50", Tone::negative},
        {"3", true, "$3.00", Tone::positive},   {"-12.5", false, "-$12.50", Tone::plain},
        {"3", false, "$3.00", Tone::plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pnl);
        const auto content = UnifiedAccountSummaryContent::make(summaryReadout(summaryDecimal("0.1"), summaryDecimal(c.pnl)), c.fresh,
                                                                NumberFormattingStyle::commaDot);
        EXPECT_EQ(content.rows[2].value, c.text);
        EXPECT_EQ(content.rows[2].tone, c.tone);
    }
}

TEST(UnifiedAccountSummaryContent, FiguresFollowTheNumberStyle) {
    // Leverage 0 is a present value, so it prints as 0.00x and not as a dash.
    const auto plain = UnifiedAccountSummaryContent::make(summaryReadout(summaryDecimal("0.1234"), summaryDecimal("0"), summaryDecimal("0")), true,
                                                          NumberFormattingStyle::commaDot);
    EXPECT_EQ(plain.rows[4].value, "0.00x");
    // Switching the style swaps both separators, 1,234.50 to 1.234,50, while the dollar sign,
    // percent sign and x keep their places.
    const auto comma = UnifiedAccountSummaryContent::make(summaryReadout(summaryDecimal("0.1234"), summaryDecimal("0"), summaryDecimal("0")), true,
                                                          NumberFormattingStyle::dotComma);
    EXPECT_EQ(comma.rows[4].value, "0,00x");
    EXPECT_EQ(comma.rows[0].value, "12,34%");
    EXPECT_EQ(comma.rows[1].value, "$1.234,50");
}

TEST(OpenInterestStatus, ExpiryWinsOverTheCap) {
    struct Case {
        bool atCap;
        bool expired;
        OpenInterestStatus::State state;
        const char* value;
        bool caution;
        const char* detail;
    };
    const char* refresh = "Refresh the preview to check current market capacity.";
    // All four flag combinations are covered. Once expired, the cap flag no longer matters: both
    // expired rows expect the same state, text and caution, because an old reading says nothing
    // about current capacity.
    const std::vector<Case> cases{
        {true, true, OpenInterestStatus::State::expired, "Refresh required", true, refresh},
        {false, true, OpenInterestStatus::State::expired, "Refresh required", true, refresh},
        {true, false, OpenInterestStatus::State::atCap, "At limit", true,
         "Reduce an existing position or wait for capacity. Closing orders remain subject to exchange price limits."},
        {false, false, OpenInterestStatus::State::notAtCap, "Not at limit", false,
         "Checked for this preview. Market capacity can change before submission or execution."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "atCap " << c.atCap << " expired " << c.expired);
        const auto status = OpenInterestStatus::make(c.atCap, c.expired);
        EXPECT_EQ(status.title, "Market open interest");
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.value, c.value);
        EXPECT_EQ(status.caution, c.caution);
        EXPECT_EQ(status.detail, c.detail);
    }
}

} // namespace
} // namespace veltrane
