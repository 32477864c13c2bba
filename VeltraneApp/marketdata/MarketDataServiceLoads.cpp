// The selected market's HTTP loads: the chart, book and builder-market context snapshots of each stream
// request, the chart retry, and older candles page by page.

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/marketdata/MarketStreams.h"
#include "VeltraneApp/marketdata/MarketDataServiceFailure.h"
#include "VeltraneCore/support/TaskGroup.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace {

using marketdata::describeFailure;

// Width of one older page in bars. loadOlderPage multiplies it by the bar length, so one-minute
// bars give 500 × 60,000 = 30,000,000 ms.
constexpr std::int64_t kBarsPerPage = 500;

// a − b, held at the ends of the 64-bit range: open times are the venue's, any value can come.
std::int64_t saturatingDifference(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t difference = 0;
    // The builtin returns true on overflow. Taking away a positive b can only overflow downwards
    // and a negative b only upwards, so the sign of b picks the end: the 64-bit minimum less 1
    // stays the minimum.
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

} // namespace

// MARK: - Stream request

std::optional<MarketDataService::MarketStreamRequest> MarketDataService::streamRequest() const {
    if (!directory_.selected()) return std::nullopt;
    return MarketStreamRequest{streams_->snapshotGeneration(), directory_.selected()->coin, candles_.timeframe()};
}

// Generation, coin and timeframe must all equal what a request made now would hold. With no market
// selected streamRequest is empty, which never equals a request, so late answers are dropped then
// too.
bool MarketDataService::isCurrent(const MarketStreamRequest& request) const { return streamRequest() == request; }

// MARK: - Snapshots

void MarketDataService::refreshMarketSnapshots() {
    const auto request = streamRequest();
    if (!request) return;
    // The task holds a weak pointer and its own copy of the request: it does not keep the service
    // alive, and a later selection cannot change what it asks for.
    TaskHandle load = TaskHandle::spawn(main_, [weak = QPointer<MarketDataService>(this), request = *request] {
        return loadSnapshots(weak, request);
    });
    streams_->replaceSnapshotLoad(std::move(load));
}

// The parameters are taken by value because a coroutine outlives the call that started it, and
// references could dangle after the first suspension. The lambdas copy them again for each load.
Task<void> MarketDataService::loadSnapshots(QPointer<MarketDataService> weak, MarketStreamRequest request) {
    if (!weak) co_return;
    // Each load applies its own answer as it arrives; none of them fails outward.
    auto loads = whenAll([weak, request] { return loadChart(weak, request); },
                         [weak, request] { return loadBook(weak, request); },
                         [weak, request] { return loadBuilderContext(weak, request); });
    co_await std::move(loads);
}

