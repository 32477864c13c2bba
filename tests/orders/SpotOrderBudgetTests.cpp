/*
 * Checks the spot budget rules directly on balance replies written as JSON text in the tests, with
 * no venue server or coroutine involved. The tests follow the budget from the inside out: first
 * the free amount of one token, then whole orders held against that amount, then a modification
 * that gets part of it back, and last a percentage of it turned into an order size. Each test is a
 * table whose rows run through the same call, and a refusal is compared by its full text. The
 * builders at the top yield a plain, acceptable market, intent or resting order, so that a row
 * spells out only what it changes. The tests share constants but no mutable state, so they can run
 * in any order.
 */
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/SpotOrderBudget.h"

#include "tests/support/ErrorText.h"
#include "tests/support/DecimalText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace veltrane {
namespace {

using test::failure;

// These texts are matched character for character, so rewording a refusal in the budget code has
// to be repeated here.
constexpr const char* usdcText = "Insufficient available spot USDC at the order's price bound";
constexpr const char* tokensText = "Insufficient available spot tokens; open orders may reserve part of the balance";
constexpr const char* changedText = "The order being modified changed. Create a new preview.";
constexpr const char* budgetMaintenanceText = "Available balance after maintenance margin is unavailable. Refresh and retry.";
constexpr const char* budgetDecimalText = "Account data contains an invalid decimal value";

using test::dec;

// Base token 1, quoted in USDC (token 0).
Market budgetSpot(std::int64_t sizeDecimals = 2, std::optional<std::int64_t> base = 1) {
    // The base token index can be left out while the quote index stays 0, which gives a spot
    // market whose tokens cannot be looked up. The size decimals set the rounding step of
    // percentage sizes: with 1, sizes move in steps of 0.1.
    return Market("@1", "PURR", 10001, sizeDecimals, 1, Market::Kind::spot, false, std::nullopt, base, 0, false,
                  std::nullopt, std::nullopt);
}

// Has neither a base nor a quote token index, so a budget check that went on to look up balances
// for it would have nothing to look for.
Market budgetPerp() {
    return Market("BTC", "BTC", 0, 4, 20, Market::Kind::perp, false, std::nullopt, std::nullopt, std::nullopt, false,
                  std::nullopt, std::nullopt);
}

OrderIntent budgetIntent(OrderSide side, std::string size, std::string price, Market market = budgetSpot()) {
    OrderIntent i;
    i.market = std::move(market);
    i.side = side;
    i.kind = OrderKind::limit;
    i.size = std::move(size);
    i.price = std::move(price);
    // Copied from the field, because the parameter has already been moved from and its text can no
    // longer be relied on.
    i.referencePrice = i.price;
    return i;
}

JSONValue reply(const std::string& text) { return JSONValue::parse(text); }

// USDC 100 of which open orders hold 15; PURR 10 of which 4 are held.
const std::string heldBalances =
    R"({"balances":[{"coin":"USDC","token":0,"total":"100","hold":"15"},{"coin":"PURR","token":1,"total":"10","hold":"4"}]})";

// By default this order matches the market of budgetSpot, has a non-negative id and is a plain
// limit order, so it is accepted as the order being replaced. As a buy ("B") it reserves size
// times price, 2 × 10 = 20 USDC; as a sell ("A") it reserves its size, 2 tokens.
OpenOrder resting(std::string side, std::string size = "2", std::string price = "10") {
    OpenOrder o;
    o.coin = "@1";
    o.side = std::move(side);
    o.sz = std::move(size);
    o.limitPx = std::move(price);
    o.oid = 77;
    o.orderType = "Limit";
    return o;
}

// The free amount is total less hold, lowered to the amount after maintenance when the reply lists
// one for the token, and never below 0. With 10 less 4 = 6 free, a maintenance amount of 5 gives
// 5, one of 8 leaves 6, and one of -3 gives 0.
TEST(SpotOrderBudgetTests, FreeAmountOfAToken) {
    struct Case {
        const char* name;
        std::string balances;
        std::int64_t token;
        const char* result; // the amount, or the refusal when it starts with a letter
    };
    // A token missing from a well-formed list counts as 0, while a reply that cannot be read
    // properly is refused, so that bad data is not mistaken for an empty account. Two entries for
    // one token are refused too, neither added up nor settled by taking the first. The hold must
    // lie between 0 and the total, and amounts must be text: a JSON number is refused even when
    // its value would be fine.
    const Case cases[] = {
        {"total less hold", R"({"balances":[{"token":1,"total":"10","hold":"4"}]})", 1, "6"},
        {"capped after maintenance",
         R"({"balances":[{"token":1,"total":"10","hold":"4"}],"tokenToAvailableAfterMaintenance":[[0,"50"],[1,"5"]]})",
         1, "5"},
        {"negative after maintenance",
         R"({"balances":[{"token":1,"total":"10","hold":"4"}],"tokenToAvailableAfterMaintenance":[[1,"-3"]]})", 1,
         "0"},
        {"maintenance above the free amount",
         R"({"balances":[{"token":1,"total":"10","hold":"4"}],"tokenToAvailableAfterMaintenance":[[1,"8"]]})", 1, "6"},
        {"token not held", R"({"balances":[{"token":1,"total":"10","hold":"4"}]})", 2, "0"},
        {"token written as a whole number", R"({"balances":[{"token":1.0,"total":"10","hold":"4"}]})", 1, "6"},
        {"token written as text is no token", R"({"balances":[{"token":"1","total":"10","hold":"4"}]})", 1, "0"},
        {"entries that are not objects are skipped", R"({"balances":[7,null,{"token":1,"total":"3","hold":"0"}]})", 1,
         "3"},
        {"duplicate entries",
         R"({"balances":[{"token":1,"total":"10","hold":"4"},{"token":1,"total":"1","hold":"0"}]})", 1,
         "Duplicate token balance in account response"},
        {"no balances list", R"({"balance":[]})", 1, "Spot balances are unavailable"},
        {"not an object", "null", 1, "Spot balances are unavailable"},
        {"hold above total", R"({"balances":[{"token":1,"total":"3","hold":"4"}]})", 1, "Invalid held token balance"},
        {"negative hold", R"({"balances":[{"token":1,"total":"3","hold":"-1"}]})", 1, "Invalid held token balance"},
        {"total as a number", R"({"balances":[{"token":1,"total":10,"hold":"4"}]})", 1, budgetDecimalText},
        {"missing hold", R"({"balances":[{"token":1,"total":"10"}]})", 1, budgetDecimalText},
        {"maintenance list of another shape",
         R"({"balances":[{"token":1,"total":"10","hold":"4"}],"tokenToAvailableAfterMaintenance":{"1":"5"}})", 1,
         budgetMaintenanceText},
        {"duplicate maintenance entries",
         R"({"balances":[{"token":1,"total":"10","hold":"4"}],"tokenToAvailableAfterMaintenance":[[1,"5"],[1,"6"]]})",
         1, "Duplicate available balance in account response"},
        {"maintenance entry of three elements",
         R"({"balances":[{"token":1,"total":"10","hold":"4"}],"tokenToAvailableAfterMaintenance":[[1,"5","x"]]})", 1,
         "Invalid available balance after maintenance margin"},
        {"maintenance amount as a number",
         R"({"balances":[{"token":1,"total":"10","hold":"4"}],"tokenToAvailableAfterMaintenance":[[1,5]]})", 1,
         budgetDecimalText},
    };
    for (const Case& c : cases) {
        // Stays empty when the call throws, which keeps a returned 0 apart from a refusal.
        std::optional<Decimal> amount;
        const std::string refusal = failure([&] { amount = SpotOrderBudget::available(c.token, reply(c.balances)); });
        if (amount) {
            EXPECT_EQ(*amount, dec(c.result)) << c.name;
        } else {
            EXPECT_EQ(refusal, c.result) << c.name;
        }
    }
}

// A buy needs size times price in USDC, a sell needs its size in tokens, and using up the free
// amount exactly is allowed. The buy of 2 at 100 needs all 200 and passes, while 2.01 needs 201
// and fails. The sell of 6 at 1000 passes with 6 tokens free, since its price does not enter the
// need.
TEST(SpotOrderBudgetTests, OrdersAgainstTheBudget) {
    const std::string usdcOnly = R"({"balances":[{"token":0,"total":"200","hold":"0"}]})";
    // Same reply as the one above; only the account mode differs between the rows. A unified
    // account must have maintenance amounts, a default one may go without.
    const std::string unifiedWithout = R"({"balances":[{"token":0,"total":"200","hold":"0"}]})";
    // Lists an amount for the base token only. A buy spends token 0, so a unified account is
    // refused here with a text of its own.
    const std::string unifiedOtherToken =
        R"({"balances":[{"token":0,"total":"200","hold":"0"}],"tokenToAvailableAfterMaintenance":[[1,"5"]]})";
    // The cap of 150 lies below the 200 free and decides: 1.5 × 100 = 150 fits, 1.51 × 100 = 151
    // does not.
    const std::string unifiedCapped =
        R"({"balances":[{"token":0,"total":"200","hold":"0"}],"tokenToAvailableAfterMaintenance":[[0,"150"]]})";
    struct Case {
        const char* name;
        OrderIntent intent;
        std::string balances;
        std::string mode;
        // Empty when the order is expected to pass.
        std::string text;
    };
    // The perpetual row pairs a huge order with a null reply and a mode that is not supported, so
    // it passes only if the market kind is looked at before anything else.
    const Case cases[] = {
        {"perpetuals are not checked", budgetIntent(OrderSide::buy, "1000", "1000", budgetPerp()), "null", "portfolio", ""},
        {"buy of exactly the free USDC", budgetIntent(OrderSide::buy, "2", "100"), usdcOnly, "default", ""},
        {"buy above the free USDC", budgetIntent(OrderSide::buy, "2.01", "100"), usdcOnly, "disabled", usdcText},
        {"buy without USDC", budgetIntent(OrderSide::buy, "0.01", "1"), R"({"balances":[]})", "default",
         usdcText},
        {"sell of the free tokens", budgetIntent(OrderSide::sell, "6", "1000"), heldBalances, "default", ""},
        {"sell of held tokens", budgetIntent(OrderSide::sell, "6.01", "1000"), heldBalances, "default", tokensText},
        {"unified account capped after maintenance", budgetIntent(OrderSide::buy, "1.51", "100"), unifiedCapped,
         "unifiedAccount", usdcText},
        {"unified account within maintenance", budgetIntent(OrderSide::buy, "1.5", "100"), unifiedCapped, "unifiedAccount",
         ""},
        {"unified account without maintenance amounts", budgetIntent(OrderSide::buy, "1", "1"), unifiedWithout,
         "unifiedAccount", budgetMaintenanceText},
        {"unified account without this token", budgetIntent(OrderSide::buy, "1", "1"), unifiedOtherToken, "unifiedAccount",
         "Available balance for this token is unavailable. Refresh and retry."},
        {"standard account without maintenance amounts", budgetIntent(OrderSide::buy, "1", "1"), unifiedWithout, "default",
         ""},
        {"another account mode", budgetIntent(OrderSide::buy, "1", "1"), usdcOnly, "portfolioMargin",
         "Spot trading is not yet supported for account mode: portfolioMargin"},
        {"market without token indices", budgetIntent(OrderSide::buy, "1", "1", budgetSpot(2, std::nullopt)), usdcOnly,
         "default", "Refresh this market's token metadata before trading"},
        {"zero size", budgetIntent(OrderSide::buy, "0", "1"), usdcOnly, "default", "Invalid order amount"},
        {"zero price", budgetIntent(OrderSide::sell, "1", "0"), heldBalances, "default", "Invalid order amount"},
        {"unreadable size", budgetIntent(OrderSide::buy, "1e1", "1"), usdcOnly, "default", budgetDecimalText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { SpotOrderBudget::validate(c.intent, reply(c.balances), std::nullopt, c.mode); }),
                  c.text)
            << c.name;
    }
}

