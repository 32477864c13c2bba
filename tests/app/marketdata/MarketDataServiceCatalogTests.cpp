// Start, the catalog reload and its market choice, the periodic catalog refresh (and a start without
// the venue), and the book grouping, against a loopback venue.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VeltraneCore/l4/ProviderL4Configuration.h"
#include "VeltraneCore/support/OutsideText.h"
#include "tests/app/MarketDataServiceVenueFixture.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using LoadsAccess = MarketDataServiceLoadsTestAccess;
using StateAccess = MarketDataServiceTestAccess;

// The exact body of the main catalog request. The venue counts requests by this text, so the
// counts below tell how often the catalog was really read.
const char* kCatalogRequest = R"({"type":"metaAndAssetCtxs"})";

std::vector<std::string> coinsOf(const SharedList<Market>& markets) {
    std::vector<std::string> coins;
    for (const Market& market : markets) coins.push_back(market.coin);
    return coins;
}

TEST(MarketDataServiceCatalogTests, StartLoadsTheCatalogSelectsTheSavedCoinAndStartsOnePriceStream) {
    // The saved coin is ETH although BTC comes first in the list, so a selection by position would
    // be noticed.
    MarketDataVenueFixture f;
    EXPECT_EQ(f.service->directory().context(), std::nullopt);
    ASSERT_TRUE(f.start("ETH", Timeframe::h4));
    EXPECT_EQ(coinsOf(f.service->directory().markets()), (std::vector<std::string>{"BTC", "ETH", "abc:XYZ", "xyz:ABC"}));
    ASSERT_TRUE(f.service->directory().selected());
    EXPECT_EQ(f.service->directory().selected()->coin, "ETH");
    EXPECT_EQ(f.service->candles().timeframe(), Timeframe::h4);
    EXPECT_EQ(f.service->directory().catalogWarning(), std::nullopt);
    ASSERT_TRUE(f.priceSession());
    EXPECT_TRUE(LoadsAccess::hasPriceTask(*f.service));
    // The generation is kept to compare after the reload. An equal value there means the price
    // stream was left running and not replaced by a new one.
    const auto prices = LoadsAccess::priceGeneration(*f.service);

    // The first frame publishes the catalog's contexts.
    f.service->flushFrame(f.now());
    ASSERT_TRUE(f.service->directory().context());
    EXPECT_EQ(f.service->directory().context()->markPx, "10");

    // A second start changes nothing; a reload keeps the price stream.
    ASSERT_TRUE(f.start("BTC", Timeframe::m1));
    EXPECT_EQ(f.service->directory().selected()->coin, "ETH");
    EXPECT_EQ(f.service->candles().timeframe(), Timeframe::h4);
    ASSERT_TRUE(f.reload(std::nullopt));
    EXPECT_EQ(f.service->directory().selected()->coin, "ETH");
    // Two requests in all: one from the first start and one from the reload. The second start sent
    // none.
    EXPECT_EQ(f.venue.count(kCatalogRequest), 2U);
    EXPECT_EQ(LoadsAccess::priceGeneration(*f.service), prices);
}

