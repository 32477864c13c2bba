/*
 * Checks how much a perpetual order may trade for one account, market, side and optional limit
 * price. A PerpTradingCapacity is built from account limits, and then either refuses an order
 * intent through validate or turns a leverage and percentage into a size through percentageSize.
 * The builders below agree with each other by default (BTC, leverage 10, price 100), so a table
 * row changes just the input it is about. Refusals arrive as exceptions whose text failure hands
 * back, and an empty text means that the call was accepted. The last test covers validateLeverage,
 * which compares the account's leverage with what was reviewed.
 */
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/PerpTradingCapacity.h"

#include "tests/support/ErrorText.h"
#include "tests/support/DecimalText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace veltrane {
namespace {

using test::failure;

// Stored as the user in limits() and also passed as the requested account, so the account match
// holds in these tests and a refusal comes from something else.
constexpr const char* capacityAddress = "0x00000000000000000000000000000000000000aa";
constexpr const char* refreshText = "Refresh trading capacity for the current market, side and price";
constexpr const char* leverageText = "Refresh trading capacity after changing leverage";
constexpr const char* capacitySelectText = "Select a valid leverage and percentage";
constexpr const char* noneText = "No available trading capacity for this side";
constexpr const char* limitText = "Enter a valid limit price";
constexpr const char* tooLargeText = "Trading capacity is too large to calculate";

using test::dec;

// Size decimals decide where a capacity is cut, and 20 is the highest leverage that percentageSize
// accepts below. Only the first name follows the coin parameter, which is enough for validate to
// see another market.
Market capacityPerp(std::int64_t sizeDecimals = 4, std::string coin = "BTC") {
    return Market(std::move(coin), "BTC", 0, sizeDecimals, 20, Market::Kind::perp, false, std::nullopt, std::nullopt,
                  std::nullopt, false, std::nullopt, std::nullopt);
}

// In each pair the buy entry comes first and the sell entry second. The defaults disagree on
// purpose-relevant numbers: 50 x 10 / 100 gives 5, while the stated maximum size is 10, so a
// result of 10 at leverage 10 can only come from the maximum size.
ActiveAssetData limits(std::string maxBuy = "10", std::string maxSell = "10", std::string availableBuy = "50",
                       std::string availableSell = "50", std::string mark = "100") {
    ActiveAssetData data;
    data.user = capacityAddress;
    data.coin = "BTC";
    data.leverage = Leverage("cross", 10, std::nullopt);
    data.maxTradeSzs = {std::move(maxBuy), std::move(maxSell)};
    data.availableToTrade = {std::move(availableBuy), std::move(availableSell)};
    data.markPx = std::move(mark);
    return data;
}

// The defaults match limits() in leverage and a limit of 100 in price. Market orders carry the
// price text too, yet they are accepted by a capacity built without a limit.
OrderIntent capacityIntent(OrderSide side, OrderKind kind, std::string size, std::string price = "100", int leverage = 10) {
    OrderIntent i;
    i.market = capacityPerp();
    i.side = side;
    i.kind = kind;
    i.size = std::move(size);
    i.price = std::move(price);
    i.referencePrice = i.price;
    i.leverage = leverage;
    return i;
}

// Lets a table write nullptr for a market order, since building a std::string from a null pointer
// is undefined.
std::optional<std::string> optionalText(const char* t) { return t ? std::optional<std::string>(t) : std::nullopt; }

TEST(PerpTradingCapacityTests, LimitPriceAgainstTheMark) {
    struct Case {
        OrderSide side;
        const char* limit;
        const char* size;
    };
    const Case cases[] = {
        {OrderSide::buy, "80", "12.5"},  {OrderSide::buy, "120", "10"}, {OrderSide::buy, "100", "10"},
        {OrderSide::sell, "125", "8"},   {OrderSide::sell, "100", "10"}, {OrderSide::sell, "90", "10"},
        {OrderSide::buy, nullptr, "10"}, {OrderSide::sell, nullptr, "10"},
    };
    for (const Case& c : cases) {
        const PerpTradingCapacity capacity(limits(), capacityAddress, capacityPerp(), c.side, optionalText(c.limit));
        EXPECT_EQ(capacity.maximumSize(), dec(c.size)) << rawValue(c.side) << " " << (c.limit ? c.limit : "market");
        // A missing limit has to stay missing rather than become the mark, because validate tells
        // market capacities from limit capacities by it.
        EXPECT_EQ(capacity.limit(), c.limit ? std::optional(dec(c.limit)) : std::nullopt);
        EXPECT_EQ(capacity.side(), c.side);
        EXPECT_EQ(capacity.mark(), Decimal(100));
        EXPECT_EQ(capacity.leverage(), Leverage("cross", 10, std::nullopt));
    }
    // Each side reads its own entry.
    EXPECT_EQ(PerpTradingCapacity(limits("3", "7"), capacityAddress, capacityPerp(), OrderSide::sell, std::nullopt).maximumSize(),
              Decimal(7));
    // Cut down, never rounded up, to the market's size decimals.
    EXPECT_EQ(PerpTradingCapacity(limits("1.239"), capacityAddress, capacityPerp(2), OrderSide::buy, std::nullopt).maximumSize(),
              dec("1.23"));
    // Scaling comes before the cut: 10 x 100 / 30 = 33.33..., which zero size decimals reduce to
    // 33.
    EXPECT_EQ(PerpTradingCapacity(limits("10"), capacityAddress, capacityPerp(0), OrderSide::buy, optionalText("30")).maximumSize(),
              Decimal(33));
}

// The constructor does the refusing, so a capacity that exists has a positive limit or none. Text
// that cannot be parsed gets a different message from a number that is zero or negative.
TEST(PerpTradingCapacityTests, BuildingRefusals) {
    const std::string hugeSize = "1" + std::string(120, '0');
    // The limit is 10^-61, far below the mark, so the buy is scaled: 10^120 x 100 / 10^-61 =
    // 10^183. The result must end in a refusal instead of a wrapped or truncated number.
    const std::string tinyLimit = "0." + std::string(60, '0') + "1";
    struct Case {
        const char* name;
        ActiveAssetData limits;
        std::optional<std::string> limit;
        const char* text;
    };
    const Case cases[] = {
        {"zero limit", limits(), "0", limitText},
        {"negative limit", limits(), "-5", limitText},
        {"unreadable limit", limits(), "1,5", "Account data contains an invalid decimal value"},
        {"beyond the decimal range", limits(hugeSize), tinyLimit, tooLargeText},
        {"limits of another coin", [] { auto l = limits(); l.coin = "ETH"; return l; }(), std::nullopt,
         "Trading limits do not match the requested account and market"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { PerpTradingCapacity(c.limits, capacityAddress, capacityPerp(), OrderSide::buy, c.limit); }), c.text)
            << c.name;
    }
}

