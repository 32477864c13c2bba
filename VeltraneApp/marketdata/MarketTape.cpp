#include "VeltraneApp/marketdata/MarketTape.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "VeltraneCore/marketdata/ExplorerTradePayload.h"
#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

namespace {

// A trade's identity without building its id text: time, coin and trade number. The id
// "<time>:<coin>:<tid>" splits back into these in one way only, since neither number holds a colon.
struct TradeKey {
    std::int64_t time;
    std::int64_t tid;
    std::string_view coin;
    bool operator==(const TradeKey&) const = default;
};

TradeKey keyOf(const Trade& trade) noexcept { return {trade.time, trade.tid, trade.coin}; }

std::optional<TradeKey> keyOfID(std::string_view id) noexcept {
    const auto first = id.find(':');
    const auto last = id.rfind(':');
    if (first == std::string_view::npos || last == first) return std::nullopt;
    const auto time = parseInt64(id.substr(0, first));
    const auto tid = parseInt64(id.substr(last + 1));
    if (!time || !tid) return std::nullopt;
    return TradeKey{*time, *tid, id.substr(first + 1, last - first - 1)};
}

// Whether one of `tapes` (each newest first by time, then trade number) holds the trade of `key`.
bool holdsTrade(const std::vector<const SharedList<Trade>*>& tapes, const TradeKey& key) noexcept {
    for (const SharedList<Trade>* tape : tapes) {
        auto it = std::lower_bound(tape->begin(), tape->end(), key, [](const Trade& trade, const TradeKey& wanted) {
            return trade.time != wanted.time ? trade.time > wanted.time : trade.tid > wanted.tid;
        });
        for (; it != tape->end() && it->time == key.time && it->tid == key.tid; ++it) {
            if (it->coin == key.coin) return true;
        }
    }
    return false;
}

// The same for the trade of an id text.
bool holdsTrade(const std::vector<const SharedList<Trade>*>& tapes, std::string_view id) noexcept {
    const auto key = keyOfID(id);
    return key && holdsTrade(tapes, *key);
}


} // namespace

MarketTape::MarketTape(ChangeNotifier& notifier, NetworkEnvironment environment, std::int64_t tradeIdentityCapacity)
    : environment_(environment),
      tradeIdentityCapacity_(tradeIdentityCapacity),
      notifier_(notifier),
      trades_(notifier, {}),
      tradeExplorerURLs_(notifier, {}),
      tradeAlertsLimited_(notifier, false) {}

void MarketTape::ingestTrades(const JSONValue& data, const std::string& coin, std::int64_t tradeReceiptTime) {
    const auto elements = data.array();
    if (data.kind() != JSONValue::Kind::array) throw JSONError::typeMismatch("an array of trades", data);
    // The coin's trades and, index for index, their hashes; every element must read.
    std::vector<Trade> trades;
    std::vector<std::optional<std::string_view>> hashes;  // views into `data`
    trades.reserve(elements.size());
    hashes.reserve(elements.size());
    for (const JSONValue& element : elements) {
        ExplorerTradePayload::View payload = ExplorerTradePayload::read(element);
        if (payload.trade.coin != coin) continue;
        trades.push_back(std::move(payload.trade));
        hashes.push_back(payload.hash);
    }

    if (!largeTradeMonitor_ || largeTradeMonitor_->monitor.coin() != coin) {
        largeTradeMonitor_.emplace(coin, tradeIdentityCapacity_);
    }
    const std::vector<std::size_t> accepted = largeTradeMonitor_->ingestIndices(trades, tradeReceiptTime);

    // A sorted list rather than a set: one allocation for the whole message.
    std::vector<TradeKey> ids;
    ids.reserve(accepted.size());
    for (const std::size_t index : accepted) ids.push_back(keyOf(trades[index]));
    const auto byKey = [](const TradeKey& a, const TradeKey& b) {
        return std::tie(a.time, a.tid, a.coin) < std::tie(b.time, b.tid, b.coin);
    };
    std::sort(ids.begin(), ids.end(), byKey);
    for (std::size_t index = 0; index < trades.size(); ++index) {
        const Trade& trade = trades[index];
        if (!hashes[index] || !std::binary_search(ids.begin(), ids.end(), keyOf(trade), byKey)) continue;
        if (auto url = ExplorerTradePayload::explorerURL(*hashes[index], environment_)) {
            pendingTradeURLs_[trade.id()] = std::move(*url);
        }
    }

    auto window = tradeWindows_.find(coin);
    if (window == tradeWindows_.end()) {
        window = tradeWindows_.emplace(coin, TradeObservationWindow(coin, kTradeWindowCapacity)).first;
    }
    window->second.connect(tradeReceiptTime);
    window->second.ingest(trades, tradeReceiptTime);
    observedTradeCoin_ = coin;

    // Last, so that the accepted trades can be moved rather than copied.
    for (const std::size_t index : accepted) pendingTrades_.push_back(std::move(trades[index]));

    std::erase(tradeWindowKeys_, coin);
    tradeWindowKeys_.push_back(coin);
    while (tradeWindowKeys_.size() > kMaximumTradeWindows) {
        tradeWindows_.erase(tradeWindowKeys_.front());
        tradeWindowKeys_.erase(tradeWindowKeys_.begin());
    }
}

