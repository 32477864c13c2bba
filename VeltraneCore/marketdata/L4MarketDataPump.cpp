#include "VeltraneCore/marketdata/L4MarketDataPump.h"

#include <utility>

#include "VeltraneCore/l4/ProviderL4WireMapping.h"
#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/marketdata/MarketDataEngine.h"
#include "VeltraneCore/marketdata/MarketDataStageErrors.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/UUIDText.h"

namespace veltrane {

namespace {

using Fault = MarketDataQuality::Fault;

// The fault a stream failure leaves in the feed quality.
Fault faultOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MarketDataEngineError& e) {
        return e.errorCase() == MarketDataEngineError::Case::capacityExceeded ? Fault::bufferOverflow
                                                                              : Fault::transport;
    } catch (const MarketDataContractError&) {
        return Fault::invalidPayload;
    } catch (const L4BookError&) {
        return Fault::invalidPayload;
    } catch (const ProviderL4DecodingFailure&) {
        return Fault::invalidPayload;
    } catch (...) {
        return Fault::transport;
    }
}

bool isBookChannel(std::string_view channel) { return channel == "l2" || channel == "l2Book"; }

// The runtime every pump's engine works on unless a test names an executor: one thread of its own,
// started with the first pump and joined with the other statics at exit. A snapshot of a large book
// takes its thread for a while; the sockets on the shared runtime keep moving meanwhile.
NetworkRuntime& reducerRuntime() {
    static NetworkRuntime runtime(1);
    return runtime;
}

} // namespace

std::shared_ptr<L4MarketDataPump> L4MarketDataPump::make(MarketDataProfile profile,
                                                         std::shared_ptr<MarketDataCredentialStoring> credentials,
                                                         std::shared_ptr<L4MarketDataFeed> feed,
                                                         std::shared_ptr<MarketStreamTransport> auxiliary,
                                                         std::shared_ptr<L4StreamBudget> budget,
                                                         std::int64_t maximumMessages, std::int64_t maximumBytes,
                                                         Options options) {
    const boost::asio::any_io_executor executor =
        options.executor ? *options.executor : NetworkRuntime::shared().executor();
    const boost::asio::any_io_executor engineExecutor =
        options.executor ? *options.executor : reducerRuntime().executor();
    if (!feed) {
        feed = std::make_shared<ProviderMarketDataFeed>(profile.configuration, ProviderL4ClientOptions{}, options.clock);
    }
    return std::shared_ptr<L4MarketDataPump>(new L4MarketDataPump(
        executor, engineExecutor, std::move(profile), std::move(credentials), std::move(feed), std::move(auxiliary), std::move(budget),
        maximumMessages, maximumBytes, std::move(options.clock)));
}

L4MarketDataPump::L4MarketDataPump(const boost::asio::any_io_executor& executor,
                                   const boost::asio::any_io_executor& engineExecutor, MarketDataProfile profile,
                                   std::shared_ptr<MarketDataCredentialStoring> credentials,
                                   std::shared_ptr<L4MarketDataFeed> feed,
                                   std::shared_ptr<MarketStreamTransport> auxiliary,
                                   std::shared_ptr<L4StreamBudget> budget, std::int64_t maximumMessages,
                                   std::int64_t maximumBytes, std::shared_ptr<Clock> clock)
    : Actor(executor),
      executor_(executor),
      profile_(std::move(profile)),
      source_{MarketDataSourceID::providerL4, profile_.configuration.environment(), profile_.id},
      credentials_(std::move(credentials)),
      feed_(std::move(feed)),
      auxiliary_(std::move(auxiliary)),
      budget_(std::move(budget)),
      engine_(std::make_shared<L4MarketDataEngine>(L4MarketDataStreams::kMaximumStreams,
                                                   L4MarketDataStreams::kMaximumOrders,
                                                   L4MarketDataStreams::kMaximumChanges,
                                                   MarketDataQuality::kEnginePolicy, clock, engineExecutor)),
      clock_(std::move(clock)),
      maximumMessages_(maximumMessages),
      maximumBytes_(maximumBytes),
      generation_(randomUUID()) {}

