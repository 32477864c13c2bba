#pragma once

#include "VeltraneCore/marketdata/IncrementalOrderBook.h"
#include "VeltraneCore/marketdata/MarketDataLatency.h"
#include "VeltraneCore/marketdata/MarketDataQuality.h"
#include "VeltraneCore/marketdata/MarketDataSource.h"
#include "VeltraneCore/marketdata/MarketDataSourceAdapter.h"
#include "VeltraneCore/marketdata/MarketKey.h"
#include "VeltraneCore/marketdata/PreparedMarketBook.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/Task.h"

#include <boost/functional/hash.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace veltrane {

// The caller's ticket for one engine stream: its identifier (also the connection identity stamped on
// every message of the stream) and the subscribed market.
struct MarketDataStreamHandle {
    boost::uuids::uuid id{};
    MarketKey market;

    bool operator==(const MarketDataStreamHandle&) const = default;
};

// The receipt-clock reading of an engine: the injected clock's monotonic seconds, or the process's
// receipt clock when none is injected (the clock the sockets stamp receipts with).
double receiptNow(const std::shared_ptr<Clock>& clock) noexcept;

// The streams of the L2 engine and every operation on them. None of them suspends, so the owning actor
// runs each one whole: an ingest is never interleaved with an invalidation or a close. A plain class:
// its owner calls it one operation at a time.
//
// Each message goes through the stream's source adapter (decoding, stamping), its incremental book,
// its feed quality and its latency ring, and comes out as a prepared book. Any failure resets the
// stream so that only a fresh snapshot brings it back.
class MarketDataStreams {
public:
    MarketDataStreams(std::int64_t maximumStreams, MarketDataQuality::Policy qualityPolicy,
                      std::shared_ptr<Clock> clock = nullptr);

    std::int64_t activeStreamCount() const noexcept { return static_cast<std::int64_t>(streams_.size()); }

    // A new stream with a fresh random identifier, syncing and needing a snapshot. Throws
    // MarketDataContractError unsupportedPayload for a source of individual orders, and
    // MarketDataEngineError capacityExceeded when `maximumStreams` are open.
    MarketDataStreamHandle open(const MarketDataSubscription& subscription);

    // One message of the stream, received at `receivedAt` (receipt-clock seconds). Throws
    // MarketDataEngineError inactiveStream (nothing changed) when no stream has the handle's identifier
    // or its market differs. Every other failure resets the stream (empty book, snapshot needed, quality
    // resynchronizationRequired: invalidPayload unless the quality recorded a fault of its own) and is
    // passed on: the adapter's and the book's errors, resynchronizationRequired for a delta while a
    // snapshot is needed, and the quality's refusals.
    PreparedMarketBook ingest(const JSONValue& message, const MarketDataStreamHandle& stream, double receivedAt);
    // The same for a whole book read already from its message (MarketDataSourceAdapter::decode(OrderBook)).
    PreparedMarketBook ingest(OrderBook book, const MarketDataStreamHandle& stream, double receivedAt);

    std::optional<MarketDataLatency::Summary> latency(const MarketDataStreamHandle& stream) const;
    std::optional<MarketDataQuality> quality(const MarketDataStreamHandle& stream) const;

    // Empties the stream's book and demands a snapshot; the quality takes `fault` unless it already
    // needs resynchronisation (the first fault of an outage is kept). The market is not compared;
    // nothing happens without a stream of that identifier.
    void invalidate(const MarketDataStreamHandle& stream, MarketDataQuality::Fault fault);

    // Removes the stream with the handle's identifier, if any.
    void close(const MarketDataStreamHandle& stream);
    void closeAll() noexcept { streams_.clear(); }

private:
    struct Stream {
        MarketDataSourceAdapter adapter;
        IncrementalOrderBook reducer;
        bool needsSnapshot = true;
        MarketDataLatency latency;
        MarketDataQuality quality;
    };

    void reset(Stream& stream, MarketDataQuality::Fault fault);
    // An ingest whose message `decode(adapter, receivedAt)` turns into an envelope.
    template <class Decode>
    PreparedMarketBook ingestDecoded(const MarketDataStreamHandle& stream, double receivedAt, Decode decode);

    std::int64_t maximumStreams_;
    MarketDataQuality::Policy qualityPolicy_;
    std::shared_ptr<Clock> clock_;
    std::unordered_map<boost::uuids::uuid, Stream, boost::hash<boost::uuids::uuid>> streams_;
};

// The L2 market-data engine: an actor owning the streams above. The L2 pump opens a stream per
// connection, ingests each book message, invalidates the stream when reading fails and closes it when
// it resets. The engine never reconnects or closes a stream by itself.
class MarketDataEngine final : public Actor, public std::enable_shared_from_this<MarketDataEngine> {
public:
    // On the shared network runtime; `clock` null reads the receipt clock.
    static std::shared_ptr<MarketDataEngine> create(std::int64_t maximumStreams,
                                                    MarketDataQuality::Policy qualityPolicy,
                                                    std::shared_ptr<Clock> clock = nullptr);

    MarketDataEngine(std::int64_t maximumStreams, MarketDataQuality::Policy qualityPolicy,
                     std::shared_ptr<Clock> clock, const boost::asio::any_io_executor& executor);

    Task<std::int64_t> activeStreamCount();
    Task<MarketDataStreamHandle> open(MarketDataSubscription subscription);
    Task<PreparedMarketBook> ingest(JSONValue message, MarketDataStreamHandle stream, double receivedAt);
    Task<std::optional<MarketDataLatency::Summary>> latency(MarketDataStreamHandle stream);
    Task<std::optional<MarketDataQuality>> quality(MarketDataStreamHandle stream);
    Task<void> invalidate(MarketDataStreamHandle stream, MarketDataQuality::Fault fault);
    Task<void> close(MarketDataStreamHandle stream);
    Task<void> closeAll();

private:
    // Runs `f(streams)` on the actor's strand.
    template <class F>
    auto onStreams(F f) -> Task<std::invoke_result_t<F&, MarketDataStreams&>>;

    MarketDataStreams streams_;
};

} // namespace veltrane

template <>
struct std::hash<veltrane::MarketDataStreamHandle> {
    std::size_t operator()(const veltrane::MarketDataStreamHandle& handle) const noexcept;
};