Task<void> MarketDataService::loadChart(QPointer<MarketDataService> weak, MarketStreamRequest request) {
    MarketDataService* service = weak.data();
    if (!service) co_return;
    const std::shared_ptr<VeltraneAPI> api = service->api_;
    std::vector<Candle> candles;
    // C++ does not allow co_await inside a catch handler, so the failure is stored and handled
    // after the cancellation check. The other loads here do the same.
    std::exception_ptr failure;
    try {
        auto loading = api->candles(request.coin, request.timeframe, std::nullopt, std::nullopt);
        candles = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    const bool cancelled = co_await isCancelled();
    // The service can be destroyed during the wait, so the pointer taken before it must not be
    // used again until it is read anew from the weak one.
    service = weak.data();
    if (cancelled || !service) co_return;
    if (failure) {
        // A failure of an outdated request is dropped, or the error of the previous coin or
        // timeframe would appear on the chart now loading.
        if (!service->isCurrent(request)) co_return;
        service->candles_.failChartLoad(describeFailure(failure));
        co_return;
    }
    service->applyChartSnapshot(candles, request);
}

// Makes the current-request check for the success path, which loadChart leaves to it. Returns
// false, with the candles untouched, if the request is outdated.
bool MarketDataService::applyChartSnapshot(const std::vector<Candle>& candles, const MarketStreamRequest& request) {
    if (!isCurrent(request)) return false;
    candles_.applyChartSnapshot(candles, request.coin, request.timeframe);
    return true;
}

Task<void> MarketDataService::loadBook(QPointer<MarketDataService> weak, MarketStreamRequest request) {
    MarketDataService* service = weak.data();
    // A provider's own stream supplies its book.
    if (!service || service->gate_.l4Profile()) co_return;
    const JSONValue body = snapshotRequest(service->gate_.bookGrouping(), request.coin);
    const auto members = body.object();
    JSONValue::Object query(members.begin(), members.end());
    const std::shared_ptr<VeltraneAPI> api = service->api_;
    std::optional<OrderBook> book;
    std::exception_ptr failure;
    try {
        auto loading = api->info(std::move(query));
        const JSONValue answer = co_await std::move(loading);
        // Decoding stays inside the try, so an answer of the wrong shape is reported the same way
        // as a failed request.
        book = answer.decode<OrderBook>();
    } catch (...) {
        failure = std::current_exception();
    }
    const bool cancelled = co_await isCancelled();
    service = weak.data();
    if (cancelled || !service || !service->isCurrent(request)) co_return;
    // The book is certainly set here, since the try above either filled it or stored a failure.
    // Buffering has its own try so that what it throws reaches the same status error below instead
    // of leaving the coroutine.
    if (!failure) {
        try {
            service->bufferBook(*book, request.coin, false, service->receiptNow(), false, std::nullopt, std::nullopt);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) service->status_.setError(describeFailure(failure));
}

Task<void> MarketDataService::loadBuilderContext(QPointer<MarketDataService> weak, MarketStreamRequest request) {
    MarketDataService* service = weak.data();
    if (!service || !service->isCurrent(request)) co_return;
    const std::optional<Market>& selected = service->directory_.selected();
    if (!selected || !selected->isBuilderPerp()) co_return;
    // Copied before the wait: the reference points into the directory, whose selection can change
    // or vanish while the request runs.
    const Market market = *selected;
    // Must be read before the request goes out, as mergeContexts uses it to tell which contexts
    // were written in the meantime.
    const std::int64_t startedAt = service->directory_.contextRevision();
    const std::shared_ptr<VeltraneAPI> api = service->api_;
    std::optional<AssetContext> context;
    std::exception_ptr failure;
    try {
        auto loading = api->builderContext(market);
        context = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    const bool cancelled = co_await isCancelled();
    service = weak.data();
    if (cancelled || !service || !service->isCurrent(request)) co_return;
    if (failure) {
        service->directory_.setPriceError(describeFailure(failure));
        co_return;
    }
    // What the streams wrote since the request went out wins.
    service->directory_.mergeContexts(AssetContextMap{{market.coin, std::move(*context)}}, startedAt,
                                    service->receiptNow());
}

// Loads only the chart again, under the current generation, and does nothing while a chart load is
// running. The request is checked before beginChartLoad, so the chart is not marked as loading
// when no market is selected and no task would follow.
void MarketDataService::retryChart() {
    if (candles_.chartLoading()) return;
    const auto request = streamRequest();
    if (!request) return;
    candles_.beginChartLoad();
    TaskHandle load = TaskHandle::spawn(main_, [weak = QPointer<MarketDataService>(this), request = *request] {
        return loadChart(weak, request);
    });
    streams_->replaceChartRetry(std::move(load));
}

// MARK: - Older candles

void MarketDataService::loadOlderCandles() {
    const std::optional<std::int64_t> olderFrom = candles_.olderCandlesFrom();
    if (!olderFrom || !directory_.selected()) return;
    const std::int64_t firstTime = *olderFrom;
    // Marked before the task is spawned, so that a second call made before the page arrives finds
    // the load already begun.
    candles_.beginHistoryLoad();
    // Not cancelling an earlier page: the checks above keep two from overlapping.
    TaskHandle load = TaskHandle::spawn(main_, [weak = QPointer<MarketDataService>(this), firstTime,
                                                generation = streams_->snapshotGeneration(), coin = directory_.selected()->coin,
                                                timeframe = candles_.timeframe()] {
        return loadOlderPage(weak, firstTime, generation, coin, timeframe);
    });
    streams_->replaceHistoryLoad(std::move(load));
}

Task<void> MarketDataService::loadOlderPage(QPointer<MarketDataService> weak, std::int64_t firstTime,
                                            boost::uuids::uuid generation, std::string coin, Timeframe timeframe) {
    MarketDataService* service = weak.data();
    if (!service) co_return;
    const std::int64_t end = saturatingDifference(firstTime, 1);
    // The range ends 1 ms before the oldest candle and never starts below 0. With one-minute bars
    // and firstTime 100,000,000, end is 99,999,999 and start 69,999,999; with firstTime 20,000,000
    // the start would be negative and becomes 0.
    const std::int64_t start = std::max<std::int64_t>(0, saturatingDifference(end, kBarsPerPage * milliseconds(timeframe)));
    const std::shared_ptr<VeltraneAPI> api = service->api_;
    std::vector<Candle> page;
    std::exception_ptr failure;
    try {
        auto loading = api->candles(coin, timeframe, start, end);
        page = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    const bool cancelled = co_await isCancelled();
    service = weak.data();
    if (!service) co_return;
    const bool current = service->streams_->snapshotGeneration() == generation;
    if (failure || cancelled || !current) {
        // A failed page may be asked for again: hasOlderCandles stays.
        if (current) {
            // A cancelled page of the current generation still ends the loading state, but without
            // an error text. A page of an older generation skips this, because the loading state
            // may by then belong to a newer request.
            service->candles_.endHistoryLoad(failure && !cancelled ? std::optional<std::string>(describeFailure(failure))
                                                                  : std::nullopt);
        }
        co_return;
    }
    service->candles_.applyOlderPage(page, firstTime);
}

} // namespace veltrane