L4MarketDataPump::~L4MarketDataPump() {
    // Nobody can read the pump any more: its tasks stop. The feed task then closes its engine stream
    // and returns its lease on its own; the auxiliary socket is closed on a task of its own, since
    // closing it is a hop. That task starts on the pump's own strand, not a new one: a pump freed as
    // the runtime tears down its dropped work would otherwise queue it on a fresh strand the runtime
    // never runs nor destroys, the task and the strand holding one another.
    if (feedTask_) {
        feedTask_->task.cancel();
    }
    if (auxiliaryTask_) {
        auxiliaryTask_->cancel();
        TaskHandle::spawn(strand(), [auxiliary = auxiliary_]() -> Task<void> {
            auto closing = auxiliary->disconnect();
            co_await std::move(closing);
        });
    }
}

// The public members hand a callable to isolated(), which keeps it (and the shared_ptr it holds) alive
// while it runs on the strand.
Task<void> L4MarketDataPump::connect(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions,
                                     bool incremental, MarketDataSubscription subscription) {
    return isolated([self = shared_from_this(), environment, subscriptions = std::move(subscriptions), incremental,
                     subscription = std::move(subscription)]() -> Task<void> {
        auto connecting = self->connectOnStrand(environment, subscriptions, incremental, subscription);
        co_await std::move(connecting);
    });
}

Task<MarketDataBatch> L4MarketDataPump::receiveBatch() {
    // A caller cancelled before it asked takes nothing: what is held stays for the next call.
    auto checking = throwIfCancelled();
    co_await std::move(checking);
    auto hop = isolated([self = shared_from_this()]() -> Task<MarketDataBatch> {
        auto receiving = self->receiveOnStrand();
        MarketDataBatch batch = co_await std::move(receiving);
        co_return batch;
    });
    MarketDataBatch batch = co_await std::move(hop);
    co_return batch;
}

Task<std::optional<MarketDataQuality>> L4MarketDataPump::quality() {
    return isolated([self = shared_from_this()]() -> Task<std::optional<MarketDataQuality>> {
        auto reading = self->qualityOnStrand();
        std::optional<MarketDataQuality> quality = co_await std::move(reading);
        co_return quality;
    });
}

Task<L4OrderInspectionPage> L4MarketDataPump::inspectOrders(L4OrderInspectionRequest request) {
    return isolated([self = shared_from_this(), request = std::move(request)]() -> Task<L4OrderInspectionPage> {
        const boost::uuids::uuid g = self->generation_;
        self->ensureAnswerable(request.target().source());
        const L4MarketDataStreamHandle stream = *self->stream_;
        auto asking = self->engine_->inspectOrders(request, stream, receiptNow(self->clock_));
        L4OrderInspectionPage page = co_await std::move(asking);
        const bool cancelled = co_await isCancelled();
        if (cancelled || self->generation_ != g || !self->connected_ || self->failure_) {
            throw L4OrderInspectionError(L4OrderInspectionError::Case::changedContext);
        }
        co_return page;
    });
}

Task<L4VisibleOrdersSnapshot> L4MarketDataPump::visibleOrders(L4VisibleOrdersRequest request) {
    return isolated([self = shared_from_this(), request = std::move(request)]() -> Task<L4VisibleOrdersSnapshot> {
        const boost::uuids::uuid g = self->generation_;
        self->ensureAnswerable(request.context.source());
        const L4MarketDataStreamHandle stream = *self->stream_;
        auto asking = self->engine_->visibleOrders(request, stream, receiptNow(self->clock_));
        L4VisibleOrdersSnapshot snapshot = co_await std::move(asking);
        const bool cancelled = co_await isCancelled();
        if (cancelled || self->generation_ != g || !self->connected_ || self->failure_) {
            throw L4OrderInspectionError(L4OrderInspectionError::Case::changedContext);
        }
        co_return snapshot;
    });
}

Task<void> L4MarketDataPump::disconnect() {
    return isolated([self = shared_from_this()]() -> Task<void> {
        auto resetting = self->reset(randomUUID());
        co_await std::move(resetting);
    });
}

Task<void> L4MarketDataPump::publish(PreparedMarketBook book, boost::uuids::uuid generation) {
    return isolated([self = shared_from_this(), book = std::move(book), generation]() mutable -> Task<void> {
        self->publishOnStrand(std::move(book), generation);
        co_return;
    });
}

