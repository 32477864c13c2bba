#pragma once

// The market data of the user interface: the market catalog and the asset contexts and marks of all
// markets, and for the selected market its order book (with display rows, provenance and feed
// quality), trade tape with block-explorer links, candles and switch reveal, and its streams' status.
// Each lives in a piece of its own (MarketDirectory, MarketBookGate, MarketTape, MarketCandles,
// MarketStreamStatus), which is what views read; the service composes them, runs the streams and
// loads that feed them, and answers what views ask of it (MarketDataRequests).
//
// Confined to the main thread. Streams hand books to one gate (bufferPreparedBook, and bufferBook for
// books the service decodes or loads itself) and every other message to ingest(); both only buffer.
// The display-frame tick calls flushFrame(), which publishes the newest book, the pending trades and
// the pending candles at most once per 1/60 s each. Published fields announce a write only when the
// value changed, except `bookDepth` and `previousPresentation` (every write) and an in-place change
// of `bookQuality`; the service's `changed` signal then fires once, at the next frame.
//
// The tape, its links, the candles and the contexts are shared immutable values: a frame rebuilds one
// only when it differs, and an unchanged one compares without a copy.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QPointer>
#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/marketdata/MarketBookGate.h"
#include "VeltraneApp/marketdata/MarketCandles.h"
#include "VeltraneApp/marketdata/MarketDataRequests.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/marketdata/MarketStreamStatus.h"
#include "VeltraneApp/marketdata/MarketTape.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/l4/MarketContextBook.h"
#include "VeltraneCore/l4/TradeObservationWindow.h"
#include "VeltraneCore/marketdata/BookGrouping.h"
#include "VeltraneCore/marketdata/BookPipelineMetrics.h"
#include "VeltraneCore/marketdata/CandleChartSeries.h"
#include "VeltraneCore/marketdata/ConnectionState.h"
#include "VeltraneCore/marketdata/DepthPresentation.h"
#include "VeltraneCore/marketdata/L4ConnectionIssue.h"
#include "VeltraneCore/marketdata/L4OrderQueries.h"
#include "VeltraneCore/marketdata/MarketDataEnvelope.h"
#include "VeltraneCore/marketdata/MarketDataProfile.h"
#include "VeltraneCore/marketdata/MarketDataQuality.h"
#include "VeltraneCore/marketdata/MarketPresentationSnapshot.h"
#include "VeltraneCore/marketdata/MarketVisualTransition.h"
#include "VeltraneCore/marketdata/NotificationTradeMonitor.h"
#include "VeltraneCore/marketdata/PreparedMarketBook.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/SharedList.h"
#include "VeltraneCore/support/SharedValue.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/venue/AssetContext.h"
#include "VeltraneCore/venue/Candle.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OrderBook.h"
#include "VeltraneCore/venue/SocketMessage.h"
#include "VeltraneCore/venue/Trade.h"

namespace veltrane {

class MarketBookPool;
class MarketBookTransport;
class MarketStreams;
class MarketStreamTransport;
class VeltraneAPI;

class MarketDataService : public ChangeNotifier, public MarketDataRequests {
    Q_OBJECT

public:
    using QuoteClock = std::function<double()>;
    // Each makes a new transport; callable from any thread.
    using StreamTransportFactory = std::function<std::shared_ptr<MarketStreamTransport>()>;
    using BookTransportFactory = std::function<std::shared_ptr<MarketBookTransport>()>;
    using L4TransportFactory = std::function<std::shared_ptr<MarketBookTransport>(const MarketDataProfile&)>;

    struct Options {
        // The main thread's executor, where the service's tasks run; MainExecutor::main() when empty.
        boost::asio::any_io_executor main;
        // The wall clock of update dates and the sleeps of the service's loops; the system clock when
        // null.
        std::shared_ptr<Clock> clock;
        // Receipt-clock seconds of books and contexts the service stamps itself; ReceiptClock::now when
        // empty. The frame tick passes the same clock's readings to flushFrame().
        std::function<double()> receiptClock;
        // Where the service's changes are announced; FrameChanges::main() when null.
        FrameChanges* frames = nullptr;
        // The venue client; one for the network on the default HTTP transport when null.
        std::shared_ptr<VeltraneAPI> api;
        // The book pool of the pooled book transport (used without a stream factory); the process-wide
        // pool when null.
        std::shared_ptr<MarketBookPool> bookPool;
    };

