#include <gtest/gtest.h>

#include "tests/support/TestPaths.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

namespace veltrane {
namespace {

JSONValue fixture(const char* name) { return JSONValue::parse(test::readFixture(std::string("venue/") + name)); }

std::string malformedText(const std::function<void()>& f) {
    try {
        f();
    } catch (const APIError& e) {
        return e.description();
    }
    return "<no APIError>";
}

TEST(CatalogParsing, FixturesGiveTheStatedMarketsAndContexts) {
    const JSONValue perp = fixture("metaAndAssetCtxs.json");
    const JSONValue spot = fixture("spotMetaAndAssetCtxs.json");
    EXPECT_EQ(fixture("meta.json"), perp.array()[0]);
    EXPECT_EQ(fixture("spotMeta.json"), spot.array()[0]);

    MarketCatalog catalog = VeltraneAPI::parseCatalog(perp, spot);
    std::vector<std::string> coins;
    for (const auto& m : catalog.markets) coins.push_back(m.coin + "#" + std::to_string(m.assetID));
    EXPECT_EQ(coins, (std::vector<std::string>{"BTC#0", "ETH#2", "ISO#3", "NOX#4", "SOL#9", "PURR/USDC#10000",
                                               "@3#10003", "@107#10107"}));

    const Market& eth = catalog.markets[1];
    EXPECT_EQ(eth.sizeDecimals, 4);  // the text "4"
    EXPECT_EQ(eth.maxLeverage, 25);  // 25.9 truncated
    EXPECT_TRUE(catalog.markets[2].onlyIsolated);
    EXPECT_EQ(catalog.markets[2].marginMode, "strictIsolated");
    EXPECT_TRUE(catalog.markets[3].onlyIsolated);
    EXPECT_TRUE(catalog.markets[4].onlyIsolated);
    EXPECT_EQ(catalog.markets[4].marginMode, std::nullopt);

    // Contexts follow universe positions, also past the entries left out; SOL is beyond the list.
    EXPECT_EQ(catalog.contexts.at("BTC").markPx, "97000.5");
    EXPECT_EQ(catalog.contexts.at("ETH").markPx, "3500.1");
    EXPECT_EQ(catalog.contexts.at("ETH").midPx, std::nullopt);
    EXPECT_EQ(catalog.contexts.count("SOL"), 0u);

    const Market& purr = catalog.markets[5];
    EXPECT_EQ(purr.kind, Market::Kind::spot);
    EXPECT_EQ(purr.symbol, "PURR");
    EXPECT_EQ(purr.maxLeverage, 1);
    const Market& hype = catalog.markets[6];
    EXPECT_EQ(hype.symbol, "HYPE");
    EXPECT_EQ(hype.baseTokenIndex, 5);
    EXPECT_EQ(hype.quoteTokenIndex, 0);
    EXPECT_EQ(hype.sizeDecimals, 2);
    EXPECT_FALSE(hype.isStablePair);
    const Market& usdt = catalog.markets[7];
    EXPECT_TRUE(usdt.isStablePair);  // token 7 is the last token of pair @9
    EXPECT_EQ(catalog.contexts.at("PURR/USDC").markPx, "0.2");
    EXPECT_EQ(catalog.contexts.at("@3").markPx, "20.5");    // by position, no coin of its own
    EXPECT_EQ(catalog.contexts.at("@107").markPx, "1.0001");  // by coin, wherever it stands
}

TEST(CatalogParsing, EnvelopeAndMarginSettingsFailTheWholeCatalog) {
    const JSONValue perp = fixture("metaAndAssetCtxs.json");
    const JSONValue spot = fixture("spotMetaAndAssetCtxs.json");
    for (const char* shape : {R"({"universe":[]})", "[{}]", "[{},[],[]]", "null"}) {
        EXPECT_EQ(malformedText([&] { VeltraneAPI::parseCatalog(JSONValue::parse(shape), spot); }),
                  "Invalid market metadata")
            << shape;
        EXPECT_EQ(malformedText([&] { VeltraneAPI::parseCatalog(perp, JSONValue::parse(shape)); }),
                  "Invalid market metadata")
            << shape;
    }
    const JSONValue emptySpot = JSONValue::parse("[{},[]]");
    auto perpWith = [](const char* entry) {
        return JSONValue::parse(std::string(R"([{"universe":[)") + entry + "]},[]]");
    };
    EXPECT_EQ(malformedText([&] { VeltraneAPI::parseCatalog(perpWith(R"({"name":"A","szDecimals":1,"maxLeverage":2,"marginMode":1})"), emptySpot); }),
              "Invalid market margin mode");
    EXPECT_EQ(malformedText([&] { VeltraneAPI::parseCatalog(perpWith(R"({"name":"A","szDecimals":1,"maxLeverage":2,"onlyIsolated":"true"})"), emptySpot); }),
              "Invalid market margin mode");
    // Margin settings of an entry already left out are not looked at.
    EXPECT_NO_THROW(VeltraneAPI::parseCatalog(perpWith(R"({"name":"A","szDecimals":true,"maxLeverage":2,"marginMode":1})"), emptySpot));
    EXPECT_NO_THROW(VeltraneAPI::parseCatalog(perpWith(R"({"name":"A","isDelisted":true,"szDecimals":1,"maxLeverage":2,"marginMode":1})"), emptySpot));
    // A context that is used but does not read fails the whole parse.
    EXPECT_THROW(VeltraneAPI::parseCatalog(JSONValue::parse(R"([{"universe":[{"name":"A","szDecimals":1,"maxLeverage":2}]},[{"midPx":"1"}]])"), emptySpot),
                 JSONError);
}

TEST(CatalogParsing, SpotPairRules) {
    const JSONValue perp = JSONValue::parse(R"([{},[]])");
    auto parse = [&](const char* tokens, const char* universe, const char* contexts = "[]") {
        auto spot = JSONValue::parse(std::string(R"([{"tokens":)") + tokens + R"(,"universe":)" + universe + "}," +
                                     contexts + "]");
        return VeltraneAPI::parseCatalog(perp, spot);
    };
    const char* tokens = R"([{"index":0,"name":"USDC","szDecimals":8},{"index":5,"name":"HYPE","szDecimals":2}])";
    auto one = parse(tokens, R"([{"tokens":[5,0],"index":3}])");
    ASSERT_EQ(one.markets.size(), 1u);
    EXPECT_EQ(one.markets[0].coin, "@3");
    EXPECT_EQ(one.markets[0].assetID, 10'003);
    EXPECT_EQ(one.markets[0].baseTokenIndex, 5);
    EXPECT_EQ(one.markets[0].maxLeverage, 1);

    EXPECT_TRUE(parse(tokens, R"([{"tokens":[5,1],"index":3}])").markets.empty());
    EXPECT_TRUE(parse(R"([{"index":0,"name":"USDT","szDecimals":8},{"index":5,"name":"HYPE","szDecimals":2}])",
                      R"([{"tokens":[5,0],"index":3}])")
                    .markets.empty());
    EXPECT_EQ(parse(tokens, R"([{"tokens":[5,0],"index":0}])").markets[0].coin, "PURR/USDC");
    EXPECT_EQ(parse(tokens, R"([{"tokens":[5,0],"index":0,"name":7}])").markets[0].coin, "PURR/USDC");
    EXPECT_EQ(parse(tokens, R"([{"tokens":[5,0],"index":0,"name":"HYPE/USDC"}])").markets[0].coin, "HYPE/USDC");

    // A context without a coin is used by position only when the lists have the same length.
    const char* two = R"([{"tokens":[5,0],"index":3},{"tokens":[5,0],"index":4}])";
    auto positional = parse(tokens, two, R"([{"markPx":"1","prevDayPx":"1","dayNtlVlm":"1"},{"markPx":"2","prevDayPx":"1","dayNtlVlm":"1"}])");
    EXPECT_EQ(positional.contexts.at("@4").markPx, "2");
    auto shorter = parse(tokens, two, R"([{"markPx":"1","prevDayPx":"1","dayNtlVlm":"1"}])");
    EXPECT_TRUE(shorter.contexts.empty());

    EXPECT_EQ(malformedText([&] { parse(R"([{"index":0,"name":"USDC","szDecimals":8},{"index":0,"name":"X","szDecimals":8}])", "[]"); }),
              "Invalid market metadata");
}

} // namespace
} // namespace veltrane
