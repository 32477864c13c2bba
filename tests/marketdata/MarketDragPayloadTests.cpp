/*
 * Turns a perp and a spot market into references and drag payloads, and checks the JSON text
 * written, the reading of it and the loading of whole drops. A payload holds a reference under the
 * key "reference", and a drop is a list of payload texts that MarketDropLoader::load reads
 * completely or refuses as a whole. refused() reduces that outcome to a boolean, so that the same
 * JSON can go through the reader and the loader and the two answers can be compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VeltraneCore/marketdata/MarketDragPayload.h"
#include "VeltraneCore/marketdata/MarketDropLoader.h"
#include "VeltraneCore/marketdata/MarketReference.h"

namespace veltrane {
namespace {

// Sets neither the kind nor the token indexes. The text expected below shows the result: the kind
// is written as "perp" and both index keys are left out.
Market perpMarket(std::string coin, std::int64_t assetID) {
    Market market;
    // The copy has to come first, since the next line moves coin into the symbol and its content
    // can't be relied on after that.
    market.coin = coin;
    market.symbol = std::move(coin);
    market.assetID = assetID;
    market.maxLeverage = 20;
    return market;
}

// Coin and symbol differ here, and the written reference has the coin "@107" and no symbol. The
// quote index of 0 must still be written, which would fail if zero were taken for a missing index.
Market spotMarket() {
    Market market;
    market.coin = "@107";
    market.symbol = "PURR";
    market.assetID = 10107;
    market.kind = Market::Kind::spot;
    market.baseTokenIndex = 107;
    market.quoteTokenIndex = 0;
    return market;
}

// reference is pasted in without quotes and has to be JSON itself: "[1]" gives a payload whose
// reference is an array.
std::string payloadText(const std::string& reference) { return "{\"reference\":" + reference + "}"; }

// Returns true only for the loader's own Failure, and checks its case and empty text on the way.
// Another exception, such as a JSONError from reading an item, passes through and fails the test
// instead of counting as a refusal.
bool refused(const std::vector<std::string>& items) {
    try {
        (void)MarketDropLoader::load(items);
        return false;
    } catch (const MarketDropLoader::Failure& failure) {
        EXPECT_EQ(failure.errorCase(), MarketDropLoader::Failure::Case::invalidItems);
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
        // addresses.
        EXPECT_STREQ(failure.what(), "");
        return true;
    }
}

// The comparison with exact text fixes the order of the keys, not just their values. The table in
// the next test shows that reading does not depend on that order.
TEST(MarketReference, WritesItsKeysInOrderAndReadsBackEqual) {
    const MarketReference perp = MarketReference::of(perpMarket("BTC", 0), NetworkEnvironment::mainnet);
    EXPECT_EQ(perp.toJSONText(),
              R"({"version":1,"environment":"mainnet","coin":"BTC","assetID":0,"kind":"perp"})");
    const MarketReference spot = MarketReference::of(spotMarket(), NetworkEnvironment::testnet);
    EXPECT_EQ(spot.toJSONText(), R"({"version":1,"environment":"testnet","coin":"@107","assetID":10107,)"
                                 R"("kind":"spot","baseTokenIndex":107,"quoteTokenIndex":0})");
    for (const MarketReference& reference : {perp, spot}) {
        EXPECT_EQ(MarketReference::fromJSON(JSONValue::parse(reference.toJSONText())), reference);
        const MarketDragPayload payload{reference};
        EXPECT_EQ(MarketDragPayload::fromJSON(JSONValue::parse(payload.toJSONText())), payload);
    }
}

TEST(MarketReference, ReadingRulesForEachKey) {
    // Has the four keys after the version and no braces, so a row can put its own version in front
    // and further keys behind.
    const std::string base = R"("environment":"mainnet","coin":"BTC","assetID":0,"kind":"perp")";
    struct Case {
        const char* name;
        std::string text;
        bool reads;
    };
    // Null indexes count as missing, unknown keys are ignored and a version other than 1 still
    // reads. Names are matched by case, so "Perp" fails, and a number written as text is not
    // converted.
    const std::vector<Case> cases = {
        {"plain", "{\"version\":1," + base + "}", true},
        {"keys in any order", R"({"kind":"perp","assetID":0,"coin":"BTC","environment":"mainnet","version":1})", true},
        {"null indexes", "{\"version\":1," + base + R"(,"baseTokenIndex":null,"quoteTokenIndex":null})", true},
        {"an extra key", "{\"version\":1," + base + R"(,"note":"x"})", true},
        {"version 2", "{\"version\":2," + base + "}", true},
        {"kind Perp", R"({"version":1,"environment":"mainnet","coin":"BTC","assetID":0,"kind":"Perp"})", false},
        {"environment devnet", R"({"version":1,"environment":"devnet","coin":"BTC","assetID":0,"kind":"perp"})", false},
        {"assetID as text", R"({"version":1,"environment":"mainnet","coin":"BTC","assetID":"5","kind":"perp"})", false},
        {"missing coin", R"({"version":1,"environment":"mainnet","assetID":0,"kind":"perp"})", false},
        {"index as text", "{\"version\":1," + base + R"(,"baseTokenIndex":"1"})", false},
        {"version as text", "{\"version\":\"1\"," + base + "}", false},
        {"not an object", "[1]", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        bool reads = true;
        try {
            (void)MarketReference::fromJSON(JSONValue::parse(test.text));
        } catch (const JSONError&) {
            reads = false;
        }
        EXPECT_EQ(reads, test.reads);
        // The loader must refuse exactly the texts that fromJSON cannot read, so it may neither
        // add a rule of its own nor let a JSONError out.
        EXPECT_EQ(refused({payloadText(test.text)}), !test.reads);
    }
}

// Environment, coin, asset ID and kind all agree with the market in the catalog, so version 2 is
// the one reason for matches and resolve to turn the reference down. Reading keeps the number,
// which leaves that decision to them.
TEST(MarketReference, AnotherVersionReadsButNeitherMatchesNorResolves) {
    const Market btc = perpMarket("BTC", 0);
    MarketReference reference = MarketDragPayload::fromJSON(JSONValue::parse(payloadText(
                                                                R"({"version":2,"environment":"mainnet","coin":"BTC","assetID":0,"kind":"perp"})")))
                                    .reference;
    EXPECT_EQ(reference.version, 2);
    EXPECT_FALSE(reference.matches(btc, NetworkEnvironment::mainnet));
    const std::vector<Market> catalog = {btc};
    EXPECT_FALSE(MarketReference::resolve(std::vector<MarketReference>{reference}, catalog, NetworkEnvironment::mainnet));
}

// The identifier goes into the type unchanged, so applications with different identifiers get
// different content types.
TEST(MarketDragPayload, ContentTypeFollowsTheApplicationIdentifier) {
    EXPECT_EQ(MarketDragPayload::contentType("xyz.veltrane.veltranex"),
              "application/vnd.xyz.veltrane.veltranex.market-reference+json");
}

TEST(MarketDropLoader, ReadsWholeDropsInItemOrderOrRefusesThem) {
    const std::string btc = MarketDragPayload{MarketReference::of(perpMarket("BTC", 0), NetworkEnvironment::mainnet)}
                                .toJSONText();
    const std::string spot = MarketDragPayload{MarketReference::of(spotMarket(), NetworkEnvironment::mainnet)}
                                 .toJSONText();
    // The spot item is given twice and comes back twice, so the loader neither removes duplicates
    // nor sorts.
    const auto references = MarketDropLoader::load(std::vector<std::string>{spot, btc, spot});
    ASSERT_EQ(references.size(), 3u);
    EXPECT_EQ(references[0].coin, "@107");
    EXPECT_EQ(references[1].coin, "BTC");
    EXPECT_EQ(references[2].coin, "@107");

    // A padded item that is still valid JSON: at the bound it reads, one byte more and it is refused
    // before parsing.
    std::string atBound = btc;
    // Spaces after a JSON value are allowed, so only the length changes. The subtraction is
    // unsigned and relies on the payload being shorter than the bound; a longer one would wrap to
    // a huge count.
    atBound.append(MarketDropLoader::kMaximumItemBytes - btc.size(), ' ');
    EXPECT_FALSE(refused({atBound}));
    EXPECT_TRUE(refused({atBound + " "}));

    // A drop may hold 1 to 32 items. With 33 it is refused although each item reads by itself, and
    // an empty drop is refused as well.
    EXPECT_FALSE(refused(std::vector<std::string>(32, btc)));
    EXPECT_TRUE(refused(std::vector<std::string>(33, btc)));
    EXPECT_TRUE(refused({}));
    // One unreadable item refuses the whole drop, even after a good one. A null reference and a
    // missing "reference" key are treated alike.
    EXPECT_TRUE(refused({btc, "not json"}));
    EXPECT_TRUE(refused({btc, R"({"reference":null})"}));
    EXPECT_TRUE(refused({R"({"ref":{}})"}));
}

} // namespace
} // namespace veltrane
