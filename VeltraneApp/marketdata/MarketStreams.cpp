/*
 * Keeps one market's stream running: start() spawns a task on the main executor that drives a
 * reconnecting loop through a sink, and the sink moves books and messages from the transport into
 * MarketDataService. Which stream may still deliver is settled by an id: stop() draws a new
 * generation, and a sink holding the old one finds no current service and ends. The sink and
 * streamFailed() share the choice of book source, the expected source and the incremental book,
 * which is cleared before an attempt and after a failure. Call stop() before start(), since
 * start() reuses the id that stop() drew.
 */
#include "VeltraneApp/marketdata/MarketStreams.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <string_view>
#include <utility>

#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/l4/ProviderL4StreamError.h"
#include "VeltraneCore/marketdata/MarketBookTransport.h"
#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/marketdata/MarketDataStageErrors.h"
#include "VeltraneCore/marketdata/MarketDataSubscriptionRejection.h"
#include "VeltraneCore/marketdata/MarketStreamTransport.h"
#include "VeltraneCore/support/Cancellation.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/ReconnectingStream.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/MarketData.h"
#include "VeltraneCore/text/l10n/MarketDataSettings.h"
#include "VeltraneCore/text/l10n/Services.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace {

using namespace std::chrono_literals;
using Fault = MarketDataQuality::Fault;

// Goes into the silence option in runStream as its second value, beside the book's own silence
// limit.
constexpr std::chrono::nanoseconds kHealthPeriod = 1s;

// A kind other than spot is keyed as perp, so a further market kind would need its own branch
// here.
MarketKey marketKeyOf(NetworkEnvironment environment, const Market& market) {
    return MarketKey(environment, market.kind == Market::Kind::spot ? MarketKey::Family::spot : MarketKey::Family::perp,
                     market.perpDex(), market.assetID, market.coin);
}

// Copies the members into an object of its own, because the subscription list holds objects while
// the book request comes as a JSONValue.
JSONValue::Object membersOf(const JSONValue& value) {
    const auto members = value.object();
    return JSONValue::Object(members.begin(), members.end());
}

// The book subscription, then trades, candles and the asset context (the same channel for spot).
std::vector<JSONValue::Object> subscriptionsFor(const JSONValue& book, const std::string& coin, Timeframe timeframe) {
    std::vector<JSONValue::Object> subscriptions;
    subscriptions.reserve(4);
    subscriptions.push_back(membersOf(book));
    subscriptions.push_back({{"type", JSONValue("trades")}, {"coin", JSONValue(coin)}});
    subscriptions.push_back(
        {{"type", JSONValue("candle")}, {"coin", JSONValue(coin)}, {"interval", JSONValue(rawValue(timeframe))}});
    subscriptions.push_back({{"type", JSONValue("activeAssetCtx")}, {"coin", JSONValue(coin)}});
    return subscriptions;
}

// Without a reported quality the answer is false, so the failure is then judged by its exception
// alone.
bool baselineExpired(const std::optional<MarketDataQuality>& quality) noexcept {
    return quality && quality->fault() == std::optional<Fault>(Fault::baselineExpired);
}

