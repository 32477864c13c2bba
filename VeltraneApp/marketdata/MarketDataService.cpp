/*
 * Feeds the selected market's pieces from its streams and publishes them on the display tick.
 * Incoming messages reach ingest(), which sends books through bufferBook() to the gate and hands
 * trades, candles and contexts to their pieces; prepared books take bufferPreparedBook() to the
 * same gate. flushFrame() later publishes what is pending, at a limited rate. restartStreams()
 * tears down and reopens everything for the current selection, while prepareMarketReconnect()
 * resets just the state tied to one connection. The L4 order queries run as coroutines that look
 * the service up again after each wait, because it may be gone or showing another stream by then.
 */
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/marketdata/MarketStreams.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneCore/marketdata/ExplorerTradePayload.h"
#include "VeltraneCore/marketdata/MarketBookPool.h"
#include "VeltraneCore/marketdata/MarketBookTransport.h"
#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/marketdata/MarketDataPump.h"
#include "VeltraneCore/marketdata/MarketDataStageErrors.h"
#include "VeltraneCore/marketdata/MarketStreamBudget.h"
#include "VeltraneCore/marketdata/MarketStreamSocket.h"
#include "VeltraneCore/marketdata/MarketStreamTransport.h"
#include "VeltraneCore/marketdata/SharedMarketDataPump.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Cancellation.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/MarketData.h"
#include "VeltraneCore/text/l10n/Services.h"
#include "VeltraneCore/venue/HTTPTransport.h"
#include "VeltraneCore/venue/ReceiptClock.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace {

using State = MarketDataQuality::State;

} // namespace

// The options are built inside the lambda, so each call gets its own socket; what the sockets
// share is the stream budget.
MarketDataService::StreamTransportFactory MarketDataService::defaultStreamTransportFactory() {
    return []() -> std::shared_ptr<MarketStreamTransport> {
        MarketStreamSocket::Options options;
        options.heartbeatInterval = MarketStreamSocket::defaultHeartbeatInterval;
        return MarketStreamSocket::make(MarketStreamBudget::shared(), std::move(options));
    };
}

namespace {

// The pump's engine stamps receipts on the service's clock (the receipt clock unless one is given).
MarketDataService::BookTransportFactory bookTransportFactoryFor(
    const MarketDataService::StreamTransportFactory& given, const MarketDataService::Options& options) {
    if (given) {
        // Captures the factory and clock by value, because the returned factory outlives the
        // `options` reference. Each call runs `given()` again, so no two pumps share a transport
        // obtained from a single call.
        return [given, clock = options.clock]() -> std::shared_ptr<MarketBookTransport> {
            return MarketDataPump::make(given(), 256, 8'388'608, MarketDataPump::Options{std::nullopt, clock});
        };
    }
    // Every selected-market stream of the application shares the process-wide book pool.
    return [pool = options.bookPool]() -> std::shared_ptr<MarketBookTransport> {
        // The fallback is resolved when a transport is made, not when the service is constructed,
        // so constructing a service does not touch the process-wide pool.
        return SharedMarketDataPump::make(pool ? pool : MarketBookPool::shared());
    };
}

} // namespace

MarketDataService::MarketDataService(NetworkEnvironment environment, std::int64_t tradeIdentityCapacity,
                                     QuoteClock quoteClock, StreamTransportFactory streamTransportFactory,
                                     L4TransportFactory l4TransportFactory)
    : MarketDataService(environment, tradeIdentityCapacity, std::move(quoteClock), std::move(streamTransportFactory),
                        std::move(l4TransportFactory), Options()) {}