    static constexpr double kPublicationInterval = 1.0 / 60.0;
    static constexpr double kPublicationTolerance = 0.000001;

    // The workspace's price-stream sockets: a new MarketStreamSocket over the shared stream budget with
    // a 25 s heartbeat.
    static StreamTransportFactory defaultStreamTransportFactory();

    // Starts nothing, opens nothing and sends nothing. An empty quote clock is the receipt clock; an
    // empty stream factory the default one, and then books come from the process-wide book pool;
    // with a stream factory, from a pump over a new transport of it.
    MarketDataService(NetworkEnvironment environment, std::int64_t tradeIdentityCapacity, QuoteClock quoteClock = {},
                      StreamTransportFactory streamTransportFactory = {}, L4TransportFactory l4TransportFactory = {});
    MarketDataService(NetworkEnvironment environment, std::int64_t tradeIdentityCapacity, QuoteClock quoteClock,
                      StreamTransportFactory streamTransportFactory, L4TransportFactory l4TransportFactory,
                      Options options);
    ~MarketDataService() override;
    MarketDataService(const MarketDataService&) = delete;
    MarketDataService& operator=(const MarketDataService&) = delete;

    // MARK: Pieces

    // The catalog, the contexts and marks of all markets, the price stream's state and the selection.
    MarketDirectory& directory() noexcept { return directory_; }
    const MarketDirectory& directory() const noexcept { return directory_; }
    // The book, its source and quality, and the gate every book passes.
    MarketBookGate& bookGate() noexcept { return gate_; }
    const MarketBookGate& bookGate() const noexcept { return gate_; }
    // The trade tape, its links and the trade observation windows.
    MarketTape& tape() noexcept { return tape_; }
    const MarketTape& tape() const noexcept { return tape_; }
    // The chart, its loads and the reveal of a switch.
    MarketCandles& candles() noexcept { return candles_; }
    const MarketCandles& candles() const noexcept { return candles_; }
    // The selected market's connection, error and last update.
    MarketStreamStatus& status() noexcept { return status_; }
    const MarketStreamStatus& status() const noexcept { return status_; }

    const std::shared_ptr<VeltraneAPI>& api() const { return api_; }
    NetworkEnvironment environment() const { return environment_; }
    std::int64_t tradeIdentityCapacity() const { return tradeIdentityCapacity_; }

    // Receives each batch of large trades of the selected market, on tape publications.
    std::function<void(NotificationTradeBatch)> onLargeTrades;

    // MARK: Books and messages

    // A book prepared by the stream's transport. False when it no longer belongs to the coin, network,
    // grouping, source, provider profile or selected market, or the gate refused it; throws
    // MarketDataContractError invalidEnvelope when its quality record contradicts it, and what the gate
    // throws. Nothing changes unless it is accepted.
    bool bufferPreparedBook(const PreparedMarketBook& prepared, const std::string& coin);

    // One plain message of the selected market's stream, taken in at `tradeReceiptTime` (wall-clock
    // milliseconds). Throws what a malformed payload, the incremental book or the gate throws, and
    // APIError malformed for the venue's "error" message.
    void ingest(const SocketMessage& message, const std::string& coin, Timeframe interval,
                std::int64_t tradeReceiptTime);

    // The display frame at `now` (receipt-clock seconds). Never fails.
    void flushFrame(double now);

    // MARK: Book source, quality and individual orders

    // Passes for none and for a profile of the service's network; otherwise throws
    // MarketDataContractError invalidSubscription.
    void validateL4Profile(const std::optional<MarketDataProfile>& profile) const;

    // Individual orders of the published L4 book (see MarketDataRequests).
    Task<L4VisibleOrdersSnapshot> visibleOrders(L4VisibleOrdersRequest request) override;
    Task<L4OrderInspectionPage> inspectOrders(L4OrderInspectionRequest request) override;

