/*
 * Checks that the decoders and validators for fee rates, active asset data and margin tables
 * accept well-formed venue replies and refuse altered ones with an exact error text. Fixtures
 * supply a valid reply, small lambdas change one thing in it, and tables of named cases pair
 * inputs with the text they must produce. Fee rates and margin tables are checked while they are
 * built, whereas ActiveAssetData is decoded first and compared with the account and market in a
 * separate validate call.
 */
#include "VeltraneCore/venue/ActiveAssetData.h"
#include "VeltraneCore/venue/MarginTable.h"
#include "VeltraneCore/venue/UserFeeRates.h"

#include "VeltraneCore/support/OrderValidationError.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TestPaths.h"
#include "tests/support/DecimalText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {
namespace {

// These texts are compared whole, so rewording a message in the library breaks the matching rows
// even when the check behind it still works. The decimal text is expected for fee rates, trading
// limits and tier bounds alike.
constexpr const char* decimalText = "Account data contains an invalid decimal value";
// Expected where the reply can be read but does not fit the request: another account, coin or kind
// of market, a leverage outside the market's range, or lists of the wrong length.
// limitResponseText is for amounts that parse but lie out of range.
constexpr const char* mismatchText = "Trading limits do not match the requested account and market";
constexpr const char* limitResponseText = "Invalid trading limit response";

using test::dec;

// Reads and parses the fixture anew for each call, so a test that rebuilds its reply leaves the
// starting point of the next row alone.
JSONValue recordsFixture(const char* name) { return JSONValue::parse(test::readFixture(std::string("venue/") + name)); }

using test::failure;

// For MarginTable::parse the assetID is the position of the market in the meta reply's universe,
// so it has to point at the entry of the same coin: 0 goes with BTC, 3 with ISO, 9 with SOL. The
// mode and the onlyIsolated flag are two ways of marking a market as isolated-only, and parse
// compares them with that entry.
Market recordPerp(std::string coin, std::int64_t assetID, std::int64_t maxLeverage, std::optional<std::string> mode = std::nullopt,
            bool onlyIsolated = false) {
    return Market(coin, coin, assetID, 2, maxLeverage, Market::Kind::perp, onlyIsolated, std::move(mode), std::nullopt,
                  std::nullopt, false, std::nullopt, std::nullopt);
}

// Serves as the wrong kind of market: both ActiveAssetData::validate and MarginTable::parse have
// to refuse it.
Market recordSpot() {
    return Market("@1", "PURR", 10001, 2, 1, Market::Kind::spot, false, std::nullopt, 1, 0, false, std::nullopt,
                  std::nullopt);
}

// ---- fee rates -------------------------------------------------------------------------------------

TEST(TradingRecordsTests, FeeRatesFromTheReply) {
    const UserFeeRates rates = UserFeeRates::fromResponse(recordsFixture("userFees.json"));
    // The expected rates are built from text, because a double such as 0.00015 has no exact binary
    // value and would make an exact comparison unreliable.
    EXPECT_EQ(rates, (UserFeeRates{dec("0.00015"), dec("0.00045"), dec("0.0004"), dec("0.0007"), dec("0.04")}));

    // The new member is appended after the fixture's own members rather than put in place of the
    // old one. For a key the fixture already holds, a row therefore tests its value only as long
    // as the later entry wins.
    auto with = [](const char* key, JSONValue value) {
        const JSONValue reply = recordsFixture("userFees.json");
        JSONValue::Object members;
        for (const auto& [k, v] : reply.object()) members.emplace_back(k, v);
        members.emplace_back(key, std::move(value));
        return JSONValue(std::move(members));
    };
    // Leaves the member out altogether, which is a different input from the null that the other
    // lambda can supply; both must end in the same decimal error.
    auto without = [](const char* key) {
        const JSONValue reply = recordsFixture("userFees.json");
        JSONValue::Object members;
        for (const auto& [k, v] : reply.object()) {
            if (k != key) members.emplace_back(k, v);
        }
        return JSONValue(std::move(members));
    };
    struct Case {
        const char* name;
        JSONValue reply;
        const char* text;
    };
    const char* invalid = "Invalid account fee rates";
    // Rates have to be JSON strings in plain notation: 1.5e-4 equals 0.00015 but is refused for
    // its form. After that the ranges count. A maker rate may be negative, as the rebate of
    // -0.00002 shows, but not as far as -1.5, while a taker rate may not go below zero at all. A
    // discount of exactly 1 still passes and 1.5 does not.
    const Case cases[] = {
        {"rate as a number", with("userAddRate", JSONValue(0.00015)), decimalText},
        {"rate null", with("userCrossRate", JSONValue()), decimalText},
        {"rate missing", without("userSpotCrossRate"), decimalText},
        {"rate in another notation", with("userSpotAddRate", JSONValue("1.5e-4")), decimalText},
        {"reply not an object", JSONValue::parse(R"(["0.00015"])"), decimalText},
        {"discount above 1", with("activeReferralDiscount", JSONValue("1.5")), invalid},
        {"discount 1", with("activeReferralDiscount", JSONValue("1")), ""},
        {"negative discount", with("activeReferralDiscount", JSONValue("-0.1")), invalid},
        {"maker rebate", with("userAddRate", JSONValue("-0.00002")), ""},
        {"maker rebate beyond 1", with("userAddRate", JSONValue("-1.5")), invalid},
        {"negative perpetual taker", with("userCrossRate", JSONValue("-0.0001")), invalid},
        {"negative spot taker", with("userSpotCrossRate", JSONValue("-0.0001")), invalid},
        {"spot maker beyond 1", with("userSpotAddRate", JSONValue("1.01")), invalid},
        {"taker beyond 1", with("userCrossRate", JSONValue("2")), invalid},
    };
    for (const Case& c : cases) {
        // The decoded rates are dropped, as only the failure text matters. All rows share this
        // line, so the row's name is what tells a reader which one broke.
        EXPECT_EQ(failure([&] { UserFeeRates::fromResponse(c.reply); }), c.text) << c.name;
    }
}

// ---- active asset data -------------------------------------------------------------------------------

TEST(TradingRecordsTests, ActiveAssetDataDecodesEveryMember) {
    const ActiveAssetData data = recordsFixture("activeAssetData.json").decode<ActiveAssetData>();
    // The address keeps the capitals of the reply; letter case is disregarded only later, when
    // validate compares it with the account.
    EXPECT_EQ(data.user, "0xABCDEF0000000000000000000000000000000001");
    EXPECT_EQ(data.coin, "BTC");
    EXPECT_EQ(data.leverage, Leverage("isolated", 20, "-1520.75"));
    // Amounts stay text after decoding, digit for digit. Reading them as decimals is left to
    // validate, which is why an amount of "-" is reported there and not by the decoder.
    EXPECT_EQ(data.maxTradeSzs, (std::vector<std::string>{"0.78912", "1.20455"}));
    EXPECT_EQ(data.availableToTrade, (std::vector<std::string>{"3125.5", "-12.25"}));
    EXPECT_EQ(data.markPx, "99850.5");
    // Encoding and decoding again must lose nothing, including the negative third part of the
    // leverage and the order of the list elements.
    EXPECT_EQ(ActiveAssetData::fromJSON(data.toJSON()), data);

    const JSONValue reply = recordsFixture("activeAssetData.json");
    // Drops one member at a time, so a member that became optional by mistake is reported under
    // its own key.
    for (const char* key : {"user", "coin", "leverage", "maxTradeSzs", "availableToTrade", "markPx"}) {
        JSONValue::Object members;
        for (const auto& [k, v] : reply.object()) {
            if (k != key) members.emplace_back(k, v);
        }
        EXPECT_THROW(ActiveAssetData::fromJSON(JSONValue(std::move(members))), JSONError) << key;
    }
    // The first four texts each hold one wrong type: a number inside a list of strings, a string
    // instead of a list, a leverage value as text, and a mark price as a number. Decoding must not
    // convert between numbers and text to make them pass.
    const char* wrongTypes[] = {
        R"({"user":"0x1","coin":"BTC","leverage":{"type":"cross","value":3},"maxTradeSzs":["1",2],"availableToTrade":["1","2"],"markPx":"1"})",
        R"({"user":"0x1","coin":"BTC","leverage":{"type":"cross","value":3},"maxTradeSzs":"1","availableToTrade":["1","2"],"markPx":"1"})",
        R"({"user":"0x1","coin":"BTC","leverage":{"type":"cross","value":"3"},"maxTradeSzs":["1","2"],"availableToTrade":["1","2"],"markPx":"1"})",
        R"({"user":"0x1","coin":"BTC","leverage":{"type":"cross","value":3},"maxTradeSzs":["1","2"],"availableToTrade":["1","2"],"markPx":1})",
        R"(["not an object"])",
    };
    for (const char* text : wrongTypes) {
        EXPECT_THROW(ActiveAssetData::fromJSON(JSONValue::parse(text)), JSONError) << text;
    }
}

TEST(TradingRecordsTests, ActiveAssetDataBelongsToTheAccountAndMarket) {
    // Lower-case on purpose, because the fixture spells the same address with capitals and the two
    // still have to match.
    const std::string address = "0xabcdef0000000000000000000000000000000001";
    const ActiveAssetData base = recordsFixture("activeAssetData.json").decode<ActiveAssetData>();
    // Works on a copy of base, so every altered row differs from the valid data only by its own
    // change and the order of rows does not matter.
    auto changed = [&](std::function<void(ActiveAssetData&)> change) {
        ActiveAssetData data = base;
        change(data);
        return data;
    };
    struct Case {
        const char* name;
        ActiveAssetData data;
        Market market;
        const char* text;
    };
    // Leverage must lie between 1 and the market's maximum: the fixture's 20 passes against 20 and
    // fails against 19. Both lists need exactly two elements. A maximum size may not be negative,
    // yet the fixture's available amount of -12.25 is fine, and the mark must be above zero. The
    // spot row also renames the coin to @1, so that a difference in name is not what refuses it.
    const Case cases[] = {
        {"upper-case address matches", base, recordPerp("BTC", 0, 20), ""},
        {"other account", changed([](auto& d) { d.user = "0xabcdef0000000000000000000000000000000002"; }),
         recordPerp("BTC", 0, 20), mismatchText},
        {"coin compared exactly", base, recordPerp("btc", 0, 20), mismatchText},
        {"spot market", changed([](auto& d) { d.coin = "@1"; }), recordSpot(), mismatchText},
        {"leverage at the maximum", base, recordPerp("BTC", 0, 20), ""},
        {"leverage above the maximum", base, recordPerp("BTC", 0, 19), mismatchText},
        {"leverage 0", changed([](auto& d) { d.leverage.value = 0; }), recordPerp("BTC", 0, 20), mismatchText},
        {"capitalised leverage type", changed([](auto& d) { d.leverage.type = "Cross"; }), recordPerp("BTC", 0, 20),
         mismatchText},
        {"three maximum sizes", changed([](auto& d) { d.maxTradeSzs.push_back("1"); }), recordPerp("BTC", 0, 20),
         mismatchText},
        {"one available amount", changed([](auto& d) { d.availableToTrade.pop_back(); }), recordPerp("BTC", 0, 20),
         mismatchText},
        {"negative maximum size", changed([](auto& d) { d.maxTradeSzs[1] = "-1"; }), recordPerp("BTC", 0, 20),
         limitResponseText},
        {"unreadable available amount", changed([](auto& d) { d.availableToTrade[1] = "-"; }), recordPerp("BTC", 0, 20),
         decimalText},
        {"mark of zero", changed([](auto& d) { d.markPx = "0"; }), recordPerp("BTC", 0, 20), limitResponseText},
        {"mark that is not decimal text", changed([](auto& d) { d.markPx = "NaN"; }), recordPerp("BTC", 0, 20),
         decimalText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { c.data.validate(address, c.market); }), c.text) << c.name;
    }
}