// Initializer order matters here. `streamTransportFactory` is copied, not moved, because the book
// factory is built from the same parameter on the next line, and that factory must read
// `options.clock` before `clock_` moves it out. Moving either earlier would leave the book factory
// with an emptied source. Members initialize in declaration order, so reordering the header's
// fields can break this too.
MarketDataService::MarketDataService(NetworkEnvironment environment, std::int64_t tradeIdentityCapacity,
                                     QuoteClock quoteClock, StreamTransportFactory streamTransportFactory,
                                     L4TransportFactory l4TransportFactory, Options options)
    : ChangeNotifier(options.frames ? *options.frames : FrameChanges::main()),
      environment_(environment),
      tradeIdentityCapacity_(tradeIdentityCapacity),
      quoteClock_(quoteClock ? std::move(quoteClock) : QuoteClock(&ReceiptClock::now)),
      streamTransportFactory_(streamTransportFactory ? streamTransportFactory : defaultStreamTransportFactory()),
      bookTransportFactory_(bookTransportFactoryFor(streamTransportFactory, options)),
      l4TransportFactory_(std::move(l4TransportFactory)),
      main_(options.main ? std::move(options.main) : boost::asio::any_io_executor(MainExecutor::main())),
      clock_(options.clock ? std::move(options.clock) : Clock::system()),
      receiptClock_(options.receiptClock ? std::move(options.receiptClock) : std::function<double()>(&ReceiptClock::now)),
      api_(options.api ? std::move(options.api) : VeltraneAPI::create(environment, HTTPTransport())),
      lifecycle_(randomUUID()),
      catalogRequest_(randomUUID()),
      streams_(std::make_unique<MarketStreams>(main_, clock_, receiptClock_)) {}

// Tasks hold the service weakly, but a stream task waits on its connection and would only reach its
// next check when the venue sends something: every task is cancelled and both connections are closed,
// so that nothing of a released service goes on reading the network.
MarketDataService::~MarketDataService() {
    for (std::optional<TaskHandle>* task : {&priceTask_, &contextTask_}) {
        if (*task) (*task)->cancel();
    }
    streams_->shutDown();
}

// Both fragments must occur, compared in lower case. The quotes around l2 are part of the match: a
// text naming "l2Book" becomes "l2book" and does not match, so a refusal of the plain book channel
// is not mistaken for one of the incremental channel.
bool MarketDataService::rejectsIncrementalBookSubscription(const SocketMessage& message) {
    if (message.channel != "error" || !message.data) return false;
    const auto text = message.data->string();
    if (!text) return false;
    const std::string lowered = asciiLowercased(*text);
    return lowered.find("invalid subscription") != std::string::npos && lowered.find("\"l2\"") != std::string::npos;
}

// MARK: - Streams

void MarketDataService::restartStreams() {
    // Runs before the gate is reset, because the closing time of the observation interval comes
    // from the gate's last book update.
    pauseTradeObservation();
    gate_.restart();
    streams_->stop(gate_.profileSource());

    // Without a selection the old streams stay stopped and nothing is reopened; the view, the
    // error and the connection state are left as they are.
    if (!directory_.selected()) return;
    // A copy, not a reference: `coin` below points into it and must stay valid whatever the
    // following calls do to the directory.
    const Market market = *directory_.selected();
    const std::string& coin = market.coin;

    tape_.restart(coin);

    swapCachedView(market);

    status_.setError(std::nullopt);
    candles_.restartLoads();
    status_.forgetUpdates();
    gate_.forgetBookUpdate();
    forgetConnectionIntake();

    refreshMarketSnapshots();

    // A profile never falls back to the public book: without an L4 factory the transport stays
    // null, and start() receives the profile with that null transport.
    const std::optional<MarketDataProfile> profile = gate_.l4Profile();
    std::shared_ptr<MarketBookTransport> transport;
    if (profile) {
        if (l4TransportFactory_) transport = l4TransportFactory_(*profile);
    } else {
        transport = bookTransportFactory_();
    }
    streams_->start(*this, {profile, market, gate_.bookGrouping(), std::move(transport), coin, candles_.timeframe()});
}

// Ends in connecting, which also keeps flushFrame() from marking the stream stale, since that step
// acts on a live connection alone.
void MarketDataService::forgetConnectionIntake() {
    candles_.forgetIntake();
    gate_.forgetIntake();
    tape_.forgetIntake();
    status_.setConnection(ConnectionState::connecting);
}

void MarketDataService::prepareMarketReconnect() {
    streams_->forgetConnection();
    // Cleared so that a baseline the old connection had to renew does not make
    // checkMarketStreamHealth() report the new connection as renewing at once.
    gate_.setQuality(std::nullopt);
    forgetConnectionIntake();
    candles_.reloadChart();
    refreshMarketSnapshots();
}