std::optional<NotificationTradeBatch> MarketTape::publishTape(
    double now, const std::unordered_map<std::string, CachedMarket>& cache,
    const std::optional<MarketPresentationSnapshot>& outgoing) {
    // Newest first (time, then trade number), a pending trade before a published copy of itself. The
    // published tape is in that order already, so only the pending trades are sorted, then merged in
    // (a merge keeps the first range's element first among equals).
    const auto newer = [](const Trade* a, const Trade* b) {
        return a->time != b->time ? a->time > b->time : a->tid > b->tid;
    };
    std::vector<const Trade*> pending;
    pending.reserve(pendingTrades_.size());
    for (const Trade& trade : pendingTrades_) pending.push_back(&trade);
    std::stable_sort(pending.begin(), pending.end(), newer);
    std::vector<const Trade*> published;
    published.reserve(trades_->size());
    for (const Trade& trade : *trades_) published.push_back(&trade);
    std::vector<const Trade*> joined(pending.size() + published.size());
    std::merge(pending.begin(), pending.end(), published.begin(), published.end(), joined.begin(), newer);
    std::vector<const Trade*> kept;
    kept.reserve(std::min(joined.size(), kMaximumTrades));
    std::size_t runStart = 0;  // first kept trade of the current (time, tid) run
    for (const Trade* trade : joined) {
        if (kept.size() == kMaximumTrades) break;
        if (runStart < kept.size() &&
            (kept[runStart]->time != trade->time || kept[runStart]->tid != trade->tid)) {
            runStart = kept.size();
        }
        const bool seen = std::any_of(kept.begin() + static_cast<std::ptrdiff_t>(runStart), kept.end(),
                                      [&](const Trade* other) { return other->coin == trade->coin; });
        if (!seen) kept.push_back(trade);
    }
    const SharedList<Trade> oldTape = *trades_;
    const bool same = kept.size() == oldTape.size() &&
                      std::equal(kept.begin(), kept.end(), oldTape.begin(),
                                 [](const Trade* a, const Trade& b) { return *a == b; });
    if (!same) {
        // Pending trades are moved in (they are cleared below); the published ones are shared and copied.
        const Trade* const pendingBegin = pendingTrades_.data();
        const Trade* const pendingEnd = pendingBegin + pendingTrades_.size();
        std::vector<Trade> tape;
        tape.reserve(kept.size());
        for (const Trade* trade : kept) {
            if (std::less_equal<>()(pendingBegin, trade) && std::less<>()(trade, pendingEnd)) {
                tape.push_back(std::move(pendingTrades_[static_cast<std::size_t>(trade - pendingBegin)]));
            } else {
                tape.push_back(*trade);
            }
        }
        trades_.setChanged(SharedList<Trade>(std::move(tape)));
    }

    // Links stay for the trades on the tape, in the cache and in the outgoing view. Each of those is a
    // tape in the order above, so a trade is looked up by halving, without building a set.
    std::vector<SharedList<Trade>> others;
    others.reserve(cache.size() + 1);
    for (const auto& entry : cache) others.push_back(entry.second.trades);
    if (outgoing) others.push_back(outgoing->trades);
    std::vector<const SharedList<Trade>*> holders;
    holders.reserve(others.size() + 1);
    holders.push_back(&*trades_);
    for (const SharedList<Trade>& tape : others) holders.push_back(&tape);
    const auto isHeld = [&](const std::string& id) { return holdsTrade(holders, id); };

    // Every link was held after the last pass. While the cache and the outgoing view still hold what
    // they held then, and the tape is the one that pass left, only trades that left the tape since can
    // have left a link behind: those are looked at instead of every link.
    const bool othersUnchanged =
        others.size() == linkBasisOthers_.size() &&
        std::equal(others.begin(), others.end(), linkBasisOthers_.begin(),
                   [](const SharedList<Trade>& a, const SharedList<Trade>& b) { return a.sharesStorageWith(b); });
    const bool incremental = linkBasisValid_ && othersUnchanged && oldTape.sharesStorageWith(linkBasisTape_);
    const TradeLinkMap& links = **tradeExplorerURLs_;
    std::vector<std::string> released;
    if (incremental) {
        if (!same) {
            std::vector<bool> stays(oldTape.size(), false);
            const Trade* first = oldTape.empty() ? nullptr : &oldTape[0];
            for (const Trade* trade : kept) {
                if (first && trade >= first && trade < first + oldTape.size()) {
                    stays[static_cast<std::size_t>(trade - first)] = true;
                }
            }
            for (std::size_t index = 0; index < oldTape.size(); ++index) {
                if (stays[index]) continue;
                // Held is asked of the trade's identity, and its id text built only for a trade that left.
                if (holdsTrade(holders, keyOf(oldTape[index]))) continue;
                std::string id = oldTape[index].id();
                if (links.contains(id)) released.push_back(std::move(id));
            }
        }
    } else {
        for (const auto& link : links) {
            if (!isHeld(link.first)) released.push_back(link.first);
        }
    }
    std::vector<TradeLinkMap::iterator> arriving;
    for (auto link = pendingTradeURLs_.begin(); link != pendingTradeURLs_.end(); ++link) {
        if (!isHeld(link->first)) continue;
        const auto existing = links.find(link->first);
        if (existing == links.end() || existing->second != link->second) arriving.push_back(link);
    }
    if ((!released.empty() || !arriving.empty()) && !tradeExplorerURLs_->isHeldElsewhere()) {
        // Nobody but the service holds the published links (no view follows the tape): they change in
        // place, each link entering one map. The spare publication is given up, since keeping it up to
        // date would put every link into a second map; a view that begins to hold the links costs one
        // copy at the next change, and the spare is made again from there.
        spareLinks_ = SharedValue<TradeLinkMap>();
        spareLinksValid_ = false;
        lastReleasedLinks_.clear();
        lastArrivedLinks_.clear();
        tradeExplorerURLs_.modify([&](SharedValue<TradeLinkMap>& published) {
            TradeLinkMap& edited = published.edit();
            for (const std::string& id : released) edited.erase(id);
            for (const auto link : arriving) {
                auto placed = edited.insert(pendingTradeURLs_.extract(link));
                if (!placed.inserted) placed.position->second = std::move(placed.node.mapped());
            }
        });
    } else if (!released.empty() || !arriving.empty()) {
        // Holders of the published links keep theirs, and the tape's view holds the newest one for the
        // whole frame: editing it would copy every link on every publication. The publication before
        // it is edited instead, once the view has let go of it: it is brought up to date with the
        // changes the last publication made, then given this one's (and copied only while someone
        // still holds it).
        SharedValue<TradeLinkMap> next = spareLinksValid_ ? std::move(spareLinks_) : *tradeExplorerURLs_;
        TradeLinkMap& edited = next.edit();
        if (spareLinksValid_) {
            for (const std::string& id : lastReleasedLinks_) edited.erase(id);
            for (auto& [id, url] : lastArrivedLinks_) edited.insert_or_assign(std::move(id), std::move(url));
        }
        for (const std::string& id : released) edited.erase(id);
        lastArrivedLinks_.clear();
        lastArrivedLinks_.reserve(arriving.size());
        for (const auto link : arriving) {
            lastArrivedLinks_.emplace_back(link->first, link->second);
            // Each arriving link's entry moves over whole (the pending ones are cleared below).
            auto placed = edited.insert(pendingTradeURLs_.extract(link));
            if (!placed.inserted) placed.position->second = std::move(placed.node.mapped());
        }
        lastReleasedLinks_ = std::move(released);
        spareLinks_ = *tradeExplorerURLs_;
        spareLinksValid_ = true;
        tradeExplorerURLs_.setChanged(std::move(next));
    }
    linkBasisTape_ = *trades_;
    linkBasisOthers_ = std::move(others);
    linkBasisValid_ = true;
    pendingTradeURLs_.clear();
    pendingTrades_.clear();
    lastTapePublication_ = now;

    if (!largeTradeMonitor_ || !largeTradeMonitor_->pending) return std::nullopt;
    NotificationTradeBatch batch = std::move(*largeTradeMonitor_->pending);
    largeTradeMonitor_->pending.reset();
    batch.capacityLimited = largeTradeMonitor_->monitor.capacityLimited();
    return batch;
}

