#pragma once

#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/l4/L4BookReducer.h"
#include "VeltraneCore/marketdata/L4MarketDataFeed.h"
#include "VeltraneCore/marketdata/L4OrderQueries.h"
#include "VeltraneCore/marketdata/MarketDataEngine.h"
#include "VeltraneCore/marketdata/MarketDataLatency.h"
#include "VeltraneCore/marketdata/MarketDataQuality.h"
#include "VeltraneCore/marketdata/MarketDataSource.h"
#include "VeltraneCore/marketdata/MarketKey.h"
#include "VeltraneCore/marketdata/PreparedMarketBook.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Task.h"

#include <boost/functional/hash.hpp>
#include <boost/uuid/uuid.hpp>

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace veltrane {

// The caller's ticket for one L4 engine stream: its identifier (the connection identity stamped on
// every block of the stream) and the subscribed market.
struct L4MarketDataStreamHandle {
    boost::uuids::uuid id{};
    MarketKey market;

    bool operator==(const L4MarketDataStreamHandle&) const = default;
};

// The streams of the L4 engine and every operation on them: the provider's individual-order blocks
// become prepared books of the same form as the L2 road, and questions about the orders behind a book
// are answered from the stream's committed state. No operation suspends, so the owning actor runs each
// whole. A plain class: its owner calls it one operation at a time.
class L4MarketDataStreams {
public:
    // The engine construction of the pump and the probe: one stream, 500,000 orders, 1,000,000 changes.
    static constexpr std::int64_t kMaximumStreams = 1;
    static constexpr std::int64_t kMaximumOrders = 500'000;
    static constexpr std::int64_t kMaximumChanges = 1'000'000;

    struct Status {
        std::int64_t orderCount = 0;
        std::int64_t priceLevelCount = 0;   // both sides, whole book; 0 after a failure
        std::uint64_t receivedBatches = 0;  // ingests that found the stream, failed ones included
        MarketDataQuality quality;          // as stored; readers age it with state(now)

        bool operator==(const Status&) const = default;
    };

    L4MarketDataStreams(std::int64_t maximumStreams, std::int64_t maximumOrders, std::int64_t maximumChanges,
                        MarketDataQuality::Policy policy, std::shared_ptr<Clock> clock = nullptr);

    std::int64_t activeStreamCount() const noexcept { return static_cast<std::int64_t>(streams_.size()); }

    // Throws MarketDataContractError unsupportedPayload for any source but the provider's L4 source,
    // MarketDataEngineError capacityExceeded when `maximumStreams` are open, and the reducer's error for
    // a coin it refuses (nothing stored). The new stream is syncing.
    L4MarketDataStreamHandle open(const MarketDataSubscription& subscription);

    // One block delivered at `receivedAt` (receipt-clock seconds). Throws MarketDataEngineError
    // inactiveStream (nothing changed) without a stream of the handle's identifier and market. Otherwise
    // the receipt ordinal advances whatever happens; any later failure empties the book, sets 0 price
    // levels and leaves the quality resynchronizationRequired (invalidPayload unless it recorded its own
    // fault), then passes the error on: resynchronizationRequired for an exhausted ordinal or a quality
    // fault, MarketDataContractError invalidEnvelope for a negative block time, a receipt time that is
    // negative or not finite, or a subscription whose grouping is not full, and the reducer's and the
    // depth check's own errors.
    PreparedMarketBook ingest(const L4BookUpdate& update, const L4MarketDataStreamHandle& stream, double receivedAt);

    std::optional<Status> status(const L4MarketDataStreamHandle& stream) const;
    // The resting order with that id in the stream's book.
    std::optional<L4Order> order(std::uint64_t oid, const L4MarketDataStreamHandle& stream) const;

    // One page of a level's orders. Throws L4OrderInspectionError changedContext when the request's
    // connection, market or source is not the stream's, unavailable unless the stream reads live at
    // `at` with a last stamp, changedLevel for a stale cursor; other errors pass on. Changes nothing.
    L4OrderInspectionPage inspectOrders(const L4OrderInspectionRequest& request, const L4MarketDataStreamHandle& stream,
                                        double at) const;
    // The projected book with at least 20 levels per side and, in orders mode, up to `limit` orders per
    // side from the best level on; the same context and liveness checks. Changes nothing.
    L4VisibleOrdersSnapshot visibleOrders(const L4VisibleOrdersRequest& request, const L4MarketDataStreamHandle& stream,
                                          double at) const;

    std::optional<MarketDataLatency::Summary> latency(const L4MarketDataStreamHandle& stream) const;

    // Empties the stream's book (0 price levels) and, unless the quality already needs
    // resynchronisation, records `fault`; the stream stays open with its ordinal and latency ring.
    // Absent without a stream of that identifier.
    std::optional<MarketDataQuality> invalidate(const L4MarketDataStreamHandle& stream, MarketDataQuality::Fault fault);

    void close(const L4MarketDataStreamHandle& stream);
    void closeAll() noexcept { streams_.clear(); }

private:
    struct Stream {
        MarketDataSubscription subscription;
        L4BookReducer reducer;
        MarketDataQuality quality;
        std::uint64_t ordinal = 0;
        std::int64_t priceLevelCount = 0;
        MarketDataLatency latency;
        // Room for the numbers of each block's depth rows, kept between blocks.
        std::array<std::vector<DepthPresentation::LevelValues>, 2> depthValues{};
    };

    // The stream a query names, with its last stamp when it reads live at `at`.
    const Stream& queried(const boost::uuids::uuid& connectionID, const MarketKey& market,
                          const MarketDataSourceDescriptor& source, const L4MarketDataStreamHandle& handle) const;
    static const MarketDataStamp& liveStamp(const Stream& stream, double at);

    std::int64_t maximumStreams_;
    std::int64_t maximumOrders_;
    std::int64_t maximumChanges_;
    MarketDataQuality::Policy policy_;
    std::shared_ptr<Clock> clock_;
    std::unordered_map<boost::uuids::uuid, Stream, boost::hash<boost::uuids::uuid>> streams_;
};

// The L4 market-data engine: an actor owning the streams above. The L4 pump opens a stream per
// connection, ingests every block the feed delivers with its delivery time, reads the status, forwards
// order questions with the current receipt time, invalidates the stream when the feed fails and closes
// it when it resets; the probe samples the feed through open, ingest, status, latency and close.
class L4MarketDataEngine final : public Actor, public std::enable_shared_from_this<L4MarketDataEngine> {
public:
    using Status = L4MarketDataStreams::Status;

    // What a batch of blocks left: the book of the last block ingested, and the failure of the block
    // that stopped the batch (the blocks after it are not looked at).
    struct IngestedBatch {
        std::optional<PreparedMarketBook> book;
        std::exception_ptr failure;
    };

    // On the shared network runtime; `clock` null reads the receipt clock.
    static std::shared_ptr<L4MarketDataEngine> create(std::int64_t maximumStreams, std::int64_t maximumOrders,
                                                      std::int64_t maximumChanges, MarketDataQuality::Policy policy,
                                                      std::shared_ptr<Clock> clock = nullptr);

    L4MarketDataEngine(std::int64_t maximumStreams, std::int64_t maximumOrders, std::int64_t maximumChanges,
                       MarketDataQuality::Policy policy, std::shared_ptr<Clock> clock,
                       const boost::asio::any_io_executor& executor);

    Task<std::int64_t> activeStreamCount();
    Task<L4MarketDataStreamHandle> open(MarketDataSubscription subscription);
    Task<PreparedMarketBook> ingest(L4BookUpdate update, L4MarketDataStreamHandle stream, double receivedAt);
    // The blocks in order, in one turn of the actor, each with its own delivery time, as that many
    // ingests would; only the last book is handed back.
    Task<IngestedBatch> ingestBatch(std::vector<ReceivedL4MarketUpdate> updates, L4MarketDataStreamHandle stream);
    Task<std::optional<Status>> status(L4MarketDataStreamHandle stream);
    Task<std::optional<L4Order>> order(std::uint64_t oid, L4MarketDataStreamHandle stream);
    Task<L4OrderInspectionPage> inspectOrders(L4OrderInspectionRequest request, L4MarketDataStreamHandle stream,
                                              double at);
    // Fails with CancellationError, before anything else, when the calling task has been cancelled.
    Task<L4VisibleOrdersSnapshot> visibleOrders(L4VisibleOrdersRequest request, L4MarketDataStreamHandle stream,
                                                double at);
    Task<std::optional<MarketDataLatency::Summary>> latency(L4MarketDataStreamHandle stream);
    Task<std::optional<MarketDataQuality>> invalidate(L4MarketDataStreamHandle stream, MarketDataQuality::Fault fault);
    Task<void> close(L4MarketDataStreamHandle stream);
    Task<void> closeAll();

private:
    template <class F>
    auto onStreams(F f) -> Task<std::invoke_result_t<F&, L4MarketDataStreams&>>;

    L4MarketDataStreams streams_;
};

} // namespace veltrane

template <>
struct std::hash<veltrane::L4MarketDataStreamHandle> {
    std::size_t operator()(const veltrane::L4MarketDataStreamHandle& handle) const noexcept;
};
