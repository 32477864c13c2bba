/*
 * Checks the parts of a protection batch that need no price logic: its raw texts, its
 * thirty-second lifetime, the lookups on the batch and its legs, the client IDs, and the accounts
 * and markets it accepts. The batches come from shared fixtures with fixed times and IDs, so each
 * expectation is an exact value. Refusals are compared by their text, where an empty string means
 * that nothing was thrown.
 */
#include "VeltraneCore/orders/ProtectionBatch.h"

#include "tests/support/ErrorText.h"
#include "tests/orders/ProtectionFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace veltrane {
namespace {

using test::failure;

constexpr const char* kExpired = "TP/SL preview expired. Prepare a fresh review.";
constexpr const char* kMarketText = "Paired protection supports a connected validator perpetual account.";

TEST(ProtectionBatchTests, ModesAndRolesHaveExactRawTexts) {
    EXPECT_EQ(rawValue(ProtectionBatch::Mode::position), "Position TP / SL");
    EXPECT_EQ(rawValue(ProtectionBatch::Mode::bracket), "Entry with TP / SL");
    EXPECT_EQ(rawValue(ProtectionBatch::Mode::modify), "Modify TP / SL");
    EXPECT_EQ(parseProtectionBatchMode("Modify TP / SL"), ProtectionBatch::Mode::modify);
    EXPECT_EQ(parseProtectionBatchMode("modify TP / SL"), std::nullopt);

    EXPECT_EQ(rawValue(ProtectionRole::entry), "Entry");
    EXPECT_EQ(rawValue(ProtectionRole::takeProfit), "Take profit");
    EXPECT_EQ(rawValue(ProtectionRole::stopLoss), "Stop loss");
    EXPECT_EQ(parseProtectionRole("Stop loss"), ProtectionRole::stopLoss);
    EXPECT_EQ(parseProtectionRole("Stop Loss"), std::nullopt);
    // Each role goes out as JSON text and is parsed back, so a text that only writes or only reads
    // correctly would fail here.
    for (const ProtectionRole role : {ProtectionRole::entry, ProtectionRole::takeProfit, ProtectionRole::stopLoss}) {
        EXPECT_EQ(JSONValue::parse(toJSON(role).write()).decode<ProtectionRole>(), role);
    }
    // Parsing a role directly yields nullopt for an unknown text, but decoding it from JSON
    // throws. The match is case-sensitive, and a number is refused too.
    EXPECT_THROW(JSONValue("Take Profit").decode<ProtectionRole>(), JSONError);
    EXPECT_THROW(JSONValue(1).decode<ProtectionRole>(), JSONError);
}

TEST(ProtectionBatchTests, FreshnessIsHalfOpenThirtySeconds) {
    const ProtectionBatch batch = test::fixedPosition(); // created at 1000
    struct Case {
        double now;
        bool fresh;
    };
    // The start counts and the end does not: 1029.999 passes, 1030 is expired. A clock reading
    // before creation is refused as well, and so is NaN, for which every ordered comparison is
    // false.
    const Case cases[] = {{1000, true},     {1029.999, true}, {1030, false},
                          {999.999, false}, {2000, false},    {std::numeric_limits<double>::quiet_NaN(), false}};
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { batch.validateFreshness(c.now); }), c.fresh ? "" : kExpired) << c.now;
    }
}

TEST(ProtectionBatchTests, MarketParentAndOriginalOrderIDs) {
    const ProtectionBatch bracket = test::fixedBracket();
    EXPECT_EQ(bracket.market().assetID, 3);
    // The ASSERT ends the test when the parent is absent, because dereferencing an empty optional
    // on the next line would be undefined.
    ASSERT_TRUE(bracket.parent());
    EXPECT_EQ(*bracket.parent(), bracket.legs[0].intent);
    EXPECT_EQ(test::fixedPosition().parent(), std::nullopt);
    EXPECT_EQ(test::fixedModify().parent(), std::nullopt);

    const ProtectionBatch modify = test::fixedModify();
    EXPECT_EQ(modify.legs[0].originalOID(), 1234567890u);
    EXPECT_EQ(modify.legs[1].originalOID(), 1234567891u);
    EXPECT_EQ(bracket.legs[1].originalOID(), std::nullopt);
    EXPECT_EQ(bracket.legs[1].id(), test::fixedClientID(2));
}

TEST(ProtectionBatchTests, ClientIDsAreFreshLowerCaseHex) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string id = makeProtectionClientID();
        // A wrong length stops the test before the text is cut up: "0x" plus 32 digits makes 34.
        ASSERT_EQ(id.size(), 34u);
        EXPECT_EQ(id.substr(0, 2), "0x");
        for (const char c : id.substr(2)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
        // insert reports false for an ID already in the set, so a repeat within the 64 draws
        // fails.
        EXPECT_TRUE(seen.insert(id).second) << id;
    }
}

TEST(ProtectionBatchTests, MarketRestrictionTable) {
    const auto market = [](std::string coin, std::int64_t assetID, Market::Kind kind,
                           std::optional<std::string> marginMode) {
        return Market(std::move(coin), "X", assetID, 3, 20, kind, false, std::move(marginMode), std::nullopt,
                      std::nullopt, false, std::nullopt, std::nullopt);
    };
    const std::string owner = "0x00000000000000000000000000000000000000Ab";
    struct Case {
        std::string owner;
        Market market;
        bool passes;
    };
    // Asset IDs 0 and 9999 pass while -1 and 10000 fail, which fixes both ends of the range. Owner
    // digits may be of either case, but the "0x" prefix must be lower case. The "dex:BTC" row has
    // an ID within range, so its name alone causes the refusal.
    const Case cases[] = {
        {owner, market("BTC", 0, Market::Kind::perp, std::nullopt), true},
        {"0xABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCD", market("BTC", 9999, Market::Kind::perp, std::nullopt), true},
        {owner, market("BTC", 1, Market::Kind::perp, "noCross"), true},
        {owner, market("BTC", 1, Market::Kind::perp, "strictIsolated"), true},
        {"0x000000000000000000000000000000000000000", market("BTC", 1, Market::Kind::perp, std::nullopt), false},
        {"0X00000000000000000000000000000000000000ab", market("BTC", 1, Market::Kind::perp, std::nullopt), false},
        {owner, market("BTC", 10000, Market::Kind::perp, std::nullopt), false},
        {owner, market("BTC", -1, Market::Kind::perp, std::nullopt), false},
        {owner, market("@1", 1, Market::Kind::spot, std::nullopt), false},
        {owner, market("dex:BTC", 1, Market::Kind::perp, std::nullopt), false},
        {owner, market("BTC", 1, Market::Kind::perp, "crossOnly"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { ProtectionBatch::validateMarket(c.owner, c.market); }), c.passes ? "" : kMarketText)
            << c.owner << " " << c.market.coin << " " << c.market.assetID;
    }
}

} // namespace
} // namespace veltrane