// Side, market and price must match what the capacity was built for. Leverage and size come on top
// of that and are waived for reduce-only orders: size 50 at leverage 3 passes, but a reduce-only
// order at price 99 is still refused.
TEST(PerpTradingCapacityTests, ValidateAnIntent) {
    const PerpTradingCapacity limited(limits(), capacityAddress, capacityPerp(), OrderSide::buy, "100");
    const PerpTradingCapacity atMarket(limits(), capacityAddress, capacityPerp(), OrderSide::buy, std::nullopt);
    const std::string exceeds =
        "Order exceeds the current buy capacity at 10×. Reduce the size or review account margin.";
    auto reduceOnly = [](OrderIntent i) {
        i.reduceOnly = true;
        return i;
    };
    auto otherMarket = [](OrderIntent i) {
        i.market = capacityPerp(4, "ETH");
        return i;
    };
    // The trigger of 105 differs from the capacity's limit of 100 while the order's own price
    // equals it, so acceptance shows that the price is what gets compared.
    auto stopLimit = [](OrderIntent i) {
        i.kind = OrderKind::stop;
        i.triggerExecution = TriggerExecution::limit;
        i.trigger = "105";
        return i;
    };
    struct Case {
        const char* name;
        // Held by reference, so the capacities have to be declared before the table and outlive
        // it.
        const PerpTradingCapacity& capacity;
        OrderIntent intent;
        std::string text;
    };
    // Prices are compared as numbers, which is why 100.0 matches 100. With four size decimals
    // 10.0001 is the smallest step above 10, and a zero size is refused with the same text as an
    // excessive one.
    const Case cases[] = {
        {"exactly the capacity", limited, capacityIntent(OrderSide::buy, OrderKind::limit, "10"), ""},
        {"price written differently", limited, capacityIntent(OrderSide::buy, OrderKind::limit, "1", "100.0"), ""},
        {"one increment above", limited, capacityIntent(OrderSide::buy, OrderKind::limit, "10.0001"), exceeds},
        {"zero size", limited, capacityIntent(OrderSide::buy, OrderKind::limit, "0"), exceeds},
        {"other leverage", limited, capacityIntent(OrderSide::buy, OrderKind::limit, "1", "100", 5), leverageText},
        {"reduce-only above capacity at other leverage", limited,
         reduceOnly(capacityIntent(OrderSide::buy, OrderKind::limit, "50", "100", 3)), ""},
        {"other side", limited, capacityIntent(OrderSide::sell, OrderKind::limit, "1"), refreshText},
        {"other market", limited, otherMarket(capacityIntent(OrderSide::buy, OrderKind::limit, "1")), refreshText},
        {"other price", limited, capacityIntent(OrderSide::buy, OrderKind::limit, "1", "99"), refreshText},
        {"market order against a limit capacity", limited, capacityIntent(OrderSide::buy, OrderKind::market, "1"), refreshText},
        {"limit order against a market capacity", atMarket, capacityIntent(OrderSide::buy, OrderKind::limit, "1"), refreshText},
        {"market order", atMarket, capacityIntent(OrderSide::buy, OrderKind::market, "10"), ""},
        {"stop limit uses its price", limited, stopLimit(capacityIntent(OrderSide::buy, OrderKind::limit, "1")), ""},
        {"reduce-only still needs the right price", limited,
         reduceOnly(capacityIntent(OrderSide::buy, OrderKind::limit, "1", "99")), refreshText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { c.capacity.validate(c.intent); }), c.text) << c.name;
    }
    // The refusal names the capacity's own side, so the sell wording needs a capacity of its own.
    const PerpTradingCapacity sell(limits(), capacityAddress, capacityPerp(), OrderSide::sell, std::nullopt);
    EXPECT_EQ(failure([&] { sell.validate(capacityIntent(OrderSide::sell, OrderKind::market, "11", "100", 10)); }),
              "Order exceeds the current sell capacity at 10×. Reduce the size or review account margin.");
}