    // Closes the observation interval of the observed coin's trade window at a gap in the stream.
    void pauseTradeObservation();

    // MARK: Selection

    // Makes `market` the selected one at `now` (receipt-clock seconds) and reopens its streams.
    void select(const Market& market, double now);

    // MARK: Streams and selection

    // Shows `timeframe`'s chart of the selected market from `now` (receipt-clock seconds); the current
    // timeframe changes nothing.
    void changeTimeframe(Timeframe timeframe, double now);

    // Switches the book source (none: the venue's public book) and reopens the streams; an equal profile
    // changes nothing unless `reconnect`. Throws what validateL4Profile throws, before changing anything.
    void setL4Profile(const std::optional<MarketDataProfile>& profile, bool reconnect);

    // One look at the selected market's connection made at `connectedAt`, at `now` (receipt-clock
    // seconds): true when it was silent for more than 15 s or its book baseline must be renewed, in
    // which case the service already shows why; closing the connection is the caller's part.
    bool checkMarketStreamHealth(double connectedAt, double now);

    // Resets what belongs to one connection before a reconnected stream delivers again; keeps what the
    // user sees (book, tape, chart) and the error.
    void prepareMarketReconnect();

    // The venue refused the incremental book subscription: an "error" reply whose text names an invalid
    // subscription of the "l2" channel.
    static bool rejectsIncrementalBookSubscription(const SocketMessage& message);

private:
    friend struct MarketDataServiceTestAccess;

    static Task<L4VisibleOrdersSnapshot> askVisibleOrders(QPointer<MarketDataService> weak,
                                                          L4VisibleOrdersRequest request);
    static Task<L4OrderInspectionPage> askInspectOrders(QPointer<MarketDataService> weak,
                                                        L4OrderInspectionRequest request);

    // Every book passes the gate here; false when it is dropped. A book from the stream also shows the
    // stream live and clears its error.
    bool bufferBook(const OrderBook& book, const std::string& coin, bool fromStream, double now,
                    bool allowsUnknownOrderCounts, std::optional<DepthPresentation> preparedDepth,
                    const std::optional<MarketBookProvenance>& provenance);

    void ingestBook(const SocketMessage& message, const std::string& coin, bool incremental);
    void ingestContext(const JSONValue& data, const std::string& coin);
    void stageUpdate();

    void publishTape(double now);
    static bool isDue(const std::optional<double>& last, double now) noexcept;

    // Tears down and reopens the selected market's streams, saving and restoring the market cache.
    void restartStreams();
    // Drops what one connection buffered and measured (pending data, publication times, book floor and
    // metrics); the book is no longer fresh and the stream connecting.
    void forgetConnectionIntake();
    // Starts the HTTP chart and book loads of the current stream request.
    void refreshMarketSnapshots();

    double receiptNow() const { return receiptClock_(); }
    std::int64_t wallNow() const { return clock_->wallMilliseconds(); }

    // MARK: Constant

    const NetworkEnvironment environment_;
    const std::int64_t tradeIdentityCapacity_;
    const QuoteClock quoteClock_;
    const StreamTransportFactory streamTransportFactory_;
    const BookTransportFactory bookTransportFactory_;
    const L4TransportFactory l4TransportFactory_;
    const boost::asio::any_io_executor main_;
    const std::shared_ptr<Clock> clock_;
    const std::function<double()> receiptClock_;
    const std::shared_ptr<VeltraneAPI> api_;

    // MARK: Pieces

    // The catalog, the contexts and marks of all markets, the price stream's state and the selection.
    MarketDirectory directory_{*this};
    // The selected market's connection state, error and last update.
    MarketStreamStatus status_{*this};
    // The book, its source and quality, and the gate every book passes; it reads the stream status
    // above and the reveal declared below (a reference only: it is not read before it is built).
    MarketBookGate gate_{*this, environment_, {directory_, status_, candles_, quoteClock_, receiptClock_}};
    // The trade tape, its links, the large-trade monitor and the trade observation windows.
    MarketTape tape_{*this, environment_, tradeIdentityCapacity_};
    // The chart, its loads and the reveal of a switch.
    MarketCandles candles_{*this};