bool MarketDataService::checkMarketStreamHealth(double connectedAt, double now) {
    // Silence is measured from the last streamed book, or from the connection's start when none
    // has arrived, so a new connection gets the full allowance. Trades and candles do not extend
    // it.
    const double last = gate_.lastStreamBookReceipt().value_or(connectedAt);
    const auto& published = gate_.bookQuality();
    const bool renewing = published && published->state(now) == State::resynchronizationRequired;
    // A reading that is not finite gives no verdict, even when the baseline needs renewing.
    if (!std::isfinite(now) || !std::isfinite(last)) return false;
    // The limit itself still passes: connected at 100 s with no book, the stream is healthy at 115
    // s and silent at 115.5 s. A book that needs renewing fails the check without waiting for the
    // limit.
    if (!(now - last > MarketBookGate::kBookSilence) && !renewing) return false;

    pauseTradeObservation();
    gate_.streamSilent(renewing);
    status_.setConnection(ConnectionState::stale);
    // When the stream is both silent and renewing, the renewal message is the one shown.
    status_.setError(renewing ? L10n::MarketData::renewingSnapshot() : L10n::Services::marketDataTimedOutReconnecting());
    return true;
}

// MARK: - Book gate

bool MarketDataService::bufferPreparedBook(const PreparedMarketBook& prepared, const std::string& coin) {
    if (!gate_.admitsPrepared(prepared, coin, streams_->expectedBookSource())) return false;
    const MarketBookProvenance& provenance = prepared.provenance;
    if (!bufferBook(prepared.book, coin, true, provenance.stamp.receiptUptime(), true, prepared.depth, provenance)) {
        return false;
    }
    // Quality is taken over only after the book was accepted, so a refused book cannot change the
    // quality shown for the current one.
    gate_.acceptPreparedQuality(prepared);
    return true;
}

bool MarketDataService::bufferBook(const OrderBook& book, const std::string& coin, bool fromStream, double now,
                                   bool allowsUnknownOrderCounts, std::optional<DepthPresentation> preparedDepth,
                                   const std::optional<MarketBookProvenance>& provenance) {
    if (!gate_.buffer(book, coin, fromStream, now, allowsUnknownOrderCounts, std::move(preparedDepth), provenance,
                      [this] { return wallNow(); })) {
        return false;
    }
    // A book loaded over HTTP proves nothing about the stream, so it neither marks the connection
    // live nor clears the stream's error.
    if (!fromStream) return true;
    if (status_.connection() != ConnectionState::live) status_.setConnection(ConnectionState::live);
    if (status_.error()) status_.setError(std::nullopt);
    return true;
}

// MARK: - Ingest

void MarketDataService::ingest(const SocketMessage& message, const std::string& coin, Timeframe interval,
                               std::int64_t tradeReceiptTime) {
    // Drops messages still arriving for a coin or timeframe that is no longer selected. With no
    // selection, neither check drops anything.
    if (directory_.selected() && directory_.selected()->coin != coin) return;
    if (directory_.selected() && candles_.timeframe() != interval) return;
    if (!message.data) return;
    const JSONValue& data = *message.data;
    const std::string& channel = message.channel;

    // Thrown to whoever runs the stream, with the venue's wording passed through OutsideText
    // first. Channels not handled below are ignored and do not stage an update.
    if (channel == "error") {
        const auto text = data.string();
        throw APIError::malformed(text ? OutsideText::message(*text)
                                       : std::string(L10n::Common::marketSubscriptionRejected()));
    }
    if (channel == "l2Book" || channel == "l2") {
        ingestBook(message, coin, channel == "l2");
    } else if (channel == "trades") {
        tape_.ingestTrades(data, coin, tradeReceiptTime);
        stageUpdate();
    } else if (channel == "candle") {
        candles_.ingestCandles(data, coin, interval);
        stageUpdate();
    } else if (channel == "activeAssetCtx" || channel == "activeSpotAssetCtx") {
        ingestContext(data, coin);
    }
}

void MarketDataService::stageUpdate() { status_.stageUpdate(wallNow()); }

