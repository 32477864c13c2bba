#pragma once

// The selected market's trade tape: the published trades with their block-explorer links, the
// large-trade monitor behind alerts, and the hour of trades observed per coin. Streams hand it trade
// messages (ingestTrades), which only buffer; the frame publishes them (publishTape).
//
// Confined to the main thread. Its published fields announce on the notifier it is given, so its
// changes reach views with the rest of the market data at the next frame.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/l4/TradeObservationWindow.h"
#include "VeltraneCore/marketdata/MarketPresentationSnapshot.h"
#include "VeltraneCore/marketdata/NotificationTradeMonitor.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/SharedList.h"
#include "VeltraneCore/support/SharedValue.h"
#include "VeltraneCore/venue/Trade.h"

namespace veltrane {

class JSONValue;

class MarketTape {
public:
    // Trade id ("<time>:<coin>:<tid>") to its block-explorer link.
    using TradeLinkMap = std::unordered_map<std::string, std::string>;

    static constexpr std::size_t kMaximumTrades = 500;
    static constexpr std::size_t kMaximumTradeWindows = 12;
    static constexpr std::int64_t kTradeWindowCapacity = 100'000;

    MarketTape(ChangeNotifier& notifier, NetworkEnvironment environment, std::int64_t tradeIdentityCapacity);
    MarketTape(const MarketTape&) = delete;
    MarketTape& operator=(const MarketTape&) = delete;

    // Where the fields announce their writes: a reader follows it to redraw.
    ChangeNotifier& notifier() const noexcept { return notifier_; }

    // MARK: Published

    const SharedList<Trade>& trades() const { return *trades_; }
    const SharedValue<TradeLinkMap>& tradeExplorerURLs() const { return *tradeExplorerURLs_; }
    bool tradeAlertsLimited() const { return *tradeAlertsLimited_; }
    // A copy of the hour of trades observed for `coin`, when one is kept.
    std::optional<TradeObservationWindow> tradeWindow(const std::string& coin) const {
        const auto found = tradeWindows_.find(coin);
        if (found == tradeWindows_.end()) return std::nullopt;
        return found->second;
    }

    // MARK: Steps

    // Buffers the trades of `coin` in one "trades" message taken in at `tradeReceiptTime` (wall-clock
    // milliseconds), with the links of those the monitor accepts, and observes them in the coin's
    // window. Throws what a malformed payload throws.
    void ingestTrades(const JSONValue& data, const std::string& coin, std::int64_t tradeReceiptTime);

    // Whether trades wait for the next publication, and when the last one was made (receipt-clock
    // seconds).
    bool hasPendingTrades() const noexcept { return !pendingTrades_.empty(); }
    const std::optional<double>& lastPublication() const noexcept { return lastTapePublication_; }

    // Merges the pending trades into the tape at `now` and keeps the links of the trades held by the
    // tape, the cached views `cache` and the outgoing view `outgoing`. Returns the batch of large trades
    // the monitor collected since the last publication, if any.
    std::optional<NotificationTradeBatch> publishTape(double now,
                                                      const std::unordered_map<std::string, CachedMarket>& cache,
                                                      const std::optional<MarketPresentationSnapshot>& outgoing);

    // Publishes whether the monitor had to give up identities for lack of room.
    void publishAlertsLimited();

    // Shows `trades` (a switch to another market or view); announced only when they differ.
    void show(SharedList<Trade> trades);

    // A new selection of `coin`: a fresh monitor, no publication yet, alerts not limited.
    void restart(const std::string& coin);
    // A reconnected stream: the monitor takes its next trades as a baseline again.
    void reconnect();
    // Drops the trades and links buffered by one connection.
    void forgetIntake();

    // Closes the observation interval of the observed coin's window at `at()` (wall-clock
    // milliseconds; read only when a coin is observed), at a gap in the stream.
    void pauseObservation(const std::function<std::int64_t()>& at);

private:
    friend struct MarketDataServiceTestAccess;

    const NetworkEnvironment environment_;
    const std::int64_t tradeIdentityCapacity_;

    ChangeNotifier& notifier_;
    Published<SharedList<Trade>> trades_;
    Published<SharedValue<TradeLinkMap>> tradeExplorerURLs_;
    Published<bool> tradeAlertsLimited_;

    std::vector<Trade> pendingTrades_;
    TradeLinkMap pendingTradeURLs_;
    // The links published before the current ones, and the changes that turned them into the current
    // ones: the next publication is made from them (see publishTape).
    SharedValue<TradeLinkMap> spareLinks_;
    std::vector<std::string> lastReleasedLinks_;
    std::vector<std::pair<std::string, std::string>> lastArrivedLinks_;
    bool spareLinksValid_ = false;
    // The tape and the other trade lists (cache, outgoing view) the links were last pruned against.
    SharedList<Trade> linkBasisTape_;
    std::vector<SharedList<Trade>> linkBasisOthers_;
    bool linkBasisValid_ = false;
    std::optional<NotificationTradeMonitor> largeTradeMonitor_;
    std::optional<double> lastTapePublication_;
    std::unordered_map<std::string, TradeObservationWindow> tradeWindows_;
    std::optional<std::string> observedTradeCoin_;
    std::vector<std::string> tradeWindowKeys_;
};

} // namespace veltrane
