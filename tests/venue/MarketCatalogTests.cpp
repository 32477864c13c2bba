/*
 * Runs the catalogue calls of VeltraneAPI against a local HTTP server with scripted replies and a
 * clock that the tests move by hand. A snapshot joins the markets from two venue requests with
 * builder markets from a directory, which takes two more requests and is cached. The tests cover
 * the merged list, the age and sharing of the cache, the warnings when the directory fails, the
 * parsing rules on inline JSON and the separate context request for one builder market. Tests that
 * use the server build their own Venue, so cached data and request counts do not carry over.
 */
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "VeltraneCore/support/Clock.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestTasks.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

namespace veltrane {
namespace {

using test::HTTPTestReply;
using test::HTTPTestServer;
using test::runTask;

// These request bodies are the keys for scripting replies and counting requests, so they must
// match what VeltraneAPI sends. The first two fetch the venue markets, the last two the builder
// directory.
const char* kPerp = R"({"type":"metaAndAssetCtxs"})";
const char* kSpot = R"({"type":"spotMetaAndAssetCtxs"})";
const char* kDexs = R"({"type":"perpDexs"})";
const char* kMetas = R"({"type":"allPerpMetas"})";

std::string fixture(const char* name) { return test::readFixture(std::string("venue/") + name); }

// The server is declared before the API because members are destroyed in reverse order: the
// fixture gives up its hold on the API while the server still exists.
struct Venue {
    HTTPTestServer server;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000);
    std::shared_ptr<VeltraneAPI> api;

