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
#include "VeltraneCore/support/ASCII.h"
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
using State = MarketDataQuality::State;
using Fault = MarketDataQuality::Fault;

constexpr std::chrono::nanoseconds kHealthPeriod = 1s;

MarketKey marketKeyOf(NetworkEnvironment environment, const Market& market) {
    return MarketKey(environment, market.kind == Market::Kind::spot ? MarketKey::Family::spot : MarketKey::Family::perp,
                     market.perpDex(), market.assetID, market.coin);
}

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

bool baselineExpired(const std::optional<MarketDataQuality>& quality) noexcept {
    return quality && quality->fault() == std::optional<Fault>(Fault::baselineExpired);
}

// What the user reads after a failure of the public book's stream.
std::string publicStreamErrorText(const std::exception_ptr& failure, const std::optional<MarketDataQuality>& quality) {
    if (baselineExpired(quality)) return L10n::MarketData::renewingSnapshot();
    using P = ProviderL4StreamError::Case;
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

MarketStreams::MarketStreams(boost::asio::any_io_executor main, std::shared_ptr<Clock> clock)
    : main_(std::move(main)), clock_(std::move(clock)), priceGeneration_(randomUUID()), generation_(randomUUID()) {}

bool MarketStreams::rejectsIncrementalBookSubscription(const SocketMessage& message) {
    if (message.channel != "error" || !message.data) return false;
    const auto text = message.data->string();
    if (!text) return false;
    const std::string lowered = asciiLowercased(*text);
    return lowered.find("invalid subscription") != std::string::npos && lowered.find("\"l2\"") != std::string::npos;
}

TaskHandle MarketStreams::disconnectApart(std::shared_ptr<MarketBookTransport> transport) const {
    return TaskHandle::spawn(main_, [transport = std::move(transport)] { return transport->disconnect(); });
}

// MARK: - Restart

void MarketStreams::restart(MarketDataService& service) {
    service.pauseTradeObservation();
    service.incrementalBook_.reset();
    service.gate_.restart();
    service.expectedBookSource_ = service.profileSource();

    for (std::optional<TaskHandle>* task : {&streamTask_, &snapshotTask_, &chartRetryTask_, &historyTask_}) {
        if (*task) (*task)->cancel();
    }
    if (activeSocket_) disconnectApart(activeSocket_);

    generation_ = randomUUID();
    service.snapshotGeneration_ = randomUUID();

    if (!service.directory_.selected()) return;
    const Market market = *service.directory_.selected();
    const std::string& coin = market.coin;

    service.tape_.restart(coin);

    service.swapCachedView(market);

    service.error_.set(std::nullopt);
    service.candles_.restartLoads();
    service.lastUpdate_.set(std::nullopt);
    service.pendingUpdate_.reset();
    service.gate_.forgetBookUpdate();
    forgetConnectionIntake(service);

    service.refreshMarketSnapshots();

    const std::optional<MarketDataProfile> profile = service.gate_.l4Profile();
    std::shared_ptr<MarketBookTransport> transport;
    if (profile) {
        if (service.l4TransportFactory_) transport = service.l4TransportFactory_(*profile);
    } else {
        transport = service.bookTransportFactory_();
    }
    activeSocket_ = transport;
    if (!transport) return;

    StreamSetup setup{profile, generation_, market, service.gate_.bookGrouping(), std::move(transport), coin,
                      service.candles_.timeframe()};
    streamTask_ = TaskHandle::spawn(main_, [weak = QPointer<MarketDataService>(&service), setup = std::move(setup),
                                            clock = clock_]() mutable {
        return runStream(weak, std::move(setup), clock);
    });
}

// MARK: - Stream task

Task<void> MarketStreams::runStream(QPointer<MarketDataService> weak, StreamSetup setup,
                                    std::shared_ptr<Clock> clock) {
    using Delivery = ReconnectingStream::Delivery;
    using Retry = ReconnectingStream::Retry;

    // Deliveries go to the service while this stream is still its current one; every batch the
    // connection delivers starts the back-off again from the first delay. The health look closes a
    // connection whose book went silent or must be renewed, after saying why.
    struct MarketSink final : ReconnectingStream::Sink {
        QPointer<MarketDataService> weak;
        StreamSetup setup;
        bool hasProfile;
        bool incremental;
        // Receipt-clock seconds when the current connection opened.
        double connectedAt = 0;

        MarketSink(QPointer<MarketDataService> w, StreamSetup s)
            : weak(std::move(w)), setup(std::move(s)), hasProfile(setup.profile.has_value()),
              incremental(!hasProfile) {}

        MarketDataService* current() const {
            MarketDataService* service = weak.data();
            return service && service->streams_->generation_ == setup.generation ? service : nullptr;
        }
        bool attempting() override {
            MarketDataService* service = current();
            if (!service) return false;
            service->incrementalBook_.reset();
            service->gate_.setQuality(std::nullopt);
            return true;
        }
        Task<void> connect() override {
            MarketDataService* service = current();
            if (!service) throw CancellationError();
            const MarketKey key = marketKeyOf(service->environment_, setup.market);
            MarketDataSourceDescriptor source;
            JSONValue book;
            if (hasProfile) {
                source = MarketDataService::sourceOf(*setup.profile);
                book = snapshotRequest(setup.grouping, setup.coin);
            } else if (incremental) {
                source = {MarketDataSourceID::webIncrementalL2, service->environment_, std::nullopt};
                book = incrementalSubscription(setup.grouping, setup.coin);
            } else {
                source = {MarketDataSourceID::publicL2, service->environment_, std::nullopt};
                book = snapshotRequest(setup.grouping, setup.coin);
            }
            service->expectedBookSource_ = source;
            if (source.environment != key.environment() ||
                (source.capabilities().granularity == SourceCapabilities::Granularity::individualOrder &&
                 setup.grouping != BookGrouping::full)) {
                throw MarketDataContractError::invalidSubscription();
            }
            MarketDataSubscription subscription{key, setup.grouping, source};
            auto connecting = setup.transport->connect(service->environment_,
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
            service->gate_.connected(std::move(quality));
            connectedAt = service->receiptNow();
            service->tape_.reconnect();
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
                service->pendingUpdate_ = service->wallNow();
            }
            for (const ReceivedMarketMessage& received : batch.messages) {
                if (incremental && rejectsIncrementalBookSubscription(received.message)) incremental = false;
                service->ingest(received.message, setup.coin, service->candles_.timeframe(), service->wallNow());
            }
            co_return Delivery::healthy;
        }
        bool silent(std::chrono::nanoseconds, std::chrono::nanoseconds) override {
            MarketDataService* service = current();
            return service && service->checkMarketStreamHealth(connectedAt, service->receiptNow());
        }
        Task<Retry> failed(std::exception_ptr failure, bool) override {
            MarketDataService* service = current();
            if (!service) co_return Retry::stop;
            // The health look closes a silent connection after saying why; the failure that follows
            // keeps its words.
            const bool wasStale = *service->connection_ == ConnectionState::stale;
            auto asking = setup.transport->quality();
            const std::optional<MarketDataQuality> reported = co_await std::move(asking);
            const bool cancelled = co_await isCancelled();
            service = current();
            if (cancelled || !service) co_return Retry::stop;
            if (service->streams_->streamFailed(*service, failure, reported, hasProfile, wasStale, incremental)) {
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
    options.clock = std::move(clock);
    // The look itself judges the book's silence (MarketDataService::kBookSilence) by its receipts.
    options.silence = ReconnectingStream::Silence{std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                      std::chrono::duration<double>(MarketDataService::kBookSilence)),
                                                  kHealthPeriod};
    auto running = ReconnectingStream::run(std::make_shared<MarketSink>(std::move(weak), std::move(setup)),
                                           std::move(options));
    co_await std::move(running);
}

bool MarketStreams::streamFailed(MarketDataService& service, const std::exception_ptr& failure,
                                 const std::optional<MarketDataQuality>& reported, bool hasProfile, bool wasStale,
                                 bool& incremental) {
    if (incremental) {
        try {
            std::rethrow_exception(failure);
        } catch (const MarketDataSubscriptionRejection& rejection) {
            if (rejectsIncrementalBookSubscription(rejection.message())) incremental = false;
        } catch (...) {
        }
    }

    service.pauseTradeObservation();
    service.gate_.streamFailed(reported);

    service.incrementalBook_.reset();
    service.connection_.set(ConnectionState::reconnecting);

    const bool cancelled = isCancellation(failure);
    if (!hasProfile) {
        if (!(cancelled && wasStale)) service.error_.set(publicStreamErrorText(failure, service.gate_.bookQuality()));
        return false;
    }

    const L4ConnectionIssue timedOut(L4ConnectionIssue::Case::snapshotTimedOut);
    const bool timedOutBefore = service.gate_.l4ConnectionIssue() == std::optional<L4ConnectionIssue>(timedOut);
    const L4ConnectionIssue issue =
        cancelled && timedOutBefore ? timedOut : L4ConnectionIssue::from(failure, service.gate_.bookQuality());
    service.gate_.setIssue(issue);
    service.error_.set(issue.detail());
    if (!isFatal(issue)) return false;
    service.connection_.set(ConnectionState::offline);
    return true;
}

// MARK: - Health

bool MarketStreams::checkHealth(MarketDataService& service, double connectedAt, double now) {
    const double last = service.gate_.lastStreamBookReceipt().value_or(connectedAt);
    const auto& published = service.gate_.bookQuality();
    const bool renewing = published && published->state(now) == State::resynchronizationRequired;
    if (!std::isfinite(now) || !std::isfinite(last)) return false;
    if (!(now - last > MarketDataService::kBookSilence) && !renewing) return false;

    service.pauseTradeObservation();
    service.gate_.streamSilent(renewing);
    service.connection_.set(ConnectionState::stale);
    service.error_.set(renewing ? L10n::MarketData::renewingSnapshot()
                                : L10n::Services::marketDataTimedOutReconnecting());
    return true;
}

void MarketStreams::prepareReconnect(MarketDataService& service) {
    service.snapshotGeneration_ = randomUUID();
    service.incrementalBook_.reset();
    for (std::optional<TaskHandle>* task : {&chartRetryTask_, &historyTask_}) {
        if (*task) (*task)->cancel();
    }
    service.gate_.setQuality(std::nullopt);
    forgetConnectionIntake(service);
    service.candles_.reloadChart();
    service.refreshMarketSnapshots();
}

void MarketStreams::forgetConnectionIntake(MarketDataService& service) {
    service.candles_.forgetIntake();
    service.gate_.forgetIntake();
    service.tape_.forgetIntake();
    service.connection_.set(ConnectionState::connecting);
}

void MarketStreams::replaceLoad(std::optional<TaskHandle>& slot, TaskHandle next) {
    std::erase_if(endingLoads_, [](const TaskHandle& task) { return task.isFinished(); });
    if (slot) {
        slot->cancel();
        if (!slot->isFinished()) endingLoads_.push_back(*slot);
    }
    slot = std::move(next);
}

} // namespace veltrane
