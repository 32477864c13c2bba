/*
 * Keeps a set of live L4 order streams and turns each incoming block into a book with depth rows,
 * provenance and feed quality. L4MarketDataStreams does the work synchronously: open registers a
 * stream under a new id, ingest runs blocks through its reducer, and the queries read the
 * reducer's state once the handle and the quality allow it. A failed block invalidates the reducer
 * and leaves the quality demanding resynchronization, while the stream stays registered until
 * close. L4MarketDataEngine is an actor that owns one such set and offers the same operations as
 * tasks run in its isolation.
 */
#include "VeltraneCore/marketdata/L4MarketDataEngine.h"

#include "VeltraneCore/marketdata/DepthPresentation.h"
#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/marketdata/MarketDataStageErrors.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/UUIDText.h"

#include <array>
#include <cmath>
#include <span>
#include <limits>
#include <type_traits>
#include <utility>

namespace veltrane {

namespace {

// The row limit per side for the depth built with every block.
constexpr std::int64_t kDepthLimit = 20;

// The depth rows of a view, from the numbers the reducer holds for its levels when it has them all
// (the same rows as from the texts, which are then not read again), else from the texts. `scratch`
// keeps its room from one block to the next.
DepthPresentation depthOf(const OrderBook& book, const std::array<std::vector<L4LevelValues>, 2>& values,
                          std::array<std::vector<DepthPresentation::LevelValues>, 2>& scratch) {
    // The numbers may replace the texts only if they pair up one to one with the levels. If side 0
    // has 12 levels but only 11 values, rows would be matched to the wrong numbers, so the texts
    // are read instead.
    if (book.levels.size() != 2 || values[0].size() != book.levels[0].size() ||
        values[1].size() != book.levels[1].size()) {
        return DepthPresentation(book, kDepthLimit, false, false);
    }
    for (std::size_t side = 0; side < 2; ++side) {
        // Without this the previous block's levels would stay in front of the new ones.
        scratch[side].clear();
        for (const L4LevelValues& level : values[side]) {
            scratch[side].push_back(DepthPresentation::LevelValues{level.price, level.size});
        }
    }
    using Values = std::span<const DepthPresentation::LevelValues>;
    // The spans point into scratch, so both vectors must be completely filled before they are
    // made.
    return DepthPresentation(book, {Values(scratch[0]), Values(scratch[1])}, kDepthLimit, false, false);
}

} // namespace

// maximumStreams bounds the whole set, while the order and change limits are handed to the reducer
// of each stream and so apply per stream.
L4MarketDataStreams::L4MarketDataStreams(std::int64_t maximumStreams, std::int64_t maximumOrders,
                                         std::int64_t maximumChanges, MarketDataQuality::Policy policy,
                                         std::shared_ptr<Clock> clock)
    : maximumStreams_(maximumStreams), maximumOrders_(maximumOrders), maximumChanges_(maximumChanges),
      policy_(policy), clock_(std::move(clock)) {}

// Registers a stream for a subscription. The entry is added last, so a refusal or an exception
// before that leaves the set unchanged.
L4MarketDataStreamHandle L4MarketDataStreams::open(const MarketDataSubscription& subscription) {
    if (subscription.source.id != MarketDataSourceID::providerL4) {
        throw MarketDataContractError::unsupportedPayload();
    }
    // Reaching the limit is enough to refuse: with a maximum of 4 and 4 active streams, the next
    // open throws capacityExceeded.
    if (activeStreamCount() >= maximumStreams_) {
        throw MarketDataEngineError(MarketDataEngineError::Case::capacityExceeded);
    }
    // The random id makes each opening distinct, even for the same market. It also serves as the
    // connection id that later requests must name.
    L4MarketDataStreamHandle handle{randomUUID(), subscription.market};
    L4BookReducer reducer(subscription.market.environment(), subscription.market.coin(), maximumOrders_,
                          maximumChanges_);
    MarketDataQuality quality(policy_);
    // The quality is tied to this subscription and id and set to syncing before the stream is
    // stored, so status never sees it unprepared.
    quality.begin(subscription, handle.id);
    quality.markSyncing();
    streams_.emplace(handle.id, Stream{subscription, std::move(reducer), std::move(quality), 0, 0,
                                       MarketDataLatency(MarketDataLatency::kStreamCapacity), {}});
    return handle;
}

// Takes one block through validation, quality, reducer and depth rows. It either returns the
// prepared book or throws, and after a throw from inside the try block the stream is left
// invalidated.
PreparedMarketBook L4MarketDataStreams::ingest(const L4BookUpdate& update, const L4MarketDataStreamHandle& handle,
                                               double receivedAt) {
    // This check stands outside the try block, so a closed handle, or one whose market does not
    // match, changes no stream.
    const auto found = streams_.find(handle.id);
    if (found == streams_.end() || found->second.subscription.market != handle.market) {
        throw MarketDataEngineError(MarketDataEngineError::Case::inactiveStream);
    }
    Stream& stream = found->second;
    const double startedAt = receiptNow(clock_);
    // The stream keeps its quality until the block is through; a failure stores the copy's verdict.
    MarketDataQuality quality = stream.quality;
    try {
        // One more increment would wrap the ordinal to 0 and give later blocks lower numbers than
        // earlier ones.
        if (stream.ordinal == std::numeric_limits<std::uint64_t>::max()) {
            throw MarketDataEngineError(MarketDataEngineError::Case::resynchronizationRequired);
        }
        // Counted before the block is checked, so a refused block uses up its number: after blocks
        // 1 and 2 and a refused third, the next one is stamped 4.
        ++stream.ordinal;
        // isfinite is needed beside the sign test because NaN is not less than 0 and would pass
        // it.
        if (update.time() < 0 || !std::isfinite(receivedAt) || receivedAt < 0) {
            throw MarketDataContractError::invalidEnvelope();
        }
        MarketDataStamp stamp(update.time(), receivedAt, handle.id, stream.ordinal,
                              MarketDataCursor{update.height(), std::nullopt});
        // The stamp is moved in here; from now on it is reachable only through the provenance.
        MarketBookProvenance provenance{stream.subscription.market, stream.subscription.source, std::move(stamp),
                                        stream.subscription.grouping, update.snapshot()};
        // A source of individual orders delivers whole books only.
        if (provenance.grouping != BookGrouping::full) {
            throw MarketDataContractError::invalidEnvelope();
        }
        // Works on the local copy and ahead of the reducer, so an exception here means the block
        // never reached the book.
        quality.applied(provenance);
        L4BookView view = stream.reducer.apply(update);
        // Must follow apply, whose view the values belong to, and precede the return, which moves
        // view.book away.
        DepthPresentation depth = depthOf(view.book, stream.reducer.appliedViewValues(), stream.depthValues);
        const double completedAt = receiptNow(clock_);
        // Copied rather than moved, because the local quality also goes out with the result.
        stream.quality = quality;
        stream.priceLevelCount = view.priceLevelCount;
        stream.latency.record(startedAt, completedAt);
        return PreparedMarketBook{std::move(provenance), std::move(view.book), std::move(depth), std::move(quality),
                                  startedAt, completedAt};
    } catch (...) {
        // The reducer may have stopped halfway through the block, so its state is discarded along
        // with the level count that described it.
        stream.reducer.invalidate();
        stream.priceLevelCount = 0;
        // If the copy already demands resynchronization, its own fault is kept; otherwise the
        // failure is recorded as invalidPayload.
        if (quality.state() != MarketDataQuality::State::resynchronizationRequired) {
            quality.requireResynchronization(MarketDataQuality::Fault::invalidPayload);
        }
        stream.quality = std::move(quality);
        // Rethrows the original exception with its type intact, which is what
        // L4ConnectionIssue::from tells errors apart by.
        throw;
    }
}

// Looks the stream up by id alone, without comparing the handle's market as order and ingest do.
// The result is a copy that later blocks do not change.
std::optional<L4MarketDataStreams::Status> L4MarketDataStreams::status(const L4MarketDataStreamHandle& handle) const {
    const auto found = streams_.find(handle.id);
    if (found == streams_.end()) {
        return std::nullopt;
    }
    const Stream& stream = found->second;
    return Status{stream.reducer.orderCount(), stream.priceLevelCount, stream.ordinal, stream.quality};
}

// An absent result can mean a closed stream, a market mismatch or an order the reducer does not
// give; the caller cannot tell which.
std::optional<L4Order> L4MarketDataStreams::order(std::uint64_t oid, const L4MarketDataStreamHandle& handle) const {
    const auto found = streams_.find(handle.id);
    if (found == streams_.end() || found->second.subscription.market != handle.market) {
        return std::nullopt;
    }
    return found->second.reducer.order(oid);
}

// The gate for order queries: the request must name this very connection, market and source. A
// request made for an earlier opening of the same market carries the old id and gets
// changedContext. The returned reference lasts only until the stream is closed.
const L4MarketDataStreams::Stream& L4MarketDataStreams::queried(const boost::uuids::uuid& connectionID,
                                                                const MarketKey& market,
                                                                const MarketDataSourceDescriptor& source,
                                                                const L4MarketDataStreamHandle& handle) const {
    const auto found = streams_.find(handle.id);
    if (found == streams_.end() || connectionID != handle.id || market != found->second.subscription.market ||
        source != found->second.subscription.source) {
        throw L4OrderInspectionError(L4OrderInspectionError::Case::changedContext);
    }
    return found->second;
}

// Admits a query only if the quality is live at the given time and a block has been stamped. The
// reference points into the stream, so it must be used before the stream changes.
const MarketDataStamp& L4MarketDataStreams::liveStamp(const Stream& stream, double at) {
    if (stream.quality.state(at) != MarketDataQuality::State::live || !stream.quality.lastStamp()) {
        throw L4OrderInspectionError(L4OrderInspectionError::Case::unavailable);
    }
    return *stream.quality.lastStamp();
}

// The context is checked before liveness, so a request for the wrong connection reports
// changedContext even if the stream is also not live.
L4OrderInspectionPage L4MarketDataStreams::inspectOrders(const L4OrderInspectionRequest& request,
                                                         const L4MarketDataStreamHandle& handle, double at) const {
    const L4OrderInspectionTarget& target = request.target();
    const Stream& stream = queried(target.connectionID(), target.market(), target.source(), handle);
    const MarketDataStamp& stamp = liveStamp(stream, at);
    return L4OrderQueries::inspect(stream.reducer, request, stamp);
}

// Follows the same order of checks as inspectOrders, with the identity taken from the request's
// context.
L4VisibleOrdersSnapshot L4MarketDataStreams::visibleOrders(const L4VisibleOrdersRequest& request,
                                                           const L4MarketDataStreamHandle& handle, double at) const {
    const L4VisibleOrdersContext& context = request.context;
    const Stream& stream = queried(context.connectionID(), context.market(), context.source(), handle);
    const MarketDataStamp& stamp = liveStamp(stream, at);
    return L4OrderQueries::visibleOrders(stream.reducer, request, stamp);
}

// Summarizes successful blocks only: ingest records a duration after the depth is built, and
// neither a failure nor invalidate clears the record.
std::optional<MarketDataLatency::Summary> L4MarketDataStreams::latency(const L4MarketDataStreamHandle& handle) const {
    const auto found = streams_.find(handle.id);
    if (found == streams_.end()) {
        return std::nullopt;
    }
    return found->second.latency.summary();
}

// Discards the book from outside the block path but keeps the stream open. Returns the resulting
// quality, or nothing for an unknown handle.
std::optional<MarketDataQuality> L4MarketDataStreams::invalidate(const L4MarketDataStreamHandle& handle,
                                                                 MarketDataQuality::Fault fault) {
    const auto found = streams_.find(handle.id);
    if (found == streams_.end()) {
        return std::nullopt;
    }
    Stream& stream = found->second;
    stream.reducer.invalidate();
    stream.priceLevelCount = 0;
    // The first fault wins. If a bad block already recorded invalidPayload, a later call with
    // baselineExpired leaves it in place.
    if (stream.quality.state() != MarketDataQuality::State::resynchronizationRequired) {
        stream.quality.requireResynchronization(fault);
    }
    return stream.quality;
}

// Closing an unknown or already closed handle does nothing. Remaining copies of the handle then
// get inactiveStream from ingest and empty results from status.
void L4MarketDataStreams::close(const L4MarketDataStreamHandle& handle) {
    streams_.erase(handle.id);
}

// Makes the engine under shared ownership, which its calls depend on through shared_from_this, and
// runs it on the shared network runtime's executor.
std::shared_ptr<L4MarketDataEngine> L4MarketDataEngine::create(std::int64_t maximumStreams, std::int64_t maximumOrders,
                                                               std::int64_t maximumChanges,
                                                               MarketDataQuality::Policy policy,
                                                               std::shared_ptr<Clock> clock) {
    return std::make_shared<L4MarketDataEngine>(maximumStreams, maximumOrders, maximumChanges, policy, std::move(clock),
                                                NetworkRuntime::shared().executor());
}

L4MarketDataEngine::L4MarketDataEngine(std::int64_t maximumStreams, std::int64_t maximumOrders,
                                       std::int64_t maximumChanges, MarketDataQuality::Policy policy,
                                       std::shared_ptr<Clock> clock, const boost::asio::any_io_executor& executor)
    : Actor(executor), streams_(maximumStreams, maximumOrders, maximumChanges, policy, std::move(clock)) {}

// The common path of the simple operations: f runs in the actor's isolation with the stream set.
// Capturing self keeps the engine alive until a queued call has run, even if the caller drops its
// last reference.
template <class F>
auto L4MarketDataEngine::onStreams(F f) -> Task<std::invoke_result_t<F&, L4MarketDataStreams&>> {
    return isolatedCall([self = shared_from_this(), f = std::move(f)]() mutable { return f(self->streams_); });
}

Task<std::int64_t> L4MarketDataEngine::activeStreamCount() {
    return onStreams([](L4MarketDataStreams& s) { return s.activeStreamCount(); });
}

// Arguments are taken by value and moved into the closure here and in the calls below, since the
// work may run after the caller's own objects are gone.
Task<L4MarketDataStreamHandle> L4MarketDataEngine::open(MarketDataSubscription subscription) {
    return onStreams([subscription = std::move(subscription)](L4MarketDataStreams& s) { return s.open(subscription); });
}

Task<PreparedMarketBook> L4MarketDataEngine::ingest(L4BookUpdate update, L4MarketDataStreamHandle stream,
                                                    double receivedAt) {
    return onStreams([update = std::move(update), stream = std::move(stream), receivedAt](L4MarketDataStreams& s) {
        return s.ingest(update, stream, receivedAt);
    });
}

// Ingests a run of blocks in one actor call, with no suspension point between them. Each success
// replaces batch.book, so only the newest book is returned. If the second of three blocks fails,
// the batch holds the first block's book and the second's error, and the third is not tried.
Task<L4MarketDataEngine::IngestedBatch> L4MarketDataEngine::ingestBatch(std::vector<ReceivedL4MarketUpdate> updates,
                                                                       L4MarketDataStreamHandle stream) {
    return onStreams([updates = std::move(updates), stream = std::move(stream)](L4MarketDataStreams& s) {
        IngestedBatch batch;
        for (const ReceivedL4MarketUpdate& update : updates) {
            try {
                batch.book = s.ingest(update.update, stream, update.deliveredAt);
            } catch (...) {
                // Stored instead of thrown, so that the book from the blocks before it still
                // reaches the caller.
                batch.failure = std::current_exception();
                // The failure has invalidated the reducer, so the remaining blocks have no book to
                // build on.
                break;
            }
        }
        return batch;
    });
}

Task<std::optional<L4MarketDataEngine::Status>> L4MarketDataEngine::status(L4MarketDataStreamHandle stream) {
    return onStreams([stream = std::move(stream)](L4MarketDataStreams& s) { return s.status(stream); });
}

Task<std::optional<L4Order>> L4MarketDataEngine::order(std::uint64_t oid, L4MarketDataStreamHandle stream) {
    return onStreams([oid, stream = std::move(stream)](L4MarketDataStreams& s) { return s.order(oid, stream); });
}

// The caller supplies the time, so liveness is judged against that moment however long the call
// waits for the actor.
Task<L4OrderInspectionPage> L4MarketDataEngine::inspectOrders(L4OrderInspectionRequest request,
                                                              L4MarketDataStreamHandle stream, double at) {
    return onStreams([request = std::move(request), stream = std::move(stream), at](L4MarketDataStreams& s) {
        return s.inspectOrders(request, stream, at);
    });
}

// Written as a coroutine instead of using onStreams, so that cancellation can be tested both
// before the hop to the actor and after the wait for it.
Task<L4VisibleOrdersSnapshot> L4MarketDataEngine::visibleOrders(L4VisibleOrdersRequest request,
                                                                L4MarketDataStreamHandle stream, double at) {
    co_await throwIfCancelled();
    // Keeps the engine alive across the suspension, as onStreams does for the other calls.
    auto self = shared_from_this();
    auto hop = isolated([self, request = std::move(request), stream = std::move(stream),
                         at]() -> Task<std::optional<L4VisibleOrdersSnapshot>> {
        // A request superseded while it waited for the actor ends here too.
        co_await throwIfCancelled();
        co_return self->streams_.visibleOrders(request, stream, at);
    });
    std::optional<L4VisibleOrdersSnapshot> result = co_await std::move(hop);
    // The inner task either returns a snapshot or throws, so the optional holds a value whenever
    // this is reached.
    co_return std::move(*result);
}

Task<std::optional<MarketDataLatency::Summary>> L4MarketDataEngine::latency(L4MarketDataStreamHandle stream) {
    return onStreams([stream = std::move(stream)](L4MarketDataStreams& s) { return s.latency(stream); });
}

// Waits its turn like any other call, so it takes effect between blocks or batches and not in the
// middle of one.
Task<std::optional<MarketDataQuality>> L4MarketDataEngine::invalidate(L4MarketDataStreamHandle stream,
                                                                      MarketDataQuality::Fault fault) {
    return onStreams(
        [stream = std::move(stream), fault](L4MarketDataStreams& s) { return s.invalidate(stream, fault); });
}

Task<void> L4MarketDataEngine::close(L4MarketDataStreamHandle stream) {
    return onStreams([stream = std::move(stream)](L4MarketDataStreams& s) { s.close(stream); });
}

Task<void> L4MarketDataEngine::closeAll() {
    return onStreams([](L4MarketDataStreams& s) { s.closeAll(); });
}

} // namespace veltrane

// Mixes both parts of the handle, so handles with the same id and market hash alike. The stream
// set itself is looked up by id only and does not rely on this.
std::size_t std::hash<veltrane::L4MarketDataStreamHandle>::operator()(
    const veltrane::L4MarketDataStreamHandle& handle) const noexcept {
    std::size_t seed = boost::hash<boost::uuids::uuid>{}(handle.id);
    boost::hash_combine(seed, std::hash<veltrane::MarketKey>{}(handle.market));
    return seed;
}
