/*
 * Builds venue values from literals and from JSON text, then compares their derived readings with
 * fixed answers. Two helper functions build the markets, so a test names just the arguments it
 * varies. Prices and sizes stay decimal text inside the values and turn into numbers when a
 * reading is asked for, which is why unreadable text is tested beside good text. The JSON checks
 * write a value out and read it back, or expect JSONError for a wrong shape.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "VeltraneCore/venue/AssetContext.h"
#include "VeltraneCore/venue/Candle.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OrderBook.h"
#include "VeltraneCore/venue/Trade.h"

namespace veltrane {
namespace {

Market perp(std::string coin, std::int64_t assetID, std::optional<std::int64_t> dex = std::nullopt,
            std::optional<std::string> mode = std::nullopt, bool onlyIsolated = false,
            std::optional<std::string> collateral = std::nullopt) {
    // Coin and symbol carry the same text, so a prefixed coin such as "xyz:ABC" keeps its prefix
    // in the symbol too.
    std::string symbol = coin;
    return Market(coin, symbol, assetID, 2, 10, Market::Kind::perp, onlyIsolated, std::move(mode), std::nullopt,
                  std::nullopt, false, std::move(collateral), dex);
}

// The asset ID is fixed at 10'003, below the 100'000 where the builder-deployed perpetuals of
// these tests begin.
Market spot(std::string coin, std::string symbol, std::optional<std::string> collateral = std::nullopt) {
    return Market(coin, symbol, 10'003, 2, 1, Market::Kind::spot, false, std::nullopt, 5, 0, false,
                  std::move(collateral), std::nullopt);
}

TEST(Market, MarginModeWordsDeriveIsolationAndRemoval) {
    struct Case {
        std::optional<std::string> mode;
        bool onlyIsolatedArgument;
        bool onlyIsolated;
        bool supported;
        bool removal;
    };
    // With no mode word the constructor argument stands, and removal is allowed exactly when the
    // market is not isolated-only. "strictIsolated" and "noCross" turn isolation on even though
    // false was passed, but just "noCross" still permits removal. An unknown word leaves isolation
    // as passed, counts as unsupported and refuses removal, so a new venue mode is handled
    // cautiously.
    for (const Case& c : std::vector<Case>{
             {std::nullopt, false, false, true, true},
             {std::nullopt, true, true, true, false},
             {"strictIsolated", false, true, true, false},
             {"noCross", false, true, true, true},
             {"somethingNew", false, false, false, false},
         }) {
        SCOPED_TRACE(c.mode.value_or("<none>"));
        Market m = perp("BTC", 0, std::nullopt, c.mode, c.onlyIsolatedArgument);
        EXPECT_EQ(m.onlyIsolated, c.onlyIsolated);
        EXPECT_EQ(m.supportedMarginMode(), c.supported);
        EXPECT_EQ(m.allowsIsolatedMarginRemoval(), c.removal);
    }
}

TEST(Market, BuilderDeployedReadings) {
    // The ID encodes the dex and the position within it: 100'000 + 1 * 10'000 + 5 = 110'005, so
    // dex 1 gives context index 5.
    Market m = perp("xyz:ABC", 110'005, 1);
    EXPECT_TRUE(m.isBuilderPerp());
    EXPECT_EQ(m.perpDex(), "xyz");
    EXPECT_EQ(m.contextIndex(), 5);
    EXPECT_EQ(m.iconSymbol(), "xyz:ABC");
    EXPECT_EQ(m.venueDescription(), "Perpetual \xC2\xB7 xyz");

    // No index comes back when ID and dex disagree: the dex is absent, it is 0, dex 10'000 would
    // start at 100'100'000, or 120'000 lies 10'000 past the start of dex 1 and so outside its
    // block.
    EXPECT_EQ(perp("xyz:ABC", 110'005).contextIndex(), std::nullopt);
    EXPECT_EQ(perp("xyz:ABC", 110'005, 0).contextIndex(), std::nullopt);
    EXPECT_EQ(perp("xyz:ABC", 110'005, 10'000).contextIndex(), std::nullopt);
    EXPECT_EQ(perp("xyz:ABC", 120'000, 1).contextIndex(), std::nullopt);

    // The ID alone makes this a builder market. Without a colon the whole coin serves as the dex
    // name, and in ":ABC" the empty part before the colon is passed over.
    Market numbered = perp("BIG", 100'000);
    EXPECT_TRUE(numbered.isBuilderPerp());
    EXPECT_EQ(numbered.perpDex(), "BIG");
    EXPECT_EQ(perp(":ABC", 110'000, 1).perpDex(), "ABC");

    Market plain = perp("BTC", 3);
    EXPECT_FALSE(plain.isBuilderPerp());
    EXPECT_EQ(plain.contextIndex(), 3);
    EXPECT_EQ(plain.perpDex(), "");
    EXPECT_EQ(plain.venueDescription(), "Perpetual");
    EXPECT_EQ(plain.iconSymbol(), "BTC");

    // The colon in the coin must not count here, because the kind is spot.
    Market pair = spot("a:b", "PURR");
    EXPECT_FALSE(pair.isBuilderPerp());
    EXPECT_EQ(pair.contextIndex(), std::nullopt);
    EXPECT_EQ(pair.perpDex(), "");
    EXPECT_EQ(pair.venueDescription(), "Spot");
}

TEST(Market, TitlesAndJSON) {
    EXPECT_EQ(spot("PURR/USDC", "PURR").title(), "PURR/USDC");
    EXPECT_EQ(perp("BTC", 0, std::nullopt, std::nullopt, false, "USDH").title(), "BTC-USDH");
    EXPECT_EQ(perp("BTC", 0).title(), "BTC-USDC");

    // "noCross" sets onlyIsolated during construction, so equality after the round trip also shows
    // that the derived flag was written and read.
    Market m = perp("xyz:ABC", 110'005, 1, "noCross");
    Market back = Market::fromJSON(JSONValue::parse(m.toJSON().write()));
    EXPECT_EQ(back, m);
    EXPECT_TRUE(m.toJSON()["collateralSymbol"].isNull());

    // Reading takes onlyIsolated as written, without deriving it from the margin mode.
    auto json = JSONValue::parse(
        R"({"coin":"A","symbol":"A","assetID":1,"sizeDecimals":2,"maxLeverage":3,"kind":"perp","onlyIsolated":false,)"
        R"("isStablePair":false,"marginMode":"strictIsolated","perpDexIndex":null})");
    // The constructor would have made this flag true for "strictIsolated".
    Market read = Market::fromJSON(json);
    EXPECT_FALSE(read.onlyIsolated);
    EXPECT_EQ(read.perpDexIndex, std::nullopt);
    auto badKind = JSONValue::parse(
        R"({"coin":"A","symbol":"A","assetID":1,"sizeDecimals":2,"maxLeverage":3,"kind":"option","onlyIsolated":false,"isStablePair":false})");
    EXPECT_THROW(Market::fromJSON(badKind), JSONError);
}

TEST(AssetContext, PriceChangeAndOpenInterest) {
    // The unreadable mid counts as 0, so the change is (0 - 50) / 50 = -100 percent. Open interest
    // uses the mark instead: 2 * 100 = 200.
    AssetContext c{"100", std::string("abc"), "50", "1", std::nullopt, std::string("2"), std::nullopt};
    EXPECT_EQ(c.price(), 0.0);  // an unreadable mid does not fall back to the mark
    EXPECT_EQ(c.change(), -100.0);
    EXPECT_EQ(c.oiUSD(), 200.0);
    c.midPx.reset();
    EXPECT_EQ(c.price(), 100.0);
    EXPECT_EQ(c.change(), 100.0);
    // A previous price of zero gives a change of 0 instead of a division by zero.
    c.prevDayPx = "0";
    EXPECT_EQ(c.change(), 0.0);

    auto read = AssetContext::fromJSON(JSONValue::parse(R"({"markPx":"1","midPx":null,"prevDayPx":"1","dayNtlVlm":"0"})"));
    EXPECT_EQ(read.midPx, std::nullopt);
    EXPECT_TRUE(read.toJSON()["midPx"].isNull());
    const JSONValue written = read.toJSON();
    // The three members are markPx, prevDayPx and dayNtlVlm; the absent mid is left out, not
    // written as null.
    EXPECT_EQ(written.object().size(), 3u);
    EXPECT_THROW(AssetContext::fromJSON(JSONValue::parse(R"({"markPx":1,"prevDayPx":"1","dayNtlVlm":"0"})")), JSONError);
    EXPECT_THROW(AssetContext::fromJSON(JSONValue::parse(R"({"prevDayPx":"1","dayNtlVlm":"0"})")), JSONError);
}

TEST(OrderBook, SidesAndSpread) {
    auto book = OrderBook::fromJSON(JSONValue::parse(
        R"({"coin":"BTC","time":5,"levels":[[{"px":"99","sz":"1","n":2}],[{"px":"101.5","sz":"3","n":1}]]})"));
    EXPECT_EQ(book.bids().size(), 1u);
    EXPECT_EQ(book.spread(), 2.5);
    OrderBook onlyBids = book;
    // With the second side gone, asks() must answer with an empty list, not index past the end.
    onlyBids.levels.resize(1);
    EXPECT_TRUE(onlyBids.asks().empty());
    EXPECT_EQ(onlyBids.spread(), std::nullopt);
    EXPECT_EQ(OrderBook::fromJSON(JSONValue::parse(book.toJSON().write())), book);
    EXPECT_THROW(OrderBook::fromJSON(JSONValue::parse(R"({"coin":"BTC","time":5.5,"levels":[]})")), JSONError);
    EXPECT_THROW(OrderBook::fromJSON(JSONValue::parse(R"({"coin":"BTC","time":5,"levels":[[{"px":99,"sz":"1","n":2}]]})")),
                 JSONError);
}

TEST(Trade, IdentityAndNotionals) {
    Trade t{"BTC", "B", "2", "3", 5, 7};
    EXPECT_EQ(t.id(), "5:BTC:7");
    EXPECT_EQ(t.notional(), 6.0);
    EXPECT_EQ(t.validNotional(), 6.0);
    auto invalid = [](Trade x) { return !x.validNotional().has_value(); };
    // Each case starts again from the valid trade, so a single changed field explains the refusal.
    Trade c = t;
    c.side = "b";
    EXPECT_TRUE(invalid(c));
    c = t;
    c.px = "0";
    EXPECT_TRUE(invalid(c));
    c = t;
    c.sz = "-1";
    EXPECT_TRUE(invalid(c));
    c = t;
    c.sz = "inf";
    EXPECT_TRUE(invalid(c));
    c = t;
    c.coin = "";
    EXPECT_TRUE(invalid(c));
    c = t;
    c.tid = -1;
    EXPECT_TRUE(invalid(c));
    c = t;
    // Both texts are finite, but their product of 1e600 exceeds the range of a double, so the
    // result has to be checked as well as the inputs.
    c.px = "1e300";
    c.sz = "1e300";
    EXPECT_TRUE(invalid(c));
    c = t;
    c.sz = "x";
    EXPECT_EQ(c.notional(), 0.0);
}

TEST(Timeframe, RawTextsAndLengths) {
    EXPECT_EQ(kAllTimeframes.size(), 8u);
    EXPECT_EQ(parseTimeframe("1h"), Timeframe::h1);
    EXPECT_EQ(parseTimeframe("1H"), std::nullopt);
    EXPECT_EQ(milliseconds(Timeframe::d1), 86'400'000);
    EXPECT_EQ(rawValue(Timeframe::m15), "15m");
    // The same unknown text that parseTimeframe would answer with nullopt is an error when decoded
    // from JSON.
    EXPECT_THROW(JSONValue("2h").decode<Timeframe>(), JSONError);
    EXPECT_EQ(JSONValue("4h").decode<Timeframe>(), Timeframe::h4);

    auto candle = Candle::fromJSON(JSONValue::parse(
        R"({"t":1,"T":2,"s":"BTC","i":"1m","o":"1","h":"2.5","l":"0.5","c":"2","v":"10","n":3})"));
    EXPECT_EQ(candle.high(), 2.5);
    EXPECT_EQ(Candle::fromJSON(candle.toJSON()), candle);
    // "T" is absent here; keys are case-sensitive, so "t" does not stand in for it.
    EXPECT_THROW(Candle::fromJSON(JSONValue::parse(R"({"t":1,"s":"BTC","i":"1m","o":"1","h":"2","l":"0","c":"2","v":"1","n":3})")),
                 JSONError);
}

} // namespace
} // namespace veltrane
