#pragma once

// The selected market's stream runner: the stream task (a ReconnectingStream) with its fall-back from
// the incremental to the full public book and its health look that closes a silent connection, the
// restart that tears the previous connection down and reopens it, the chart, book and history loads
// with the replaced ones still running out, and the active book socket and the price socket with
// their generations.
//
// Confined to the main thread. The runner drives the service it belongs to: its steps are handed the
// service, and its tasks hold it weakly and end once it is gone or a newer stream replaced theirs.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneCore/marketdata/BookGrouping.h"
#include "VeltraneCore/marketdata/MarketDataProfile.h"
#include "VeltraneCore/marketdata/MarketDataQuality.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/venue/Candle.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/SocketMessage.h"

namespace veltrane {

class MarketBookTransport;
class MarketDataService;
class MarketStreamTransport;

class MarketStreams {
public:
    MarketStreams(boost::asio::any_io_executor main, std::shared_ptr<Clock> clock);
    MarketStreams(const MarketStreams&) = delete;
    MarketStreams& operator=(const MarketStreams&) = delete;

    // The venue refused the incremental book subscription: an "error" reply whose text names an invalid
    // subscription of the "l2" channel.
    static bool rejectsIncrementalBookSubscription(const SocketMessage& message);

    // The current stream's generation and book socket (none while no stream runs).
    const boost::uuids::uuid& generation() const noexcept { return generation_; }
    const std::shared_ptr<MarketBookTransport>& activeSocket() const noexcept { return activeSocket_; }

    // Tears down and reopens `service`'s selected market's streams, saving and restoring the market cache.
    void restart(MarketDataService& service);

    // One look at `service`'s connection made at `connectedAt`, at `now` (receipt-clock seconds): true
    // when it was silent for more than 15 s or its book baseline must be renewed, in which case the
    // service already shows why; closing the connection is the caller's part.
    bool checkHealth(MarketDataService& service, double connectedAt, double now);

    // Resets what belongs to one connection before a reconnected stream delivers again; keeps what the
    // user sees (book, tape, chart) and the error.
    void prepareReconnect(MarketDataService& service);

    // Disconnects the transport on a task of its own, so that no cancellation cuts it short.
    TaskHandle disconnectApart(std::shared_ptr<MarketBookTransport> transport) const;

    // Cancels the load in `slot`, keeps it among the ending ones, and puts `next` in its place.
    void replaceLoad(std::optional<TaskHandle>& slot, TaskHandle next);

private:
    friend class MarketDataService;
    friend struct MarketDataServiceTestAccess;
    friend struct MarketDataServiceLoadsTestAccess;

    // What one stream task works with, fixed when it starts.
    struct StreamSetup {
        std::optional<MarketDataProfile> profile;
        boost::uuids::uuid generation;
        Market market;
        BookGrouping grouping = BookGrouping::full;
        std::shared_ptr<MarketBookTransport> transport;
        std::string coin;
        Timeframe timeframe = Timeframe::m15;
    };

    static Task<void> runStream(QPointer<MarketDataService> weak, StreamSetup setup, std::shared_ptr<Clock> clock);
    // The failure path of a stream task after `failure`, with the transport's quality `reported` then;
    // clears `incremental` on a refused incremental book. True when the failure ends the task.
    bool streamFailed(MarketDataService& service, const std::exception_ptr& failure,
                      const std::optional<MarketDataQuality>& reported, bool hasProfile, bool wasStale,
                      bool& incremental);
    // Drops what one connection buffered and measured (pending data, publication times, book floor and
    // metrics); the book is no longer fresh and the stream connecting.
    void forgetConnectionIntake(MarketDataService& service);

    const boost::asio::any_io_executor main_;
    const std::shared_ptr<Clock> clock_;

    std::shared_ptr<MarketBookTransport> activeSocket_;
    std::shared_ptr<MarketStreamTransport> priceSocket_;
    boost::uuids::uuid priceGeneration_;
    boost::uuids::uuid generation_;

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
