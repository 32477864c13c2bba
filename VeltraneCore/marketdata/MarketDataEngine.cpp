/*
 * Keeps the open streams in a map by identifier and carries each book message from decoding to a
 * prepared book. MarketDataStreams does the work synchronously, and MarketDataEngine hands each
 * operation to onStreams, which runs it against that one map in isolation. A handle comes from
 * open and works until close; after that ingest throws, while latency and quality answer with
 * nothing. Failed ingests and invalidate share one reset path, which leaves the stream open but
 * waiting for a snapshot.
 */
#include "VeltraneCore/marketdata/MarketDataEngine.h"

#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/marketdata/MarketDataStageErrors.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/venue/ReceiptClock.h"

#include <exception>
#include <type_traits>
#include <utility>

namespace veltrane {

double receiptNow(const std::shared_ptr<Clock>& clock) noexcept {
    return clock ? clock->monotonicSeconds() : ReceiptClock::now();
}

MarketDataStreams::MarketDataStreams(std::int64_t maximumStreams, MarketDataQuality::Policy qualityPolicy,
                                     std::shared_ptr<Clock> clock)
    : maximumStreams_(maximumStreams), qualityPolicy_(qualityPolicy), clock_(std::move(clock)) {}

// Both refusals come before the map is touched, so a failed open leaves the other streams as they
// were.
MarketDataStreamHandle MarketDataStreams::open(const MarketDataSubscription& subscription) {
    if (subscription.source.capabilities().granularity != SourceCapabilities::Granularity::priceLevel) {
        throw MarketDataContractError::unsupportedPayload();
    }
    // A stream waiting for a snapshot still counts until it is closed. With a maximum of 2, the
    // third open throws; a maximum of 0 refuses every open.
    if (activeStreamCount() >= maximumStreams_) {
        throw MarketDataEngineError(MarketDataEngineError::Case::capacityExceeded);
    }
    // This one identifier goes to the handle, the quality, the adapter and the map key, which ties
    // them to the same connection.
    MarketDataStreamHandle handle{randomUUID(), subscription.market};
    MarketDataQuality quality(qualityPolicy_);
    quality.begin(subscription, handle.id);
    quality.markSyncing();
    // The literal true is needsSnapshot: the first message must be one that resets state.
    streams_.emplace(handle.id, Stream{MarketDataSourceAdapter(subscription, handle.id),
                                       IncrementalOrderBook(subscription.market.coin()), true,
                                       MarketDataLatency(MarketDataLatency::kStreamCapacity), std::move(quality)});
    return handle;
}

// The adapter and the latency samples are left alone, so the stream goes on under the same
// identifier and subscription after an outage.
void MarketDataStreams::reset(Stream& stream, MarketDataQuality::Fault fault) {
    // The stream's own coin: an invalidation does not compare the handle's market, so a handle of
    // another market must not turn the stream into a book of that market.
    stream.reducer = IncrementalOrderBook(stream.adapter.subscription().market.coin());
    stream.needsSnapshot = true;
    // The first fault of an outage is the one reported until a snapshot brings the stream back.
    if (stream.quality.state() != MarketDataQuality::State::resynchronizationRequired) {
        stream.quality.requireResynchronization(fault);
    }
}

// Capturing the message by reference works because ingestDecoded calls the function before it
// returns.
PreparedMarketBook MarketDataStreams::ingest(const JSONValue& message, const MarketDataStreamHandle& handle,
                                             double receivedAt) {
    return ingestDecoded(handle, receivedAt, [&message](MarketDataSourceAdapter& adapter, double at) {
        return adapter.decode(message, at);
    });
}

// The book is moved out when the function runs, so ingestDecoded may call it only once.
PreparedMarketBook MarketDataStreams::ingest(OrderBook book, const MarketDataStreamHandle& handle, double receivedAt) {
    return ingestDecoded(handle, receivedAt, [&book](MarketDataSourceAdapter& adapter, double at) {
        return adapter.decode(std::move(book), at);
    });
}

// Decodes, checks the snapshot rule, updates the book, then the quality, then the latency, in that
// order. Example: after a snapshot and a delta, a failing delta resets the stream; the next delta
// is refused even if it is well formed, and the next snapshot is taken.
template <class Decode>
PreparedMarketBook MarketDataStreams::ingestDecoded(const MarketDataStreamHandle& handle, double receivedAt,
                                                    Decode decode) {
    const auto found = streams_.find(handle.id);
    // This check stays outside the try block, so a stale or mismatched handle cannot reset a
    // working stream through the catch below.
    if (found == streams_.end() || found->second.adapter.subscription().market != handle.market) {
        throw MarketDataEngineError(MarketDataEngineError::Case::inactiveStream);
    }
    Stream& stream = found->second;
    // Latency is measured from here to the end of the quality update. The receivedAt time is
    // passed to the decoder and plays no part in the sample.
    const double startedAt = receiptNow(clock_);
    try {
        MarketDataEnvelope envelope = decode(stream.adapter, receivedAt);
        // Whether a message resets state is known only once it is decoded, so a refused delta has
        // already been through the adapter.
        if (stream.needsSnapshot && !envelope.resetsState()) {
            throw MarketDataEngineError(MarketDataEngineError::Case::resynchronizationRequired);
        }
        // Taken before the next step moves the payload out of the envelope.
        MarketBookProvenance provenance = MarketBookProvenance::of(envelope);
        // The reducer takes the payload whole: a snapshot's book and the rows its check built.
        IncrementalOrderBook::Prepared prepared = stream.reducer.apply(std::move(envelope).takePayload());
        // The quality may refuse after the book has already changed; the catch then empties that
        // book, so the two do not drift apart.
        stream.quality.applied(provenance);
        const double completedAt = receiptNow(clock_);
        stream.latency.record(startedAt, completedAt);
        // Cleared only once the book and the quality have both accepted the message.
        stream.needsSnapshot = false;
        return PreparedMarketBook{std::move(provenance), *prepared.book, std::move(prepared.depth),
                                  stream.quality, startedAt, completedAt};
    } catch (...) {
        // Any exception lands here, whatever its type. The fault given is a fallback: reset
        // ignores it if the quality already requires resynchronization.
        reset(stream, MarketDataQuality::Fault::invalidPayload);
        throw;
    }
}

// Finds the stream by identifier alone; unlike ingest, it does not compare the market.
std::optional<MarketDataLatency::Summary> MarketDataStreams::latency(const MarketDataStreamHandle& handle) const {
    const auto found = streams_.find(handle.id);
    if (found == streams_.end()) {
        return std::nullopt;
    }
    return found->second.latency.summary();
}

std::optional<MarketDataQuality> MarketDataStreams::quality(const MarketDataStreamHandle& handle) const {
    const auto found = streams_.find(handle.id);
    if (found == streams_.end()) {
        return std::nullopt;
    }
    return found->second.quality;
}

void MarketDataStreams::invalidate(const MarketDataStreamHandle& handle, MarketDataQuality::Fault fault) {
    const auto found = streams_.find(handle.id);
    if (found != streams_.end()) {
        reset(found->second, fault);
    }
}

// Closing twice is harmless, as erasing an absent key does nothing. Closing frees a place under
// the maximum.
void MarketDataStreams::close(const MarketDataStreamHandle& handle) {
    streams_.erase(handle.id);
}

std::shared_ptr<MarketDataEngine> MarketDataEngine::create(std::int64_t maximumStreams,
                                                           MarketDataQuality::Policy qualityPolicy,
                                                           std::shared_ptr<Clock> clock) {
    // Shared ownership is required: onStreams calls shared_from_this, which throws on an engine no
    // shared_ptr owns.
    return std::make_shared<MarketDataEngine>(maximumStreams, qualityPolicy, std::move(clock),
                                              NetworkRuntime::shared().executor());
}

MarketDataEngine::MarketDataEngine(std::int64_t maximumStreams, MarketDataQuality::Policy qualityPolicy,
                                   std::shared_ptr<Clock> clock, const boost::asio::any_io_executor& executor)
    : Actor(executor), streams_(maximumStreams, qualityPolicy, std::move(clock)) {}

template <class F>
auto MarketDataEngine::onStreams(F f) -> Task<std::invoke_result_t<F&, MarketDataStreams&>> {
    // Holding self keeps the engine and its streams alive until the operation has run, even if the
    // caller lets go of its pointer.
    return isolatedCall([self = shared_from_this(), f = std::move(f)]() mutable { return f(self->streams_); });
}

Task<std::int64_t> MarketDataEngine::activeStreamCount() {
    return onStreams([](MarketDataStreams& s) { return s.activeStreamCount(); });
}

Task<MarketDataStreamHandle> MarketDataEngine::open(MarketDataSubscription subscription) {
    return onStreams([subscription = std::move(subscription)](MarketDataStreams& s) { return s.open(subscription); });
}

Task<PreparedMarketBook> MarketDataEngine::ingest(JSONValue message, MarketDataStreamHandle stream, double receivedAt) {
    // The message and handle are moved into the function, so it does not depend on the caller's
    // objects when it runs.
    return onStreams([message = std::move(message), stream = std::move(stream), receivedAt](MarketDataStreams& s) {
        return s.ingest(message, stream, receivedAt);
    });
}

Task<std::optional<MarketDataLatency::Summary>> MarketDataEngine::latency(MarketDataStreamHandle stream) {
    return onStreams([stream = std::move(stream)](MarketDataStreams& s) { return s.latency(stream); });
}

Task<std::optional<MarketDataQuality>> MarketDataEngine::quality(MarketDataStreamHandle stream) {
    return onStreams([stream = std::move(stream)](MarketDataStreams& s) { return s.quality(stream); });
}

Task<void> MarketDataEngine::invalidate(MarketDataStreamHandle stream, MarketDataQuality::Fault fault) {
    return onStreams([stream = std::move(stream), fault](MarketDataStreams& s) { s.invalidate(stream, fault); });
}

Task<void> MarketDataEngine::close(MarketDataStreamHandle stream) {
    return onStreams([stream = std::move(stream)](MarketDataStreams& s) { s.close(stream); });
}

Task<void> MarketDataEngine::closeAll() {
    return onStreams([](MarketDataStreams& s) { s.closeAll(); });
}

} // namespace veltrane

// Combines both fields that equality compares, so equal handles hash alike and the same identifier
// with another market normally does not.
std::size_t std::hash<veltrane::MarketDataStreamHandle>::operator()(
    const veltrane::MarketDataStreamHandle& handle) const noexcept {
    std::size_t seed = boost::hash<boost::uuids::uuid>{}(handle.id);
    boost::hash_combine(seed, std::hash<veltrane::MarketKey>{}(handle.market));
    return seed;
}
