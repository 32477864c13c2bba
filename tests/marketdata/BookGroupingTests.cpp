/*
 * Checks how a book grouping becomes a price step for a market, and how the same grouping is
 * written into requests and converted to and from its name. The step tests build a market from its
 * kind and size decimals, run the groupings of kAllBookGroupings at a given price and look at the
 * decimals that come back. The request and name tests need no market: they compare JSON bodies as
 * parsed values and take names through text and JSON and back. The tests share no state, so their
 * order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "VeltraneCore/marketdata/BookGrouping.h"

using namespace veltrane;

namespace {

Market market(Market::Kind kind, std::int64_t sizeDecimals) {
    Market m;
    m.coin = "BTC";
    m.kind = kind;
    m.sizeDecimals = sizeDecimals;
    return m;
}

// A grouping without a step still takes its place as "absent", so the positions in the result keep
// matching the order of kAllBookGroupings.
std::vector<std::string> steps(const Market& m, double price) {
    std::vector<std::string> result;
    for (const BookGrouping grouping : kAllBookGroupings) {
        const auto value = step(grouping, price, m);
        result.push_back(value ? value->canonicalText() : "absent");
    }
    return result;
}

using Steps = std::vector<std::string>;

// The leading digit of the price sets the scale: 65,000 starts at 10^4, so five figures reach down
// to 1, four to 10 and two to 1000. The mantissa multiplies the five-figure step, giving 2 and 5.
TEST(BookGroupingTests, StepsPerGroupingFollowMagnitudeSizeDecimalsAndMantissa) {
    struct Row {
        const char* name;
        Market market;
        double price;
        Steps expected; // full, five, fiveByTwo, fiveByFive, four, three, two
    };
    // The market's size decimals put a floor under the step. At 3.5 five figures alone would give
    // 0.0001, but a perp with 5 decimals stops at 0.1, and the mantissa multiplies that raised
    // step to 0.2 and 0.5. With 7 decimals the floor is 1. At 250,000 five figures give 10, while
    // full stays at 1.
    const Row rows[] = {
        {"perp 5 decimals at 65,000", market(Market::Kind::perp, 5), 65000, {"1", "1", "2", "5", "10", "100", "1000"}},
        {"perp 2 decimals at 85.5", market(Market::Kind::perp, 2), 85.5,
         {"0.001", "0.001", "0.002", "0.005", "0.01", "0.1", "1"}},
        {"perp 5 decimals at 3.5: minimum exponent -1", market(Market::Kind::perp, 5), 3.5,
         {"0.1", "0.1", "0.2", "0.5", "0.1", "0.1", "0.1"}},
        {"spot 0 decimals at 0.00012345", market(Market::Kind::spot, 0), 0.00012345,
         {"0.00000001", "0.00000001", "0.00000002", "0.00000005", "0.0000001", "0.000001", "0.00001"}},
        {"perp 7 decimals below 10", market(Market::Kind::perp, 7), 3.5, {"1", "1", "2", "5", "1", "1", "1"}},
        {"full clamps at 1 while five does not", market(Market::Kind::perp, 5), 250000,
         {"1", "10", "20", "50", "100", "1000", "10000"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(steps(row.market, row.price), row.expected) << row.name;
    }
}

// At 3.5 the floor makes full, five, four, three and two share the step 0.1, so just the first of
// them, full, is offered beside 0.2 and 0.5.
TEST(BookGroupingTests, OnlyGroupingsWithTheirOwnStepAreOfferedAt3Point5) {
    const Market m = market(Market::Kind::perp, 5);
    std::vector<BookGrouping> offered;
    std::vector<Decimal> seen;
    for (const BookGrouping grouping : kAllBookGroupings) {
        const auto value = step(grouping, 3.5, m);
        if (value && std::find(seen.begin(), seen.end(), *value) == seen.end()) {
            offered.push_back(grouping);
        }
        // Recorded after the search: a step added before it would find itself, and nothing would
        // be offered.
        if (value) seen.push_back(*value);
    }
    EXPECT_EQ(offered, (std::vector{BookGrouping::full, BookGrouping::fiveByTwo, BookGrouping::fiveByFive}));
}

TEST(BookGroupingTests, UnusablePricesHaveNoStep) {
    const Market m = market(Market::Kind::perp, 2);
    for (const double price : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        for (const BookGrouping grouping : kAllBookGroupings) {
            EXPECT_FALSE(step(grouping, price, m).has_value()) << price << " " << rawValue(grouping);
        }
    }
    // A step beyond the decimal range is no step either, never a wrong number.
    EXPECT_FALSE(step(BookGrouping::two, 1e300, m).has_value());
    // Full has no such overflow at the same price, since its step does not grow past 1.
    EXPECT_EQ(step(BookGrouping::full, 1e300, m)->canonicalText(), "1");
}

// Full sends neither figures nor mantissa, and a grouping without a mantissa leaves that member
// out. The snapshot and the incremental subscription carry the same numbers under different keys.
TEST(BookGroupingTests, RequestBodiesCarryTheFiguresAndMantissaOfTheGrouping) {
    struct Row {
        JSONValue body;
        const char* expected;
    };
    const Row rows[] = {
        {snapshotRequest(BookGrouping::full, "BTC"), R"({"type":"l2Book","coin":"BTC"})"},
        {snapshotRequest(BookGrouping::five, "BTC"), R"({"type":"l2Book","coin":"BTC","nSigFigs":5})"},
        {snapshotRequest(BookGrouping::fiveByTwo, "BTC"), R"({"type":"l2Book","coin":"BTC","nSigFigs":5,"mantissa":2})"},
        {snapshotRequest(BookGrouping::fiveByFive, "xyz:ABC"),
         R"({"type":"l2Book","coin":"xyz:ABC","nSigFigs":5,"mantissa":5})"},
        {snapshotRequest(BookGrouping::two, "BTC"), R"({"type":"l2Book","coin":"BTC","nSigFigs":2})"},
        {incrementalSubscription(BookGrouping::three, "BTC"), R"({"type":"l2","c":"BTC","s":3})"},
        {incrementalSubscription(BookGrouping::full, "BTC"), R"({"type":"l2","c":"BTC"})"},
        {incrementalSubscription(BookGrouping::fiveByTwo, "BTC"), R"({"type":"l2","c":"BTC","s":5,"m":2})"},
    };
    for (const Row& row : rows) {
        // Parsing the expected text keeps member order out of the comparison: these texts start
        // with type, whereas write() below puts coin first.
        const JSONValue expected = JSONValue::parse(row.expected);
        EXPECT_EQ(row.body, expected) << row.expected;
        EXPECT_EQ(row.body.object().size(), expected.object().size()) << row.expected;
    }
    // Integers, not floating-point numbers, on the wire.
    EXPECT_EQ(snapshotRequest(BookGrouping::fiveByTwo, "BTC").write(),
              R"({"coin":"BTC","mantissa":2,"nSigFigs":5,"type":"l2Book"})");
}

TEST(BookGroupingTests, RawValuesAreTheCaseNamesExactly) {
    for (const BookGrouping grouping : kAllBookGroupings) {
        EXPECT_EQ(parseBookGrouping(rawValue(grouping)), grouping);
        EXPECT_EQ(JSONValue(toJSON(grouping)).decode<BookGrouping>(), grouping);
    }
    // Names are case-sensitive. Parsing answers an unknown name with an empty optional, while
    // decoding throws, also for the number 5, which is not taken as the grouping five.
    EXPECT_FALSE(parseBookGrouping("Full").has_value());
    EXPECT_FALSE(parseBookGrouping("fivebytwo").has_value());
    EXPECT_THROW(JSONValue("FIVE").decode<BookGrouping>(), JSONError);
    EXPECT_THROW(JSONValue(5).decode<BookGrouping>(), JSONError);
}

} // namespace