// What comes back is the smaller of the order's own reserve and the token's hold. A resting buy of
// 1 at 10 returns 10, making 95: a new buy of 0.95 at 100 fits and 0.96 does not. A resting sell
// of 2 lifts the 6 free tokens to 8. An order on the other side is accepted but returns nothing to
// this one, because it holds the other token.
TEST(SpotOrderBudgetTests, AModificationGetsBackWhatItsOrderHolds) {
    // Free USDC is 85. A resting buy of 2 at 10 reserves 20 but the token's hold is only 15: 15 comes back.
    auto modified = [](OpenOrder order) { return std::optional<OpenOrder>(std::move(order)); };
    auto withType = [](OpenOrder o, std::optional<std::string> type) {
        o.orderType = std::move(type);
        return o;
    };
    // Another coin than the "@1" of the intent's market, so the resting order cannot be the one
    // being modified.
    auto withCoin = [](OpenOrder o) {
        o.coin = "@2";
        return o;
    };
    auto withOid = [](OpenOrder o) {
        o.oid = -1;
        return o;
    };
    struct Case {
        const char* name;
        OrderIntent intent;
        std::optional<OpenOrder> replacing;
        std::string balances;
        std::string text;
    };
    // The rows about a changed or unreadable order use a new buy worth only 0.01 USDC, which the
    // free amount covers easily, so the refusal can come only from the resting order. In the zero
    // hold row, token 0.5 must not be cut down to 0: it would then clash with the real USDC entry
    // or lend it a hold of 99. In the last rows the order of steps shows: capping first would
    // leave 85, and adding 15 would let the 91 USDC order through.
    const Case cases[] = {
        {"hold given back", budgetIntent(OrderSide::buy, "1", "100"), modified(resting("B")), heldBalances, ""},
        {"no more than the hold", budgetIntent(OrderSide::buy, "1.05", "100"), modified(resting("B")), heldBalances,
         usdcText},
        {"the reserved amount when below the hold", budgetIntent(OrderSide::buy, "0.95", "100"),
         modified(resting("B", "1", "10")), heldBalances, ""},
        {"less than the hold when the order reserves less", budgetIntent(OrderSide::buy, "0.96", "100"),
         modified(resting("B", "1", "10")), heldBalances, usdcText},
        {"an order on the other side gives nothing", budgetIntent(OrderSide::buy, "1", "100"), modified(resting("A")),
         heldBalances, usdcText},
        {"a sell gets back its size", budgetIntent(OrderSide::sell, "8", "5"), modified(resting("A", "2")), heldBalances,
         ""},
        {"a sell gets back no more than its size", budgetIntent(OrderSide::sell, "8.01", "5"), modified(resting("A", "2")),
         heldBalances, tokensText},
        {"a zero hold gives nothing back", budgetIntent(OrderSide::buy, "1", "100"), modified(resting("B")),
         R"({"balances":[{"token":0,"total":"85","hold":"0"},{"token":0.5,"hold":"99"}]})", usdcText},
        {"a stop limit is another order", budgetIntent(OrderSide::buy, "0.01", "1"),
         modified(withType(resting("B"), "Stop Limit")), heldBalances, changedText},
        {"an order without a type", budgetIntent(OrderSide::buy, "0.01", "1"),
         modified(withType(resting("B"), std::nullopt)), heldBalances, changedText},
        {"an order of another market", budgetIntent(OrderSide::buy, "0.01", "1"), modified(withCoin(resting("B"))),
         heldBalances, changedText},
        {"a negative order number", budgetIntent(OrderSide::buy, "0.01", "1"), modified(withOid(resting("B"))),
         heldBalances, changedText},
        {"an unknown side", budgetIntent(OrderSide::buy, "0.01", "1"), modified(resting("b")), heldBalances, changedText},
        {"an order of size 0", budgetIntent(OrderSide::buy, "0.01", "1"), modified(resting("B", "0")), heldBalances,
         "Invalid existing order amount"},
        {"an order of an unreadable price", budgetIntent(OrderSide::buy, "0.01", "1"), modified(resting("B", "1", "x")),
         heldBalances, budgetDecimalText},
        // Given back first, then capped after maintenance: 85 + 15 = 100, capped at 90.
        {"capped after the return", budgetIntent(OrderSide::buy, "0.91", "100"), modified(resting("B")),
         R"({"balances":[{"token":0,"total":"100","hold":"15"}],"tokenToAvailableAfterMaintenance":[[0,"90"]]})",
         usdcText},
        {"within the cap after the return", budgetIntent(OrderSide::buy, "0.9", "100"), modified(resting("B")),
         R"({"balances":[{"token":0,"total":"100","hold":"15"}],"tokenToAvailableAfterMaintenance":[[0,"90"]]})",
         ""},
    };
    for (const Case& c : cases) {
        // The mode stays "default" throughout, and the last two rows still meet the cap: a
        // maintenance amount that is present counts in this mode too, it is just not required.
        EXPECT_EQ(failure([&] { SpotOrderBudget::validate(c.intent, reply(c.balances), c.replacing, "default"); }),
                  c.text)
            << c.name;
    }
}