    // MARK: Working state

    boost::uuids::uuid lifecycle_;
    boost::uuids::uuid catalogRequest_;

    bool started_ = false;
    std::unordered_map<std::string, CachedMarket> cache_;
    std::vector<std::string> cacheKeys_;
    std::optional<std::string> activeKey_;

    // MARK: Catalog, prices and loads

public:
    // What the selected market's streams carry now; snapshot loads apply only while it is unchanged.
    struct MarketStreamRequest {
        boost::uuids::uuid id;
        std::string coin;
        Timeframe timeframe = Timeframe::m15;

        bool operator==(const MarketStreamRequest&) const = default;
    };

    // None while no market is selected.
    std::optional<MarketStreamRequest> streamRequest() const;

    // Once per service: loads the catalog, starts the price stream, selects the preferred coin's market
    // (or the fallback) and then refreshes the catalog every 5 s. Later calls do nothing. Never fails;
    // run on the main thread.
    Task<void> start(std::optional<std::string> preferredCoin, Timeframe timeframe);

    // Loads and applies the catalog, starts the price stream when none runs and selects `preferredCoin`'s
    // market (or keeps the selection, or falls back); only the latest reload of the current start
    // applies. Failures end in `connection` offline and `error`. Run on the main thread.
    Task<void> reloadCatalog(std::optional<std::string> preferredCoin) override;

    // Regroups the book and reopens the streams (see MarketDataRequests).
    void setBookGrouping(BookGrouping grouping) override;

    // Merges a chart snapshot of `request` into the chart; false (and nothing changed) when the
    // request is no longer current. A streamed candle beats the snapshot's, which beats the chart's.
    bool applyChartSnapshot(const std::vector<Candle>& candles, const MarketStreamRequest& request);

    // Loads the chart snapshot again once no load is expected.
    void retryChart() override;
    // Loads one page of 500 candles before the chart's first, while the chart holds fewer than 5,000.
    void loadOlderCandles() override;

private:
    friend struct MarketDataServiceLoadsTestAccess;

    bool isCurrent(const MarketStreamRequest& request) const;
    void startPriceStream();

    static Task<void> startOnce(QPointer<MarketDataService> weak, std::optional<std::string> preferredCoin,
                                Timeframe timeframe);
    static Task<void> reloadCatalogOf(QPointer<MarketDataService> weak, std::optional<std::string> preferredCoin);
    static Task<void> refreshCatalog(QPointer<MarketDataService> weak, boost::uuids::uuid lifecycle,
                                     std::optional<std::string> preferredCoin, std::shared_ptr<Clock> clock);
    static Task<void> runPriceStream(QPointer<MarketDataService> weak, boost::uuids::uuid generation,
                                     std::shared_ptr<MarketStreamTransport> socket, std::shared_ptr<Clock> clock);
    static Task<void> loadSnapshots(QPointer<MarketDataService> weak, MarketStreamRequest request);
    static Task<void> loadChart(QPointer<MarketDataService> weak, MarketStreamRequest request);
    static Task<void> loadBook(QPointer<MarketDataService> weak, MarketStreamRequest request);
    static Task<void> loadBuilderContext(QPointer<MarketDataService> weak, MarketStreamRequest request);
    static Task<void> loadOlderPage(QPointer<MarketDataService> weak, std::int64_t firstTime,
                                    boost::uuids::uuid generation, std::string coin, Timeframe timeframe);

    std::optional<TaskHandle> contextTask_;
    std::optional<TaskHandle> priceTask_;

    // MARK: Streams and selection

    // The outgoing view, and the crossfade into the new one.
    void capturePresentation(MarketVisualTransition::Kind kind);
    void beginTransition(double now);
    // Stores the view being left and shows the cached or carried-over view of `market`.
    void swapCachedView(const Market& market);

    // The stream runner: the stream and health tasks, the loads and both sockets. Last, so that its
    // tasks go first; held apart so that the service's readers never compile the runner.
    std::unique_ptr<MarketStreams> streams_;
};

} // namespace veltrane
