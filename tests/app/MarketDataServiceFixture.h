/*
 * Lets a test put a market data service into a chosen state and look at its private parts without
 * a venue behind it. State goes in by one of two routes: written straight into the parts that hold
 * it (directory, candles, gate, tape, status), or handed to the service's own book buffering,
 * whose result the test then reads back. Builders make the markets, keys and books for both, and a
 * book can be turned into a prepared one that carries its provenance and feed quality. The fixture
 * owns the service and its clocks, and these move only when the test moves them, so ages come out
 * exact.
 */
#pragma once

// The market data service on a stand-in main thread, with a manual wall clock and injected receipt and
// quote clocks. Until the stream loop sets them, the tests set the stream's state (selection, profile,
// transport, connection) through MarketDataServiceTestAccess. Prepared books come from BookStream,
// which advances a real feed-quality record message by message as an engine does.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "VeltraneCore/marketdata/DepthPresentation.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneCore/marketdata/MarketKey.h"
#include "tests/app/RefusingStreams.h"
#include "VeltraneCore/marketdata/MarketDataProfile.h"
#include "VeltraneCore/l4/ProviderL4Configuration.h"
#include "VeltraneCore/marketdata/PreparedMarketBook.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/support/StandInMainExecutor.h"
#include "VeltraneCore/venue/HTTPTransport.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