Task<void> L4MarketDataPump::publishAuxiliary(ReceivedMarketMessage message, boost::uuids::uuid generation) {
    return isolated([self = shared_from_this(), message = std::move(message), generation]() -> Task<void> {
        auto publishing = self->publishAuxiliaryOnStrand(message, generation);
        co_await std::move(publishing);
    });
}

Task<void> L4MarketDataPump::fail(std::exception_ptr error, L4MarketDataStreamHandle stream,
                                  boost::uuids::uuid generation) {
    return isolated([self = shared_from_this(), error, stream = std::move(stream), generation]() -> Task<void> {
        auto failing = self->failOnStrand(error, stream, generation);
        co_await std::move(failing);
    });
}

std::vector<JSONValue::Object> L4MarketDataPump::auxiliaryRequests(const std::vector<JSONValue::Object>& subscriptions,
                                                                   std::string_view coin) {
    std::vector<JSONValue::Object> chosen;
    for (const JSONValue::Object& members : subscriptions) {
        // Building the value settles repeated keys the way the venue reads them.
        const JSONValue subscription(members);
        const std::optional<std::string_view> named = subscription["coin"].string();
        if (!named || *named != coin) {
            throw MarketDataContractError::invalidSubscription();
        }
        const std::string_view type = subscription["type"].string().value_or(std::string_view());
        if (isBookChannel(type)) {
            continue;
        }
        if (type == "trades" || type == "candle" || type == "activeAssetCtx") {
            chosen.push_back(members);
            continue;
        }
        throw MarketDataContractError::invalidSubscription();
    }
    return chosen;
}

Task<void> L4MarketDataPump::ensureCurrent(boost::uuids::uuid generation) const {
    const bool cancelled = co_await isCancelled();
    if (cancelled || generation_ != generation) {
        throw CancellationError();
    }
}

void L4MarketDataPump::ensureAnswerable(const MarketDataSourceDescriptor& asked) const {
    if (!connected_ || failure_ || !stream_ || asked != source_) {
        throw L4OrderInspectionError(L4OrderInspectionError::Case::unavailable);
    }
}

