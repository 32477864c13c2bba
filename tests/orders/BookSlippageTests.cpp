/*
 * Checks estimatedSlippagePercent against a table of small books. Each case names a book, a side
 * and a quantity, and expects either a percentage or no value. The percentages agree with the
 * average fill price measured against the midpoint of the best bid and ask, so both sides of the
 * book are needed even though an order consumes only one.
 */
#include "VeltraneCore/orders/BookSlippage.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {
namespace {

using Levels = std::vector<std::pair<std::string, std::string>>;

// Builds a book from price and size texts in the given order, without sorting or checking, so that
// crossed, misordered and unreadable books can be made. Bids go first in levels, asks second.
OrderBook book(const Levels& bids, const Levels& asks) {
    OrderBook b;
    b.coin = "BTC";
    auto side = [](const Levels& levels) {
        std::vector<BookLevel> out;
        for (const auto& [px, sz] : levels) out.push_back(BookLevel{px, sz, 1});
        return out;
    };
    b.levels = {side(bids), side(asks)};
    return b;
}

TEST(BookSlippageTests, WalksTheTakenSide) {
    // The midpoint is 10. Buying 2 takes 1 at 11 and 1 at 12, on average 11.5, which is 15 percent
    // above it; selling 5 at 9 is 10 percent below.
    const OrderBook standard = book({{"9", "5"}}, {{"11", "1"}, {"12", "10"}});
    // Ordered comparisons with NaN are false, so a plain "not above zero" test written as quantity
    // <= 0 would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        OrderBook book;
        OrderSide side;
        double quantity;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"buy across two levels", standard, OrderSide::buy, 2, 15.0},
        {"sell within the best bid", standard, OrderSide::sell, 5, 10.0},
        {"buy at the best ask only", standard, OrderSide::buy, 1, 10.0},
        {"too thin", standard, OrderSide::buy, 12, std::nullopt},
        {"sell too thin", standard, OrderSide::sell, 5.5, std::nullopt},
        {"zero quantity", standard, OrderSide::buy, 0, std::nullopt},
        {"negative quantity", standard, OrderSide::buy, -1, std::nullopt},
        {"quantity not a number", standard, OrderSide::buy, nan, std::nullopt},
        {"infinite quantity", standard, OrderSide::buy, inf, std::nullopt},
        {"no bids", book({}, {{"11", "1"}}), OrderSide::buy, 1, std::nullopt},
        {"no asks", book({{"9", "5"}}, {}), OrderSide::sell, 1, std::nullopt},
        {"no sides at all", OrderBook{}, OrderSide::sell, 1, std::nullopt},
        {"crossed", book({{"12", "5"}}, {{"11", "1"}}), OrderSide::buy, 1, std::nullopt},
        {"touching best prices", book({{"10", "5"}}, {{"10", "5"}}), OrderSide::buy, 1, 0.0},
        {"best bid zero", book({{"0", "5"}}, {{"11", "1"}}), OrderSide::buy, 1, std::nullopt},
        {"unreadable ask size", book({{"9", "5"}}, {{"11", "1"}, {"12", "lots"}}), OrderSide::buy, 2, std::nullopt},
        {"asks out of order", book({{"9", "5"}}, {{"11", "1"}, {"10.5", "10"}}), OrderSide::buy, 2, std::nullopt},
        {"bids out of order", book({{"9", "1"}, {"9.5", "10"}}, {{"11", "1"}}), OrderSide::sell, 2, std::nullopt},
        {"out of order beyond the fill is not reached", book({{"9", "5"}}, {{"11", "5"}, {"10", "1"}}),
         OrderSide::buy, 2, 10.0},
    };
    for (const Case& c : cases) {
        const std::optional<double> result = estimatedSlippagePercent(c.book, c.side, c.quantity);
        // Both must agree on having a value before either is dereferenced below.
        ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.name;
        if (result) {
            EXPECT_NEAR(*result, *c.expected, 1e-9) << c.name;
        }
    }
}

} // namespace
} // namespace veltrane