// ---- margin tables -----------------------------------------------------------------------------------

TEST(TradingRecordsTests, MarginTableDeductions) {
    // A tier's maintenance rate is 1 / (2 x leverage), here 1% for 50 and 5% for 10. The second
    // deduction is therefore 1,000,000 x (0.05 - 0.01) = 40,000.
    const MarginTable table(7, {{Decimal(0), 50}, {Decimal(1'000'000), 10}});
    EXPECT_EQ(table.id(), 7);
    ASSERT_EQ(table.tiers().size(), 2u);
    EXPECT_EQ(table.tiers()[0], (MarginTier{Decimal(0), 50, Decimal(0)}));
    // The deduction keeps the margin continuous at the bound. At 1,000,000 the first tier asks for
    // 1%, or 10,000, and the second for 50,000 less 40,000, which is again 10,000.
    EXPECT_EQ(table.tiers()[1], (MarginTier{Decimal(1'000'000), 10, Decimal(40'000)}));

    using Bounds = std::vector<std::pair<Decimal, std::int64_t>>;
    struct Case {
        const char* name;
        std::int64_t id;
        Bounds bounds;
        const char* text;
    };
    // Bounds start at 0 and rise strictly, while leverage may stay equal from tier to tier but not
    // rise. The expected texts also fix which check comes first: a bound of -1 after 0 breaks the
    // order too, yet it has to be reported as an invalid tier.
    const Case cases[] = {
        {"rising leverage", 1, {{Decimal(0), 10}, {Decimal(100), 20}}, "Invalid margin tier ordering"},
        {"repeated bound", 1, {{Decimal(0), 10}, {Decimal(0), 5}}, "Invalid margin tier ordering"},
        {"first bound above 0", 1, {{Decimal(5), 10}}, "Missing initial margin tier"},
        {"no tiers", 1, {}, "Missing initial margin tier"},
        {"identifier 0", 0, {{Decimal(0), 10}}, "Missing initial margin tier"},
        {"leverage 0", 1, {{Decimal(0), 0}}, "Invalid margin tier"},
        {"negative bound", 1, {{Decimal(0), 10}, {Decimal(-1), 5}}, "Invalid margin tier"},
        {"bound beyond decimal limits", 1, {{Decimal(0), 10}, {Decimal::nan(), 5}},
         "Risk calculation exceeds decimal limits"},
        {"equal leverage", 1, {{Decimal(0), 10}, {Decimal(100), 10}}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { MarginTable(c.id, c.bounds); }), c.text) << c.name;
    }
}

TEST(TradingRecordsTests, MarginTableFromTheMetaReply) {
    const JSONValue meta = recordsFixture("meta.json");
    const MarginTable btc = MarginTable::parse(meta, recordPerp("BTC", 0, 40));
    EXPECT_EQ(btc, MarginTable(40, {{Decimal(0), 40}, {Decimal(150'000'000), 20}}));
    // 150,000,000 x (1/40 - 1/80)
    EXPECT_EQ(btc.tiers()[1].maintenanceDeduction, Decimal(1'875'000));
    // A result with one plain tier takes the maximum leverage as its identifier, 10 here and 20
    // for SOL below.
    EXPECT_EQ(MarginTable::parse(meta, recordPerp("ISO", 3, 10, "strictIsolated")), MarginTable(10, {{Decimal(0), 10}}));
    // Only the flag marks this market as isolated-only and the mode stays unset; that must agree
    // with the entry just as the mode does for ISO.
    EXPECT_EQ(MarginTable::parse(meta, recordPerp("SOL", 9, 20, std::nullopt, true)), MarginTable(20, {{Decimal(0), 20}}));

    // The first two texts ask for a catalog refresh, since the market held by the caller no longer
    // agrees with the venue. The third is for a market that has no entry in this universe to
    // compare with.
    const char* rules = "Market margin rules changed. Refresh the market catalog.";
    const char* leverage = "Market leverage metadata changed. Refresh the market catalog.";
    const char* notThisMarket = "Margin metadata does not match this market";
    struct Case {
        const char* name;
        Market market;
        const char* text;
    };
    // Rows that expect the rules text keep name and leverage as in the accepted calls above and
    // leave out only the isolation marking. A wrong name and an entry that is not an object are
    // reported with the leverage text, so that text covers more than its wording suggests.
    const Case cases[] = {
        {"spot market", recordSpot(), notThisMarket},
        {"beyond the universe", recordPerp("BTC", 10, 40), notThisMarket},
        {"builder-deployed perpetual", recordPerp("dex:BTC", 110000, 40), notThisMarket},
        {"isolated-only entry for a cross market", recordPerp("ISO", 3, 10), rules},
        {"only-isolated entry for a cross market", recordPerp("SOL", 9, 20), rules},
        {"delisted", recordPerp("OLD", 1, 3), leverage},
        {"fractional maximum leverage", recordPerp("ETH", 2, 25), leverage},
        {"other maximum leverage", recordPerp("BTC", 0, 20), leverage},
        {"other name", recordPerp("XBT", 0, 40), leverage},
        {"entry that is not an object", recordPerp("X", 5, 3), leverage},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { MarginTable::parse(meta, c.market); }), c.text) << c.name;
    }
}

TEST(TradingRecordsTests, MarginTableIdentifiersAndTiers) {
    // One universe entry "X" of maximum leverage 20, with the given identifier member and tables.
    auto meta = [](const std::string& identifier, const std::string& tables) {
        // The identifier is spliced in directly after maxLeverage, so it has to bring its own
        // leading comma, and tables has to be a complete JSON array.
        return JSONValue::parse(R"({"universe":[{"name":"X","szDecimals":2,"maxLeverage":20)" + identifier +
                                R"(}],"marginTables":)" + tables + "}");
    };
    const Market x = recordPerp("X", 0, 20);
    // Table 4 begins at the market's full leverage of 20; the first tier has to equal that maximum
    // or parse refuses the table.
    const std::string tiered = R"([[4,{"marginTiers":[{"lowerBound":"0","maxLeverage":20},{"lowerBound":"500000","maxLeverage":10}]}]])";
    struct Case {
        const char* name;
        JSONValue meta;
        Market market;
        const char* text;
    };
    // Without an identifier the market gets one plain tier, but only up to a leverage of 50; with
    // 60 the tiers count as unavailable. An identifier is compared as a number, so 4.0 finds table
    // 4, and tables 4 and 4.0 are duplicates even though both are empty. List entries that are
    // null, empty or labelled with text are passed over, whereas a table numbered 4 with three
    // elements is an error. In the last row substr(1) removes the opening bracket of tiered so
    // that its table continues the new list.
    const Case cases[] = {
        {"no identifier and no table: one plain tier", meta("", "[]"), x, ""},
        {"tables missing altogether", JSONValue::parse(R"({"universe":[{"name":"X","maxLeverage":20}]})"), x, ""},
        {"no plain tier above 50", JSONValue::parse(R"({"universe":[{"name":"X","maxLeverage":60}]})"),
         recordPerp("X", 0, 60), "Margin tiers are unavailable for this market"},
        {"identifier without a table", meta(R"(,"marginTableId":4)", "[]"), x,
         "Margin tiers are unavailable for this market"},
        {"identifier of a table", meta(R"(,"marginTableId":4)", tiered), x, ""},
        {"identifier as a whole number", meta(R"(,"marginTableId":4.0)", tiered), x, ""},
        {"identifier as text", meta(R"(,"marginTableId":"4")", tiered), x, "Invalid margin table identifier"},
        {"identifier 0", meta(R"(,"marginTableId":0)", tiered), x, "Invalid margin table identifier"},
        {"two tables of the identifier", meta(R"(,"marginTableId":4)", "[[4,{}],[4.0,{}]]"), x,
         "Duplicate margin table identifier"},
        {"table of three elements", meta(R"(,"marginTableId":4)", R"([[4,{"marginTiers":[]},1]])"), x,
         "Invalid margin table response"},
        {"table without tiers", meta(R"(,"marginTableId":4)", "[[4,{}]]"), x, "Missing initial margin tier"},
        {"tier leverage as text", meta(R"(,"marginTableId":4)", R"([[4,{"marginTiers":[{"lowerBound":"0","maxLeverage":"20"}]}]])"),
         x, "Invalid tier leverage"},
        {"tier that is not an object", meta(R"(,"marginTableId":4)", R"([[4,{"marginTiers":[20]}]])"), x,
         "Invalid tier leverage"},
        {"tier bound as a number", meta(R"(,"marginTableId":4)", R"([[4,{"marginTiers":[{"lowerBound":0,"maxLeverage":20}]}]])"),
         x, decimalText},
        {"first tier of other leverage", meta(R"(,"marginTableId":4)", R"([[4,{"marginTiers":[{"lowerBound":"0","maxLeverage":10}]}]])"),
         x, "Margin table leverage does not match the market"},
        {"entries of other shapes are skipped", meta(R"(,"marginTableId":4)", R"([null,[],["4",{}],)" + tiered.substr(1)),
         x, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { MarginTable::parse(c.meta, c.market); }), c.text) << c.name;
    }
    EXPECT_EQ(MarginTable::parse(meta("", "[]"), x), MarginTable(20, {{Decimal(0), 20}}));
    // The expected table derives its own deductions in the constructor: 500,000 x (1/20 - 1/40) =
    // 12,500 for the second tier.
    EXPECT_EQ(MarginTable::parse(meta(R"(,"marginTableId":4)", tiered), x),
              MarginTable(4, {{Decimal(0), 20}, {Decimal(500'000), 10}}));
}

} // namespace
} // namespace veltrane