void MarketDataService::ingestBook(const SocketMessage& message, const std::string& coin, bool incremental) {
    const JSONValue& data = *message.data;
    if (!incremental) {
        const OrderBook book = data.decode<OrderBook>();
        // A full book must carry its order counts, while the incremental path below allows unknown
        // ones. A book the gate refuses does not count as an update.
        if (bufferBook(book, coin, true, receiptNow(), false, std::nullopt, std::nullopt)) stageUpdate();
        return;
    }
    bool accepted = false;
    std::optional<IncrementalOrderBook>& incrementalBook = streams_->incrementalBook();
    try {
        // Created by the first incremental message and kept between messages, since later ones
        // build on it. A book the gate merely refuses leaves the reducer in place; an exception
        // discards it.
        if (!incrementalBook) incrementalBook.emplace(coin);
        // The reducer's rows are those of its book: the gate takes them instead of reading the texts
        // again.
        IncrementalOrderBook::Prepared prepared = incrementalBook->ingestPrepared(data);
        accepted = bufferBook(*prepared.book, coin, true, receiptNow(), true, std::move(prepared.depth), std::nullopt);
    } catch (...) {
        // The reducer's book can no longer be trusted: start again from the next snapshot.
        incrementalBook.reset();
        gate_.dropInvalidPayload();
        status_.setConnection(ConnectionState::reconnecting);
        // Rethrown after the cleanup so that the caller learns of the failure as well. The same
        // path serves a malformed payload and an exception from the gate.
        throw;
    }
    if (accepted) stageUpdate();
}

void MarketDataService::ingestContext(const JSONValue& data, const std::string& coin) {
    const auto named = data["coin"].string();
    if (named && *named == coin) {
        // Decoding comes before the directory is touched, so a malformed context throws and leaves
        // the stored one unchanged.
        AssetContext context = data["ctx"].decode<AssetContext>();
        directory_.applyStreamContext(coin, std::move(context), receiptNow());
    }
    // Also reached when the message names another coin: its context is skipped, but the arrival
    // still counts as an update.
    stageUpdate();
}

// MARK: - Frame

bool MarketDataService::isDue(const std::optional<double>& last, double now) noexcept {
    if (!std::isfinite(now) || now < 0) return false;
    if (!last) return true;
    // The tolerance admits ticks that land just short of a frame: 0.016666 s after the last
    // publication passes against 1/60 s, 0.016 s does not. If the clock steps back, nothing is due
    // until it reaches the last publication again.
    return now >= *last && (now - *last) + kPublicationTolerance >= kPublicationInterval;
}

void MarketDataService::flushFrame(double now) {
    if (gate_.hasPendingBook(now) && isDue(gate_.lastPublication(), now)) gate_.publishBook(now);

    gate_.publishFresh(now);

    if (tape_.hasPendingTrades() && isDue(tape_.lastPublication(), now)) publishTape(now);

    tape_.publishAlertsLimited();

    if (candles_.hasPendingCandles() && isDue(candles_.lastPublication(), now)) candles_.publishCandles(now);

    // Follows the book, tape and candle steps, so the transition sees what this same frame
    // published.
    candles_.tickTransition(now, gate_.book().has_value(), !tape_.trades().empty());

    directory_.publishContexts(now);

    if (directory_.priceWentSilent(now)) {
        if (streams_->priceSocket()) {
            // The stream's pending receive fails and its loop reconnects; the stream itself goes on.
            TaskHandle::spawn(main_, [socket = streams_->priceSocket()] { return socket->disconnect(); });
        }
    }

    status_.publishUpdate();

    // Quality can expire without a new message, so each frame checks it. Only a live connection is
    // downgraded; connecting and reconnecting are left alone. The next accepted stream book sets
    // it live again in bufferBook().
    if (status_.connection() == ConnectionState::live && gate_.bookQualityState(now) != State::live) {
        pauseTradeObservation();
        if (status_.connection() != ConnectionState::stale) status_.setConnection(ConnectionState::stale);
    }
}

void MarketDataService::pauseTradeObservation() {
    // The interval closes at the last book update, or at the present wall time when there is none.
    tape_.pauseObservation([this] { return gate_.lastBookUpdate().value_or(wallNow()); });
}

void MarketDataService::publishTape(double now) {
    std::optional<NotificationTradeBatch> batch = tape_.publishTape(now, cache_, candles_.previousPresentation());
    // Without a receiver the batch is dropped, not kept for later.
    if (batch && onLargeTrades) onLargeTrades(std::move(*batch));
}

// MARK: - Book source and individual orders

void MarketDataService::validateL4Profile(const std::optional<MarketDataProfile>& profile) const {
    // The provider feed needs nothing of this operating system; only the network can be wrong.
    if (profile && profile->configuration.environment() != environment_) {
        throw MarketDataContractError::invalidSubscription();
    }
}

