/*
 * Checks the summary figures of a unified account, computed from a spot reply, a list of DEX
 * states, the market catalog and mark prices. Small helpers build the JSON texts and markets, and
 * one wrapper parses them and runs the calculation. The tests cover worked accounts, snapshots
 * refused as inconsistent, decimals that do not read, and equality. Structural faults and
 * unreadable decimals are expected as two different exceptions, so a case belongs in the test for
 * its kind.
 */
#include "VeltraneCore/design/UnifiedAccountReadout.h"

#include "VeltraneCore/support/OrderValidationError.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

std::optional<Decimal> unifiedDecimal(const char* text) { return Decimal::parse(text); }

// The quote defaults to token 0, which is USDC in these balances. A market quoted in another token
// does not supply a price.
Market spotMarket(std::string coin, std::int64_t base, std::int64_t quote = 0) {
    Market m;
    m.coin = std::move(coin);
    m.kind = Market::Kind::spot;
    m.baseTokenIndex = base;
    m.quoteTokenIndex = quote;
    return m;
}

// For a perp the quote index holds the collateral token. The part of the coin before the colon
// ties the market to the DEX entry of that name.
Market builderPerp(std::string coin, std::int64_t collateral) {
    Market m;
    m.coin = std::move(coin);
    m.kind = Market::Kind::perp;
    m.assetID = 110000;
    m.quoteTokenIndex = collateral;
    return m;
}

// The argument order differs from the member order in the JSON: type and value come before P&L and
// margin. Numbers are written as JSON strings, except the fixed leverage value of 5, which does
// not feed the expected figures.
std::string positionText(const char* szi, const char* type, const char* value, const char* pnl = "0",
                     const char* marginUsed = "0") {
    return std::string(R"({"position":{"szi":")") + szi + R"(","unrealizedPnl":")" + pnl + R"(","positionValue":")" +
           value + R"(","marginUsed":")" + marginUsed + R"(","leverage":{"type":")" + type + R"(","value":5}}})";
}

// Builds one pair of DEX name and state. The empty name works without any market in the catalog
// and settles in token 0, while a named DEX with margin or positions needs a market that gives its
// collateral token.
std::string dex(const char* name, const char* maintenance, const std::vector<std::string>& positions = {}) {
    std::string list;
    for (const auto& p : positions) list += (list.empty() ? "" : ",") + p;
    return std::string(R"([")") + name + R"(",{"crossMaintenanceMarginUsed":")" + maintenance +
           R"(","assetPositions":[)" + list + "]}]";
}

std::string balances(const std::string& entries) { return R"({"balances":[)" + entries + "]}"; }

UnifiedAccountReadout calc(const std::string& spot, const std::string& dexStates, const std::vector<Market>& markets = {},
                           const std::unordered_map<std::string, double>& marks = {}) {
    return UnifiedAccountReadout::calculate(JSONValue::parse(spot), JSONValue::parse(dexStates), markets, marks);
}

// Token 0 counts at 1 without a mark, so this account is worth 100 with an empty price map.
const std::string usdc100 = balances(R"({"coin":"USDC","token":0,"total":"100"})");

