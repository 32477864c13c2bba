/*
 * Checks how an order's fee range and highest rate follow from the account's rates, and how a
 * builder fee is built, added and compared again later. The helpers build an order of 2 units at a
 * reference price of 100, so expected amounts are rates times an order value of 200. Tables then
 * vary order type, discount, market, builder fee or amount text. The last test hands newer
 * estimates to the validate call of an earlier one, which accepts equal or lower costs and refuses
 * a dearer estimate or a different builder fee.
 */
#include "VeltraneCore/orders/OrderFeeEstimate.h"
#include "VeltraneCore/orders/OrderIntent.h"

#include "tests/support/ErrorText.h"
#include "tests/support/DecimalText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace veltrane {
namespace {

using test::failure;

using test::dec;

// Asset 0 is one whose fees can be estimated. The refusal table passes 9999, which is still
// accepted, and 110000, which is not.
Market feePerp(std::int64_t assetID = 0) {
    return Market("BTC", "BTC", assetID, 4, 20, Market::Kind::perp, false, std::nullopt, std::nullopt, std::nullopt,
                  false, std::nullopt, std::nullopt);
}

// A quote of 0 yields an estimate, while an empty quote and a quote of 1 are both refused. With
// stablePair set, a fifth of the spot rates applies.
Market feeSpot(bool stablePair = false, std::optional<std::int64_t> quote = 0) {
    return Market("@7", "USDT", 10007, 2, 1, Market::Kind::spot, false, std::nullopt, 3, quote, stablePair,
                  std::nullopt, std::nullopt);
}

// The discount is the third parameter but goes last in the initializer, after the spot rates.
// Mixing up the two orders would put a discount where a rate belongs without a compile error, as
// the parameters share one type.
UserFeeRates rates(const char* perpMaker = "0.00015", const char* perpTaker = "0.00045",
                   const char* discount = "0", const char* spotMaker = "0.0004", const char* spotTaker = "0.0007") {
    return UserFeeRates{dec(perpMaker), dec(perpTaker), dec(spotMaker), dec(spotTaker), dec(discount)};
}

// The order is worth 2 * 100 = 200. Leverage 5 plays no part in the expected fees: they are
// charged on the full 200, not on a margin of 40.
OrderIntent feeIntent(OrderKind kind, TimeInForce tif = TimeInForce::gtc,
                   TriggerExecution execution = TriggerExecution::market, Market market = feePerp(),
                   OrderSide side = OrderSide::buy) {
    OrderIntent i;
    i.market = std::move(market);
    i.side = side;
    i.kind = kind;
    i.timeInForce = tif;
    i.triggerExecution = execution;
    if (isConditional(kind)) i.trigger = "95";
    i.size = "2";
    i.price = "100";
    // The estimate values the order at this price: the refusal table sets it to -100 while price
    // stays at 100, and the order is still refused.
    i.referencePrice = "100";
    i.leverage = 5;
    return i;
}

// A limit order that may rest or fill at once gets a range from the maker to the taker fee; one
// whose role is certain gets equal bounds. Post-only is maker, 200 * 0.00015 = 0.03 twice.
// Immediate-or-cancel and market execution are taker, 200 * 0.00045 = 0.09 twice.
TEST(OrderFeeEstimateTests, RateChoiceByOrderType) {
    struct Case {
        const char* name;
        OrderIntent intent;
        const char* lower;
        const char* upper;
    };
    using K = OrderKind;
    using T = TimeInForce;
    using E = TriggerExecution;
    // The market row carries post-only and still pays the taker rate, so for a market order the
    // kind decides and not the time in force.
    const Case cases[] = {
        {"gtc limit", feeIntent(K::limit, T::gtc), "0.03", "0.09"},
        {"post-only limit", feeIntent(K::limit, T::postOnly), "0.03", "0.03"},
        {"ioc limit", feeIntent(K::limit, T::ioc), "0.09", "0.09"},
        {"market", feeIntent(K::market, T::postOnly), "0.09", "0.09"},
        {"stop market", feeIntent(K::stop, T::gtc, E::market), "0.09", "0.09"},
        {"take-profit limit", feeIntent(K::takeProfit, T::gtc, E::limit), "0.03", "0.09"},
        // The time in force of a conditional order plays no part.
        {"stop limit post-only", feeIntent(K::stop, T::postOnly, E::limit), "0.03", "0.09"},
    };
    for (const Case& c : cases) {
        const OrderFeeEstimate e = OrderFeeEstimate::estimate(rates(), c.intent, std::nullopt);
        EXPECT_EQ(e.lower, dec(c.lower)) << c.name;
        EXPECT_EQ(e.upper, dec(c.upper)) << c.name;
        // The highest rate is the upper bound divided by the order value: 0.09 / 200 = 0.00045.
        EXPECT_EQ(e.maximumRate, e.upper / Decimal(200)) << c.name;
        EXPECT_FALSE(e.builder) << c.name;
        EXPECT_TRUE(e.builderAmount.isZero()) << c.name;
    }
    // A maker rate above the taker rate swaps the bounds of a resting order.
    const OrderFeeEstimate swapped =
        OrderFeeEstimate::estimate(rates("0.0005", "0.0001"), feeIntent(K::limit, T::gtc), std::nullopt);
    // Maker 0.0005 costs 0.1 and taker 0.0001 costs 0.02, so the bounds are ordered by amount and
    // not tied to a role. If upper were simply the taker fee, maximumRate would understate the
    // possible cost.
    EXPECT_EQ(swapped.lower, dec("0.02"));
    EXPECT_EQ(swapped.upper, dec("0.1"));
    EXPECT_EQ(swapped.maximumRate, dec("0.0005"));
}

TEST(OrderFeeEstimateTests, DiscountAndStablePairs) {
    struct Case {
        const char* name;
        UserFeeRates rates;
        OrderIntent intent;
        const char* rate;
    };
    using K = OrderKind;
    const Case cases[] = {
        {"discounted maker", rates("0.0001", "0.00045", "0.1"), feeIntent(K::limit, TimeInForce::postOnly), "0.00009"},
        {"rebate keeps its size", rates("-0.00002", "0.00045", "0.1"), feeIntent(K::limit, TimeInForce::postOnly),
         "-0.00002"},
        {"discounted taker", rates("0.0001", "0.00045", "0.1"), feeIntent(K::market), "0.000405"},
        {"stable pair taker", rates(), feeIntent(K::market, TimeInForce::gtc, TriggerExecution::market, feeSpot(true)),
         "0.00014"},
        {"stable pair maker", rates(), feeIntent(K::limit, TimeInForce::postOnly, TriggerExecution::market, feeSpot(true)),
         "0.00008"},
        {"other spot taker", rates(), feeIntent(K::market, TimeInForce::gtc, TriggerExecution::market, feeSpot(false)),
         "0.0007"},
    };
    for (const Case& c : cases) {
        // These orders are purely maker or purely taker, so both bounds coincide and maximumRate
        // is the adjusted rate itself.
        EXPECT_EQ(OrderFeeEstimate::estimate(c.rates, c.intent, std::nullopt).maximumRate, dec(c.rate)) << c.name;
    }
}

// A builder rate of 10 means 10 / 100000 = 0.0001, or 0.02 on an order of 200. It is added on a
// perpetual and on a spot sale, while a spot purchase carries none.
TEST(OrderFeeEstimateTests, BuilderFeeByMarketAndSide) {
    const BuilderFee fee = BuilderFee::make("0x00000000000000000000000000000000000000AB", 10);
    // Addresses that differ in letter case end up with the same text, because make stores them in
    // lower case.
    EXPECT_EQ(fee.address, "0x00000000000000000000000000000000000000ab");

    const OrderFeeEstimate perpetual = OrderFeeEstimate::estimate(rates(), feeIntent(OrderKind::limit), fee);
    // The account fees of 0.03 and 0.09 both grow by the builder's 0.02.
    EXPECT_EQ(perpetual.lower, dec("0.05"));
    EXPECT_EQ(perpetual.upper, dec("0.11"));
    EXPECT_EQ(perpetual.maximumRate, dec("0.00055"));
    EXPECT_EQ(perpetual.builder, fee);
    EXPECT_EQ(perpetual.builderAmount, dec("0.02"));

    const OrderFeeEstimate spotSell = OrderFeeEstimate::estimate(
        rates(), feeIntent(OrderKind::market, TimeInForce::gtc, TriggerExecution::market, feeSpot(), OrderSide::sell), fee);
    EXPECT_EQ(spotSell.maximumRate, dec("0.0008"));
    EXPECT_EQ(spotSell.builder, fee);
    EXPECT_EQ(spotSell.builderAmount, dec("0.02"));

    const OrderFeeEstimate spotBuy = OrderFeeEstimate::estimate(
        rates(), feeIntent(OrderKind::market, TimeInForce::gtc, TriggerExecution::market, feeSpot(), OrderSide::buy), fee);
    EXPECT_EQ(spotBuy.maximumRate, dec("0.0007"));
    // The builder is reported as absent, not as present with a zero amount.
    EXPECT_FALSE(spotBuy.builder);
    EXPECT_TRUE(spotBuy.builderAmount.isZero());

    // A perpetual order may carry at most 100 tenths of a basis point.
    const BuilderFee high = BuilderFee::make("0x00000000000000000000000000000000000000ab", 101);
    try {
        // A rate of 101 passes make, whose ceiling is 1000; the lower limit for perpetuals applies
        // once the fee meets an order.
        OrderFeeEstimate::estimate(rates(), feeIntent(OrderKind::limit), high);
        // Reached only when nothing was thrown; without it a missing refusal would go unnoticed.
        ADD_FAILURE();
    } catch (const BuilderFeeError& e) {
        EXPECT_EQ(e.errorCase(), BuilderFeeError::Case::invalidRate);
        EXPECT_STREQ(e.what(), "The VeltraneX fee configuration is unavailable. Trading cannot be enabled.");
    }
    EXPECT_NO_THROW(OrderFeeEstimate::estimate(
        rates(), feeIntent(OrderKind::limit), BuilderFee::make("0x00000000000000000000000000000000000000ab", 100)));
}

// Rates from 1 to 1000 are accepted, both ends included. The last two address rows are refused for
// an upper-case prefix and for one digit too few.
TEST(OrderFeeEstimateTests, BuilderFeeConstruction) {
    struct Case {
        const char* address;
        std::int64_t rate;
        std::optional<BuilderFeeError::Case> error;
    };
    using C = BuilderFeeError::Case;
    const Case cases[] = {
        {"0x00000000000000000000000000000000000000ab", 1, std::nullopt},
        {"0x00000000000000000000000000000000000000ab", 1000, std::nullopt},
        {"0x00000000000000000000000000000000000000ab", 0, C::invalidRate},
        {"0x00000000000000000000000000000000000000ab", 1001, C::invalidRate},
        {"0x0000000000000000000000000000000000000000", 10, C::invalidAddress},
        {"0X00000000000000000000000000000000000000ab", 10, C::invalidAddress},
        {"0x00000000000000000000000000000000000000a", 10, C::invalidAddress},
    };
    for (const Case& c : cases) {
        try {
            const BuilderFee fee = BuilderFee::make(c.address, c.rate);
            // Fails a row that expects an error but returns. The handler covers the opposite case,
            // since an error never equals an empty optional.
            EXPECT_FALSE(c.error) << c.address << " " << c.rate;
            EXPECT_EQ(fee.rate(), Decimal(c.rate) / Decimal(100000));
        } catch (const BuilderFeeError& e) {
            EXPECT_EQ(std::optional(e.errorCase()), c.error) << c.address << " " << c.rate;
        }
    }
}

// The sentences separate an unsupported market or quote, an order value that is not positive or
// too big, and text that is not a plain number. Asset 9999 expects an empty text, which is what
// failure returns when the call does not throw.
TEST(OrderFeeEstimateTests, Refusals) {
    const char* collateral = "Fee estimates for this market's collateral are not supported yet";
    const char* tooLarge = "Order value is too large to estimate fees";
    const char* decimalText = "Account data contains an invalid decimal value";
    // A 1 followed by 100 zeros consists of digits alone, so it must end in the too-large sentence
    // and not in the one that 1e2 gets.
    const std::string huge = "1" + std::string(100, '0');
    auto withAmounts = [](std::string size, std::string reference) {
        OrderIntent i = feeIntent(OrderKind::limit);
        i.size = std::move(size);
        i.referencePrice = std::move(reference);
        return i;
    };
    struct Case {
        const char* name;
        OrderIntent intent;
        const char* text;
    };
    const Case cases[] = {
        {"builder-deployed perpetual", feeIntent(OrderKind::limit, TimeInForce::gtc, TriggerExecution::market, feePerp(110000)),
         collateral},
        {"last validator perpetual", feeIntent(OrderKind::limit, TimeInForce::gtc, TriggerExecution::market, feePerp(9999)), ""},
        {"spot without quote token",
         feeIntent(OrderKind::market, TimeInForce::gtc, TriggerExecution::market, feeSpot(false, std::nullopt)), collateral},
        {"spot quoted in another token",
         feeIntent(OrderKind::market, TimeInForce::gtc, TriggerExecution::market, feeSpot(false, 1)), collateral},
        {"zero size", withAmounts("0", "100"), tooLarge},
        {"negative price", withAmounts("2", "-100"), tooLarge},
        {"beyond the decimal range", withAmounts(huge, huge), tooLarge},
        {"unreadable price", withAmounts("2", "1e2"), decimalText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { OrderFeeEstimate::estimate(rates(), c.intent, std::nullopt); }), c.text) << c.name;
    }
}