Task<void> L4MarketDataPump::connectOnStrand(NetworkEnvironment environment,
                                             std::vector<JSONValue::Object> subscriptions, bool incremental,
                                             MarketDataSubscription subscription) {
    const boost::uuids::uuid g = randomUUID();
    {
        auto resetting = reset(g);
        co_await std::move(resetting);
    }
    {
        auto checking = ensureCurrent(g);
        co_await std::move(checking);
    }
    if (incremental || subscription.source != source_ || environment != profile_.configuration.environment()) {
        throw MarketDataContractError::invalidSubscription();
    }
    const std::vector<JSONValue::Object> chosen = auxiliaryRequests(subscriptions, subscription.market.coin());

    auto loading = credentials_->load(profile_);
    std::optional<ProviderL4Credential> credential = co_await std::move(loading);
    if (!credential) {
        throw L4MarketDataSourceError(L4MarketDataSourceError::Case::credentialsUnavailable);
    }
    {
        // A connect overtaken while it waited for its lease or its engine stream gives them back first:
        // with the budget or the engine at capacity, asking before would be refused for the very slot
        // it frees.
        auto settling = claims_.allSettled();
        co_await std::move(settling);
    }
    {
        auto checking = ensureCurrent(g);
        co_await std::move(checking);
    }
    PendingClaims::Claim leaseClaim = claims_.claim();
    auto acquiring = budget_->acquire();
    const L4StreamBudget::Lease lease = co_await std::move(acquiring);
    if (generation_ == g) {
        connectingLease_ = lease;
        leaseClaim.settle();
    }

    // From here on a failure returns the lease and closes what was opened.
    std::optional<L4MarketDataStreamHandle> opened;
    PendingClaims::Claim streamClaim;
    std::exception_ptr failure;
    try {
        {
            auto checking = ensureCurrent(g);
            co_await std::move(checking);
        }
        streamClaim = claims_.claim();
        auto opening = engine_->open(subscription);
        opened = co_await std::move(opening);
        {
            auto checking = ensureCurrent(g);
            co_await std::move(checking);
        }
        stream_ = *opened;
        streamClaim.settle();
        if (!chosen.empty()) {
            auto connecting = auxiliary_->connect(environment, chosen, false);
            co_await std::move(connecting);
            auto checking = ensureCurrent(g);
            co_await std::move(checking);
        }
        auto reading = engine_->status(*opened);
        const std::optional<L4MarketDataEngine::Status> status = co_await std::move(reading);
        {
            auto checking = ensureCurrent(g);
            co_await std::move(checking);
        }
        connected_ = true;
        connectingLease_.reset();
        lastQuality_ = status ? std::optional(status->quality) : std::nullopt;

        OneShot<Unit> ended;
        // The feed reads and decodes on the engine's strand: each block's ingest then follows on the
        // thread that decoded it instead of waking another one, and the block's storage goes back to
        // the allocator of the thread that took it.
        feedTask_ = FeedRun{
            TaskHandle::spawn(engine_->strand(),
                              [weak = weak_from_this(), feed = feed_, subscription, credential = *credential,
                               engine = engine_, stream = *opened, g, budget = budget_, lease, ended] {
                                  return runFeed(weak, feed, subscription, credential, engine, stream, g, budget,
                                                 lease, ended);
                              }),
            ended};
        if (!chosen.empty()) {
            auxiliaryTask_ = TaskHandle::spawn(
                executor_, [weak = weak_from_this(), auxiliary = auxiliary_, stream = *opened, g] {
                    return runAuxiliary(weak, auxiliary, stream, g);
                });
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        {
            auto releasing = budget_->release(lease);
            co_await std::move(releasing);
        }
        if (opened) {
            auto closing = engine_->close(*opened);
            co_await std::move(closing);
        }
        leaseClaim.settle();
        streamClaim.settle();
        if (generation_ == g) {
            auto resetting = reset(randomUUID());
            co_await std::move(resetting);
        }
        std::rethrow_exception(failure);
    }
}

Task<MarketDataBatch> L4MarketDataPump::receiveOnStrand() {
    if (receiveID_) {
        throw MarketDataContractError::invalidSubscription();
    }
    const boost::uuids::uuid receiveID = randomUUID();
    receiveID_ = receiveID;
    const boost::uuids::uuid g = generation_;
    std::exception_ptr failure;
    MarketDataBatch batch;
    try {
        if (!latest_ && pending_.empty() && !failure_ && connected_) {
            const boost::uuids::uuid waiterID = randomUUID();
            OneShot<Unit> waiter;
            waiter_ = waiter;
            waiterID_ = waiterID;
            std::exception_ptr interrupted;
            try {
                // Ends with CancellationError when the caller is cancelled or a reset supersedes it.
                auto waiting = waiter.wait();
                co_await std::move(waiting);
            } catch (...) {
                interrupted = std::current_exception();
            }
            // A cancelled wait leaves its slot free for the next receive.
            if (generation_ == g && waiterID_ == waiterID) {
                waiter_.reset();
                waiterID_.reset();
            }
            if (interrupted) {
                std::rethrow_exception(interrupted);
            }
        }
        const bool cancelled = co_await isCancelled();
        if (cancelled || generation_ != g) {
            throw CancellationError();
        }
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        if (!connected_) {
            throw CancellationError();
        }
        if (latest_) {
            batch.book = std::make_shared<const PreparedMarketBook>(std::move(*latest_));
            latest_.reset();
        }
        batch.messages = std::exchange(pending_, {});
        pendingBytes_ = 0;
    } catch (...) {
        failure = std::current_exception();
    }
    if (receiveID_ == receiveID) {
        receiveID_.reset();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return batch;
}

Task<std::optional<MarketDataQuality>> L4MarketDataPump::qualityOnStrand() {
    if (failure_ || !stream_) {
        co_return lastQuality_;
    }
    auto reading = engine_->status(*stream_);
    const std::optional<L4MarketDataEngine::Status> status = co_await std::move(reading);
    if (!status) {
        co_return lastQuality_;
    }
    co_return status->quality;
}

void L4MarketDataPump::wake() {
    if (waiter_) {
        waiter_->complete(Unit{});
    }
    waiter_.reset();
    waiterID_.reset();
}

void L4MarketDataPump::publishOnStrand(PreparedMarketBook book, boost::uuids::uuid generation) {
    if (generation_ != generation || !connected_ || failure_) {
        throw CancellationError();
    }
    applied_ = book.provenance.stamp.receiptOrdinal();
    lastQuality_ = book.quality;
    // Latest wins: an older book that was not taken yet is dropped.
    latest_ = std::move(book);
    wake();
}

Task<void> L4MarketDataPump::publishAuxiliaryOnStrand(ReceivedMarketMessage message, boost::uuids::uuid generation) {
    const bool cancelled = co_await isCancelled();
    if (cancelled || generation_ != generation || !connected_ || failure_) {
        throw CancellationError();
    }
    if (message.message.channel == "error") {
        throw MarketDataSubscriptionRejection(message.message);
    }
    // The queue never grows past its bounds and is never trimmed: an overflow ends the connection.
    if (message.wireBytes < 0 || static_cast<std::int64_t>(pending_.size()) >= maximumMessages_ ||
        message.wireBytes > maximumBytes_ - pendingBytes_) {
        throw MarketDataEngineError(MarketDataEngineError::Case::capacityExceeded);
    }
    if (isBookChannel(message.message.channel)) {
        throw MarketDataContractError::invalidPayload();
    }
    pendingBytes_ += message.wireBytes;
    pending_.push_back(std::move(message));
    wake();
}

Task<void> L4MarketDataPump::failOnStrand(std::exception_ptr error, L4MarketDataStreamHandle stream,
                                          boost::uuids::uuid generation) {
    // Only the first error of a generation counts.
    if (generation_ != generation || failure_) {
        co_return;
    }
    failure_ = error;
    latest_.reset();
    pending_.clear();
    pendingBytes_ = 0;
    Fault fault = faultOf(error);
    // A reader may see the failure before the engine has answered below: the quality already says so.
    if (lastQuality_) {
        lastQuality_->requireResynchronization(fault);
    }
    {
        auto reading = engine_->status(stream);
        const std::optional<L4MarketDataEngine::Status> status = co_await std::move(reading);
        if (generation_ != generation) {
            co_return;
        }
        // The engine's own verdict on the stream says more than the error's kind.
        if (status && status->quality.state() == MarketDataQuality::State::resynchronizationRequired &&
            status->quality.fault()) {
            fault = *status->quality.fault();
        }
    }
    if (lastQuality_) {
        lastQuality_->requireResynchronization(fault);
    }
    // Both stay stored until the next reset, which waits for the feed task's end.
    if (feedTask_) {
        feedTask_->task.cancel();
    }
    if (auxiliaryTask_) {
        auxiliaryTask_->cancel();
    }
    {
        auto invalidating = engine_->invalidate(stream, fault);
        const std::optional<MarketDataQuality> quality = co_await std::move(invalidating);
        if (generation_ != generation) {
            co_return;
        }
        if (quality) {
            lastQuality_ = quality;
        }
    }
    wake();
    auto closing = auxiliary_->disconnect();
    co_await std::move(closing);
}

Task<void> L4MarketDataPump::reset(boost::uuids::uuid generation) {
    generation_ = generation;
    connected_ = false;
    std::optional<FeedRun> feed = std::exchange(feedTask_, std::nullopt);
    std::optional<TaskHandle> auxiliary = std::exchange(auxiliaryTask_, std::nullopt);
    std::optional<L4MarketDataStreamHandle> stream = std::exchange(stream_, std::nullopt);
    receiveID_.reset();
    if (feed) {
        feed->task.cancel();
    }
    if (auxiliary) {
        auxiliary->cancel();
    }
    if (waiter_) {
        waiter_->fail(CancellationError());
    }
    waiter_.reset();
    waiterID_.reset();
    latest_.reset();
    pending_.clear();
    pendingBytes_ = 0;
    failure_ = nullptr;
    lastQuality_.reset();
    applied_ = 0;
    if (std::optional<L4StreamBudget::Lease> lease = std::exchange(connectingLease_, std::nullopt)) {
        // The overtaken connect returns it again in its cleanup, which changes nothing.
        auto releasing = budget_->release(*lease);
        co_await std::move(releasing);
    }
    {
        auto closing = auxiliary_->disconnect();
        co_await std::move(closing);
    }
    if (feed) {
        // The feed task's end means its engine stream is closed and its lease returned. Waited for even
        // by a cancelled caller: disconnect never fails and must not leave the lease behind.
        auto ending = feed->ended.waitHandlingCancellation([](boost::asio::cancellation_type) {});
        co_await std::move(ending);
    }
    if (stream) {
        auto closing = engine_->close(*stream);
        co_await std::move(closing);
    }
}

Task<void> L4MarketDataPump::deliver(std::weak_ptr<L4MarketDataPump> weak, std::shared_ptr<L4MarketDataEngine> engine,
                                     L4MarketDataStreamHandle stream, boost::uuids::uuid generation,
                                     std::vector<ReceivedL4MarketUpdate> updates) {
    {
        auto checking = throwIfCancelled();
        co_await std::move(checking);
    }
    // The whole batch in one turn of the engine, and only its last book goes to the reader: an older
    // one would be superseded there before it was taken anyway, and each book handed over is a hop.
    auto ingesting = engine->ingestBatch(std::move(updates), stream);
    L4MarketDataEngine::IngestedBatch batch = co_await std::move(ingesting);
    if (batch.book) {
        const std::shared_ptr<L4MarketDataPump> pump = weak.lock();
        if (!pump) {
            throw CancellationError();
        }
        auto publishing = pump->publish(std::move(*batch.book), generation);
        co_await std::move(publishing);
    }
    if (batch.failure) {
        std::rethrow_exception(batch.failure);
    }
}

Task<void> L4MarketDataPump::runFeed(std::weak_ptr<L4MarketDataPump> weak, std::shared_ptr<L4MarketDataFeed> feed,
                                     MarketDataSubscription subscription, ProviderL4Credential credential,
                                     std::shared_ptr<L4MarketDataEngine> engine, L4MarketDataStreamHandle stream,
                                     boost::uuids::uuid generation, std::shared_ptr<L4StreamBudget> budget,
                                     L4StreamBudget::Lease lease, OneShot<Unit> ended) {
    // Batches are handled one at a time: the feed awaits each delivery before it hands on the next.
    L4MarketDataFeed::BatchHandler onBatch = [weak, engine, stream,
                                              generation](std::vector<ReceivedL4MarketUpdate> updates) {
        return deliver(weak, engine, stream, generation, std::move(updates));
    };
    std::exception_ptr error;
    try {
        auto running = feed->runBatches(subscription.market.coin(), std::move(credential), std::move(onBatch));
        co_await std::move(running);
        error = std::make_exception_ptr(L4MarketDataSourceError(L4MarketDataSourceError::Case::connectionClosed));
    } catch (...) {
        error = std::current_exception();
    }
    try {
        if (const std::shared_ptr<L4MarketDataPump> pump = weak.lock()) {
            auto failing = pump->fail(error, stream, generation);
            co_await std::move(failing);
        }
    } catch (...) {
        // The pump records the failure or has moved on; the stream and the lease go back below either way.
    }
    // Hops that finish their work even for a cancelled task.
    try {
        auto closing = engine->close(stream);
        co_await std::move(closing);
    } catch (...) {
    }
    try {
        auto releasing = budget->release(lease);
        co_await std::move(releasing);
    } catch (...) {
    }
    ended.complete(Unit{});
}

Task<void> L4MarketDataPump::runAuxiliary(std::weak_ptr<L4MarketDataPump> weak,
                                          std::shared_ptr<MarketStreamTransport> auxiliary,
                                          L4MarketDataStreamHandle stream, boost::uuids::uuid generation) {
    std::exception_ptr error;
    try {
        for (;;) {
            const bool cancelled = co_await isCancelled();
            if (cancelled) {
                co_return;
            }
            auto receiving = auxiliary->receivePacket();
            ReceivedMarketMessage message = co_await std::move(receiving);
            const std::shared_ptr<L4MarketDataPump> pump = weak.lock();
            if (!pump) {
                co_return;
            }
            auto publishing = pump->publishAuxiliary(std::move(message), generation);
            co_await std::move(publishing);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (const std::shared_ptr<L4MarketDataPump> pump = weak.lock()) {
        auto failing = pump->fail(error, stream, generation);
        co_await std::move(failing);
    }
}

} // namespace veltrane
