#include "marketdata/MarketDataPump.h"

#include <algorithm>
#include <utility>

#include "marketdata/MarketDataContractError.h"
#include "marketdata/MarketDataStageErrors.h"
#include "support/NetworkRuntime.h"
#include "support/TaskHandle.h"
#include "support/UUIDText.h"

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
    auto receiving = self->isolated([self]() -> Task<MarketDataBatch> {
        auto inner = self->receiveOnStrand();
        co_return co_await std::move(inner);
    });
    co_return co_await std::move(receiving);
}

Task<std::optional<MarketDataQuality>> MarketDataPump::quality() {
    return isolated([self = shared_from_this()]() -> Task<std::optional<MarketDataQuality>> {
        if (!self->stream_) {
            co_return std::nullopt;
        }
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
    const MarketDataStreamHandle stream = streams_.open(subscription);
    stream_ = stream;
    connected_ = true;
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
    // Read in place on every pass rather than through a helper coroutine: this loop runs once a frame.
    const auto cancellation = co_await boost::asio::this_coro::cancellation_state;
    const auto cancelled = [&cancellation] {
        return cancellation.cancelled() != boost::asio::cancellation_type::none;
    };
    for (;;) {
        if (cancelled()) {
            co_return;
        }
        std::exception_ptr failure;
        bool stale = false;
        try {
            auto receiving =
                readsBooks ? transport_->receiveBookOrPacketOnCaller() : transport_->receivePacketOnCaller();
            ReceivedMarketMessage received = co_await std::move(receiving);
            if (!isCurrentNow(generation, cancelled())) {
                stale = true;
            } else if (received.message.channel == "error") {
                throw MarketDataSubscriptionRejection(std::move(received.message));
            } else if (received.book) {
                // Read once, straight from the text, and reduced here as below.
                latestBook_ = std::make_shared<const PreparedMarketBook>(
                    streams_.ingest(std::move(*received.book), stream, received.receivedAt));
                wakeWaiter();
            } else if (isBookChannel(received.message.channel)) {
                if (!received.message.data) {
                    throw MarketDataContractError::invalidPayload();
                }
                // Reduced right here, on the strand the frame landed on: the engine's work does not
                // suspend, so no reset or connect can come between the generation test above and the
                // book it leaves.
                latestBook_ = std::make_shared<const PreparedMarketBook>(
                    streams_.ingest(*received.message.data, stream, received.receivedAt));
                // Only the newest book is worth handing over; an older unread one is dropped.
                wakeWaiter();
            } else {
                const std::int64_t bytes = received.wireBytes;
                const bool fits = bytes >= 0 && static_cast<std::int64_t>(pending_.size()) < maximumMessages_ &&
                                  maximumBytes_ - pendingBytes_ >= bytes;
                if (!fits) {
                    // A reader that fell this far behind loses the stream rather than messages.
                    throw MarketDataEngineError(MarketDataEngineError::Case::capacityExceeded);
                }
                pending_.push_back(std::move(received));
                pendingBytes_ += bytes;
                wakeWaiter();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (stale) {
            co_return;
        }
        if (failure) {
            auto failing = failStream(failure, stream, generation);
            co_await std::move(failing);
            co_return;
        }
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
    streams_.invalidate(stream, fault);
    // The stream stays open on the engine, so quality() reports why it ended.
    failure_ = error;
    latestBook_.reset();
    pending_.clear();
    pendingBytes_ = 0;
    wakeWaiter();
    auto disconnecting = transport_->disconnect();
    co_await std::move(disconnecting);
}

void MarketDataPump::wakeWaiter() {
    if (waiter_) {
        waiter_->complete(Unit{});
    }
    waiter_.reset();
    waiterID_.reset();
}

Task<MarketDataBatch> MarketDataPump::receiveOnStrand() {
    const boost::uuids::uuid g = generation_;
    if (!latestBook_ && pending_.empty() && !failure_ && connected_) {
        if (waiter_) {
            throw MarketDataContractError::invalidSubscription();
        }
        const std::uint64_t requestID = ++nextWaiterID_;
        OneShot<Unit> waiter;
        waiter_ = waiter;
        waiterID_ = requestID;
        // The handler runs on the cancelling side: it reaches the pump only through a task of its own.
        auto onCancel = [weak = weak_from_this(), executor = executor_, g, requestID](boost::asio::cancellation_type) {
            TaskHandle::spawn(executor, [weak, g, requestID]() -> Task<void> {
                const std::shared_ptr<MarketDataPump> pump = weak.lock();
                if (!pump) {
                    co_return;
                }
                auto hop = pump->isolated([pump, g, requestID]() -> Task<void> {
                    pump->cancelWaiter(g, requestID);
                    co_return;
                });
                co_await std::move(hop);
            });
        };
        auto waiting = waiter.waitHandlingCancellation(std::move(onCancel));
        co_await std::move(waiting);
    }
    {
        // In place, not through isCurrent(): a receive passes here once a frame.
        const auto cancellation = co_await boost::asio::this_coro::cancellation_state;
        if (!isCurrentNow(g, cancellation.cancelled() != boost::asio::cancellation_type::none)) {
            throw CancellationError();
        }
    }
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    if (!connected_) {
        throw CancellationError();
    }
    MarketDataBatch batch{std::exchange(latestBook_, nullptr), std::exchange(pending_, {})};
    pendingBytes_ = 0;
    co_return batch;
}

void MarketDataPump::abandonWaiter() {
    if (waiter_) {
        waiter_->fail(CancellationError());
    }
    waiter_.reset();
    waiterID_.reset();
}

void MarketDataPump::cancelWaiter(boost::uuids::uuid generation, std::uint64_t requestID) {
    if (generation_ != generation || !waiterID_ || *waiterID_ != requestID) {
        return;
    }
    if (waiter_) {
        waiter_->fail(CancellationError());
    }
    waiter_.reset();
    waiterID_.reset();
}

Task<void> MarketDataPump::reset(boost::uuids::uuid generation) {
    generation_ = generation;
    connected_ = false;
    if (receiver_) {
        receiver_->cancel();
        receiver_.reset();
    }
    if (waiter_) {
        waiter_->fail(CancellationError());
    }
    waiter_.reset();
    waiterID_.reset();
    // Closed before the first wait, so that a connect coming in meanwhile finds the engine's one
    // stream free.
    if (const std::optional<MarketDataStreamHandle> stream = std::exchange(stream_, std::nullopt)) {
        streams_.close(*stream);
    }
    latestBook_.reset();
    pending_.clear();
    pendingBytes_ = 0;
    failure_ = nullptr;
    auto disconnecting = transport_->disconnect();
    co_await std::move(disconnecting);
}

} // namespace veltrane