namespace veltrane {

// A setter here touches only the fields it names. A test that needs a coherent state must set the
// related fields itself, as liveBTC does with the selection and the connection. The readers that
// return references look into the live service: they show later changes and must not outlive it,
// so copy a value before comparing it with a later one.
struct MarketDataServiceTestAccess {
    using S = MarketDataService;
    static void select(S& s, std::optional<Market> market) { s.directory_.selected_.set(std::move(market)); }
    static void setMarkets(S& s, std::vector<Market> markets) { s.directory_.markets_.set(SharedList<Market>(std::move(markets))); }
    static void setTimeframe(S& s, Timeframe timeframe) { s.candles_.timeframe_.set(timeframe); }
    static void setProfile(S& s, std::optional<MarketDataProfile> profile);
    static void setConnection(S& s, ConnectionState state) { s.status_.connection_.set(state); }
    static void setPriceConnection(S& s, ConnectionState state) { s.directory_.priceConnection_.set(state); }
    static void setLastUpdate(S& s, std::optional<std::int64_t> time) { s.status_.lastUpdate_.set(time); }
    static void setFreshMarks(S& s, MarketDirectory::MarkMap marks) { s.directory_.freshMarks_.set(std::move(marks)); }
    static void setDisplayMarks(S& s, MarketDirectory::MarkMap marks) {
        s.directory_.displayMarks_.set(std::move(marks));
        // Reset together with the marks, so that a true left from an earlier map does not carry
        // over to this one.
        s.directory_.shownMarksInCatalog_ = false;
    }
    static void setContexts(S& s, AssetContextMap contexts) {
        s.directory_.contexts_.set(SharedValue<AssetContextMap>(std::move(contexts)));
    }
    static void setGrouping(S& s, BookGrouping grouping) { s.gate_.bookGrouping_.set(grouping); }
    static void setTransport(S& s, std::shared_ptr<MarketBookTransport> transport);
    static void renewGeneration(S& s);
    static void setQuality(S& s, std::optional<MarketDataQuality> quality) { s.gate_.bookQuality_.set(std::move(quality)); }
    static void setIssue(S& s, std::optional<L4ConnectionIssue> issue) { s.gate_.l4ConnectionIssue_.set(std::move(issue)); }
    static void setProvenance(S& s, std::optional<MarketBookProvenance> provenance) {
        s.gate_.bookProvenance_.set(std::move(provenance));
    }
    static void setBookFresh(S& s, bool fresh) { s.gate_.bookFresh_.set(fresh); }
    // Assigned as a plain field, not through set() like the published values around it. It belongs
    // to the receipt clock, so give it seconds such as the fixture's now(); nullopt stands for no
    // receipt at all.
    static void setLastStreamBookReceipt(S& s, std::optional<double> at) { s.gate_.lastStreamBookReceipt_ = at; }
    // Goes through the gate's own setBook, where the neighbouring setters write a field directly.
    static void writeBook(S& s, std::optional<OrderBook> book) { s.gate_.setBook(std::move(book)); }
    // Writes the three pending fields one by one instead of calling setPendingBook, so a test can
    // build combinations of its choice, such as a book without a depth. A nullopt empties its
    // field, so pass all three values each time.
    static void setPending(S& s, std::optional<OrderBook> book, std::optional<DepthPresentation> depth,
                           std::optional<MarketBookProvenance> provenance) {
        s.gate_.pendingBook_ = std::move(book);
        s.gate_.pendingDepth_ = std::move(depth);
        s.gate_.pendingBookProvenance_ = std::move(provenance);
    }
    static void clearPending(S& s) { s.gate_.setPendingBook(std::nullopt); }
    static const std::optional<OrderBook>& pendingBook(const S& s) { return s.gate_.pendingBook_; }
    static const std::optional<DepthPresentation>& pendingDepth(const S& s) { return s.gate_.pendingDepth_; }
    static const std::optional<MarketBookProvenance>& pendingProvenance(const S& s) { return s.gate_.pendingBookProvenance_; }
    // Differs from bufferStreamBook only in the third argument, false here and true there. Both
    // pass the book's own coin, so the coin given can never disagree with the book; a mismatch
    // cannot be tested through these two.
    static bool bufferSnapshot(S& s, const OrderBook& book, double now) {
        return s.bufferBook(book, book.coin, false, now, false, std::nullopt, std::nullopt);
    }
    static bool bufferStreamBook(S& s, const OrderBook& book, double now) {
        return s.bufferBook(book, book.coin, true, now, false, std::nullopt, std::nullopt);
    }
    static const std::optional<std::int64_t>& pendingUpdate(const S& s) { return s.status_.pendingUpdate(); }
    static const std::vector<Trade>& pendingTrades(const S& s) { return s.tape_.pendingTrades_; }
    static void clearPendingTrades(S& s) {
        // Trades and their links are emptied together, so no link stays behind for a trade that is
        // gone.
        s.tape_.pendingTrades_.clear();
        s.tape_.pendingTradeURLs_.clear();
    }
    static const MarketTape::TradeLinkMap& pendingLinks(const S& s) { return s.tape_.pendingTradeURLs_; }
    static const std::vector<std::string>& tradeWindowKeys(const S& s) { return s.tape_.tradeWindowKeys_; }
    static std::size_t tradeWindowCount(const S& s) { return s.tape_.tradeWindows_.size(); }
    static const std::unordered_map<std::int64_t, Candle>& streamedCandles(const S& s) { return s.candles_.streamedCandles_; }
    static const std::unordered_map<std::int64_t, Candle>& pendingCandles(const S& s) { return s.candles_.pendingCandles_; }
    static bool hasIncrementalBook(const S& s);
    static const MarketContextBook& contextBook(const S& s) { return s.directory_.contextBook_; }
    static void setPrevious(S& s, std::optional<MarketPresentationSnapshot> snapshot) {
        s.candles_.previousPresentation_.set(std::move(snapshot));
    }
    // Writes the entry alone and leaves cacheKeys_ as it is, so after this call cacheEntries may
    // hold a key that cacheKeys does not list. An entry already under the key is replaced.
    static void cache(S& s, const std::string& key, CachedMarket entry) { s.cache_[key] = std::move(entry); }
    // Removes the entry only, again without touching cacheKeys_; a key that is not there changes
    // nothing.
    static void uncache(S& s, const std::string& key) { s.cache_.erase(key); }
    // Sets the state and the time of the last context in one call, while setPriceConnection leaves
    // that time untouched. A nullopt means that no context has arrived.
    static void setPriceStream(S& s, ConnectionState state, std::optional<double> lastContext) {
        s.directory_.priceConnection_.set(state);
        s.directory_.lastPriceContext_ = lastContext;
    }
    static void beginTransition(S& s, double now) {
        s.candles_.transitionClock_.begin(MarketVisualTransition::Kind::market, now, false, false, false);
        // The presentation is read after begin, so what is published is the transition just
        // started. Without this line the clock would run while visualTransition_ still showed its
        // former value.
        s.candles_.visualTransition_.set(s.candles_.transitionClock_.presentation());
    }
    // Raises the flag without changing a context, so a test can look at what the flag alone brings
    // about.
    static void markContextsDirty(S& s) { s.directory_.contextDirty_ = true; }
    static MarketContextBook& contexts(S& s) { return s.directory_.contextBook_; }
    // Announcement counts tell a value left alone from one announced again, which the value itself
    // cannot show. Take the count before a step and compare it afterwards. This template serves
    // fields the test can already reach; the functions after it reach private ones.
    template <class T>
    static std::uint64_t announcements(const Published<T>& field) { return field.announcements(); }
    static std::uint64_t bookAnnouncements(const S& s) { return s.gate_.book_.announcements(); }
    static std::uint64_t contextsAnnouncements(const S& s) { return s.directory_.contexts_.announcements(); }
    static std::uint64_t revisionAnnouncements(const S& s) { return s.gate_.bookRevision_.announcements(); }
    static std::uint64_t depthAnnouncements(const S& s) { return s.gate_.bookDepth_.announcements(); }
    static std::uint64_t selectedAnnouncements(const S& s) { return s.directory_.selected_.announcements(); }
    static std::uint64_t qualityAnnouncements(const S& s) { return s.gate_.bookQuality_.announcements(); }

