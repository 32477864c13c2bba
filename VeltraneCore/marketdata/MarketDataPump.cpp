#include "VeltraneCore/marketdata/MarketDataPump.h"

#include <algorithm>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/marketdata/MarketDataStageErrors.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"

namespace veltrane {

namespace {

constexpr std::int64_t messageLimitBound = 4096;
constexpr std::int64_t byteLimitBound = 67'108'864;

// What the owners of a pump share. The pump's own tasks hold the pump, never this, so its end is the
// end of the last owner.
struct PumpOwner {
    std::shared_ptr<MarketDataPump> pump;

    ~PumpOwner() {
        // On the pump's own strand, not a new one: an owner freed as the runtime tears down its dropped
        // work would otherwise queue the disconnect on a fresh strand the runtime never runs nor
        // destroys, the task and the strand holding one another.
        const auto strand = pump->strand();
        TaskHandle::spawn(strand, [pump = std::move(pump)]() -> Task<void> {
            auto disconnecting = pump->disconnect();
            co_await std::move(disconnecting);
        });
    }
};

// An order question on a transport of price levels.
template <class T>
Task<T> refuseOrderQuery() {
    co_await boost::asio::this_coro::executor;
    throw L4OrderInspectionError(L4OrderInspectionError::Case::unsupportedSource);
}

bool isBookChannel(const std::string& channel) { return channel == "l2" || channel == "l2Book"; }

} // namespace

std::shared_ptr<MarketDataPump> MarketDataPump::make(std::shared_ptr<MarketStreamTransport> transport,
                                                     std::int64_t maximumMessages, std::int64_t maximumBytes,
                                                     Options options) {
    const boost::asio::any_io_executor executor =
        options.executor ? *options.executor : NetworkRuntime::shared().executor();
    auto owner = std::make_shared<PumpOwner>();
    owner->pump = std::shared_ptr<MarketDataPump>(
        new MarketDataPump(executor, std::move(transport), maximumMessages, maximumBytes, std::move(options.clock)));
    MarketDataPump* const pump = owner->pump.get();
    // Shares the owner's count while pointing at the pump.
    return std::shared_ptr<MarketDataPump>(std::move(owner), pump);
}

MarketDataPump::MarketDataPump(const boost::asio::any_io_executor& executor,
                               std::shared_ptr<MarketStreamTransport> transport, std::int64_t maximumMessages,
                               std::int64_t maximumBytes, std::shared_ptr<Clock> clock)
    : Actor(executor),
      executor_(executor),
      transport_(std::move(transport)),
      maximumMessages_(std::clamp<std::int64_t>(maximumMessages, 1, messageLimitBound)),
      maximumBytes_(std::clamp<std::int64_t>(maximumBytes, 1, byteLimitBound)),
      streams_(1, MarketDataQuality::kEnginePolicy, std::move(clock)),
      generation_(randomUUID()) {}

// The public members hand a callable to isolated(), which keeps it (and the shared_ptr it holds)
// alive while it runs on the strand.
Task<void> MarketDataPump::connect(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions,
                                   bool incremental, MarketDataSubscription subscription) {
    return isolated([self = shared_from_this(), environment, subscriptions = std::move(subscriptions), incremental,
                     subscription = std::move(subscription)]() mutable -> Task<void> {
        auto connecting = self->connectOnStrand(environment, std::move(subscriptions), incremental,
                                                std::move(subscription));
        co_await std::move(connecting);
    });
}

// Held by the read task's frame. A read that ends by itself leaves the receiver's wait to its own end;
// a read whose frame is destroyed while it is suspended (the runtime drops it as it stops at exit) ends
// the wait as cancelled: nobody else would wake it, and the waiting receive, the pump that holds its
// waiter and the waiter's continuation would keep one another alive. Nothing else runs then.
struct MarketDataPump::ReaderEnd {
    explicit ReaderEnd(std::shared_ptr<MarketDataPump> pump) : pump(std::move(pump)) {}
    ~ReaderEnd() {
        if (!finished) {
            pump->abandonWaiter();
        }
    }
    ReaderEnd(const ReaderEnd&) = delete;
    ReaderEnd& operator=(const ReaderEnd&) = delete;
    std::shared_ptr<MarketDataPump> pump;
    bool finished = false;
};

Task<MarketDataBatch> MarketDataPump::receiveBatch() { return receiveChecked(shared_from_this()); }

Task<MarketDataBatch> MarketDataPump::receiveChecked(std::shared_ptr<MarketDataPump> self) {
    // A caller that is already cancelled gets nothing, and what is held stays for the next call. Tested
    // here, on the caller's side, because the hop would pass the request on only after the work began.
    // The state is read in place, not through isCancelled(): a receive passes here once a frame.
    const auto cancellation = co_await boost::asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != boost::asio::cancellation_type::none) {
        throw CancellationError();
    }
    // A failing stream drops what it held before its failure is set: a receive woken in between finds
    // neither, and waits again rather than hand over an empty batch.
    for (;;) {
        boost::uuids::uuid g;
        std::optional<OneShot<Unit>> waiter;
        std::uint64_t requestID = 0;
        {
            std::lock_guard lock(self->handoverMutex_);
            g = self->generation_;
            if (!self->latestBook_ && self->pending_.empty() && !self->failure_ && self->connected_) {
                if (self->waiter_) {
                    throw MarketDataContractError::invalidSubscription();
                }
                requestID = ++self->nextWaiterID_;
                waiter.emplace();
                self->waiter_ = *waiter;
                self->waiterID_ = requestID;
            }
        }
        if (waiter) {
            // The handler runs on the cancelling side; the hand-over is under the mutex, so it ends the wait
            // from there (the waiter still resumes on this task's executor).
            auto onCancel = [weak = self->weak_from_this(), g, requestID](boost::asio::cancellation_type) {
                if (const std::shared_ptr<MarketDataPump> pump = weak.lock()) {
                    pump->cancelWaiter(g, requestID);
                }
            };
            auto waiting = waiter->waitHandlingCancellation(std::move(onCancel));
            co_await std::move(waiting);
        } else {
            // Even with a batch at hand the call completes from the caller's queue, as it always has: a
            // caller that starts work just before it (a task it spawns) sees that work begin first.
            const auto executor = co_await boost::asio::this_coro::executor;
            co_await boost::asio::post(executor, boost::asio::use_awaitable);
        }
        const auto after = co_await boost::asio::this_coro::cancellation_state;
        const bool cancelled = after.cancelled() != boost::asio::cancellation_type::none;
        MarketDataBatch batch;
        {
            std::lock_guard lock(self->handoverMutex_);
            if (!self->isCurrentNow(g, cancelled)) {
                throw CancellationError();
            }
            if (self->failure_) {
                std::rethrow_exception(self->failure_);
            }
            if (!self->connected_) {
                throw CancellationError();
            }
            batch = MarketDataBatch{std::exchange(self->latestBook_, nullptr), std::exchange(self->pending_, {})};
            self->pendingBytes_ = 0;
        }
        if (batch.book || !batch.messages.empty()) {
            co_return batch;
        }
    }
}

