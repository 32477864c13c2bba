/*
 * Checks which USDC balance rows an account gets and what each one holds. Perpetuals state, spot
 * reply and abstraction mode go into one call, which returns either separate perp and spot rows or
 * a single unified row. The tests compare whole rows, so order, missing values and amounts all
 * count. Amounts that cannot be read are expected as empty optionals, not as zero.
 */
#include "VeltraneCore/design/USDCBalanceReadout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using Account = USDCBalanceReadout::Account;
using Row = USDCBalanceReadout;

std::optional<Decimal> d(const char* text) { return Decimal::parse(text); }

// The three texts become the total, hold and available amounts of the perp row, in that order.
AccountState state(std::string accountValue, std::string marginUsed, std::string withdrawable) {
    AccountState s;
    s.marginSummary.accountValue = std::move(accountValue);
    s.marginSummary.totalMarginUsed = std::move(marginUsed);
    s.withdrawable = std::move(withdrawable);
    return s;
}

// Total less hold is 28, while the venue's own table says 25 for token 0. The two differ so that a
// test shows which one was used.
const char* const usdc30 = R"({"balances":[{"coin":"USDC","token":0,"total":"30","hold":"2"}],
                               "tokenToAvailableAfterMaintenance":[[0,"25"]]})";

// Just the exact texts unifiedAccount and portfolioMargin merge the accounts here; no mode,
// "default" and a different letter case keep them apart.
TEST(USDCBalanceReadoutTests, RowsByAbstractionMode) {
    struct Case {
        const char* name;
        std::optional<AccountState> state;
        std::string spot;
        std::optional<std::string> abstraction;
        std::vector<Row> expected;
    };
    const auto perpRow = Row{Account::perp, d("12.5"), d("2"), d("10.5")};
    const auto s = state("12.5", "2", "10.5");
    // A spot row offers total less hold, never below zero: 10 - 12 gives 0. A unified row offers
    // the smaller of that and the venue's amount, so 28 against 25 gives 25, and 28 against 40
    // gives 28. A negative hold leaves the available amount empty, and so does a total that is not
    // text.
    const Case cases[] = {
        {"separate", s, usdc30, std::nullopt, {perpRow, {Account::spot, d("30"), d("2"), d("28")}}},
        {"default mode", s, usdc30, "default", {perpRow, {Account::spot, d("30"), d("2"), d("28")}}},
        {"unified: venue amount is smaller", s, usdc30, "unifiedAccount", {{Account::unified, d("30"), d("2"), d("25")}}},
        {"unified: free amount is smaller", s,
         R"({"balances":[{"coin":"USDC","token":0,"total":"30","hold":"2"}],
             "tokenToAvailableAfterMaintenance":[[1,"5"],[0,"40"]]})",
         "unifiedAccount", {{Account::unified, d("30"), d("2"), d("28")}}},
        {"portfolio margin drops the perp row", s, usdc30, "portfolioMargin",
         {{Account::unified, d("30"), d("2"), d("25")}}},
        {"letter case counts", s, usdc30, "UnifiedAccount", {perpRow, {Account::spot, d("30"), d("2"), d("28")}}},
        {"hold above total", std::nullopt, R"({"balances":[{"coin":"USDC","total":"10","hold":"12"}]})", std::nullopt,
         {{Account::spot, d("10"), d("12"), d("0")}}},
        {"empty spot reply", s, "{}", std::nullopt, {perpRow}},
        {"no state, no USDC", std::nullopt, R"({"balances":[{"coin":"PURR","total":"1","hold":"0"}]})", std::nullopt,
         {}},
        {"first USDC entry after other coins", std::nullopt,
         R"({"balances":[{"coin":"PURR","total":"1","hold":"0"},{"coin":"USDC","total":"5","hold":"1"},
                         {"coin":"USDC","total":"9","hold":"0"}]})",
         std::nullopt, {{Account::spot, d("5"), d("1"), d("4")}}},
        {"total as a JSON number", std::nullopt, R"({"balances":[{"coin":"USDC","total":30,"hold":"2"}]})",
         std::nullopt, {{Account::spot, std::nullopt, d("2"), std::nullopt}}},
        {"negative hold", std::nullopt, R"({"balances":[{"coin":"USDC","total":"30","hold":"-1"}]})", std::nullopt,
         {{Account::spot, d("30"), d("-1"), std::nullopt}}},
    };
    for (const auto& c : cases) {
        // A missing abstraction is passed as an empty optional, and the vectors are compared in
        // order, so the perp row has to come before the spot row.
        EXPECT_EQ(Row::rows(c.state, JSONValue::parse(c.spot), c.abstraction), c.expected) << c.name;
    }
}