    // Streams and selection.
    static void restart(S& s) { s.restartStreams(); }
    // The handle can be kept after the service is gone: StreamRig collects it first, cancels it,
    // releases the service and then runs the loop until the task has finished.
    static std::optional<TaskHandle> streamTask(const S& s);
    // The chart, book and history loads under way, with the replaced ones still running out.
    static std::vector<TaskHandle> loadTasks(const S& s);
    static const std::optional<MarketDataSourceDescriptor>& expectedSource(const S& s);
    static boost::uuids::uuid generation(const S& s);
    static boost::uuids::uuid snapshotGeneration(const S& s);
    static const std::shared_ptr<MarketBookTransport>& transport(const S& s);
    static void setError(S& s, std::optional<std::string> text) { s.status_.error_.set(std::move(text)); }
    static const std::vector<std::string>& cacheKeys(const S& s) { return s.cacheKeys_; }
    static const std::optional<std::string>& activeKey(const S& s) { return s.activeKey_; }
    static const std::unordered_map<std::string, CachedMarket>& cacheEntries(const S& s) { return s.cache_; }
    static void setTrades(S& s, std::vector<Trade> trades) { s.tape_.trades_.set(SharedList<Trade>(std::move(trades))); }
    static void setSeries(S& s, CandleChartSeries series) { s.candles_.chartSeries_.set(std::move(series)); }
    static const std::optional<std::string>& observedTradeCoin(const S& s) { return s.tape_.observedTradeCoin_; }
    static std::optional<TradeWindowSummary> tradeWindow(const S& s, const std::string& coin, std::int64_t now) {
        const auto window = s.tape_.tradeWindows_.find(coin);
        // A coin without a window gives nullopt, not an empty summary, so a test can tell the two
        // cases apart.
        if (window == s.tape_.tradeWindows_.end()) return std::nullopt;
        return window->second.summary(now, 1e12);
    }
};

namespace test {

// The node provider the market-data tests configure: its domains, its mainnet host, and a profile on a
// network (the mainnet host, or its testnet twin).
inline const ProviderL4Domains kProviderDomains{".main.l4provider.test", ".trial.l4provider.test"};
// Ends in the first suffix of kProviderDomains, as the testnet host in providerProfileOn ends in
// the second. Change a suffix and its host together.
inline const std::string kProviderHost = "node7.main.l4provider.test";

// The default id is drawn anew on each call, so two profiles for the same network still differ.
// Pass the id explicitly when a test needs the same profile twice.
inline MarketDataProfile providerProfileOn(NetworkEnvironment environment, boost::uuids::uuid id = randomUUID()) {
    const std::string host = environment == NetworkEnvironment::mainnet ? kProviderHost : "node7.trial.l4provider.test";
    return MarketDataProfile{id, ProviderL4Configuration(environment, host, kProviderDomains)};
}

// Markets made here differ only in coin, asset ID and maximum leverage; the remaining values are
// fixed, "SYM" included, so do not tell two of them apart by those.
inline Market perpMarket(std::string coin, std::int64_t assetID, std::int64_t maxLeverage = 50) {
    return Market(std::move(coin), "SYM", assetID, 4, maxLeverage, Market::Kind::perp, false, std::nullopt,
                  std::nullopt, std::nullopt, false, std::nullopt, std::nullopt);
}

// The family is fixed to perp, so pass only markets of that kind. Leverage plays no part:
// perpMarket("BTC", 0, 50) and perpMarket("BTC", 0, 40) lead to the same key.
inline MarketKey keyOf(const Market& market, NetworkEnvironment environment = NetworkEnvironment::mainnet) {
    return MarketKey(environment, MarketKey::Family::perp, "", market.assetID, market.coin);
}

// Bids 99, 98, ... and asks 101, 102, ...; `size` changes the levels.
inline OrderBook bookOf(std::string coin, std::int64_t time, int levels = 3, std::string size = "1") {
    OrderBook book{std::move(coin), time, {{}, {}}};
    // Both sides run from the best price outwards: three levels give bids 99, 98, 97 and asks 101,
    // 102, 103. Zero levels leave both sides empty. Stay at 99 levels or fewer, because the
    // hundredth bid would be priced 0 and the next one -1.
    for (int i = 0; i < levels; ++i) {
        book.levels[0].push_back(BookLevel{std::to_string(99 - i), size, 1});
        book.levels[1].push_back(BookLevel{std::to_string(101 + i), size, 1});
    }
    return book;
}

// One connection of a book source, as its engine reports it: every book advances the quality record.
struct BookStream {
    MarketKey market;
    MarketDataSourceDescriptor source;
    BookGrouping grouping;
    boost::uuids::uuid connection;
    MarketDataQuality quality{MarketDataQuality::kEnginePolicy};
    std::uint64_t ordinal = 0;

