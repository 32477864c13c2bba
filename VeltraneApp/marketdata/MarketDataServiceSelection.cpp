// Market and timeframe switches with their crossfade, the cache of the last twelve views, the book
// source switch and the inspection target of a book level.

#include "VeltraneApp/marketdata/MarketDataService.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "VeltraneCore/marketdata/L4OrderQueries.h"

namespace veltrane {

namespace {

// Counts the views kept after they were left. The view on screen may have an older entry here too,
// which is rewritten when it is left.
constexpr std::size_t kMaximumCachedViews = 12;

// "<coin>:<timeframe>:<grouping>", for example "BTC:15m:full". The book source is not part of it.
std::string cacheKeyOf(const std::string& coin, Timeframe timeframe, BookGrouping grouping) {
    std::string key = coin;
    key += ':';
    key += rawValue(timeframe);
    key += ':';
    key += rawValue(grouping);
    return key;
}

std::vector<Trade> tradesOf(const SharedList<Trade>& trades, const std::string& coin) {
    std::vector<Trade> kept;
    for (const Trade& trade : trades) {
        if (trade.coin == coin) kept.push_back(trade);
    }
    return kept;
}

// The list itself when every trade is of the coin, so an unchanged tape compares without a copy.
SharedList<Trade> tradesOfCoin(const SharedList<Trade>& trades, const std::string& coin) {
    // all_of is true for an empty list, so an empty tape also comes back as the same list.
    const bool all = std::all_of(trades.begin(), trades.end(), [&](const Trade& trade) { return trade.coin == coin; });
    return all ? trades : SharedList<Trade>(tradesOf(trades, coin));
}

} // namespace

// The capture must come first: it reads the selected market, which setSelected replaces.
// beginTransition comes last because it looks at the book and tape as they stand after the
// restart.
void MarketDataService::select(const Market& market, double now) {
    if (directory_.selected() && directory_.selected()->coin == market.coin) return;
    capturePresentation(MarketVisualTransition::Kind::market);
    directory_.setSelected(market);
    restartStreams();
    beginTransition(now);
}

void MarketDataService::changeTimeframe(Timeframe timeframe, double now) {
    if (timeframe == candles_.timeframe()) return;
    capturePresentation(MarketVisualTransition::Kind::timeframe);
    // Set only after the capture, whose snapshot records the timeframe being left.
    candles_.setTimeframe(timeframe);
    restartStreams();
    beginTransition(now);
}

// Builds the snapshot of the outgoing view for the crossfade. Book, mark and context are filled in
// only when they exist for the selected coin; otherwise those fields keep their defaults. With no
// market selected, the kind is handed on without a snapshot.
void MarketDataService::capturePresentation(MarketVisualTransition::Kind kind) {
    const auto& selected = directory_.selected();
    if (!selected) {
        candles_.capturePresentation(kind, std::nullopt);
        return;
    }
    const std::string& coin = selected->coin;
    MarketPresentationSnapshot snapshot;
    snapshot.market = *selected;
    snapshot.timeframe = candles_.timeframe();
    snapshot.series = candles_.chartSeries();
    if (gate_.book() && gate_.book()->coin == coin) snapshot.book = gate_.book();
    // A fresh book counts only while the connection is live, so one shown during a reconnect is
    // recorded as not fresh.
    snapshot.bookWasFresh = gate_.bookFresh() && status_.connection() == ConnectionState::live;
    snapshot.trades = tradesOfCoin(tape_.trades(), coin);
    const MarketDirectory::MarkMap& marks = directory_.freshMarks();
    if (const auto mark = marks.find(coin); mark != marks.end()) snapshot.mark = mark->second;
    const AssetContextMap& contexts = *directory_.contexts();
    if (const auto context = contexts.find(coin); context != contexts.end()) snapshot.context = context->second;
    candles_.capturePresentation(kind, std::move(snapshot));
}

void MarketDataService::beginTransition(double now) {
    candles_.beginTransition(now, gate_.book().has_value(), !tape_.trades().empty());
}

// Stores the view being left under activeKey_, then shows the cached view of the given market, or
// an emptied one. The outgoing key has to be remembered, not rebuilt, because changeTimeframe has
// already set the new timeframe before it restarts the streams.
void MarketDataService::swapCachedView(const Market& market) {
    if (activeKey_) {
        cache_.insert_or_assign(*activeKey_, CachedMarket{gate_.book(), tape_.trades(), candles_.chartSeries()});
        // Erasing the key before appending it keeps it unique and moves it to the back, so the
        // front is the view left longest ago. With 12 keys stored, leaving a thirteenth view drops
        // the front one.
        std::erase(cacheKeys_, *activeKey_);
        cacheKeys_.push_back(*activeKey_);
    }
    while (cacheKeys_.size() > kMaximumCachedViews) {
        cache_.erase(cacheKeys_.front());
        cacheKeys_.erase(cacheKeys_.begin());
    }

    std::string key = cacheKeyOf(market.coin, candles_.timeframe(), gate_.bookGrouping());
    // Looked up after the eviction, so the iterator stays valid and a view just dropped counts as
    // not cached.
    const auto entry = cache_.find(key);
    const bool cached = entry != cache_.end();

    if (cached && entry->second.book) {
        gate_.setBook(entry->second.book);
    } else if (gate_.book() && gate_.book()->coin == market.coin) {
        gate_.setBook(gate_.book());
    } else {
        gate_.setBook(std::nullopt);
    }
    tape_.show(cached ? entry->second.trades : tradesOfCoin(tape_.trades(), market.coin));
    if (cached) {
        // A cached series with the same candles as the chart is not shown again.
        if (entry->second.series.candles() != candles_.chartSeries().candles()) {
            candles_.showSeries(entry->second.series);
        }
    } else if (!candles_.chartSeries().empty()) {
        const CandleChartSeries previous = candles_.chartSeries();
        candles_.showSeries(CandleChartSeries({}, &previous));
    }
    activeKey_ = std::move(key);
}

// Validation runs first, so a profile it rejects by throwing leaves the gate, the status and the
// streams untouched. An unchanged profile is a no-op unless reconnect is true, which forces the
// full switch and restart.
void MarketDataService::setL4Profile(const std::optional<MarketDataProfile>& profile, bool reconnect) {
    validateL4Profile(profile);
    if (profile == gate_.l4Profile() && !reconnect) return;

    // Copied before switchProfile, so the old provenance is still at hand after the restart.
    const std::optional<MarketBookProvenance> previous = gate_.bookProvenance();
    gate_.switchProfile(profile);
    status_.setConnection(ConnectionState::connecting);

    restartStreams();

    // The book still on screen keeps the source it was published with until the new source publishes.
    gate_.keepProvenanceOfShownBook(previous);
}

} // namespace veltrane
