/*
 * Checks the depth rows built from an order book: which books are refused and with what text, and
 * what rows, totals, scale and spread an accepted one gives. Books are made from price and size
 * texts by depthBookOf, with bids as side 0 and asks as side 1. depthRefusal builds a
 * DepthPresentation and throws it away, turning a refusal into its text and success into nullopt,
 * so one table can hold both outcomes. The later tests keep the object and read it, cut it with
 * visible, or build it again from values already read and demand an equal result.
 */
#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <vector>

#include "VeltraneCore/marketdata/DepthPresentation.h"
#include "tests/marketdata/MarketDataTestSupport.h"

using namespace veltrane;
using namespace veltrane::mdtest;

namespace {

const std::string kInvalidBook = "Invalid order book";
const std::string kNumber = "Invalid order book number";
const std::string kOrdering = "Invalid order book level ordering";
const std::string kTotal = "Order book total exceeds decimal precision";
const std::string kCrossed = "Crossed or invalid order book";

using LevelList = std::vector<BookLevel>;

// Nothing is checked here, so a table can hold books that the constructor must refuse. The default
// time of 1 is an accepted one, which leaves the levels as the thing under test.
OrderBook depthBookOf(LevelList bids, LevelList asks, std::int64_t time = 1) { return OrderBook{"BTC", time, {bids, asks}}; }

std::optional<std::string> depthRefusal(const OrderBook& book, std::int64_t limit = 20, bool unknownCounts = false) {
    return malformedTextOf([&] { DepthPresentation(book, limit, false, unknownCounts); });
}

TEST(DepthPresentationTests, EveryRefusalCarriesItsText) {
    // Thirty-eight digits still read as a number, but adding 0.5 would need 39, so the running
    // total is refused. With limit 1 the second level is not added and the same book is accepted.
    const std::string nines38(38, '9');
    struct Row {
        const char* name;
        OrderBook book;
        std::int64_t limit;
        bool unknownCounts;
        std::optional<std::string> expected;
    };
    // Several rows sit on the edge of a rule. Asks of 5, 6, 4 with limit 1 are refused although
    // the bad level would not be shown, so ordering is checked over the whole side. A bid of 100
    // against an ask of 99.9 is crossed, while 100 against 100.0 is not. When both sides are bad,
    // the bid's text is the one reported.
    const Row rows[] = {
        {"negative time", depthBookOf({}, {}, -1), 20, false, kInvalidBook},
        {"negative limit", depthBookOf({}, {}), -1, false, kInvalidBook},
        {"one side", OrderBook{"BTC", 1, {{}}}, 20, false, kInvalidBook},
        {"three sides", OrderBook{"BTC", 1, {{}, {}, {}}}, 20, false, kInvalidBook},
        {"price 1.", depthBookOf({{"1.", "1", 1}}, {}), 20, false, kNumber},
        {"price .5", depthBookOf({{".5", "1", 1}}, {}), 20, false, kNumber},
        {"price +1", depthBookOf({{"+1", "1", 1}}, {}), 20, false, kNumber},
        {"price 1e3", depthBookOf({{"1e3", "1", 1}}, {}), 20, false, kNumber},
        {"price 0", depthBookOf({{"0", "1", 1}}, {}), 20, false, kNumber},
        {"price 0.000", depthBookOf({{"0.000", "1", 1}}, {}), 20, false, kNumber},
        {"price with a space", depthBookOf({{" 1", "1", 1}}, {}), 20, false, kNumber},
        {"size negative", depthBookOf({}, {{"1", "-1", 1}}), 20, false, kNumber},
        {"count 0 without unknown counts", depthBookOf({{"1", "1", 0}}, {}), 20, false, kOrdering},
        {"count 0 with unknown counts", depthBookOf({{"1", "1", 0}}, {}), 20, true, std::nullopt},
        {"negative count", depthBookOf({{"1", "1", -1}}, {}), 20, true, kOrdering},
        {"equal bid prices", depthBookOf({{"2", "1", 1}, {"2", "1", 1}}, {}), 20, false, kOrdering},
        {"rising bids", depthBookOf({{"2", "1", 1}, {"3", "1", 1}}, {}), 20, false, kOrdering},
        {"falling asks beyond the limit", depthBookOf({}, {{"5", "1", 1}, {"6", "1", 1}, {"4", "1", 1}}), 1, false, kOrdering},
        {"running total overflows", depthBookOf({{"2", nines38, 1}, {"1", "0.5", 1}}, {}), 20, false, kTotal},
        {"the same total beyond the limit is not added", depthBookOf({{"2", nines38, 1}, {"1", "0.5", 1}}, {}), 1, false,
         std::nullopt},
        {"crossed", depthBookOf({{"100", "1", 1}}, {{"99.9", "1", 1}}), 20, false, kCrossed},
        {"equal best prices", depthBookOf({{"100", "1", 1}}, {{"100.0", "1", 1}}), 20, false, std::nullopt},
        {"bid errors before ask errors", depthBookOf({{"1", "1", 0}}, {{"x", "1", 1}}), 20, false, kOrdering},
        {"0.5 and 12 are numbers", depthBookOf({{"12", "0.5", 1}}, {}), 20, false, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(depthRefusal(row.book, row.limit, row.unknownCounts), row.expected) << row.name;
    }
}

TEST(DepthPresentationTests, RowsCarryRunningTotalsOneScaleAndTheSpread) {
    // Bid totals run 1, then 1 + 2 = 3, and the ask total is 1. The largest total of the two
    // sides, 3, is the scale for both, so the ask gets 1/3 and not 1.
    const DepthPresentation depth(depthBookOf({{"100", "1", 1}, {"99.5", "2", 3}}, {{"100.25", "1", 2}}), 20, false, false);
    ASSERT_EQ(depth.bids().size(), 2u);
    ASSERT_EQ(depth.asks().size(), 1u);
    EXPECT_EQ(depth.bids()[1].id, 1);
    EXPECT_EQ(depth.bids()[1].total, Decimal(3));
    EXPECT_DOUBLE_EQ(depth.bids()[1].fraction, 1.0);
    EXPECT_DOUBLE_EQ(depth.bids()[0].fraction, 1.0 / 3);
    EXPECT_DOUBLE_EQ(depth.asks()[0].fraction, 1.0 / 3);
    EXPECT_EQ(*depth.spread(), *Decimal::parse("0.25"));
    // The longest price fraction in the book is that of the ask, 100.25, hence 2.
    EXPECT_EQ(depth.priceDecimals(), 2);
    // Quote amounts are price times size: 99.5 * 2 = 199, and the running total adds the 100 * 1
    // of the level above.
    EXPECT_EQ(*depth.bids()[1].quoteSize, Decimal(199));
    EXPECT_EQ(*depth.bids()[1].quoteTotal, Decimal(299));

    // Equal best prices give a spread of zero, not a missing one. The ask total of 2 is above the
    // bid total of 1 and sets the scale.
    const DepthPresentation equal(depthBookOf({{"100", "1", 1}}, {{"100", "2", 1}}), 20, false, false);
    EXPECT_TRUE(equal.spread()->isZero());
    EXPECT_DOUBLE_EQ(equal.asks()[0].fraction, 1.0);
}

TEST(DepthPresentationTests, LimitZeroStillValidatesAndComputesTheSpread) {
    // The spread is 11 - 10 = 1 although no row is kept, so it has to come from the book's best
    // levels and not from the rows.
    const DepthPresentation depth(depthBookOf({{"10", "1", 1}, {"9", "1", 1}}, {{"11", "1", 1}}), 0, false, false);
    EXPECT_TRUE(depth.bids().empty());
    EXPECT_TRUE(depth.asks().empty());
    EXPECT_EQ(*depth.spread(), Decimal(1));
    EXPECT_EQ(depthRefusal(depthBookOf({{"10", "1", 1}, {"10", "1", 1}}, {}), 0), kOrdering);

    const DepthPresentation empty(depthBookOf({}, {}), 20, false, false);
    // An empty book is accepted, but a spread needs a best price on both sides.
    EXPECT_FALSE(empty.spread().has_value());
    EXPECT_EQ(empty.priceDecimals(), 0);

    // Limit 2 drops the bid at 1. The last row kept has total 1 + 1 = 2 and fills the scale; had
    // the dropped size of 2 counted, its fraction would be 2/4.
    const DepthPresentation onlyBids(depthBookOf({{"1.5", "1", 1}, {"1.25", "1", 1}, {"1", "2", 1}}, {}), 2, false, false);
    EXPECT_FALSE(onlyBids.spread().has_value());
    EXPECT_EQ(onlyBids.priceDecimals(), 2);
    EXPECT_DOUBLE_EQ(onlyBids.bids().back().fraction, 1.0);
}

TEST(DepthPresentationTests, QuoteUnitsFallBackToSizesWhenAProductIsNotExact) {
    // 20 significant digits times 20 significant digits needs 39: the product cannot be exact.
    const OrderBook book = depthBookOf({{"3", "1", 1}, {"2.0000000000000000001", "1.0000000000000000001", 1}, {"1", "1", 1}},
                                  {{"4", "1", 1}});
    const DepthPresentation depth(book, 20, true, false);
    EXPECT_TRUE(depth.bids()[0].quoteTotal.has_value());
    EXPECT_FALSE(depth.bids()[1].quoteSize.has_value());
    EXPECT_FALSE(depth.bids()[1].quoteTotal.has_value());
    EXPECT_TRUE(depth.bids()[2].quoteSize.has_value());
    // This level's own product, 1 * 1, is exact, but a running total that has lost a term cannot
    // be resumed, so it stays absent from the second bid on.
    EXPECT_FALSE(depth.bids()[2].quoteTotal.has_value());
    // Sizes decide: the deepest bid (total about 2) is the whole scale.
    EXPECT_DOUBLE_EQ(depth.bids()[2].fraction, 1.0);

    // Here the products are exact and the totals are 2 and 4, so the bid gets 2/4. Measured by
    // size, both sides would have total 1 and fraction 1.
    const DepthPresentation quotes(depthBookOf({{"2", "1", 1}}, {{"4", "1", 1}}), 20, true, false);
    EXPECT_DOUBLE_EQ(quotes.bids()[0].fraction, 0.5);
    EXPECT_DOUBLE_EQ(quotes.asks()[0].fraction, 1.0);
}

TEST(DepthPresentationTests, VisibleCutsRowsAndMeasuresAgain) {
    const DepthPresentation depth(depthBookOf({{"10", "1", 1}, {"9", "3", 1}}, {{"11", "2", 1}}), 20, false, false);
    // Before the cut the largest total was the bids' 4. With one row a side it is the ask's 2, so
    // the bid's fraction is 1/2 rather than 1/4: fractions cannot be carried over from the uncut
    // rows.
    const DepthPresentation one = depth.visible(1, false);
    ASSERT_EQ(one.bids().size(), 1u);
    EXPECT_DOUBLE_EQ(one.bids()[0].fraction, 0.5);
    EXPECT_DOUBLE_EQ(one.asks()[0].fraction, 1.0);
    EXPECT_EQ(one.spread(), depth.spread());
    // visible takes a negative limit as no rows, unlike the constructor, which refuses -1.
    for (const std::int64_t limit : {0, -3}) {
        const DepthPresentation none = depth.visible(limit, false);
        EXPECT_TRUE(none.bids().empty() && none.asks().empty());
        EXPECT_EQ(none.spread(), depth.spread());
    }
    EXPECT_EQ(depth.visible(50, false), depth);
}

// The rows of values read already are the rows of the texts, and so are the refusals that do not
// depend on reading them (counts, order, totals, crossing); values that do not match the sides are
// refused as an invalid book.
TEST(DepthPresentationTests, ReadValuesGiveTheRowsAndRefusalsOfTheTexts) {
    const std::string nines38(38, '9');
    struct Row {
        const char* name;
        OrderBook book;
        std::int64_t limit;
        bool unknownCounts;
    };
    const Row rows[] = {
        {"sound book", depthBookOf({{"100", "1.50", 1}, {"99.5", "2", 3}}, {{"100.25", "1", 2}, {"101", "0.125", 1}}), 20,
         false},
        {"limit below the depth", depthBookOf({{"10", "1", 1}, {"9", "3", 1}, {"8", "4", 1}}, {{"11", "2", 1}}), 2, false},
        {"one side empty", depthBookOf({}, {{"11", "2", 1}}), 20, false},
        {"count 0 with unknown counts", depthBookOf({{"1", "1", 0}}, {}), 20, true},
        {"count 0 without unknown counts", depthBookOf({{"1", "1", 0}}, {}), 20, false},
        {"rising bids", depthBookOf({{"2", "1", 1}, {"3", "1", 1}}, {}), 20, false},
        {"running total overflows", depthBookOf({{"2", nines38, 1}, {"1", "0.5", 1}}, {}), 20, false},
        {"crossed", depthBookOf({{"100", "1", 1}}, {{"99.9", "1", 1}}), 20, false},
        {"quote product not exact", depthBookOf({{"1.0000000000000000001", "1.0000000000000000001", 1}}, {}), 20, false},
    };
    for (const Row& row : rows) {
        std::array<std::vector<DepthPresentation::LevelValues>, 2> values;
        for (std::size_t side = 0; side < 2; ++side) {
            for (const BookLevel& level : row.book.levels[side]) {
                // The parse results are dereferenced unchecked, so a row added to this table must
                // have readable texts.
                values[side].push_back({*Decimal::parse(level.px), *Decimal::parse(level.sz)});
            }
        }
        // The spans only view the vectors, so they are taken after the last push_back, which could
        // move the elements.
        const std::array<std::span<const DepthPresentation::LevelValues>, 2> spans = {values[0], values[1]};
        const auto fromTexts = depthRefusal(row.book, row.limit, row.unknownCounts);
        const auto fromValues = malformedTextOf(
            [&] { DepthPresentation(row.book, spans, row.limit, false, row.unknownCounts); });
        EXPECT_EQ(fromValues, fromTexts) << row.name;
        // A refused book has no rows to compare, and building it here would throw out of the test.
        if (!fromTexts) {
            EXPECT_EQ(DepthPresentation(row.book, spans, row.limit, false, row.unknownCounts),
                      DepthPresentation(row.book, row.limit, false, row.unknownCounts))
                << row.name;
        }
    }

    const OrderBook book = depthBookOf({{"10", "1", 1}, {"9", "3", 1}}, {{"11", "2", 1}});
    // One pair of values cannot cover two bids. The book itself is sound, so the refusal comes
    // from the mismatch.
    const std::vector<DepthPresentation::LevelValues> one = {{Decimal(10), Decimal(1)}};
    EXPECT_EQ(malformedTextOf([&] { DepthPresentation(book, {one, one}, 20, false, false); }), kInvalidBook);
}

} // namespace