    BookStream(MarketKey market, MarketDataSourceDescriptor source, BookGrouping grouping = BookGrouping::full,
               boost::uuids::uuid connection = randomUUID())
        : market(std::move(market)), source(source), grouping(grouping), connection(connection) {
        // The parameter named market has been moved from by now, so the subscription must take the
        // member through this->market. The record has to begin on this connection before next()
        // applies a book to it.
        quality.begin(MarketDataSubscription{this->market, grouping, source}, connection);
        quality.markSyncing();
    }

    PreparedMarketBook next(const OrderBook& book, double receipt) {
        // The ordinal is raised before use, so the first book carries 1 and the second 2. Two
        // books with the same time are therefore still told apart by their place on the
        // connection.
        MarketDataStamp stamp(book.time, receipt, connection, ++ordinal);
        MarketBookProvenance provenance{market, source, stamp, grouping, true};
        // Applied before the result is built, so the quality handed over with a book already takes
        // that book into account.
        quality.applied(provenance);
        return PreparedMarketBook{provenance, book, DepthPresentation(book, 20, false, true), quality, receipt, receipt};
    }
};

inline MarketDataSourceDescriptor publicSource(NetworkEnvironment environment = NetworkEnvironment::mainnet) {
    return {MarketDataSourceID::publicL2, environment, std::nullopt};
}

struct MarketDataServiceFixture {
    using Access = MarketDataServiceTestAccess;

    StandInMainLoop& loop = StandInMainLoop::make();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 100.0);
    // Separate from the clock although both start at 100: after the clock advances by 5 seconds,
    // now() is 105 and this is still 100. A test that wants quotes to age must write the new value
    // here itself.
    std::shared_ptr<double> quoteTime = std::make_shared<double>(100.0);
    // Declared before the service, which is given a raw pointer to it, so that it is destroyed
    // after the service. Keep this order.
    FrameChanges frames;
    std::unique_ptr<MarketDataService> service;
    Market btc = perpMarket("BTC", 0);

    explicit MarketDataServiceFixture(MarketDataService::L4TransportFactory l4 = {},
                                      NetworkEnvironment environment = NetworkEnvironment::mainnet) {
        MarketDataService::Options options;
        // The service's main-thread work is queued on this loop and runs when the test drives it,
        // not by itself.
        options.main = loop.executor();
        options.clock = clock;
        // The closure holds its own share of the clock instead of a pointer to the fixture, so it
        // stays valid for as long as the service keeps it.
        options.receiptClock = [clock = clock] { return clock->monotonicSeconds(); };
        options.frames = &frames;
        // Made for the same environment as the service below, so that the two cannot end up on
        // different networks.
        options.api = VeltraneAPI::create(environment, HTTPTransport());
        service = std::make_unique<MarketDataService>(environment, 20'000, [q = quoteTime] { return *q; },
                                                      [] { return std::make_shared<RefusingStreams>(); }, std::move(l4),
                                                      std::move(options));
    }

    MarketDataService& s() { return *service; }
    // Seconds on the receipt clock. Use it as the time for the buffering calls and for
    // BookStream::next, so that a book starts with an age of 0.
    double now() const { return clock->monotonicSeconds(); }
    void selectBTC() { Access::select(*service, btc); }
    // A live selected stream of BTC on the public book.
    void liveBTC() {
        selectBTC();
        // Only the selection and the connection are set. No book is supplied, so a test that needs
        // one still has to write or buffer it.
        Access::setConnection(*service, ConnectionState::live);
    }
};

} // namespace test
} // namespace veltrane