void MarketTape::publishAlertsLimited() {
    const bool limited = largeTradeMonitor_ && largeTradeMonitor_->monitor.capacityLimited();
    tradeAlertsLimited_.setIfDifferent(limited);
}

void MarketTape::show(SharedList<Trade> trades) {
    if (!(*trades_ == trades)) trades_.set(std::move(trades));
}

void MarketTape::restart(const std::string& coin) {
    largeTradeMonitor_.emplace(coin, tradeIdentityCapacity_);
    lastTapePublication_.reset();
    tradeAlertsLimited_.set(false);
}

void MarketTape::reconnect() {
    if (!largeTradeMonitor_) return;
    largeTradeMonitor_->needsBaseline = true;
    largeTradeMonitor_->monitor.reconnect();
}

void MarketTape::forgetIntake() {
    pendingTrades_.clear();
    pendingTradeURLs_.clear();
    lastTapePublication_.reset();
}

void MarketTape::pauseObservation(const std::function<std::int64_t()>& at) {
    if (!observedTradeCoin_) return;
    const std::int64_t time = at();
    const auto window = tradeWindows_.find(*observedTradeCoin_);
    if (window != tradeWindows_.end()) window->second.disconnect(time);
    observedTradeCoin_.reset();
}

} // namespace veltrane
