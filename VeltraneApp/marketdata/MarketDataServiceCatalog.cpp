// Start, the catalog reload with the market choice, the periodic catalog refresh, and the book grouping.

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/marketdata/MarketDataServiceFailure.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace {

using namespace std::chrono_literals;
using marketdata::describeFailure;

constexpr std::chrono::nanoseconds kCatalogRefreshInterval = 5s;
// While prices stream live the catalog is read again only this long after the last one.
constexpr double kLiveCatalogInterval = 30;

// The market to show: the coin's when listed, else the first spot market of the venue's own token,
// else the first market; none for an empty catalog.
const Market* chooseMarket(const SharedList<Market>& markets, const std::optional<std::string>& coin) {
    if (coin) {
        const auto found = std::find_if(markets.begin(), markets.end(),
                                        [&](const Market& market) { return market.coin == *coin; });
        if (found != markets.end()) return &*found;
    }
    const auto velt = std::find_if(markets.begin(), markets.end(), [](const Market& market) {
        return market.symbol == "VELT" && market.kind == Market::Kind::spot;
    });
    if (velt != markets.end()) return &*velt;
    return markets.empty() ? nullptr : &markets[0];
}

std::optional<std::string> boundedWarning(const std::optional<std::string>& warning) {
    if (!warning) return std::nullopt;
    return OutsideText::message(*warning);
}

} // namespace

// MARK: - Start

Task<void> MarketDataService::start(std::optional<std::string> preferredCoin, Timeframe timeframe) {
    return startOnce(QPointer<MarketDataService>(this), std::move(preferredCoin), timeframe);
}

Task<void> MarketDataService::startOnce(QPointer<MarketDataService> weak, std::optional<std::string> preferredCoin,
                                        Timeframe timeframe) {
    MarketDataService* service = weak.data();
    if (!service || service->started_) co_return;
    service->started_ = true;
    service->candles_.setTimeframe(timeframe);
    const boost::uuids::uuid lifecycle = randomUUID();
    service->lifecycle_ = lifecycle;

    auto reloading = reloadCatalogOf(weak, preferredCoin);
    co_await std::move(reloading);

    const bool cancelled = co_await isCancelled();
    service = weak.data();
    if (cancelled || !service || !service->started_ || service->lifecycle_ != lifecycle) co_return;
    // Also when the first load failed: the refresh retries it every 5 s.
    service->contextTask_ =
        TaskHandle::spawn(service->main_, [weak, lifecycle, preferredCoin, clock = service->clock_] {
            return refreshCatalog(weak, lifecycle, preferredCoin, clock);
        });
}

Task<void> MarketDataService::refreshCatalog(QPointer<MarketDataService> weak, boost::uuids::uuid lifecycle,
                                             std::optional<std::string> preferredCoin, std::shared_ptr<Clock> clock) {
    for (;;) {
        const bool cancelledBeforeSleep = co_await isCancelled();
        if (cancelledBeforeSleep) co_return;
        try {
            auto sleeping = clock->sleep(kCatalogRefreshInterval);
            co_await std::move(sleeping);
        } catch (...) {
            co_return;  // cancelled
        }
        MarketDataService* service = weak.data();
        if (!service || !service->started_ || service->lifecycle_ != lifecycle) co_return;
        if (service->directory_.priceConnection() == ConnectionState::live &&
            service->receiptNow() - service->directory_.lastCatalogReceipt() < kLiveCatalogInterval) {
            continue;
        }

        const std::int64_t startedAt = service->directory_.contextRevision();
        const std::shared_ptr<VeltraneAPI> api = service->api_;
        std::optional<MarketCatalogSnapshot> snapshot;
        std::exception_ptr failure;
        try {
            auto loading = api->catalogSnapshot(false);
            snapshot = co_await std::move(loading);
        } catch (...) {
            failure = std::current_exception();
        }
        const bool cancelled = co_await isCancelled();
        service = weak.data();
        if (!service || !service->started_ || service->lifecycle_ != lifecycle) co_return;
        if (failure) {
            if (!cancelled) service->directory_.setPriceError(describeFailure(failure));
            continue;
        }
        if (cancelled) co_return;

        service->directory_.setCatalogWarning(boundedWarning(snapshot->warning));
        service->directory().applyCatalog(snapshot->markets, snapshot->contexts, startedAt, service->receiptNow());
        // A start whose first load failed has neither prices nor a market yet: the first catalog that
        // arrives brings both, as the first load would have.
        if (!service->priceTask_) service->startPriceStream();
        if (!service->directory_.selected()) {
            if (const Market* market = chooseMarket(service->directory_.markets(), preferredCoin)) {
                service->select(Market(*market), service->receiptNow());
            }
        }
    }
}

// MARK: - Catalog reload

Task<void> MarketDataService::reloadCatalog(std::optional<std::string> preferredCoin) {
    return reloadCatalogOf(QPointer<MarketDataService>(this), std::move(preferredCoin));
}

Task<void> MarketDataService::reloadCatalogOf(QPointer<MarketDataService> weak,
                                              std::optional<std::string> preferredCoin) {
    MarketDataService* service = weak.data();
    if (!service) co_return;
    service->status_.setConnection(ConnectionState::connecting);
    service->status_.setError(std::nullopt);
    const std::int64_t startedAt = service->directory_.contextRevision();
    const boost::uuids::uuid lifecycle = service->lifecycle_;
    const boost::uuids::uuid request = randomUUID();
    service->catalogRequest_ = request;
    const std::shared_ptr<VeltraneAPI> api = service->api_;

    std::optional<MarketCatalogSnapshot> snapshot;
    std::exception_ptr failure;
    try {
        auto loading = api->catalogSnapshot(true);
        snapshot = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    const bool cancelled = co_await isCancelled();
    service = weak.data();
    if (cancelled || !service) co_return;
    if (service->lifecycle_ != lifecycle || service->catalogRequest_ != request) co_return;
    if (failure) {
        service->status_.setConnection(ConnectionState::offline);
        service->status_.setError(describeFailure(failure));
        co_return;
    }

    service->directory_.setCatalogWarning(boundedWarning(snapshot->warning));
    service->directory().applyCatalog(snapshot->markets, snapshot->contexts, startedAt, service->receiptNow());
    if (!service->priceTask_) service->startPriceStream();

    // After the wait: a market the user chose meanwhile is kept when no coin was asked for.
    std::optional<std::string> coin = preferredCoin;
    if (!coin && service->directory_.selected()) coin = service->directory_.selected()->coin;
    const Market* chosen = chooseMarket(service->directory_.markets(), coin);
    if (!chosen) co_return;
    const Market market = *chosen;
    if (!service->directory_.selected() || service->directory_.selected()->coin != market.coin) {
        service->select(market, service->receiptNow());
    } else {
        service->directory_.setSelected(market);
        service->restartStreams();
    }
}

// MARK: - Grouping and context

void MarketDataService::setBookGrouping(BookGrouping grouping) {
    if (grouping == gate_.bookGrouping()) return;
    // Individual-order books stream ungrouped only.
    if (gate_.l4Profile() && grouping != BookGrouping::full) return;
    const CandleChartSeries chart = candles_.chartSeries();
    gate_.regroup(grouping);
    restartStreams();
    // The cache may hold another series under the new grouping's key: the chart does not regroup.
    candles_.showSeries(chart);
}

} // namespace veltrane