// What the user reads after a failure of the public book's stream.
std::string publicStreamErrorText(const std::exception_ptr& failure, const std::optional<MarketDataQuality>& quality) {
    // Comes before the exception is looked at: when the baseline expired, the user reads that the
    // snapshot is being renewed, whichever error ended the connection.
    if (baselineExpired(quality)) return L10n::MarketData::renewingSnapshot();
    using P = ProviderL4StreamError::Case;
    // Rethrowing is how the type behind the exception_ptr is found. Handlers are tried from top to
    // bottom, so the std::exception one has to stay below the specific ones, or it would take
    // those that derive from it.
    try {
        std::rethrow_exception(failure);
    } catch (const MarketDataSubscriptionRejection&) {
        return L10n::Common::marketSubscriptionRejected();
    } catch (const MarketDataContractError&) {
        return L10n::Common::invalidOrderBook();
    } catch (const MarketDataEngineError&) {
        return L10n::Common::invalidOrderBook();
    } catch (const L4BookError&) {
        return L10n::Common::invalidOrderBook();
    } catch (const ProviderL4StreamError& error) {
        switch (error.errorCase()) {
        case P::streamEnded:
            return L10n::MarketDataSettings::connectionClosed();
        case P::authenticationFailed:
            return L10n::MarketDataSettings::authenticationFailed();
        case P::permissionDenied:
            return L10n::MarketDataSettings::permissionDenied();
        case P::resourceExhausted:
            return L10n::MarketDataSettings::providerCapacity();
        // These two leave the switch and get the general transport text after it.
        case P::invalidLimits:
        case P::transportFailure:
            break;
        }
        return L10n::MarketDataSettings::transportFailure();
    } catch (const std::exception& error) {
        // May carry the venue's own words.
        return OutsideText::message(error.what());
    } catch (...) {
        return L10n::Common::marketSubscriptionRejected();
    }
}

// Decides whether streamFailed() gives up. The listed issues end the stream and show it as
// offline; the others fall to the default and are retried.
bool isFatal(const L4ConnectionIssue& issue) noexcept {
    using C = L4ConnectionIssue::Case;
    switch (issue.errorCase()) {
    case C::credentialsUnavailable:
    case C::keychainUnavailable:
    case C::authenticationFailed:
    case C::permissionDenied:
    case C::requiresNewerMacOS:
        return true;
    default:
        return false;
    }
}

} // namespace

MarketStreams::MarketStreams(boost::asio::any_io_executor main, std::shared_ptr<Clock> clock,
                             std::function<double()> receiptClock)
    : main_(std::move(main)),
      clock_(std::move(clock)),
      receiptClock_(std::move(receiptClock)),
      priceGeneration_(randomUUID()),
      generation_(randomUUID()),
      snapshotGeneration_(randomUUID()) {}

// The task gets its own reference to the transport and the caller does not wait for it, so
// activeSocket_ may be replaced or cleared right after the call.
TaskHandle MarketStreams::disconnectApart(std::shared_ptr<MarketBookTransport> transport) const {
    return TaskHandle::spawn(main_, [transport = std::move(transport)] { return transport->disconnect(); });
}

// The id comes from the caller here, unlike the market stream's, which stop() draws itself.
void MarketStreams::beginPriceStream(const boost::uuids::uuid& generation,
                                     std::shared_ptr<MarketStreamTransport> socket) {
    priceGeneration_ = generation;
    priceSocket_ = std::move(socket);
}

// MARK: - Restart

void MarketStreams::stop(std::optional<MarketDataSourceDescriptor> expectedSource) {
    incrementalBook_.reset();
    expectedBookSource_ = std::move(expectedSource);

    // Cancelling asks a task to end, and the sink notices it when it next checks. Until then the
    // old task may still resume, which is why the ids change below as well.
    for (std::optional<TaskHandle>* task : {&streamTask_, &snapshotTask_, &chartRetryTask_, &historyTask_}) {
        if (*task) (*task)->cancel();
    }
    if (activeSocket_) disconnectApart(activeSocket_);

    // From here current() answers null in the old sink, so a batch that was already on its way is
    // dropped instead of reaching the service as data of the next market.
    generation_ = randomUUID();
    snapshotGeneration_ = randomUUID();
}

void MarketStreams::start(MarketDataService& service, StreamSetup setup) {
    // Assigned before the null check, so a setup without a transport also lets go of the previous
    // one; no task is started then.
    activeSocket_ = setup.transport;
    if (!setup.transport) return;
    // The generation is copied at this moment and compared later with the runner's. The runner is
    // a bare pointer, so current() tests the weak service pointer first and reads the runner only
    // when that service still exists.
    streamTask_ = TaskHandle::spawn(main_, [weak = QPointer<MarketDataService>(&service), runner = this,
                                            setup = std::move(setup), generation = generation_,
                                            clock = clock_]() mutable {
        return runStream(weak, runner, std::move(setup), generation, clock);
    });
}