// A text that does not parse counts as no value, the same as zero. That is why "1e3" alone does
// not bring up the row, while "0.01" does.
TEST(USDCBalanceReadoutTests, PerpRowNeedsOneNonZeroValue) {
    struct Case {
        AccountState state;
        bool shown;
    };
    const Case cases[] = {
        {state("0", "0", "0"), false},
        {state("x", "", "1e3"), false},
        {state("0", "bad", "0.000"), false},
        {state("0", "0", "0.01"), true},
        {state("bad", "bad", "3"), true},
    };
    for (const auto& c : cases) {
        const auto rows = Row::rows(c.state, JSONValue(), std::nullopt);
        EXPECT_EQ(rows.size(), c.shown ? 1u : 0u) << c.state.withdrawable;
    }
    // Once one value brings up the row, the unreadable ones stay empty in it instead of turning
    // into 0.
    const auto rows = Row::rows(state("bad", "bad", "3"), JSONValue(), std::nullopt);
    EXPECT_EQ(rows.front(), (Row{Account::perp, std::nullopt, std::nullopt, d("3")}));
}

TEST(USDCBalanceReadoutTests, UnifiedAvailableOnlyFromOneUnambiguousEntry) {
    struct Case {
        const char* name;
        std::string entry;
        std::string table;
        std::optional<Decimal> available;
    };
    // The free amount is 28 in each case, so 25 shows that the venue's entry was used. With no
    // entry, two entries or a malformed one, the result is empty and does not fall back to 28. A
    // token given as the text "0" still matches 0, and -3 is raised to 0.
    const Case cases[] = {
        {"two entries for the token", R"("token":0)", R"([[0,"25"],[0,"20"]])", std::nullopt},
        {"no entry for the token", R"("token":0)", R"([[1,"25"]])", std::nullopt},
        {"three items", R"("token":0)", R"([[0,"25","x"]])", std::nullopt},
        {"unreadable amount", R"("token":0)", R"([[0,"2.5e1"]])", std::nullopt},
        {"amount as a JSON number", R"("token":0)", R"([[0,25]])", std::nullopt},
        {"token as text", R"("token":"0")", R"([[0,"25"]])", d("25")},
        {"negative amount", R"("token":0)", R"([[0,"-3"]])", d("0")},
        // Neither side has an integer: they count as equal.
        {"no token, first item not an integer", R"("token":null)", R"([["x","25"]])", d("25")},
        {"no token, one empty element", R"("token":null)", R"([[]])", std::nullopt},
        {"no token, one non-array element", R"("token":null)", R"(["25"])", std::nullopt},
    };
    for (const auto& c : cases) {
        // The text before the entry ends in a comma, so an entry must hold at least one member or
        // the JSON breaks.
        const std::string spot = R"({"balances":[{"coin":"USDC","total":"30","hold":"2",)" + c.entry +
                                 R"(}],"tokenToAvailableAfterMaintenance":)" + c.table + "}";
        const auto rows = Row::rows(std::nullopt, JSONValue::parse(spot), "unifiedAccount");
        // The next line reads the first row, so an empty result has to end the test here.
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_EQ(rows[0], (Row{Account::unified, d("30"), d("2"), c.available})) << c.name;
    }
}

} // namespace
} // namespace veltrane