// Hands over to a static coroutine holding a QPointer, so a suspended query neither keeps the
// service alive nor reaches a destroyed one through `this`.
Task<L4VisibleOrdersSnapshot> MarketDataService::visibleOrders(L4VisibleOrdersRequest request) {
    return askVisibleOrders(QPointer<MarketDataService>(this), std::move(request));
}

Task<L4OrderInspectionPage> MarketDataService::inspectOrders(L4OrderInspectionRequest request) {
    return askInspectOrders(QPointer<MarketDataService>(this), std::move(request));
}

Task<L4VisibleOrdersSnapshot> MarketDataService::askVisibleOrders(QPointer<MarketDataService> weak,
                                                                  L4VisibleOrdersRequest request) {
    using Case = L4OrderInspectionError::Case;
    co_await throwIfCancelled();
    MarketDataService* service = weak.data();
    if (!service) throw L4OrderInspectionError(Case::changedContext);
    // Remembered before the wait: a restart in between yields another generation, so an answer
    // from the earlier streams is rejected even if the context looks equal.
    const boost::uuids::uuid generation = service->streams_->generation();
    if (service->gate_.visibleOrdersContext() != std::optional<L4VisibleOrdersContext>(request.context)) {
        throw L4OrderInspectionError(Case::changedContext);
    }
    // The local shared pointer keeps the transport alive through the wait, even if the service
    // drops its own.
    const std::shared_ptr<MarketBookTransport> transport = service->streams_->activeSocket();
    if (!transport) throw L4OrderInspectionError(Case::changedContext);
    if (!service->gate_.canInspectL4Orders()) throw L4OrderInspectionError(Case::unavailable);

    // The request is passed without moving it, because the context check and the validation need
    // it after the answer.
    auto asking = transport->visibleOrders(request);
    L4VisibleOrdersSnapshot snapshot = co_await std::move(asking);

    service = weak.data();
    if (!service || service->streams_->generation() != generation ||
        service->gate_.visibleOrdersContext() != std::optional<L4VisibleOrdersContext>(request.context)) {
        throw L4OrderInspectionError(Case::changedContext);
    }
    // Placed after the context check, so a changed context is reported in preference to a
    // cancellation. This is a wait too, hence the new lookup of the service below.
    co_await throwIfCancelled();
    service = weak.data();
    if (!service) throw L4OrderInspectionError(Case::changedContext);
    // Asked again because the book may have stopped being quotable while the answer was on its
    // way.
    if (!service->gate_.canInspectL4Orders()) throw L4OrderInspectionError(Case::unavailable);
    snapshot.validate(request);
    co_return snapshot;
}

Task<L4OrderInspectionPage> MarketDataService::askInspectOrders(QPointer<MarketDataService> weak,
                                                                L4OrderInspectionRequest request) {
    using Case = L4OrderInspectionError::Case;
    MarketDataService* service = weak.data();
    if (!service) throw L4OrderInspectionError(Case::changedContext);
    const L4OrderInspectionTarget target = request.target();
    const boost::uuids::uuid generation = service->streams_->generation();
    const std::shared_ptr<MarketBookTransport> transport = service->streams_->activeSocket();
    // Matches market, source and connection instead of the exact visible-orders context used by
    // askVisibleOrders(). A missing transport counts as a changed context, not as unavailable.
    if (!service->gate_.isL4ConnectionCurrent(target.market(), target.source(), target.connectionID()) || !transport) {
        throw L4OrderInspectionError(Case::changedContext);
    }
    if (!service->gate_.canInspectL4Orders()) throw L4OrderInspectionError(Case::unavailable);

    auto asking = transport->inspectOrders(request);
    L4OrderInspectionPage page = co_await std::move(asking);

    service = weak.data();
    if (!service || service->streams_->generation() != generation ||
        !service->gate_.isL4ConnectionCurrent(target.market(), target.source(), target.connectionID())) {
        throw L4OrderInspectionError(Case::changedContext);
    }
    co_await throwIfCancelled();
    service = weak.data();
    if (!service) throw L4OrderInspectionError(Case::changedContext);
    if (!service->gate_.canInspectL4Orders()) throw L4OrderInspectionError(Case::unavailable);
    page.validate(request);
    co_return page;
}

} // namespace veltrane
