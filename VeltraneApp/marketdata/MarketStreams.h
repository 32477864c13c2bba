#pragma once

// The selected market's stream runner: the stream task (a ReconnectingStream) with its fall-back from
// the incremental to the full public book and its health look that closes a silent connection, the
// restart that tears the previous connection down and reopens it, the chart, book and history loads
// with the replaced ones still running out, and the active book socket and the price socket with
// their generations.
//
// Confined to the main thread. The service calls the runner's public steps; the stream task drives the
// service's pieces through the service's public members, holds the service weakly and ends once it is
// gone or a newer stream replaced its own.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneCore/marketdata/BookGrouping.h"
#include "VeltraneCore/marketdata/IncrementalOrderBook.h"
#include "VeltraneCore/marketdata/MarketDataSource.h"
#include "VeltraneCore/marketdata/MarketDataProfile.h"
#include "VeltraneCore/marketdata/MarketDataQuality.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/venue/Candle.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

class MarketBookTransport;
class MarketDataService;
class MarketStreamTransport;

class MarketStreams {
public:
    // What one stream task works with, fixed when it starts (the generation is the runner's own).
    struct StreamSetup {
        std::optional<MarketDataProfile> profile;
        Market market;
        BookGrouping grouping = BookGrouping::full;
        std::shared_ptr<MarketBookTransport> transport;
        std::string coin;
        Timeframe timeframe = Timeframe::m15;
    };

    MarketStreams(boost::asio::any_io_executor main, std::shared_ptr<Clock> clock, std::function<double()> receiptClock);
    MarketStreams(const MarketStreams&) = delete;
    MarketStreams& operator=(const MarketStreams&) = delete;

    // MARK: What belongs to the current connection

    // The current stream's generation and book socket (none while no stream runs).
    const boost::uuids::uuid& generation() const noexcept { return generation_; }
    const std::shared_ptr<MarketBookTransport>& activeSocket() const noexcept { return activeSocket_; }
    // Snapshot loads apply while this is unchanged: a new stream request or a reconnect renews it.
    const boost::uuids::uuid& snapshotGeneration() const noexcept { return snapshotGeneration_; }
    // The book source the stream subscribed to; prepared books of another source are dropped.
    const std::optional<MarketDataSourceDescriptor>& expectedBookSource() const noexcept { return expectedBookSource_; }
    // The incremental book the venue's "l2" messages of this connection build.
    std::optional<IncrementalOrderBook>& incrementalBook() noexcept { return incrementalBook_; }

    // MARK: The all-markets price stream

    const boost::uuids::uuid& priceGeneration() const noexcept { return priceGeneration_; }
    const std::shared_ptr<MarketStreamTransport>& priceSocket() const noexcept { return priceSocket_; }
    // A new price stream of `generation` on `socket`; an earlier one ends at its next check.
    void beginPriceStream(const boost::uuids::uuid& generation, std::shared_ptr<MarketStreamTransport> socket);

    // MARK: Steps

    // Ends the selected market's stream: its tasks are cancelled, its socket closed apart and both
    // generations renewed; the next stream expects books of `expectedSource`.
    void stop(std::optional<MarketDataSourceDescriptor> expectedSource);
    // Starts the stream task of `setup` for `service` (nothing without a transport).
    void start(MarketDataService& service, StreamSetup setup);
    // A reconnect: the snapshot generation is renewed, the incremental book dropped and the chart retry
    // and history loads cancelled.
    void forgetConnection();
    // Cancels every task and closes both sockets, so that nothing of a released service goes on reading
    // the network.
    void shutDown();

    // Disconnects the transport on a task of its own, so that no cancellation cuts it short.
    TaskHandle disconnectApart(std::shared_ptr<MarketBookTransport> transport) const;

    // The snapshot, chart-retry and history loads: each cancels the one it replaces, which is kept
    // among the ending ones until it has run out.
    void replaceSnapshotLoad(TaskHandle next) { replaceLoad(snapshotTask_, std::move(next)); }
    void replaceChartRetry(TaskHandle next) { replaceLoad(chartRetryTask_, std::move(next)); }
    void replaceHistoryLoad(TaskHandle next) { replaceLoad(historyTask_, std::move(next)); }

private:
    friend struct MarketDataServiceTestAccess;
    friend struct MarketDataServiceLoadsTestAccess;

    // The task holds the service weakly; the runner is the service's own, so it is alive while the
    // service is.
    static Task<void> runStream(QPointer<MarketDataService> weak, MarketStreams* runner, StreamSetup setup,
                                boost::uuids::uuid generation, std::shared_ptr<Clock> clock);
    // The failure path of a stream task after `failure`, with the transport's quality `reported` then;
    // clears `incremental` on a refused incremental book. True when the failure ends the task.
    bool streamFailed(MarketDataService& service, const std::exception_ptr& failure,
                      const std::optional<MarketDataQuality>& reported, bool hasProfile, bool wasStale,
                      bool& incremental);
    // Cancels the load in `slot`, keeps it among the ending ones, and puts `next` in its place.
    void replaceLoad(std::optional<TaskHandle>& slot, TaskHandle next);

    const boost::asio::any_io_executor main_;
    const std::shared_ptr<Clock> clock_;
    const std::function<double()> receiptClock_;

    std::shared_ptr<MarketBookTransport> activeSocket_;
    std::shared_ptr<MarketStreamTransport> priceSocket_;
    boost::uuids::uuid priceGeneration_;
    boost::uuids::uuid generation_;
    boost::uuids::uuid snapshotGeneration_;
    std::optional<MarketDataSourceDescriptor> expectedBookSource_;
    std::optional<IncrementalOrderBook> incrementalBook_;

    std::optional<TaskHandle> streamTask_;
    // Started by the snapshot and history loads; cancelled here when the stream request changes.
    std::optional<TaskHandle> snapshotTask_;
    std::optional<TaskHandle> chartRetryTask_;
    std::optional<TaskHandle> historyTask_;
    // Loads replaced by newer ones, kept until they have run out so that everything the service started
    // can be accounted for; pruned at each replacement.
    std::vector<TaskHandle> endingLoads_;
};

} // namespace veltrane
