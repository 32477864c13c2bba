/*
 * Checks the quantities and words offered for closing a position by a quarter, a half, three
 * quarters or the whole, once at market and once with a limit. Each test builds a position and a
 * market, passes both to prepare, and reads the two rows of four choices and the shared title,
 * side label and footer. A choice without a usable quantity shows a dash and is disabled, and its
 * help text gives the reason. An unreadable position size changes the footer as well, while a size
 * that is merely too small does not.
 */
#include "VeltraneCore/design/PositionCloseChoices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

const std::string choiceDash = "\u2014";

// The number of size decimals sets the smallest step of a quantity: 1 means steps of 0.1 and 2
// means steps of 0.01. The coin equals that of closingPosition, without which no choice would be
// enabled.
Market perp(std::int64_t sizeDecimals) {
    Market m;
    m.coin = "ETH";
    m.symbol = "ETH";
    m.assetID = 1;
    m.sizeDecimals = sizeDecimals;
    m.maxLeverage = 25;
    m.kind = Market::Kind::perp;
    return m;
}

// The size is signed, negative for a short. The other amounts are zero because the choices depend
// on the size and the coin alone.
Position closingPosition(std::string szi) {
    Position p;
    p.coin = "ETH";
    p.szi = std::move(szi);
    p.positionValue = "0";
    p.unrealizedPnl = "0";
    p.returnOnEquity = "0";
    p.marginUsed = "0";
    p.leverage = Leverage("cross", 5, std::nullopt);
    return p;
}

// Keeps the order of the row, which runs from the smallest fraction to the whole, so the expected
// lists can be compared position by position.
std::vector<std::string> sizes(const std::array<PositionCloseChoices::Choice, 4>& row) {
    std::vector<std::string> out;
    for (const auto& choice : row) out.push_back(choice.sizeText);
    return out;
}

TEST(PositionCloseChoices, QuantitiesRoundDownToTheSizeIncrement) {
    struct Case {
        const char* szi;
        std::int64_t decimals;
        std::vector<std::string> sizes;
        const char* side;
    };
    // With 0.5 and one decimal the fractions are 0.125, 0.25, 0.375 and 0.5, cut to 0.1, 0.2, 0.3
    // and 0.5. Rounding up could close more than the fraction asks for. With 0.01 and two decimals
    // the first three fall below one step and just the whole remains; 0.003 leaves none.
    const std::vector<Case> cases{
        {"0.5", 1, {"0.1", "0.2", "0.3", "0.5"}, "LONG"},
        {"-0.5", 1, {"0.1", "0.2", "0.3", "0.5"}, "SHORT"},
        {"0.04", 2, {"0.01", "0.02", "0.03", "0.04"}, "LONG"},
        {"0.003", 2, {choiceDash, choiceDash, choiceDash, choiceDash}, "LONG"},
        {"0.01", 2, {choiceDash, choiceDash, choiceDash, "0.01"}, "LONG"},
        {"0", 2, {choiceDash, choiceDash, choiceDash, choiceDash}, "\u2014"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szi);
        const auto choices = PositionCloseChoices::prepare(closingPosition(c.szi), perp(c.decimals));
        EXPECT_EQ(sizes(choices.marketRow), c.sizes);
        EXPECT_EQ(sizes(choices.limitRow), c.sizes);
        EXPECT_EQ(choices.sideLabel, c.side);
        EXPECT_EQ(choices.footer, "Choose a fraction to prepare an editable order.");
        for (const auto* row : {&choices.marketRow, &choices.limitRow}) {
            for (const auto& choice : *row) {
                // The dash and the disabled state have to go together, so that no choice shows a
                // quantity it cannot use or hides one it can.
                EXPECT_EQ(choice.enabled(), choice.sizeText != choiceDash);
                if (!choice.enabled()) {
                    EXPECT_EQ(choice.help, "Quantity is below this market's size increment");
                }
            }
        }
    }
}

TEST(PositionCloseChoices, EachChoiceCarriesItsPercentageKindHelpAndLabel) {
    const auto choices = PositionCloseChoices::prepare(closingPosition("0.5"), perp(1));
    EXPECT_EQ(choices.title, "Close ETH");
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(choices.marketRow[i].percentage, PositionCloseChoices::percentages[i]);
        EXPECT_FALSE(choices.marketRow[i].limit);
        EXPECT_EQ(choices.limitRow[i].percentage, PositionCloseChoices::percentages[i]);
        EXPECT_TRUE(choices.limitRow[i].limit);
    }
    EXPECT_EQ(choices.marketRow[2].accessibilityLabel, "Market close 75 percent");
    EXPECT_EQ(choices.limitRow[1].accessibilityLabel, "Limit close 50 percent");
    // Half of 0.5 is 0.25; the help text names the rounded 0.2, the amount that would really be
    // prepared.
    EXPECT_EQ(choices.marketRow[1].help, "Prepare 0.2 ETH; preview and confirmation follow");
}

TEST(PositionCloseChoices, UnreadableSizeDisablesEveryChoice) {
    // Exponents, a plus sign and a leading blank are refused like plain nonsense, although a
    // lenient number parser would accept some of them.
    for (const char* szi : {"", "abc", "1e3", "+1", " 1"}) {
        SCOPED_TRACE(szi);
        const auto choices = PositionCloseChoices::prepare(closingPosition(szi), perp(2));
        EXPECT_EQ(choices.sideLabel, choiceDash);
        EXPECT_EQ(choices.footer, "Position quantity unavailable. Refresh the account.");
        for (const auto* row : {&choices.marketRow, &choices.limitRow}) {
            for (const auto& choice : *row) {
                EXPECT_FALSE(choice.enabled());
                EXPECT_EQ(choice.sizeText, choiceDash);
                EXPECT_EQ(choice.help, "Position quantity is unavailable");
            }
        }
    }
}

TEST(PositionCloseChoices, AnotherCoinOrASpotMarketDisablesTheChoices) {
    Market other = perp(2);
    other.coin = "BTC";
    Market spot = perp(2);
    spot.kind = Market::Kind::spot;
    // Size 1 would give four valid quantities at two decimals, so it is the market that disables
    // them. The help text is the one for a quantity that is too small, and the footer stays normal
    // because the size itself was readable.
    for (const Market& market : {other, spot}) {
        const auto choices = PositionCloseChoices::prepare(closingPosition("1"), market);
        for (const auto& choice : choices.marketRow) {
            EXPECT_FALSE(choice.enabled());
            EXPECT_EQ(choice.help, "Quantity is below this market's size increment");
        }
        EXPECT_EQ(choices.footer, "Choose a fraction to prepare an editable order.");
    }
}

} // namespace
} // namespace veltrane