Task<std::optional<MarketDataQuality>> MarketDataPump::quality() {
    return isolated([self = shared_from_this()]() -> Task<std::optional<MarketDataQuality>> {
        if (!self->stream_) {
            co_return std::nullopt;
        }
        std::lock_guard lock(self->engineMutex_);
        co_return self->streams_.quality(*self->stream_);
    });
}

Task<L4OrderInspectionPage> MarketDataPump::inspectOrders(L4OrderInspectionRequest) {
    return refuseOrderQuery<L4OrderInspectionPage>();
}

Task<L4VisibleOrdersSnapshot> MarketDataPump::visibleOrders(L4VisibleOrdersRequest) {
    return refuseOrderQuery<L4VisibleOrdersSnapshot>();
}

Task<void> MarketDataPump::disconnect() {
    return isolated([self = shared_from_this()]() -> Task<void> {
        auto resetting = self->reset(randomUUID());
        co_await std::move(resetting);
    });
}

Task<bool> MarketDataPump::isCurrent(boost::uuids::uuid generation) const {
    const bool cancelled = co_await isCancelled();
    co_return !cancelled && generation_ == generation;
}

Task<void> MarketDataPump::connectOnStrand(NetworkEnvironment environment,
                                           std::vector<JSONValue::Object> subscriptions, bool incremental,
                                           MarketDataSubscription subscription) {
    const boost::uuids::uuid g = randomUUID();
    {
        auto resetting = reset(g);
        co_await std::move(resetting);
    }
    {
        auto checking = isCurrent(g);
        const bool current = co_await std::move(checking);
        if (!current) {
            throw CancellationError();
        }
    }
    const bool wantsIncremental = subscription.source.id == MarketDataSourceID::webIncrementalL2;
    if (subscription.market.environment() != environment || incremental != wantsIncremental) {
        throw MarketDataContractError::invalidSubscription();
    }
    {
        auto connecting = transport_->connect(environment, std::move(subscriptions), incremental);
        co_await std::move(connecting);
    }
    {
        auto checking = isCurrent(g);
        const bool current = co_await std::move(checking);
        if (!current) {
            throw CancellationError();
        }
    }
    // Opened and recorded in one step on the strand: no reset can come between, and a reset closes it.
    const MarketDataStreamHandle stream = [this, &subscription] {
        std::lock_guard lock(engineMutex_);
        return streams_.open(subscription);
    }();
    stream_ = stream;
    {
        std::lock_guard lock(handoverMutex_);
        connected_ = true;
    }
    // Spawned on the pump's strand, so the loop runs on the pump between its waits.
    const bool readsBooks = subscription.source.id == MarketDataSourceID::publicL2 ||
                            subscription.source.id == MarketDataSourceID::publicFastL2;
    receiver_ = TaskHandle::spawn(strand(), [weak = weak_from_this(), stream, g, readsBooks]() -> Task<void> {
        const std::shared_ptr<MarketDataPump> pump = weak.lock();
        if (!pump) {
            co_return;
        }
        MarketDataPump::ReaderEnd end(pump);
        auto reading = pump->read(stream, g, readsBooks);
        try {
            co_await std::move(reading);
        } catch (...) {
            end.finished = true;
            throw;
        }
        end.finished = true;
    });
}

