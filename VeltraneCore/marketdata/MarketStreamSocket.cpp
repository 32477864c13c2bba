#include "VeltraneCore/marketdata/MarketStreamSocket.h"

#include <exception>
#include <utility>

#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/venue/ReceiptClock.h"

namespace veltrane {

namespace {

// The venue WebSocket behind the socket's connection interface.
class WebSocketMarketConnection final : public MarketSocketConnection {
public:
    explicit WebSocketMarketConnection(WebSocketConnection connection) : connection_(std::move(connection)) {}

    Task<void> send(std::string text) override { return connection_.send(std::move(text)); }
    Task<Bytes> receive() override { return connection_.receive(); }
    Task<void> receiveEach(MessageConsumer consumer) override { return connection_.receiveEach(std::move(consumer)); }
    void close() override { connection_.close(); }

private:
    WebSocketConnection connection_;
};

Task<std::shared_ptr<MarketSocketConnection>> openWebSocket(std::string url, WebSocketOptions options) {
    auto opening = WebSocketConnection::open(std::move(url), {}, std::move(options));
    WebSocketConnection connection = co_await std::move(opening);
    co_return std::make_shared<WebSocketMarketConnection>(std::move(connection));
}

// Opens a connection for `connect` and hands it over through `opened`. A connection that nobody
// waits for any more (the connect was cancelled first) is closed at once. An open still under way when
// the runtime drops it at exit (its frame destroyed mid-lookup or mid-handshake) ends the connect as
// cancelled.
Task<void> openFor(OneShot<std::shared_ptr<MarketSocketConnection>> opened, MarketStreamSocket::Opener open,
                   std::string url) {
    const EndsWhenDropped<std::shared_ptr<MarketSocketConnection>> abandoned(opened);
    std::exception_ptr failure;
    std::shared_ptr<MarketSocketConnection> connection;
    try {
        auto opening = open(std::move(url));
        connection = co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        opened.fail(failure);
        co_return;
    }
    if (!opened.complete(connection)) {
        connection->close();
    }
}

APIError rejected(std::string cause) {
    return APIError::malformed(L10n::Common::marketSubscriptionRejected(), std::move(cause));
}

} // namespace

std::shared_ptr<MarketStreamSocket> MarketStreamSocket::make(std::shared_ptr<MarketStreamBudget> budget) {
    return make(std::move(budget), Options());
}

std::shared_ptr<MarketStreamSocket> MarketStreamSocket::make(std::shared_ptr<MarketStreamBudget> budget,
                                                             Options options) {
    const boost::asio::any_io_executor executor =
        options.executor ? *options.executor : NetworkRuntime::shared().executor();
    return std::shared_ptr<MarketStreamSocket>(new MarketStreamSocket(executor, std::move(budget), std::move(options)));
}

MarketStreamSocket::MarketStreamSocket(const boost::asio::any_io_executor& executor,
                                       std::shared_ptr<MarketStreamBudget> budget, Options options)
    : Actor(executor),
      executor_(executor),
      budget_(std::move(budget)),
      clock_(options.clock ? std::move(options.clock) : Clock::system()),
      receiptClock_(options.receiptClock ? std::move(options.receiptClock)
                                         : MarketStreamBudget::TimeSource([] { return ReceiptClock::now(); })),
      heartbeatInterval_(options.heartbeatInterval > std::chrono::nanoseconds::zero()
                             ? options.heartbeatInterval
                             : std::chrono::nanoseconds(defaultHeartbeatInterval)),
      open_(options.open ? std::move(options.open) : webSocketOpener()),
      generation_(randomUUID()) {}

MarketStreamSocket::~MarketStreamSocket() {
    // Nothing of ours may keep running or stay open once the socket is gone; the lease goes back on
    // a task of its own, since returning it is a hop to the budget.
    if (connecting_) {
        connecting_->cancel();
    }
    if (heartbeat_) {
        heartbeat_->cancel();
    }
    if (connection_) {
        connection_->close();
    }
    if (lease_) {
        // On the socket's own strand, not a new one: a socket freed as the runtime tears down its
        // dropped work would otherwise queue the return on a fresh strand the runtime never runs nor
        // destroys, the task and the strand holding one another.
        TaskHandle::spawn(strand(), [budget = budget_, lease = std::move(*lease_)]() -> Task<void> {
            auto releasing = budget->release(lease);
            co_await std::move(releasing);
        });
    }
}

std::string MarketStreamSocket::endpoint(NetworkEnvironment environment, bool incremental) {
    if (!incremental) {
        return socketURL(environment);
    }
    return std::string(environment == NetworkEnvironment::mainnet ? mainnetUISocketURL : testnetUISocketURL);
}

std::string MarketStreamSocket::subscribeFrame(const JSONValue::Object& subscription) {
    JSONValue::Object frame;
    frame.emplace_back("method", JSONValue("subscribe"));
    frame.emplace_back("subscription", JSONValue(subscription));
    return JSONValue(std::move(frame)).write();
}

WebSocketOptions MarketStreamSocket::connectionOptions() {
    WebSocketOptions options;
    options.maximumQueuedMessages = 256;
    options.maximumQueuedBytes = 8'388'608;
    return options;
}

MarketStreamSocket::Opener MarketStreamSocket::webSocketOpener(WebSocketOptions options) {
    return [options = std::move(options)](std::string url) { return openWebSocket(std::move(url), options); };
}

// The public members are not coroutines themselves: each hands a callable to isolated(), which keeps
// it (and the shared_ptr it holds) alive while it runs on the strand.
Task<void> MarketStreamSocket::connect(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions,
                                       bool incremental) {
    return isolated([self = shared_from_this(), environment, subscriptions = std::move(subscriptions),
                     incremental]() -> Task<void> {
        auto connecting = self->connectOnStrand(environment, subscriptions, incremental);
        co_await std::move(connecting);
    });
}

Task<ReceivedMarketMessage> MarketStreamSocket::receivePacket() {
    return isolated([self = shared_from_this()]() -> Task<ReceivedMarketMessage> {
        auto receiving = receiveFrom(self, false);
        co_return co_await std::move(receiving);
    });
}

Task<ReceivedMarketMessage> MarketStreamSocket::receivePacketOnCaller() {
    return receiveFrom(shared_from_this(), false);
}

Task<ReceivedMarketMessage> MarketStreamSocket::receiveBookOrPacketOnCaller() {
    return receiveFrom(shared_from_this(), true);
}

Task<void> MarketStreamSocket::receiveEach(MessageSink sink, bool readsBooks) {
    const std::shared_ptr<MarketStreamSocket> self = shared_from_this();
    const std::shared_ptr<Inbound> inbound = self->claimReceive();
    std::exception_ptr failure;
    try {
        // The connection lets the consumer go before its receiveEach ends, so the references it
        // holds outlive every call.
        auto receiving = inbound->connection->receiveEach(
            [self = self.get(), inbound = inbound.get(), &sink, readsBooks](std::span<const std::uint8_t> bytes) {
                sink(self->decoded(*inbound, bytes, readsBooks));
            });
        co_await std::move(receiving);
        // The connection's own receiveEach ends only by failing.
        throw rejected("the connection ended");
    } catch (...) {
        failure = std::current_exception();
    }
    // The connection ends before the caller hears why, as it would on the strand.
    if (inbound->current) {
        auto resetting = self->resetIfCurrent(inbound->generation);
        co_await std::move(resetting);
    }
    inbound->receiving = false;
    std::rethrow_exception(failure);
}

ReceivedMarketMessage MarketStreamSocket::decoded(const Inbound& inbound, std::span<const std::uint8_t> bytes,
                                                  bool readsBooks) const {
    ReceivedMarketMessage received;
    // Stamped before decoding, so that decoding never counts as transport latency.
    received.receivedAt = receiptClock_();
    if (!inbound.current) {
        throw CancellationError();
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (std::optional<OrderBook> book = readsBooks ? OrderBook::fromL2BookMessage(text) : std::nullopt) {
        received.message.channel = "l2Book";
        received.book = std::move(book);
    } else {
        received.message = SocketMessage::decode(bytes);
    }
    received.wireBytes = static_cast<std::int64_t>(bytes.size());
    return received;
}

Task<void> MarketStreamSocket::disconnect() {
    return isolated([self = shared_from_this()]() -> Task<void> {
        auto resetting = self->reset(randomUUID());
        co_await std::move(resetting);
    });
}

Task<void> MarketStreamSocket::ensureCurrent(boost::uuids::uuid generation) const {
    const bool cancelled = co_await isCancelled();
    if (cancelled || generation_ != generation) {
        throw CancellationError();
    }
}

Task<void> MarketStreamSocket::ensureCurrentFromOutside(boost::uuids::uuid generation) {
    return isolated([self = shared_from_this(), generation]() -> Task<void> {
        if (self->generation_ != generation) {
            throw CancellationError();
        }
        co_return;
    });
}

Task<void> MarketStreamSocket::resetIfCurrent(boost::uuids::uuid generation) {
    return isolated([self = shared_from_this(), generation]() -> Task<void> {
        if (self->generation_ == generation) {
            auto resetting = self->reset(randomUUID());
            co_await std::move(resetting);
        }
    });
}

Task<void> MarketStreamSocket::reset(boost::uuids::uuid generation) {
    generation_ = generation;
    if (connecting_) {
        connecting_->cancel();
        connecting_.reset();
    }
    if (heartbeat_) {
        heartbeat_->cancel();
        heartbeat_.reset();
    }
    if (connection_) {
        connection_->close();
        connection_.reset();
    }
    setInbound(nullptr);
    std::optional<MarketStreamBudget::Lease> lease = std::exchange(lease_, std::nullopt);
    if (lease) {
        auto releasing = budget_->release(std::move(*lease));
        co_await std::move(releasing);
    }
}

Task<void> MarketStreamSocket::connectOnStrand(NetworkEnvironment environment,
                                               std::vector<JSONValue::Object> subscriptions, bool incremental) {
    const boost::uuids::uuid g = randomUUID();
    {
        auto resetting = reset(g);
        co_await std::move(resetting);
    }
    {
        // A connect overtaken while it waited for its lease gives that lease back first: with one
        // connection left in the budget, asking before would be refused for the very slot it frees.
        auto settling = claims_.allSettled();
        co_await std::move(settling);
    }
    {
        auto checking = ensureCurrent(g);
        co_await std::move(checking);
    }
    PendingClaims::Claim leaseClaim = claims_.claim();
    auto acquiring = budget_->acquire(std::move(subscriptions));
    MarketStreamBudget::Lease lease = co_await std::move(acquiring);
    const bool cancelledAfterAcquire = co_await isCancelled();
    if (cancelledAfterAcquire || generation_ != g) {
        auto releasing = budget_->release(std::move(lease));
        co_await std::move(releasing);
        throw CancellationError();
    }
    // From here on the lease is the socket's, and a reset returns it.
    lease_ = lease;
    leaseClaim.settle();

    std::exception_ptr failure;
    try {
        OneShot<std::shared_ptr<MarketSocketConnection>> opened;
        connecting_ = TaskHandle::spawn(
            executor_, [opened, open = open_, url = endpoint(environment, incremental)]() -> Task<void> {
                auto work = openFor(opened, open, url);
                co_await std::move(work);
            });
        // A cancelled wait ends at once; the reset below (or the newer call's) cancels the open.
        auto waiting = opened.wait();
        std::shared_ptr<MarketSocketConnection> connection = co_await std::move(waiting);
        const bool cancelled = co_await isCancelled();
        if (cancelled || generation_ != g) {
            connection->close();
            throw CancellationError();
        }
        connecting_.reset();
        connection_ = connection;
        setInbound(std::make_shared<Inbound>(connection, g));

        for (const JSONValue::Object& subscription : lease.subscriptions) {
            const std::string frame = subscribeFrame(subscription);
            {
                auto checking = ensureCurrent(g);
                co_await std::move(checking);
            }
            {
                auto counting = budget_->willSend(lease);
                co_await std::move(counting);
            }
            {
                auto checking = ensureCurrent(g);
                co_await std::move(checking);
            }
            {
                auto sending = connection->send(frame);
                co_await std::move(sending);
            }
            {
                auto checking = ensureCurrent(g);
                co_await std::move(checking);
            }
        }

        heartbeat_ = TaskHandle::spawn(executor_, [weak = weak_from_this(), budget = budget_, clock = clock_,
                                                   interval = heartbeatInterval_, connection, lease, g]() -> Task<void> {
            auto beating = heartbeat(weak, budget, clock, interval, connection, lease, g);
            co_await std::move(beating);
        });
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A stale connect touches nothing: whoever replaced its generation tore its work down.
        if (generation_ == g) {
            auto resetting = reset(randomUUID());
            co_await std::move(resetting);
        }
        std::rethrow_exception(failure);
    }
}

std::shared_ptr<MarketStreamSocket::Inbound> MarketStreamSocket::inbound() const {
    std::lock_guard lock(inboundMutex_);
    return inbound_;
}

void MarketStreamSocket::setInbound(std::shared_ptr<Inbound> inbound) {
    std::shared_ptr<Inbound> retired;
    {
        std::lock_guard lock(inboundMutex_);
        retired = std::exchange(inbound_, std::move(inbound));
    }
    if (retired) {
        retired->current = false;
    }
}

// The current connection, marked as read by one receive at a time.
std::shared_ptr<MarketStreamSocket::Inbound> MarketStreamSocket::claimReceive() const {
    std::shared_ptr<Inbound> claimed = inbound();
    if (!claimed) {
        throw rejected("receive without a connection");
    }
    if (claimed->receiving.exchange(true)) {
        throw rejected("a second receive while one is waiting");
    }
    return claimed;
}

Task<ReceivedMarketMessage> MarketStreamSocket::receiveFrom(std::shared_ptr<MarketStreamSocket> self,
                                                            bool readsBooks) {
    const std::shared_ptr<Inbound> inbound = self->claimReceive();
    std::exception_ptr failure;
    ReceivedMarketMessage received;
    try {
        auto receiving = inbound->connection->receive();
        const Bytes bytes = co_await std::move(receiving);
        received = self->decoded(*inbound, bytes, readsBooks);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The connection ends before the caller hears why, as it would on the strand.
        if (inbound->current) {
            auto resetting = self->resetIfCurrent(inbound->generation);
            co_await std::move(resetting);
        }
        inbound->receiving = false;
        std::rethrow_exception(failure);
    }
    inbound->receiving = false;
    co_return received;
}

Task<bool> MarketStreamSocket::stillCurrent(std::weak_ptr<MarketStreamSocket> weak,
                                            boost::uuids::uuid generation) {
    {
        // Held only for the hop: the heartbeat must not keep an abandoned socket alive.
        const std::shared_ptr<MarketStreamSocket> socket = weak.lock();
        if (!socket) {
            co_return false;
        }
        auto checking = socket->ensureCurrentFromOutside(generation);
        co_await std::move(checking);
    }
    auto checking = throwIfCancelled();
    co_await std::move(checking);
    co_return true;
}

Task<void> MarketStreamSocket::heartbeat(std::weak_ptr<MarketStreamSocket> weak,
                                         std::shared_ptr<MarketStreamBudget> budget, std::shared_ptr<Clock> clock,
                                         std::chrono::nanoseconds interval,
                                         std::shared_ptr<MarketSocketConnection> connection,
                                         MarketStreamBudget::Lease lease, boost::uuids::uuid generation) {
    for (;;) {
        const bool stopped = co_await isCancelled();
        if (stopped) {
            co_return;
        }
        std::exception_ptr failure;
        try {
            auto sleeping = clock->sleep(interval);
            co_await std::move(sleeping);
            auto checking = throwIfCancelled();
            co_await std::move(checking);
            auto currentBeforeCountingCheck = stillCurrent(weak, generation);
            const bool currentBeforeCounting = co_await std::move(currentBeforeCountingCheck);
            if (!currentBeforeCounting) {
                co_return;
            }
            auto counting = budget->willSend(lease);
            co_await std::move(counting);
            auto currentBeforeSendingCheck = stillCurrent(weak, generation);
            const bool currentBeforeSending = co_await std::move(currentBeforeSendingCheck);
            if (!currentBeforeSending) {
                co_return;
            }
            auto sending = connection->send(std::string(pingFrame));
            co_await std::move(sending);
            auto currentAfterSendingCheck = stillCurrent(weak, generation);
            const bool currentAfterSending = co_await std::move(currentAfterSendingCheck);
            if (!currentAfterSending) {
                co_return;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // The error goes nowhere: the reader learns of it from its receive on the closed connection.
            if (const std::shared_ptr<MarketStreamSocket> socket = weak.lock()) {
                auto resetting = socket->resetIfCurrent(generation);
                co_await std::move(resetting);
            }
            co_return;
        }
    }
}

} // namespace veltrane