void MarketStreams::forgetConnection() {
    // Only the snapshot id changes: generation_ and streamTask_ are left alone, so the running
    // stream stays current and goes on delivering while chart retries and history loads are
    // cancelled.
    snapshotGeneration_ = randomUUID();
    incrementalBook_.reset();
    for (std::optional<TaskHandle>* task : {&chartRetryTask_, &historyTask_}) {
        if (*task) (*task)->cancel();
    }
}

void MarketStreams::shutDown() {
    for (std::optional<TaskHandle>* task : {&streamTask_, &snapshotTask_, &chartRetryTask_, &historyTask_}) {
        if (*task) (*task)->cancel();
    }
    // Loads that replaceLoad() pushed out of their slot are no longer reachable through the slots
    // above, so they are cancelled from their own list.
    for (const TaskHandle& task : endingLoads_) task.cancel();
    // Moving the pointer out leaves it null, so a second call finds no socket to disconnect; the
    // same holds for the price socket.
    if (activeSocket_) disconnectApart(std::move(activeSocket_));
    if (priceSocket_) {
        TaskHandle::spawn(main_, [socket = std::move(priceSocket_)] { return socket->disconnect(); });
    }
}

// MARK: - Stream task

Task<void> MarketStreams::runStream(QPointer<MarketDataService> weak, MarketStreams* runner, StreamSetup setup,
                                    boost::uuids::uuid generation, std::shared_ptr<Clock> clock) {
    using Delivery = ReconnectingStream::Delivery;
    using Retry = ReconnectingStream::Retry;

    // Deliveries go to the service while this stream is still its current one; every batch the
    // connection delivers starts the back-off again from the first delay. The health look closes a
    // connection whose book went silent or must be renewed, after saying why.
    struct MarketSink final : ReconnectingStream::Sink {
        QPointer<MarketDataService> weak;
        MarketStreams* runner;
        StreamSetup setup;
        boost::uuids::uuid generation;
        std::shared_ptr<Clock> clock;
        // Fixed for the life of the sink, while incremental can turn false and then stays so
        // across reconnects.
        bool hasProfile;
        bool incremental;
        // Receipt-clock seconds when the current connection opened.
        double connectedAt = 0;

        // Members are initialised in the order they are declared, so setup must stay above
        // hasProfile and hasProfile above incremental, as each is read by the next.
        MarketSink(QPointer<MarketDataService> w, MarketStreams* r, StreamSetup s, boost::uuids::uuid g,
                   std::shared_ptr<Clock> c)
            : weak(std::move(w)), runner(r), setup(std::move(s)), generation(g), clock(std::move(c)),
              hasProfile(setup.profile.has_value()), incremental(!hasProfile) {}

        // Null once the service is gone or stop() drew a new id. Either can happen while a
        // coroutine is suspended, so the pointer is fetched again after a co_await before it is
        // used.
        MarketDataService* current() const {
            MarketDataService* service = weak.data();
            return service && runner->generation() == generation ? service : nullptr;
        }
        // Clears what the previous connection left, so neither its partial book nor its quality is
        // carried into the new attempt.
        bool attempting() override {
            MarketDataService* service = current();
            if (!service) return false;
            runner->incrementalBook_.reset();
            service->bookGate().setQuality(std::nullopt);
            return true;
        }
        Task<void> connect() override {
            MarketDataService* service = current();
            // Ends the attempt by exception, as connect() has no result to return; failed() looks
            // for the current service too and answers stop without one.
            if (!service) throw CancellationError();
            const MarketKey key = marketKeyOf(service->environment(), setup.market);
            MarketDataSourceDescriptor source;
            JSONValue book;
            // A profile names its own source. Without one, the first attempt asks for the
            // incremental book; if that subscription is rejected, incremental turns false and the
            // next attempt takes the last branch, publicL2 with a snapshot request.
            if (hasProfile) {
                source = MarketBookGate::sourceOf(*setup.profile);
                book = snapshotRequest(setup.grouping, setup.coin);
            } else if (incremental) {
                source = {MarketDataSourceID::webIncrementalL2, service->environment(), std::nullopt};
                book = incrementalSubscription(setup.grouping, setup.coin);
            } else {
                source = {MarketDataSourceID::publicL2, service->environment(), std::nullopt};
                book = snapshotRequest(setup.grouping, setup.coin);
            }
            // Set before the connection is awaited, so the expected source is already in place
            // when the first book comes in.
            runner->expectedBookSource_ = source;
            // Refused before the transport is asked to connect. Without a profile the source takes
            // the service's environment, as the key does, so the first test matters for profiles;
            // the second allows sources of individual orders with full grouping only.
            if (source.environment != key.environment() ||
                (source.capabilities().granularity == SourceCapabilities::Granularity::individualOrder &&
                 setup.grouping != BookGrouping::full)) {
                throw MarketDataContractError::invalidSubscription();
            }
            MarketDataSubscription subscription{key, setup.grouping, source};
            auto connecting = setup.transport->connect(service->environment(),
                                                       subscriptionsFor(book, setup.coin, setup.timeframe),
                                                       incremental, std::move(subscription));
            co_await std::move(connecting);
        }
        Task<bool> opened(bool reconnected) override {
            MarketDataService* service = current();
            if (!service) co_return false;
            if (reconnected) service->prepareMarketReconnect();
            auto asking = setup.transport->quality();
            std::optional<MarketDataQuality> quality = co_await std::move(asking);
            const bool cancelled = co_await isCancelled();
            service = current();
            if (cancelled || !service) co_return false;
            service->bookGate().connected(std::move(quality));
            // Taken only once the connection is accepted as current; silent() hands it to the
            // health check as the start of this connection.
            connectedAt = runner->receiptClock_();
            service->tape().reconnect();
            co_return true;
        }
        Task<Delivery> receive() override {
            auto receiving = setup.transport->receiveBatch();
            MarketDataBatch batch = co_await std::move(receiving);
            const bool cancelled = co_await isCancelled();
            MarketDataService* service = current();
            if (cancelled || !service) co_return Delivery::end;
            if (batch.book) {
                service->bufferPreparedBook(*batch.book, setup.coin);
                // Only staged: the frame publishes it when it is at least 1000 ms past the
                // published time. With 5000 published, 5600 keeps waiting, and a later 6000
                // replaces it and is published.
                service->status().stageUpdate(clock->wallMilliseconds());
            }
            for (const ReceivedMarketMessage& received : batch.messages) {
                // A rejection can arrive as an ordinary message as well as by a failure. Clearing
                // the flag leaves this connection as it is and steers the next connect(); the
                // message is still ingested below.
                if (incremental && MarketDataService::rejectsIncrementalBookSubscription(received.message)) {
                    incremental = false;
                }
                service->ingest(received.message, setup.coin, service->candles().timeframe(),
                                clock->wallMilliseconds());
            }
            co_return Delivery::healthy;
        }
        // Both durations passed in are ignored: the service judges by receipt-clock times. A sink
        // that is no longer current reports no silence.
        bool silent(std::chrono::nanoseconds, std::chrono::nanoseconds) override {
            MarketDataService* service = current();
            return service && service->checkMarketStreamHealth(connectedAt, runner->receiptClock_());
        }
        Task<Retry> failed(std::exception_ptr failure, bool) override {
            MarketDataService* service = current();
            if (!service) co_return Retry::stop;
            // The health look closes a silent connection after saying why; the failure that follows
            // keeps its words.
            const bool wasStale = service->status().connection() == ConnectionState::stale;
            // The stale state has to be read before this suspension and before streamFailed(),
            // which overwrites it with reconnecting.
            auto asking = setup.transport->quality();
            const std::optional<MarketDataQuality> reported = co_await std::move(asking);
            const bool cancelled = co_await isCancelled();
            service = current();
            if (cancelled || !service) co_return Retry::stop;
            // The incremental flag goes in by reference, so a rejection found there changes the
            // source of the next attempt.
            if (runner->streamFailed(*service, failure, reported, hasProfile, wasStale, incremental)) {
                co_return Retry::stop;
            }
            co_return Retry::backOff;
        }
        Task<void> disconnect() override {
            auto disconnecting = setup.transport->disconnect();
            co_await std::move(disconnecting);
        }
    };

    ReconnectingStream::Options options;
    // Copied here, because the sink below takes the clock by move.
    options.clock = clock;
    // The look itself judges the book's silence (MarketBookGate::kBookSilence) by its receipts.
    options.silence = ReconnectingStream::Silence{std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                      std::chrono::duration<double>(MarketBookGate::kBookSilence)),
                                                  kHealthPeriod};
    auto running = ReconnectingStream::run(
        std::make_shared<MarketSink>(std::move(weak), runner, std::move(setup), generation, std::move(clock)),
        std::move(options));
    co_await std::move(running);
}