// At the account's current leverage the percentage applies to the stated maximum size; at another
// leverage the size is worked out from the available margin. A third at leverage 5 is 50 x 5 / 100
// x 0.33 = 0.825.
TEST(PerpTradingCapacityTests, PercentageSizes) {
    const PerpTradingCapacity atMarket(limits("10", "10", "50"), capacityAddress, capacityPerp(), OrderSide::buy, std::nullopt);
    const PerpTradingCapacity limited(limits("10", "10", "50"), capacityAddress, capacityPerp(), OrderSide::buy, "80");
    const PerpTradingCapacity nothingFree(limits("10", "10", "-3"), capacityAddress, capacityPerp(), OrderSide::buy, std::nullopt);
    // A negative available amount counts as zero margin, so it leads to the "no capacity" refusal
    // and not to a negative size.
    EXPECT_TRUE(nothingFree.availableMargin().isZero());
    struct Case {
        const char* name;
        const PerpTradingCapacity& capacity;
        std::int64_t leverage;
        std::int64_t percentage;
        const char* result; // the size, or the refusal when it starts with a letter
    };
    // At leverage 20 the margin formula gives 50 x 20 / 100 = 10, the same as the maximum size.
    // Percentage 100 and leverage 20 are still accepted; 101 and 21 are not.
    const Case cases[] = {
        {"all at the current leverage", atMarket, 10, 100, "10"},
        {"a quarter at the current leverage", atMarket, 10, 25, "2.5"},
        // availableMargin x leverage / mark = 50 x 5 / 100
        {"all at another leverage", atMarket, 5, 100, "2.5"},
        {"a third at another leverage", atMarket, 5, 33, "0.825"},
        // a buy limited below the mark: x 100 / 80
        {"another leverage below the mark", limited, 5, 100, "3.125"},
        {"the current leverage below the mark", limited, 10, 100, "12.5"},
        {"maximum leverage", atMarket, 20, 100, "10"},
        {"nothing available", nothingFree, 5, 100, noneText},
        {"percentage 0", atMarket, 10, 0, capacitySelectText},
        {"percentage 101", atMarket, 10, 101, capacitySelectText},
        {"leverage 0", atMarket, 0, 50, capacitySelectText},
        {"leverage above the maximum", atMarket, 21, 50, capacitySelectText},
    };
    for (const Case& c : cases) {
        std::string result;
        const std::string refusal = failure([&] { result = c.capacity.percentageSize(c.leverage, c.percentage); });
        // Sizes are compared as text, so the formatting counts as well: 2.50 would fail where 2.5
        // is expected.
        EXPECT_EQ(refusal.empty() ? result : refusal, c.result) << c.name;
    }
}