Task<void> MarketDataPump::read(MarketDataStreamHandle stream, boost::uuids::uuid generation, bool readsBooks) {
    std::exception_ptr failure;
    try {
        // The sink holds the pump weakly: the connection holds the sink, and the pump the connection.
        auto receiving = transport_->receiveEach(
            [weak = weak_from_this(), stream, generation](ReceivedMarketMessage&& received) {
                if (const std::shared_ptr<MarketDataPump> pump = weak.lock()) {
                    pump->take(std::move(received), stream, generation);
                }
            },
            readsBooks);
        co_await std::move(receiving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    auto failing = failStream(failure, stream, generation);
    co_await std::move(failing);
}

void MarketDataPump::take(ReceivedMarketMessage&& received, const MarketDataStreamHandle& stream,
                          boost::uuids::uuid generation) {
    const auto isStale = [this, generation] {
        std::lock_guard lock(handoverMutex_);
        return generation_ != generation;
    };
    // A reset moves the generation on before it closes the engine's stream, and a frame is reduced
    // only under the engine's lock after a test of the generation there: an older frame finds its
    // generation gone and changes nothing, rather than meeting a closed stream.
    if (received.message.channel == "error") {
        if (isStale()) {
            return;
        }
        throw MarketDataSubscriptionRejection(std::move(received.message));
    }
    if (received.book || isBookChannel(received.message.channel)) {
        if (!received.book && !received.message.data) {
            if (isStale()) {
                return;
            }
            throw MarketDataContractError::invalidPayload();
        }
        std::shared_ptr<const PreparedMarketBook> book;
        {
            std::lock_guard engine(engineMutex_);
            if (isStale()) {
                return;
            }
            book = received.book ? std::make_shared<const PreparedMarketBook>(
                                       streams_.ingest(std::move(*received.book), stream, received.receivedAt))
                                 : std::make_shared<const PreparedMarketBook>(
                                       streams_.ingest(*received.message.data, stream, received.receivedAt));
        }
        std::optional<OneShot<Unit>> waiter;
        {
            std::lock_guard lock(handoverMutex_);
            if (generation_ != generation) {
                return;
            }
            // Only the newest book is worth handing over; an older unread one is dropped (after the
            // lock, in `book`).
            std::swap(latestBook_, book);
            waiter = takeWaiterLocked();
        }
        if (waiter) {
            waiter->complete(Unit{});
        }
        return;
    }
    const std::int64_t bytes = received.wireBytes;
    std::optional<OneShot<Unit>> waiter;
    {
        std::lock_guard lock(handoverMutex_);
        if (generation_ != generation) {
            return;
        }
        const bool fits = bytes >= 0 && static_cast<std::int64_t>(pending_.size()) < maximumMessages_ &&
                          maximumBytes_ - pendingBytes_ >= bytes;
        if (!fits) {
            // A reader that fell this far behind loses the stream rather than messages.
            throw MarketDataEngineError(MarketDataEngineError::Case::capacityExceeded);
        }
        pending_.push_back(std::move(received));
        pendingBytes_ += bytes;
        waiter = takeWaiterLocked();
    }
    if (waiter) {
        waiter->complete(Unit{});
    }
}

Task<void> MarketDataPump::failStream(std::exception_ptr error, MarketDataStreamHandle stream,
                                      boost::uuids::uuid generation) {
    // A read ended by its own cancellation belongs to a reset that has already cleaned up.
    const bool cancelled = co_await isCancelled();
    if (cancelled || generation_ != generation) {
        co_return;
    }
    MarketDataQuality::Fault fault = MarketDataQuality::Fault::transport;
    try {
        std::rethrow_exception(error);
    } catch (const MarketDataEngineError& engineError) {
        if (engineError.errorCase() == MarketDataEngineError::Case::capacityExceeded) {
            fault = MarketDataQuality::Fault::bufferOverflow;
        }
    } catch (...) {
    }
    {
        std::lock_guard lock(engineMutex_);
        streams_.invalidate(stream, fault);
    }
    // The stream stays open on the engine, so quality() reports why it ended.
    std::shared_ptr<const PreparedMarketBook> droppedBook;
    std::vector<ReceivedMarketMessage> droppedMessages;
    {
        std::lock_guard lock(handoverMutex_);
        droppedBook = std::exchange(latestBook_, nullptr);
        droppedMessages = std::exchange(pending_, {});
        pendingBytes_ = 0;
    }
    // The connection is ended before the reader hears why: a reader takes its batch without a hop, so
    // it could otherwise answer the failure (disconnect, connect again) while this disconnect is still
    // under way, and cut it short.
    try {
        auto disconnecting = transport_->disconnect();
        co_await std::move(disconnecting);
    } catch (...) {
    }
    const bool cancelledWhileDisconnecting = co_await isCancelled();
    if (cancelledWhileDisconnecting || generation_ != generation) {
        co_return;
    }
    std::optional<OneShot<Unit>> waiter;
    {
        std::lock_guard lock(handoverMutex_);
        failure_ = error;
        waiter = takeWaiterLocked();
    }
    if (waiter) {
        waiter->complete(Unit{});
    }
}

std::optional<OneShot<Unit>> MarketDataPump::takeWaiterLocked() {
    std::optional<OneShot<Unit>> waiter = std::exchange(waiter_, std::nullopt);
    waiterID_.reset();
    return waiter;
}

void MarketDataPump::abandonWaiter() {
    std::optional<OneShot<Unit>> waiter;
    {
        std::lock_guard lock(handoverMutex_);
        waiter = takeWaiterLocked();
    }
    if (waiter) {
        waiter->fail(CancellationError());
    }
}

void MarketDataPump::cancelWaiter(boost::uuids::uuid generation, std::uint64_t requestID) {
    std::optional<OneShot<Unit>> waiter;
    {
        std::lock_guard lock(handoverMutex_);
        if (generation_ != generation || !waiterID_ || *waiterID_ != requestID) {
            return;
        }
        waiter = takeWaiterLocked();
    }
    if (waiter) {
        waiter->fail(CancellationError());
    }
}

Task<void> MarketDataPump::reset(boost::uuids::uuid generation) {
    std::shared_ptr<const PreparedMarketBook> droppedBook;
    std::vector<ReceivedMarketMessage> droppedMessages;
    std::optional<OneShot<Unit>> waiter;
    {
        std::lock_guard lock(handoverMutex_);
        generation_ = generation;
        connected_ = false;
        waiter = takeWaiterLocked();
        droppedBook = std::exchange(latestBook_, nullptr);
        droppedMessages = std::exchange(pending_, {});
        pendingBytes_ = 0;
        failure_ = nullptr;
    }
    if (receiver_) {
        receiver_->cancel();
        receiver_.reset();
    }
    if (waiter) {
        waiter->fail(CancellationError());
    }
    // Closed before the first wait, so that a connect coming in meanwhile finds the engine's one
    // stream free.
    if (const std::optional<MarketDataStreamHandle> stream = std::exchange(stream_, std::nullopt)) {
        std::lock_guard lock(engineMutex_);
        streams_.close(*stream);
    }
    auto disconnecting = transport_->disconnect();
    co_await std::move(disconnecting);
}

} // namespace veltrane