// A buy takes the percentage of free USDC and divides it by the price, a sell takes the percentage
// of free tokens, and the result is cut down to the market's size decimals. 100 / 3 with one
// decimal gives 33.3, costing 99.9; rounding up to 33.4 would cost 100.2, more than there is.
TEST(SpotOrderBudgetTests, PercentageSizes) {
    // No USDC is held here, so all 100 is free, while 6 of the 10 tokens are.
    const std::string usdc100 = R"({"balances":[{"token":0,"total":"100","hold":"0"},{"token":1,"total":"10","hold":"4"}]})";
    const std::string unavailable = "Spot token metadata is unavailable";
    struct Case {
        const char* name;
        Market market;
        OrderSide side;
        std::string balances;
        const char* price;
        std::int64_t percentage;
        std::string result; // the size, or the refusal when it starts with a letter
    };
    // A sell is refused without a valid price although the price does not change its size. One
    // percent of 100 USDC at 300 is about 0.003, which whole-number sizes cut to nothing, so it is
    // refused as below the increment; an account with nothing free gets a different text.
    // Percentages of 1 and 100 are accepted, 0 and 101 are not.
    const Case cases[] = {
        {"all USDC at 3", budgetSpot(1), OrderSide::buy, usdc100, "3", 100, "33.3"},
        {"a quarter of USDC at 2", budgetSpot(2), OrderSide::buy, usdc100, "2", 25, "12.5"},
        {"half the free tokens", budgetSpot(2), OrderSide::sell, usdc100, "1000", 50, "3"},
        {"a sell needs a price too", budgetSpot(2), OrderSide::sell, usdc100, "0", 50, "Enter a valid price first"},
        {"an unreadable price", budgetSpot(2), OrderSide::buy, usdc100, "3.", 50, budgetDecimalText},
        {"percentage 0", budgetSpot(2), OrderSide::buy, usdc100, "3", 0, unavailable},
        {"percentage 101", budgetSpot(2), OrderSide::buy, usdc100, "3", 101, unavailable},
        {"a perpetual", budgetPerp(), OrderSide::buy, usdc100, "3", 50, unavailable},
        {"no token indices", budgetSpot(2, std::nullopt), OrderSide::buy, usdc100, "3", 50, unavailable},
        {"below one increment", budgetSpot(0), OrderSide::buy, usdc100, "300", 1, "Size is below this market's minimum increment"},
        {"nothing free", budgetSpot(2), OrderSide::buy, R"({"balances":[]})", "3", 100, "Size must be a positive decimal number"},
    };
    for (const Case& c : cases) {
        std::string result;
        const std::string refusal = failure(
            [&] { result = SpotOrderBudget::percentageSize(c.market, c.side, reply(c.balances), c.price, c.percentage); });
        // Sizes are compared as text, so a trailing zero such as "12.50" would fail the row.
        EXPECT_EQ(refusal.empty() ? result : refusal, c.result) << c.name;
    }
}

} // namespace
} // namespace veltrane