// The applied flag decides what the account's leverage is held against. Before the change is sent,
// an intent at 4 is fine while the account still shows the reviewed cross 10. Once it has been
// sent, the account must show 4, so finding 10 is refused.
TEST(PerpTradingCapacityTests, LeverageStillAsReviewed) {
    const char* modeText = "Margin mode changed since preview. Review the order again.";
    const char* changedText = "Leverage changed before submission. Review the order again.";
    const ActiveAssetData data = limits(); // cross 10
    const Leverage cross10("cross", 10, std::nullopt);
    // Has the same leverage value as the account, so only the margin type can cause the refusal.
    const Leverage isolated10("isolated", 10, "5");
    OrderIntent reduce = capacityIntent(OrderSide::sell, OrderKind::market, "1", "100", 4);
    // Reduce-only lifts the whole check: this order passes with nothing reviewed and with leverage
    // 4 against the account's 10, even though the change counts as applied.
    reduce.reduceOnly = true;
    struct Case {
        const char* name;
        OrderIntent intent;
        std::optional<Leverage> reviewed;
        bool applied;
        const char* text;
    };
    const Case cases[] = {
        {"unchanged", capacityIntent(OrderSide::buy, OrderKind::market, "1"), cross10, true, ""},
        {"reduce-only without review", reduce, std::nullopt, true, ""},
        {"nothing reviewed", capacityIntent(OrderSide::buy, OrderKind::market, "1"), std::nullopt, false, modeText},
        {"margin type changed", capacityIntent(OrderSide::buy, OrderKind::market, "1"), isolated10, false, modeText},
        {"other leverage not yet sent", capacityIntent(OrderSide::buy, OrderKind::market, "1", "100", 4), cross10, false, ""},
        {"other leverage after sending it", capacityIntent(OrderSide::buy, OrderKind::market, "1", "100", 4), cross10, true,
         changedText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { validateLeverage(data, c.intent, c.reviewed, c.applied); }), c.text) << c.name;
    }
}

} // namespace
} // namespace veltrane