// The reviewed estimate spans 0.05 to 0.11. A taker rate of 0.0004 lowers the top to 0.1 and
// passes; 0.0004500001 raises it to 0.11000002 and is refused, so even a tiny increase counts.
TEST(OrderFeeEstimateTests, RecheckBeforeSigning) {
    const BuilderFee fee = BuilderFee::make("0x00000000000000000000000000000000000000ab", 10);
    const OrderFeeEstimate reviewed = OrderFeeEstimate::estimate(rates(), feeIntent(OrderKind::limit), fee);
    const char* increased = "Account fees increased. Create a new preview to review the current estimate.";

    EXPECT_EQ(failure([&] { reviewed.validate(reviewed); }), "");
    const OrderFeeEstimate cheaper =
        OrderFeeEstimate::estimate(rates("0.00015", "0.0004"), feeIntent(OrderKind::limit), fee);
    EXPECT_EQ(failure([&] { reviewed.validate(cheaper); }), "");
    const OrderFeeEstimate dearer =
        OrderFeeEstimate::estimate(rates("0.00015", "0.0004500001"), feeIntent(OrderKind::limit), fee);
    EXPECT_EQ(failure([&] { reviewed.validate(dearer); }), increased);

    struct Case {
        const char* name;
        std::optional<BuilderFee> builder;
    };
    const Case changed[] = {
        {"no builder", std::nullopt},
        {"other rate", BuilderFee::make("0x00000000000000000000000000000000000000ab", 9)},
        {"other address", BuilderFee::make("0x00000000000000000000000000000000000000ac", 10)},
    };
    // With zero account rates only the builder part remains, at most 0.02 here, far below the
    // reviewed 0.11.
    for (const Case& c : changed) {
        // Even a cheaper estimate is refused when its builder fee differs.
        const OrderFeeEstimate current = OrderFeeEstimate::estimate(rates("0", "0"), feeIntent(OrderKind::limit), c.builder);
        try {
            reviewed.validate(current);
            ADD_FAILURE() << c.name;
        } catch (const BuilderFeeError& e) {
            // The error type and case let a caller tell a changed builder fee from a plain
            // increase, which arrives as an OrderValidationError.
            EXPECT_EQ(e.errorCase(), BuilderFeeError::Case::feeChanged) << c.name;
            EXPECT_STREQ(e.what(), "The Builder fee changed. Create a new order preview.") << c.name;
        }
    }
}

} // namespace
} // namespace veltrane