TEST(UnifiedAccountReadoutTests, FiguresOfWorkedAccounts) {
    struct Case {
        const char* name;
        std::string spot;
        std::string dexStates;
        std::vector<Market> markets;
        std::unordered_map<std::string, double> marks;
        // The values stand for availability, maintenance ratio, portfolio value, unrealised P&L,
        // maintenance margin, and cross position value over collateral.
        UnifiedAccountReadout expected;
    };
    // In its case the ratio is taken within the DEX's own token: maintenance 2 over a balance of
    // 10 is 0.2, not 5 over the whole 125, which would be 0.04.
    const auto builder = builderPerp("xyz:GOLD", 5);
    // Isolated margin is taken off the collateral before dividing: 40 / (1000 - 200) = 0.05. When
    // it uses up the whole balance, both quotients are empty, although 500 over the full 100 would
    // have given 5. Isolated positions still add their P&L but not their value to the last figure.
    // With nothing above the line, zero collateral gives 0 instead of an empty value.
    const Case cases[] = {
        {"only USDC, no margin", usdc100, "[" + dex("", "0") + "]", {}, {},
         {true, unifiedDecimal("0"), unifiedDecimal("100"), unifiedDecimal("0"), unifiedDecimal("0"), unifiedDecimal("0")}},
        {"isolated margin lowers free collateral",
         balances(R"({"coin":"USDC","token":0,"total":"1000"})"),
         "[" + dex("", "40", {positionText("1", "isolated", "300", "-7", "200")}) + "]", {}, {},
         {true, unifiedDecimal("0.05"), unifiedDecimal("1000"), unifiedDecimal("-7"), unifiedDecimal("40"), unifiedDecimal("0")}},
        {"isolated margin uses up the collateral",
         balances(R"({"coin":"USDC","token":0,"total":"100"})"),
         "[" + dex("", "10", {positionText("-1", "isolated", "50", "3", "100"), positionText("2", "cross", "-500", "1")}) + "]",
         {}, {}, {true, std::nullopt, unifiedDecimal("100"), unifiedDecimal("4"), unifiedDecimal("10"), std::nullopt}},
        {"short cross position counts by magnitude", usdc100,
         "[" + dex("", "5", {positionText("-2", "cross", "-500", "12.5")}) + "]", {}, {},
         {true, unifiedDecimal("0.05"), unifiedDecimal("100"), unifiedDecimal("12.5"), unifiedDecimal("5"), unifiedDecimal("5")}},
        {"size zero is passed over whatever else it holds", usdc100,
         "[" + dex("", "0", {R"({"position":{"szi":"0","leverage":"?"}})"}) + "]", {}, {},
         {true, unifiedDecimal("0"), unifiedDecimal("100"), unifiedDecimal("0"), unifiedDecimal("0"), unifiedDecimal("0")}},
        {"builder DEX with its own priced collateral",
         balances(R"({"coin":"USDC","token":0,"total":"100"},{"coin":"XYZ","token":5,"total":"10"})"),
         "[" + dex("", "0") + "," + dex("xyz", "2", {positionText("1", "cross", "40", "-1")}) + "]",
         {builder, spotMarket("@5", 5)}, {{"@5", 2.5}},
         // Maintenance 2 x 2.5, P&L -1 x 2.5, cross 40 x 2.5 over collateral 100 + 25.
         {true, unifiedDecimal("0.2"), unifiedDecimal("125"), unifiedDecimal("-2.5"), unifiedDecimal("5"), unifiedDecimal("0.8")}},
        {"unknown builder DEX without margin or positions", usdc100,
         "[" + dex("", "0") + "," + dex("abc", "0") + "]", {}, {},
         {true, unifiedDecimal("0"), unifiedDecimal("100"), unifiedDecimal("0"), unifiedDecimal("0"), unifiedDecimal("0")}},
        {"zero balance of an unpriced token", balances(R"({"coin":"USDC","token":0,"total":"100"},
                                                         {"coin":"Q","token":9,"total":"0.0"})"),
         "[" + dex("", "0") + "]", {}, {}, {true, unifiedDecimal("0"), unifiedDecimal("100"), unifiedDecimal("0"), unifiedDecimal("0"), unifiedDecimal("0")}},
        {"balance without a token and total zero", balances(R"({"coin":"USDC","token":0,"total":"100"},
                                                              {"coin":"Q","total":"0"})"),
         "[" + dex("", "0") + "]", {}, {}, {true, unifiedDecimal("0"), unifiedDecimal("100"), unifiedDecimal("0"), unifiedDecimal("0"), unifiedDecimal("0")}},
        {"no collateral and no cross positions", balances(""), "[" + dex("", "0") + "]", {}, {},
         {true, unifiedDecimal("0"), unifiedDecimal("0"), unifiedDecimal("0"), unifiedDecimal("0"), unifiedDecimal("0")}},
        {"no collateral but cross positions", balances(""),
         "[" + dex("", "0", {positionText("1", "cross", "10")}) + "]", {}, {},
         {true, unifiedDecimal("0"), unifiedDecimal("0"), unifiedDecimal("0"), unifiedDecimal("0"), std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calc(c.spot, c.dexStates, c.markets, c.marks), c.expected) << c.name;
    }
}

// A snapshot that cannot be valued completely is refused as a whole, so no figure is ever based on
// part of the account.
TEST(UnifiedAccountReadoutTests, RefusesInvalidSnapshots) {
    struct Case {
        const char* name;
        std::string spot;
        std::string dexStates;
        std::vector<Market> markets;
        std::unordered_map<std::string, double> marks;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // This state passes on its own, so in the cases that use it the refusal has to come from the
    // balances, the catalog or the marks.
    const std::string okDex = "[" + dex("", "0") + "]";
    // Three units of token 7 need a usable price. The last cases vary just that: no market, a mark
    // of zero, an infinite mark, and a market quoted in token 3.
    const std::string tokenSeven = balances(R"({"coin":"USDC","token":0,"total":"1"},{"coin":"S","token":7,"total":"3"})");
    // Several cases sit next to an accepted one. A balance without a token is refused at a total
    // of 5 but passes at 0, and an unknown DEX is refused once it has a position. Two collateral
    // tokens under one DEX name are refused even though the snapshot does not list that DEX. The
    // leverage type is matched by letter case, so "Cross" is unknown.
    const Case cases[] = {
        {"no balances array", R"({"balances":{}})", okDex, {}, {}},
        {"dex states not an array", usdc100, R"({})", {}, {}},
        {"empty dex states", usdc100, "[]", {}, {}},
        {"balance without a token", balances(R"({"coin":"Q","total":"5"})"), okDex, {}, {}},
        {"negative token", balances(R"({"coin":"Q","token":-1,"total":"5"})"), okDex, {}, {}},
        {"repeated token", balances(R"({"coin":"USDC","token":0,"total":"5"},{"coin":"USDC","token":0,"total":"1"})"),
         okDex, {}, {}},
        {"one DEX, two collateral tokens", usdc100, okDex, {builderPerp("xyz:A", 0), builderPerp("xyz:B", 3)}, {}},
        {"entry of one element", usdc100, R"([[""]])", {}, {}},
        {"name not text", usdc100, R"([[0,{"crossMaintenanceMarginUsed":"0","assetPositions":[]}]])", {}, {}},
        {"repeated name", usdc100, "[" + dex("", "0") + "," + dex("", "0") + "]", {}, {}},
        {"no asset positions", usdc100, R"([["",{"crossMaintenanceMarginUsed":"0"}]])", {}, {}},
        {"negative maintenance", usdc100, "[" + dex("", "-1") + "]", {}, {}},
        {"builder DEX with positions missing from the catalog", usdc100,
         "[" + dex("xyz", "0", {positionText("1", "cross", "1")}) + "]", {}, {}},
        {"collateral token without a price", usdc100, "[" + dex("xyz", "1") + "]", {builderPerp("xyz:A", 4)}, {}},
        {"leverage type not text", usdc100,
         "[" + dex("", "0", {R"({"position":{"szi":"1","unrealizedPnl":"0","leverage":{"type":1}}})"}) + "]", {}, {}},
        {"unknown leverage type", usdc100, "[" + dex("", "0", {positionText("1", "Cross", "1")}) + "]", {}, {}},
        {"negative isolated margin", usdc100, "[" + dex("", "0", {positionText("1", "isolated", "1", "0", "-2")}) + "]", {},
         {}},
        {"balance in an unpriced token", tokenSeven, okDex, {}, {}},
        {"mark of zero", tokenSeven, okDex, {spotMarket("@7", 7)}, {{"@7", 0.0}}},
        {"mark not finite", tokenSeven, okDex, {spotMarket("@7", 7)}, {{"@7", inf}}},
        {"market quoted in another token", tokenSeven, okDex, {spotMarket("@7", 7, 3)}, {{"@7", 2.0}}},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(calc(c.spot, c.dexStates, c.markets, c.marks), InvalidSnapshot) << c.name;
    }
    // The same token priced by a USDC market is accepted.
    EXPECT_EQ(calc(tokenSeven, okDex, {spotMarket("@7", 7)}, {{"@7", 2.0}}).portfolioValue, unifiedDecimal("7"));
}

// A required decimal has to be a JSON string in plain notation. A JSON number, a missing member,
// an exponent, a leading plus, a trailing point and an empty text each end the calculation instead
// of counting as 0.
TEST(UnifiedAccountReadoutTests, DecimalMembersThatDoNotReadEndTheComputation) {
    // Each pair is the spot reply followed by the DEX states, with one bad value between them.
    const std::string cases[][2] = {
        {balances(R"({"coin":"USDC","token":0,"total":100})"), "[" + dex("", "0") + "]"},
        {balances(R"({"coin":"USDC","token":0})"), "[" + dex("", "0") + "]"},
        {usdc100, "[" + dex("", "1e2") + "]"},
        {usdc100, "[" + dex("", "0", {positionText("+1", "cross", "1")}) + "]"},
        {usdc100, "[" + dex("", "0", {positionText("1", "cross", "1", "x")}) + "]"},
        {usdc100, "[" + dex("", "0", {positionText("1", "cross", "1.")}) + "]"},
        {usdc100, "[" + dex("", "0", {positionText("1", "isolated", "1", "0", "")}) + "]"},
    };
    for (const auto& c : cases) {
        try {
            calc(c[0], c[1]);
            // Reached only if the call returns, so a value that is quietly accepted fails the test
            // and prints both inputs.
            ADD_FAILURE() << c[0] << " " << c[1];
        } catch (const OrderValidationError& error) {
            // Compares the characters, so a change to the message text has to be made here too.
            EXPECT_STREQ(error.what(), "Account data contains an invalid decimal value");
        }
    }
}

// 1.50 and 1.5 are the same amount, so trailing zeros from the venue do not make two readouts
// differ.
TEST(UnifiedAccountReadoutTests, EqualityGoesByValue) {
    const auto a = calc(balances(R"({"coin":"USDC","token":0,"total":"1.50"})"), "[" + dex("", "0") + "]");
    const auto b = calc(balances(R"({"coin":"USDC","token":0,"total":"1.5"})"), "[" + dex("", "0") + "]");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, UnifiedAccountReadout::unavailable);
    EXPECT_FALSE(UnifiedAccountReadout::unavailable.isAvailable);
    // A default-constructed readout equals the unavailable one, so an unset readout never passes
    // for an account worth 0.
    EXPECT_EQ(UnifiedAccountReadout::unavailable, (UnifiedAccountReadout{}));
    auto c = a;
    // The account has no positions, so its leverage is 0. Clearing it must break equality, because
    // an empty value and zero mean different things.
    c.leverage.reset();
    EXPECT_NE(a, c);
}

} // namespace
} // namespace veltrane
