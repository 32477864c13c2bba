/*
 * Runs one WebSocket session at a time: opens a connection, sends the subscribe frames, pings it,
 * and passes received bytes through SocketMessage::decode. Public calls hop onto the actor's
 * strand, but another call can run there whenever one is suspended. So connect and receive
 * remember generation_ before they wait and compare it afterwards; disconnectNow raises it, which
 * marks earlier work as overtaken. Overtaken work may close its own connection but leaves the
 * shared members to its successor. The opening and the heartbeat are separate tasks that touch no
 * member.
 */
#include "VeltraneCore/venue/VeltraneSocket.h"

#include <utility>

#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/APIError.h"

namespace veltrane {

namespace {

// The heartbeat: a ping every interval until it is cancelled or a send fails. It holds only its
// connection; whoever cancels it closes that connection.
Task<void> heartbeat(WebSocketConnection connection, std::shared_ptr<Clock> clock) {
    for (;;) {
        const bool stopped = co_await isCancelled();
        if (stopped) {
            co_return;
        }
        // co_await is not allowed in a catch handler, so the failure leaves the handler as a flag
        // and is dealt with below.
        bool slept = true;
        try {
            // Sleeping comes first, so the first ping goes out 25 seconds after the subscribe
            // frames, not right behind them.
            co_await clock->sleep(VeltraneSocket::heartbeatInterval);
        } catch (...) {
            slept = false;
        }
        const bool cancelled = co_await isCancelled();
        if (!slept || cancelled) {
            connection.close();
            co_return;
        }
        bool sent = true;
        try {
            auto sending = connection.send(std::string(VeltraneSocket::pingFrame));
            co_await std::move(sending);
        } catch (...) {
            sent = false;
        }
        if (!sent) {
            // Closing makes a waiting receive fail, which is how the owner learns of a dead
            // connection; socket_ itself stays set.
            connection.close();
            co_return;
        }
    }
}

// Opens a connection for `connect`, handing it over through `opened`. A connection that nobody is
// waiting for any more is closed at once.
Task<void> openFor(OneShot<WebSocketConnection> opened, std::string url, WebSocketOptions options) {
    std::exception_ptr failure;
    std::optional<WebSocketConnection> connection;
    try {
        auto opening = WebSocketConnection::open(url, {}, options);
        connection = co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        opened.fail(failure);
        co_return;
    }
    if (!opened.complete(*connection)) {
        connection->close();
    }
}

} // namespace

std::shared_ptr<VeltraneSocket> VeltraneSocket::make() { return make(Options{}); }

std::shared_ptr<VeltraneSocket> VeltraneSocket::make(Options options) {
    const boost::asio::any_io_executor executor =
        options.executor ? *options.executor : NetworkRuntime::shared().executor();
    if (!options.clock) {
        options.clock = Clock::system();
    }
    // One time for the whole socket: the open deadline runs on the heartbeat's clock unless the
    // connection settings name their own.
    if (!options.webSocket.clock) {
        options.webSocket.clock = options.clock;
    }
    // The constructor is private, which rules out std::make_shared.
    return std::shared_ptr<VeltraneSocket>(new VeltraneSocket(executor, std::move(options)));
}

VeltraneSocket::VeltraneSocket(const boost::asio::any_io_executor& executor, Options options)
    : Actor(executor), executor_(executor), options_(std::move(options)) {}

// Public operations hold a shared_ptr while they run, so none is in flight here. The heartbeat
// holds just its connection and would outlive the socket if it were not cancelled.
VeltraneSocket::~VeltraneSocket() {
    // Nothing of ours may keep running or stay open once the socket is gone.
    if (connecting_) {
        connecting_->cancel();
    }
    heartbeat_.cancel();
    if (socket_) {
        socket_->close();
    }
}

std::string VeltraneSocket::subscribeFrame(const JSONValue::Object& subscription) {
    JSONValue::Object frame;
    frame.emplace_back("method", JSONValue("subscribe"));
    frame.emplace_back("subscription", JSONValue(subscription));
    return JSONValue(std::move(frame)).write();
}

// The public members are not coroutines themselves: each hands a callable to isolated(), which keeps
// it (and the shared_ptr it holds) alive while it runs on the strand.
Task<void> VeltraneSocket::connect(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions) {
    return isolated([self = shared_from_this(), environment, subscriptions = std::move(subscriptions)]() -> Task<void> {
        co_await self->connectOnStrand(environment, subscriptions);
    });
}

Task<SocketMessage> VeltraneSocket::receive() {
    return isolated([self = shared_from_this()]() -> Task<SocketMessage> { co_return co_await self->receiveOnStrand(); });
}

Task<void> VeltraneSocket::disconnect() {
    return isolated([self = shared_from_this()]() -> Task<void> {
        self->disconnectNow();
        co_return;
    });
}

void VeltraneSocket::disconnectNow() {
    if (connecting_) {
        connecting_->cancel();
        connecting_.reset();
    }
    heartbeat_.cancel();
    heartbeat_ = TaskHandle();
    // Example: the first connect works with token 1; a second connect raises this to 2, and the
    // first, on resuming, sees 2 != 1 and gives up.
    ++generation_;
    // Cleared here because an overtaken receive leaves the flag alone; otherwise the next
    // connection could not be read.
    receiving_ = false;
    if (socket_) {
        socket_->close();
        socket_.reset();
    }
}

Task<void> VeltraneSocket::connectOnStrand(NetworkEnvironment environment,
                                           const std::vector<JSONValue::Object>& subscriptions) {
    disconnectNow();
    // Taken after disconnectNow, whose own increment would otherwise make this connect look
    // overtaken.
    const std::uint64_t token = generation_;
    OneShot<WebSocketConnection> opened;
    const std::string url = options_.endpointOverride ? *options_.endpointOverride : socketURL(environment);
    const TaskHandle opening = TaskHandle::spawn(executor_, [opened, url, options = options_.webSocket]() -> Task<void> {
        auto work = openFor(opened, url, options);
        co_await std::move(work);
    });
    connecting_ = opening;

    std::optional<WebSocketConnection> connection;
    std::exception_ptr failure;
    try {
        connection = co_await opened.wait();
    } catch (...) {
        failure = std::current_exception();
    }
    const bool callerCancelled = co_await isCancelled();
    if (callerCancelled) {
        // The opening is a task of its own, so the caller's cancellation has to be passed on to
        // it.
        opening.cancel();
    }
    // After a newer connect, connecting_ holds that call's task and must stay.
    if (generation_ == token) {
        connecting_.reset();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    // With no failure, connection is set. It was not stored in socket_ yet, so nobody else would
    // close it.
    if (generation_ != token || callerCancelled) {
        connection->close();
        throw CancellationError();
    }
    // Stored before the frames are sent, so that a disconnect during the sends can close it.
    socket_ = connection;

    for (const JSONValue::Object& subscription : subscriptions) {
        try {
            auto sending = connection->send(subscribeFrame(subscription));
            co_await std::move(sending);
            // A send can succeed although a newer call took over meanwhile; the throw joins the
            // cleanup for failed sends below.
            if (generation_ != token) {
                throw CancellationError();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            connection->close();
            if (generation_ == token) {
                socket_.reset();
            }
            std::rethrow_exception(failure);
        }
    }

    // Nothing suspends between the last generation check and this line, so the handle cannot
    // overwrite a newer connection's heartbeat.
    heartbeat_ = TaskHandle::spawn(executor_, [connection = *connection, clock = options_.clock]() -> Task<void> {
        auto beating = heartbeat(connection, clock);
        co_await std::move(beating);
    });
}

Task<SocketMessage> VeltraneSocket::receiveOnStrand() {
    // The connection has room for one waiter; a second receive would displace the first one's
    // wake-up.
    if (!socket_ || receiving_) {
        throw APIError::malformed("WebSocket is not connected or already has a receiver");
    }
    const std::uint64_t token = generation_;
    receiving_ = true;
    // A local copy, since a disconnect may reset socket_ during the wait.
    const WebSocketConnection connection = *socket_;
    Bytes bytes;
    std::exception_ptr failure;
    try {
        bytes = co_await connection.receive();
    } catch (...) {
        failure = std::current_exception();
    }
    if (generation_ == token) {
        receiving_ = false;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    // A message from a replaced connection is dropped, not handed out as current.
    if (generation_ != token) {
        throw CancellationError();
    }
    // Decoded after receiving_ is cleared, so a message that cannot be decoded does not block the
    // next receive.
    co_return SocketMessage::decode(bytes);
}

} // namespace veltrane