// In the first two rows VELT is the second spot pair and is selected under the coin @2. The saved
// coin wins whenever it is still listed, as the last row shows with ETH.
TEST(MarketDataServiceCatalogTests, ASavedCoinNoLongerListedFallsBackToTheVenueTokenThenToTheFirstMarket) {
    struct Case {
        std::vector<std::string> perps;
        std::vector<std::string> spots;
        std::optional<std::string> saved;
        std::string selected;
    };
    const std::vector<Case> cases = {
        {{"BTC", "ETH"}, {"PURR", "VELT"}, "GONE", "@2"},
        {{"BTC", "ETH"}, {"PURR", "VELT"}, std::nullopt, "@2"},
        {{"BTC", "VELT"}, {"PURR"}, "GONE", "BTC"},  // a perpetual named VELT is no spot market
        {{"BTC", "ETH"}, {"VELT"}, "ETH", "ETH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        MarketDataVenueFixture f;
        f.scriptCatalog(c.perps, c.spots);
        ASSERT_TRUE(f.start(c.saved));
        ASSERT_TRUE(f.service->directory().selected());
        EXPECT_EQ(f.service->directory().selected()->coin, c.selected);
    }
}

TEST(MarketDataServiceCatalogTests, AnEmptyCatalogSelectsNothingButStartsThePrices) {
    MarketDataVenueFixture f;
    f.scriptCatalog({}, {});
    // The markets with a prefix, such as abc:XYZ, come from these two requests and not from the
    // main catalog. They need empty replies as well, or the list would not be empty.
    f.script("perpDexs", HTTPTestReply::json("[null]"));
    f.script("allPerpMetas", HTTPTestReply::json(R"([{"universe":[]}])"));
    ASSERT_TRUE(f.start("BTC"));
    EXPECT_TRUE(f.service->directory().markets().empty());
    EXPECT_EQ(f.service->directory().selected(), std::nullopt);
    EXPECT_TRUE(f.priceSession());
}

TEST(MarketDataServiceCatalogTests, OfTwoReloadsInFlightOnlyTheSecondApplies) {
    MarketDataVenueFixture f;
    ASSERT_TRUE(f.start("BTC"));
    auto hold = std::make_shared<HTTPTestHold>();
    // The held reply serves one request, so it goes to the first reload. The reply scripted
    // further down then answers the second.
    f.scriptOnce("metaAndAssetCtxs", HTTPTestReply::held(hold, HTTPTestReply::json(perpCatalogReply({"OLD"}))));
    const TaskHandle first = TaskHandle::spawn(f.loop.executor(), [&] { return f.service->reloadCatalog("OLD"); });
    f.loop.poll();
    // The first request must have reached the venue before the script changes. Otherwise the
    // second reload could take the held reply and the order under test would be lost.
    ASSERT_TRUE(hold->waitUntilHeld());
    f.script("metaAndAssetCtxs", HTTPTestReply::json(perpCatalogReply({"BTC", "SOL"})));
    ASSERT_TRUE(f.reload("SOL"));
    EXPECT_EQ(f.service->directory().selected()->coin, "SOL");
    // The older reply arrives last and lists just OLD. Waiting for the first task to finish gives
    // it the chance to apply, so the checks that follow prove that it was dropped.
    hold->release();
    ASSERT_TRUE(f.runUntil([&] { return first.isFinished(); }));
    EXPECT_EQ(coinsOf(f.service->directory().markets()), (std::vector<std::string>{"BTC", "SOL", "abc:XYZ", "xyz:ABC"}));
    EXPECT_EQ(f.service->directory().selected()->coin, "SOL");
}

TEST(MarketDataServiceCatalogTests, AFailingReloadKeepsTheCatalogAndShowsItsBoundedText) {
    MarketDataVenueFixture f;
    ASSERT_TRUE(f.start("ETH"));
    const std::string body(3'000, 'y');
    f.script("metaAndAssetCtxs", HTTPTestReply::json(body, 500));
    ASSERT_TRUE(f.reload(std::nullopt));
    EXPECT_EQ(f.service->status().connection(), ConnectionState::offline);
    // The expected text goes through the same bounding function as the service's. The raw message
    // would be 3,010 characters: ten for the status prefix and 3,000 for the body.
    EXPECT_EQ(f.service->status().error(), std::optional<std::string>(OutsideText::message("HTTP 500: " + body)));
    EXPECT_EQ(coinsOf(f.service->directory().markets()), (std::vector<std::string>{"BTC", "ETH", "abc:XYZ", "xyz:ABC"}));
    EXPECT_EQ(f.service->directory().selected()->coin, "ETH");
}

TEST(MarketDataServiceCatalogTests, StartedOfflineTheFirstRefreshThatSucceedsSelectsAndStartsThePrices) {
    MarketDataVenueFixture f;
    f.script("metaAndAssetCtxs", HTTPTestReply::json("down", 503));
    ASSERT_TRUE(f.start("ETH"));
    EXPECT_EQ(f.service->status().connection(), ConnectionState::offline);
    EXPECT_EQ(f.service->status().error(), std::optional<std::string>("HTTP 503: down"));
    EXPECT_FALSE(LoadsAccess::hasPriceTask(*f.service));
    // Time may advance once the refresh is asleep. If the clock moved earlier, the sleep would
    // start from the later time and the tick would be missed.
    ASSERT_TRUE(f.runUntil([&] { return f.refreshSleeping(); }));

    // A refresh that fails too shows its text beside the prices.
    f.advance(std::chrono::seconds(5));
    ASSERT_TRUE(f.runUntil([&] { return f.service->directory().priceError() && f.refreshSleeping(); }));
    EXPECT_EQ(f.service->directory().priceError(), std::optional<std::string>("HTTP 503: down"));
    EXPECT_EQ(f.service->directory().selected(), std::nullopt);

    // The saved coin ETH was given to the start that failed. It must be remembered until this
    // refresh, since without it the selection would fall to another market.
    f.scriptCatalog({"BTC", "ETH"});
    f.advance(std::chrono::seconds(5));
    ASSERT_TRUE(f.runUntil([&] { return f.service->directory().selected().has_value() && f.refreshSleeping(); }));
    EXPECT_EQ(f.service->directory().selected()->coin, "ETH");
    EXPECT_TRUE(LoadsAccess::hasPriceTask(*f.service));
    EXPECT_TRUE(f.priceSession());
    // Three requests: the failed start, the failed refresh after 5 seconds and the successful one
    // after 10.
    EXPECT_EQ(f.venue.count(kCatalogRequest), 3U);
}

TEST(MarketDataServiceCatalogTests, WhilePricesAreLiveTheCatalogIsReadAgainThirtySecondsAfterTheLast) {
    MarketDataVenueFixture f;
    ASSERT_TRUE(f.start("BTC"));
    auto session = f.priceSession();
    ASSERT_TRUE(session);
    // Without this message the price stream is not live, and the refresh would then read the
    // catalog at its 5-second ticks, as in the offline test above.
    session->sendText(contextsBatch({"1", "2"}));
    ASSERT_TRUE(f.runUntil([&] { return f.service->directory().priceConnection() == ConnectionState::live; }));
    ASSERT_TRUE(f.runUntil([&] { return f.refreshSleeping(); }));
    // Waiting for the sleep as well as the count means the tick has been fully handled. The count
    // alone could already match before a surplus request was sent.
    const auto refreshed = [&](std::size_t requests) {
        return f.runUntil([&] { return f.venue.count(kCatalogRequest) == requests && f.refreshSleeping(); });
    };

    f.advance(std::chrono::seconds(25));  // ticks at 5 ... 25 s
    ASSERT_TRUE(refreshed(1));
    f.advance(std::chrono::seconds(5));  // the tick 30 s after the start's catalog
    ASSERT_TRUE(refreshed(2));

    // A reload one second later moves the mark: the tick 29 s after it sends nothing.
    f.advance(std::chrono::seconds(1));
    ASSERT_TRUE(f.reload(std::nullopt));
    ASSERT_EQ(f.venue.count(kCatalogRequest), 3U);
    // The reload came at 31 s, so the tick at 60 s is 29 s after it and sends nothing. The tick at
    // 65 s is 34 s after it and sends the fourth request.
    f.advance(std::chrono::seconds(29));
    ASSERT_TRUE(refreshed(3));
    f.advance(std::chrono::seconds(5));
    EXPECT_TRUE(refreshed(4));
}

TEST(MarketDataServiceCatalogTests, AReleasedServiceEndsTheRefreshAtItsNextTickWithoutARequest) {
    MarketDataVenueFixture f;
    ASSERT_TRUE(f.start("BTC"));
    ASSERT_TRUE(f.runUntil([&] { return f.refreshSleeping(); }));
    // The handles are copied before the service goes, because they could not be reached through it
    // afterwards.
    const auto running = LoadsAccess::tasks(*f.service);
    const auto refresh = f.task("context");
    ASSERT_TRUE(refresh);
    f.service.reset();  // cancels nothing
    f.advance(std::chrono::seconds(5));
    // The refresh notices at its wake-up that the service is gone and returns. The request count
    // stays at the one from the start.
    EXPECT_TRUE(refresh->isFinished());
    EXPECT_EQ(f.venue.count(kCatalogRequest), 1U);
    // The streams would end at their next message; the test does not wait for one.
    for (const auto& task : running) task.second.cancel();
    EXPECT_EQ(runTasksToEnd(f.loop, running), "");
}

TEST(MarketDataServiceCatalogTests, AGroupingChangeEmptiesTheBookAndKeepsTheChart) {
    MarketDataVenueFixture f;
    StateAccess::select(*f.service, perpMarket("BTC", 0));
    LoadsAccess::setChart(*f.service, candleRun("BTC", Timeframe::m15, 0, 3));
    StateAccess::writeBook(*f.service, bookOf("BTC", 4));
    StateAccess::setBookFresh(*f.service, true);
    // The copy shares its storage with the service's series. The later check on shared storage
    // thus shows that the chart was neither cleared nor rebuilt, which equal contents alone would
    // not show.
    const CandleChartSeries chart = f.service->candles().chartSeries();

    f.service->setBookGrouping(BookGrouping::full);  // the current grouping: nothing
    EXPECT_TRUE(f.service->bookGate().book());

    f.service->setBookGrouping(BookGrouping::five);
    EXPECT_EQ(f.service->bookGate().bookGrouping(), BookGrouping::five);
    EXPECT_EQ(f.service->bookGate().book(), std::nullopt);
    EXPECT_FALSE(f.service->bookGate().bookFresh());
    EXPECT_TRUE(f.service->candles().chartSeries().sharesStorageWith(chart));

    // Under a provider profile only the full book streams.
    const ProviderL4Domains domains{".main.l4provider.test", ".trial.l4provider.test"};
    // The grouping is put back directly, past the public setter, so that the next call asks for a
    // real change. The refusal then comes from the profile and not from equal values.
    StateAccess::setGrouping(*f.service, BookGrouping::full);
    StateAccess::setProfile(*f.service, MarketDataProfile{randomUUID(), ProviderL4Configuration(
                                                                            NetworkEnvironment::mainnet,
                                                                            "node7.main.l4provider.test", domains)});
    StateAccess::writeBook(*f.service, bookOf("BTC", 5));
    f.service->setBookGrouping(BookGrouping::five);
    EXPECT_EQ(f.service->bookGate().bookGrouping(), BookGrouping::full);
    EXPECT_TRUE(f.service->bookGate().book());
}

} // namespace