bool MarketStreams::streamFailed(MarketDataService& service, const std::exception_ptr& failure,
                                 const std::optional<MarketDataQuality>& reported, bool hasProfile, bool wasStale,
                                 bool& incremental) {
    // Looks only for a rejection of the incremental book, which switches later attempts to the
    // plain one; other failures leave the choice as it was.
    if (incremental) {
        try {
            std::rethrow_exception(failure);
        } catch (const MarketDataSubscriptionRejection& rejection) {
            if (MarketDataService::rejectsIncrementalBookSubscription(rejection.message())) incremental = false;
        } catch (...) {
        }
    }

    service.pauseTradeObservation();
    MarketBookGate& gate = service.bookGate();
    MarketStreamStatus& status = service.status();
    // The gate is told first, since the error text and the issue below are both made from its
    // bookQuality().
    gate.streamFailed(reported);

    incrementalBook_.reset();
    status.setConnection(ConnectionState::reconnecting);

    const bool cancelled = isCancellation(failure);
    if (!hasProfile) {
        // A cancellation that follows a stale state comes from the health look, whose words stay.
        // A cancellation without it, or a real error while stale, does write a new text.
        if (!(cancelled && wasStale)) status.setError(publicStreamErrorText(failure, gate.bookQuality()));
        // Without a profile no failure is final, so the loop backs off and tries again.
        return false;
    }

    const L4ConnectionIssue timedOut(L4ConnectionIssue::Case::snapshotTimedOut);
    // Read before setIssue() overwrites it. When a snapshot timeout was already noted and the
    // connection then ends by cancellation, the timeout is kept as the issue instead of one made
    // from the cancellation.
    const bool timedOutBefore = gate.l4ConnectionIssue() == std::optional<L4ConnectionIssue>(timedOut);
    const L4ConnectionIssue issue =
        cancelled && timedOutBefore ? timedOut : L4ConnectionIssue::from(failure, gate.bookQuality());
    gate.setIssue(issue);
    status.setError(issue.detail());
    if (!isFatal(issue)) return false;
    // Replaces the reconnecting state set above, as returning true makes failed() stop the loop
    // and no further attempt follows.
    status.setConnection(ConnectionState::offline);
    return true;
}

// Puts a new load in the slot without losing sight of the old one. If B replaces a running A, A is
// cancelled and listed until finished; when C later replaces B, A is dropped from the list if it
// has ended, and B is listed if it has not.
void MarketStreams::replaceLoad(std::optional<TaskHandle>& slot, TaskHandle next) {
    std::erase_if(endingLoads_, [](const TaskHandle& task) { return task.isFinished(); });
    if (slot) {
        slot->cancel();
        // Only an unfinished task needs keeping, so that shutDown() can still reach it.
        if (!slot->isFinished()) endingLoads_.push_back(*slot);
    }
    slot = std::move(next);
}

} // namespace veltrane