    Venue() {
        server.script(kPerp, HTTPTestReply::json(fixture("metaAndAssetCtxs.json")));
        server.script(kSpot, HTTPTestReply::json(fixture("spotMetaAndAssetCtxs.json")));
        server.script(kDexs, HTTPTestReply::json(fixture("perpDexs.json")));
        server.script(kMetas, HTTPTestReply::json(fixture("allPerpMetas.json")));
        HTTPTransportOptions options;
        options.timeLimit = std::chrono::seconds(5);
        api = VeltraneAPI::create(NetworkEnvironment::mainnet, HTTPTransport(options),
                                  VeltraneAPI::Options{server.url(""), clock});
    }
};

std::vector<std::string> coinsOf(const std::vector<Market>& markets) {
    std::vector<std::string> coins;
    for (const auto& m : markets) coins.push_back(m.coin);
    return coins;
}

TEST(MarketCatalog, SnapshotAppendsBuilderMarketsAfterTheVenueMarkets) {
    Venue v;
    MarketCatalogSnapshot snapshot = runTask(v.api->catalogSnapshot(false));
    EXPECT_EQ(coinsOf(snapshot.markets), (std::vector<std::string>{"BTC", "ETH", "ISO", "NOX", "SOL", "PURR/USDC", "@3",
                                                                   "@107", "abc:XYZ", "xyz:ABC"}));
    EXPECT_EQ(snapshot.warning, std::nullopt);
    // Builder markets are listed without a context; builderContext fetches one for a single
    // market.
    EXPECT_EQ(snapshot.contexts.count("abc:XYZ"), 0u);
    EXPECT_EQ(snapshot.contexts.at("BTC").markPx, "97000.5");

    // The local names run against the coins: xyz is abc:XYZ and abc is xyz:ABC. The asset IDs fit
    // 100,000 + 10,000 x DEX index + position in that DEX's universe, so DEX 1, position 0 gives
    // 110,000.
    const Market& xyz = snapshot.markets[8];
    EXPECT_EQ(xyz.symbol, "XYZ");
    EXPECT_EQ(xyz.assetID, 110'000);
    EXPECT_EQ(xyz.collateralSymbol, "USDC");
    EXPECT_EQ(xyz.quoteTokenIndex, 0);
    EXPECT_EQ(xyz.perpDexIndex, 1);
    EXPECT_FALSE(xyz.onlyIsolated);
    EXPECT_EQ(xyz.marginMode, std::nullopt);
    const Market& abc = snapshot.markets[9];
    EXPECT_EQ(abc.assetID, 120'001);  // the delisted first entry still counts
    EXPECT_EQ(abc.collateralSymbol, "USDT0");
    EXPECT_EQ(abc.quoteTokenIndex, 7);
    EXPECT_TRUE(abc.onlyIsolated);
    EXPECT_EQ(abc.contextIndex(), 1);

    auto plain = runTask(v.api->catalog());
    EXPECT_EQ(plain.markets.size(), 10u);
}

TEST(MarketCatalog, DirectoryIsCachedForSixtySecondsAndRefreshedOnDemand) {
    Venue v;
    runTask(v.api->catalogSnapshot(false));
    v.clock->advance(std::chrono::seconds(10));
    runTask(v.api->catalogSnapshot(false));
    EXPECT_EQ(v.server.count(kDexs), 1u);
    EXPECT_EQ(v.server.count(kMetas), 1u);
    EXPECT_EQ(v.server.count(kPerp), 2u);
    runTask(v.api->catalogSnapshot(true));
    EXPECT_EQ(v.server.count(kDexs), 2u);
    // The forced refresh restarted the age, so the directory is now exactly 60 seconds old, which
    // already counts as stale.
    v.clock->advance(std::chrono::seconds(60));
    runTask(v.api->catalogSnapshot(false));
    EXPECT_EQ(v.server.count(kDexs), 3u);
    // A directory stamped in the future counts as stale.
    v.clock->setWallMilliseconds(v.clock->wallMilliseconds() - 1'000);
    runTask(v.api->catalogSnapshot(false));
    EXPECT_EQ(v.server.count(kDexs), 4u);
}

TEST(MarketCatalog, ConcurrentCallersShareOneDirectoryFetch) {
    Venue v;
    HTTPTestReply slow = HTTPTestReply::json(fixture("perpDexs.json"));
    slow.delay = std::chrono::milliseconds(200);
    v.server.script(kDexs, slow);
    std::vector<std::future<MarketCatalogSnapshot>> calls;
    for (int i = 0; i < 4; ++i) {
        // Calls 0 and 2 ask for a refresh and 1 and 3 do not, yet all four share one fetch. The
        // 200 ms delay keeps that fetch open while the other calls arrive.
        calls.push_back(boost::asio::co_spawn(NetworkRuntime::shared().executor(), v.api->catalogSnapshot(i % 2 == 0),
                                              boost::asio::use_future));
    }
    for (auto& call : calls) {
        EXPECT_EQ(call.get().markets.size(), 10u);
    }
    EXPECT_EQ(v.server.count(kDexs), 1u);
    EXPECT_EQ(v.server.count(kMetas), 1u);
}

// The steps build on each other through the cached directory: a failure with nothing saved, a
// success that saves it, then a failed refresh that falls back to it. Reordering them changes the
// expected warnings.
TEST(MarketCatalog, WarningsOfTheDirectory) {
    Venue v;
    v.server.script(kDexs, HTTPTestReply::json("down", 503));
    auto first = runTask(v.api->catalogSnapshot(false));
    EXPECT_EQ(first.markets.size(), 8u);
    EXPECT_EQ(first.warning, "DXM-3 directory unavailable: HTTP 503: down");

    v.server.script(kDexs, HTTPTestReply::json(fixture("perpDexs.json")));
    EXPECT_EQ(runTask(v.api->catalogSnapshot(false)).warning, std::nullopt);

    v.server.script(kMetas, HTTPTestReply::json("later", 502));
    auto stale = runTask(v.api->catalogSnapshot(true));
    EXPECT_EQ(stale.markets.size(), 10u);  // from the saved directory
    EXPECT_EQ(stale.warning, "DXM-3 directory could not refresh; showing saved markets: HTTP 502: later");

    // A directory that does not parse costs only the builder markets.
    v.server.script(kMetas, HTTPTestReply::json(R"([{"universe":[]},{"universe":[{"name":"abc:X","szDecimals":7,"maxLeverage":3}],"collateralToken":0},{"universe":[],"collateralToken":0}])"));
    // The metadata has three entries to match the DEX directory, so the length check passes and
    // szDecimals 7 is what gets refused. Unlike a failed request, this does not bring back the
    // saved markets, and 8 of the 10 remain.
    auto rejected = runTask(v.api->catalogSnapshot(true));
    EXPECT_EQ(rejected.markets.size(), 8u);
    EXPECT_EQ(rejected.warning, "DXM-3 markets unavailable: Invalid DXM-3 market parameters");

    // A failure of a venue request fails the snapshot.
    v.server.script(kSpot, HTTPTestReply::json("gone", 500));
    EXPECT_THROW(runTask(v.api->catalogSnapshot(false)), APIError);
}

// Gives the parser's error text, or a marker when parsing succeeds. Exceptions other than APIError
// pass through and fail the calling test.
std::string dxm3Error(const char* dexs, const char* metas, const char* spot) {
    try {
        VeltraneAPI::parseDXM3Markets(JSONValue::parse(dexs), JSONValue::parse(metas), JSONValue::parse(spot));
    } catch (const APIError& e) {
        return e.description();
    }
    return "<none>";
}

TEST(MarketCatalog, BuilderMarketRules) {
    const char* spot = R"([{"tokens":[{"index":0,"name":"USDC"}]}])";
    const char* dexs = R"([null,{"name":"abc"}])";
    // The empty first object lines up with the null that opens the DEX list, so the entries under
    // test belong to DEX 1.
    auto metasWith = [](std::string entries, int collateral = 0) {
        return R"([{},{"universe":[)" + entries + R"(],"collateralToken":)" + std::to_string(collateral) + "}]";
    };
    EXPECT_TRUE(VeltraneAPI::parseDXM3Markets(JSONValue::parse("[null]"), JSONValue::parse("[{}]"), JSONValue::parse(spot)).empty());
    // Spot metadata without tokens gets the same message as lists of different length and a first
    // DEX entry that is not null.
    EXPECT_EQ(dxm3Error("[null]", "[{}]", "[{}]"), "DXM-3 metadata does not match the DEX directory");
    EXPECT_EQ(dxm3Error("[null,{\"name\":\"abc\"}]", "[{}]", spot), "DXM-3 metadata does not match the DEX directory");
    EXPECT_EQ(dxm3Error("[{},{\"name\":\"abc\"}]", "[{},{}]", spot), "DXM-3 metadata does not match the DEX directory");
    EXPECT_EQ(dxm3Error("[null]", "[{}]", R"([{"tokens":[{"index":1,"name":"A"},{"index":1,"name":"B"}]}])"),
              "Duplicate collateral token index");

    // noCross makes the market isolated even though onlyIsolated is false. The spot tokens contain
    // just index 0, so collateral 7 gets a placeholder symbol instead of an error.
    auto noCross = VeltraneAPI::parseDXM3Markets(
        JSONValue::parse(dexs),
        JSONValue::parse(metasWith(R"({"name":"abc:XYZ","szDecimals":2,"maxLeverage":10,"marginMode":"noCross","onlyIsolated":false})", 7)),
        JSONValue::parse(spot));
    ASSERT_EQ(noCross.size(), 1u);
    EXPECT_TRUE(noCross[0].onlyIsolated);
    EXPECT_EQ(noCross[0].marginMode, "noCross");
    EXPECT_EQ(noCross[0].collateralSymbol, "Token #7");

    struct Case {
        std::string entries;
        std::string error;
    };
    // Leverage is refused on both sides of its range, at 0 and at 1001. A coin listed twice gets
    // the same message as one without its DEX prefix.
    for (const Case& c : std::vector<Case>{
             {R"({"name":"abc:X","szDecimals":7,"maxLeverage":3})", "Invalid DXM-3 market parameters"},
             {R"({"name":"abc:X","szDecimals":2,"maxLeverage":0})", "Invalid DXM-3 market parameters"},
             {R"({"name":"abc:X","szDecimals":2,"maxLeverage":1001})", "Invalid DXM-3 market parameters"},
             {R"({"name":"abc:X:Y","szDecimals":2,"maxLeverage":3})", "Invalid DXM-3 market parameters"},
             {R"({"name":"abc:X","szDecimals":2,"maxLeverage":3,"marginMode":1})", "Invalid DXM-3 market parameters"},
             {R"({"name":"X","szDecimals":2,"maxLeverage":3})", "DXM-3 coin does not match its DEX"},
             {R"({"name":"abc:X","szDecimals":2,"maxLeverage":3},{"name":"abc:X","szDecimals":2,"maxLeverage":3})",
              "DXM-3 coin does not match its DEX"},
         }) {
        EXPECT_EQ(dxm3Error(dexs, metasWith(c.entries).c_str(), spot), c.error) << c.entries;
    }
    // The colon separates DEX and coin, so a DEX name containing one is refused.
    EXPECT_EQ(dxm3Error(R"([null,{"name":"a:b"}])", metasWith("").c_str(), spot), "Invalid DXM-3 DEX metadata");
    EXPECT_EQ(dxm3Error(R"([null,{"name":"abc"},{"name":"abc"}])", R"([{},{"universe":[],"collateralToken":0},{"universe":[],"collateralToken":0}])", spot),
              "Invalid DXM-3 DEX metadata");
    EXPECT_EQ(dxm3Error(dexs, R"([{},{"universe":[],"collateralToken":-1}])", spot), "Invalid DXM-3 DEX metadata");
}

TEST(MarketCatalog, BuilderContextOfOneMarket) {
    Venue v;
    v.server.script(R"({"type":"metaAndAssetCtxs","dex":"xyz"})",
                    HTTPTestReply::json(R"([{"universe":[{"name":"xyz:OLD"},{"name":"xyz:ABC"}]},)"
                                        R"([{"markPx":"1","prevDayPx":"1","dayNtlVlm":"1"},{"markPx":"2","prevDayPx":"1","dayNtlVlm":"1"}]])"));
    auto snapshot = runTask(v.api->catalogSnapshot(false));
    const Market& abc = snapshot.markets[9];
    // The asset ID ends in position 1, which selects the second context row; the first would give
    // "1".
    EXPECT_EQ(runTask(v.api->builderContext(abc)).markPx, "2");

    Market moved = abc;
    // Now the ID points to position 0, where the reply names xyz:OLD. The name check must refuse
    // this, or the caller would get another market's price.
    moved.assetID = 120'000;
    // EXPECT_THROW checks just the type, so the inner catch compares the message and rethrows.
    EXPECT_THROW(
        {
            try {
                runTask(v.api->builderContext(moved));
            } catch (const APIError& e) {
                EXPECT_STREQ(e.what(), "DXM-3 context does not match the selected market");
                throw;
            }
        },
        APIError);
    // BTC is not a builder market and must be refused before a request is sent, so the count has
    // to stay the same.
    const auto sent = v.server.received().size();
    try {
        runTask(v.api->builderContext(snapshot.markets[0]));
        ADD_FAILURE();
    } catch (const APIError& e) {
        EXPECT_STREQ(e.what(), "Invalid DXM-3 market identity");
    }
    EXPECT_EQ(v.server.received().size(), sent);
}

} // namespace
} // namespace veltrane
