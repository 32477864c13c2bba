#include "VeltraneCore/venue/WebSocketConnection.h"


#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Cancellation.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/HostLookup.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/NetworkRuntimeLanes.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/TLSClient.h"
#include "VeltraneCore/support/TaskGroup.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/Unicode.h"
#include "VeltraneCore/venue/TransportRuntime.h"
#include "VeltraneCore/venue/WebSocketEndpoint.h"
#include "VeltraneCore/venue/WebSocketFrame.h"
#include "VeltraneCore/venue/WebSocketMessageAssembler.h"
#include "VeltraneCore/venue/WebSocketUpgrade.h"

namespace veltrane {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t maximumHeaderValueBytes = 8192;
constexpr std::size_t readChunkBytes = 16 * 1024;

void checkHeaders(const WebSocketHeaders& headers) {
    for (const auto& [name, value] : headers) {
        const std::string lower = asciiLowercased(name);
        const bool allowedName = lower == "authorization" || lower == "user-agent";
        const bool fits = value.size() <= maximumHeaderValueBytes && isValidUTF8(value);
        const bool oneLine = value.find_first_of("\r\n") == std::string::npos;
        if (!allowedName || !fits || !oneLine) {
            throw APIError::malformed("Unsupported WebSocket headers");
        }
    }
}

// The process-wide TLS context for connections that trust only the system roots; its creation error,
// if any, is kept and reported to every later open.
std::shared_ptr<asio::ssl::context> sharedTLSContext() {
    static const std::variant<std::shared_ptr<asio::ssl::context>, std::exception_ptr> made =
        []() -> std::variant<std::shared_ptr<asio::ssl::context>, std::exception_ptr> {
        try {
            return makeClientTLSContext();
        } catch (...) {
            return std::current_exception();
        }
    }();
    if (const auto* error = std::get_if<std::exception_ptr>(&made)) {
        std::rethrow_exception(*error);
    }
    return std::get<std::shared_ptr<asio::ssl::context>>(made);
}

// The connection's serial executor. Over the io_context's own executor type the strand fits inside an
// any_io_executor without a heap allocation, which matters on the per-message path; any other
// executor gets a general strand.
asio::any_io_executor makeSerialExecutor(const asio::any_io_executor& executor) {
    if (const auto* io = executor.target<asio::io_context::executor_type>()) {
        return asio::make_strand(*io);
    }
    return asio::make_strand(executor);
}

// The peer went away without a WebSocket close: with or without a TLS close_notify, the connection
// simply ended.
bool isDropped(const boost::system::error_code& ec) {
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

} // namespace

struct WebSocketConnection::Impl : std::enable_shared_from_this<WebSocketConnection::Impl> {
    // A data frame on its way out and the sender waiting for it.
    struct PendingWrite {
        std::uint64_t id = 0;
        Bytes frame;
        OneShot<Unit> done;
    };

    enum class Writing { nothing, data, pong, closeReply };

    // `serial` runs one handler at a time: a strand, or a context of one thread.
    Impl(const asio::any_io_executor& serial, const WebSocketOptions& options,
         std::shared_ptr<asio::ssl::context> tlsContext)
        : strand(serial),
          clock(options.clock ? options.clock : Clock::system()),
          maximumQueuedMessages(std::max<std::size_t>(options.maximumQueuedMessages, 1)),
          maximumQueuedBytes(options.maximumQueuedBytes),
          maximumQueuedSendBytes(options.maximumQueuedSendBytes),
          openDeadline(options.openDeadline),
          tlsContext_(std::move(tlsContext)),
          plain_(strand),
          reader_(static_cast<std::size_t>(std::max<std::int64_t>(options.maximumMessageBytes, 0))),
          assembler_(options.maximumMessageBytes),
          slots_(maximumQueuedMessages) {
        if (tlsContext_) {
            tls_ = std::make_unique<asio::ssl::stream<tcp::socket>>(strand, *tlsContext_);
        }
    }

    asio::any_io_executor strand;
    const std::shared_ptr<Clock> clock;
    const std::size_t maximumQueuedMessages;
    const std::int64_t maximumQueuedBytes;
    const std::int64_t maximumQueuedSendBytes;
    const std::chrono::nanoseconds openDeadline;

    // True from a completed upgrade until the channel closes.
    std::atomic<bool> active{false};
    // Identifies a sender's frame when the sender is cancelled.
    std::atomic<std::uint64_t> nextWriteId{1};

    // ---- Channel side: touched on the strand only. ----
    std::shared_ptr<asio::ssl::context> tlsContext_;
    tcp::socket plain_;
    std::unique_ptr<asio::ssl::stream<tcp::socket>> tls_;
    bool openAborted_ = false;
    bool channelClosed_ = false;
    bool closeReceived_ = false;
    WebSocketFrameReader reader_;
    WebSocketMessageAssembler assembler_;
    TaskHandle closeReplyTimer_;

    // Outbound: one frame on the wire at a time, control replies first. Data frames count against the
    // send budget from queueing until their write has finished.
    std::deque<PendingWrite> dataWrites_;
    std::int64_t queuedSendBytes_ = 0;
    std::optional<Bytes> pongPayload_;  // the latest ping's payload, to be answered once the wire is free
    std::optional<Bytes> closeReply_;  // the echo of the server's close, not yet started
    Writing writing_ = Writing::nothing;
    Bytes wire_;                            // the frame being written
    std::optional<PendingWrite> wireData_;  // its sender, for a data frame (frame moved to wire_)
    std::int64_t wireDataBytes_ = 0;

    tcp::socket& socket() { return tls_ ? tls_->next_layer() : plain_; }

    // ---- Inbound queue: shared by the strand (producer) and the consumer, under the mutex. ----
    std::mutex mutex_;
    std::vector<Bytes> slots_;  // ring of at most maximumQueuedMessages messages
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::int64_t queuedBytes_ = 0;
    bool finished_ = false;
    std::exception_ptr endingError_;  // reported once, then "WebSocket connection ended"
    std::exception_ptr endingReason_;  // the same reason, kept for endingReason()
    std::optional<OneShot<Unit>> waiter_;

    // ---- A reader that takes messages where they are read (receiveEach): strand only. ----
    MessageConsumer consumer_;
    // Completed once the consumer has been let go.
    std::optional<OneShot<Unit>> consumerEnded_;

    // Installs the reader of receiveEach(), handing it the messages queued so far first.
    void startConsumer(MessageConsumer consumer, OneShot<Unit> ended) {
        if (consumerEnded_) {
            ended.fail(AsyncKitError::secondWaiter());
            return;
        }
        consumer_ = std::move(consumer);
        consumerEnded_ = std::move(ended);
        std::vector<Bytes> queued;
        {
            std::lock_guard lock(mutex_);
            queued.reserve(count_);
            for (; count_ > 0; --count_) {
                queued.push_back(std::move(slots_[head_]));
                head_ = (head_ + 1) % maximumQueuedMessages;
            }
            queuedBytes_ = 0;
        }
        // Messages of a channel that has ended are not handed on, as receive() refuses them then.
        if (active) {
            try {
                for (const Bytes& message : queued) {
                    if (!consumer_) {
                        break;
                    }
                    consumer_(message);
                }
            } catch (...) {
                finish(std::current_exception());
                closeChannel();
                return;
            }
        }
        bool finished = false;
        {
            std::lock_guard lock(mutex_);
            finished = finished_;
        }
        if (finished || channelClosed_ || closeReceived_) {
            endConsumer();
        }
    }

    // The reader of receiveEach() was cancelled: the stream ends as if drained.
    void stopConsumer() {
        {
            std::lock_guard lock(mutex_);
            if (!finished_) {
                finished_ = true;
                endingError_ = nullptr;
            }
        }
        closeChannel();
        endConsumer();
    }

    // Lets the consumer go (it is never called again) and ends its receiveEach().
    void endConsumer() {
        consumer_ = nullptr;
        if (consumerEnded_) {
            std::exchange(consumerEnded_, std::nullopt)->complete(Unit{});
        }
    }

    // Ends the inbound stream with `reason` unless it has already ended; the first reason stands.
    void finish(std::exception_ptr reason) {
        std::optional<OneShot<Unit>> wake;
        {
            std::lock_guard lock(mutex_);
            if (finished_) {
                return;
            }
            finished_ = true;
            endingReason_ = reason;
            endingError_ = std::move(reason);
            wake.swap(waiter_);
        }
        if (wake) {
            wake->complete(Unit{});
        }
    }

    template <class E>
    void finishWith(E error) {
        finish(std::make_exception_ptr(std::move(error)));
    }

    // Hands a whole message to the consumer. False when the connection has to end instead.
    bool deliver(Bytes message) {
        const auto size = static_cast<std::int64_t>(message.size());
        std::optional<OneShot<Unit>> wake;
        bool queued = false;
        {
            std::lock_guard lock(mutex_);
            if (finished_) {
                return false;
            }
            // The byte budget is checked before the message count.
            if (queuedBytes_ + size > maximumQueuedBytes) {
                finished_ = true;
                endingError_ = std::make_exception_ptr(
                    APIError::malformed("WebSocket buffer exceeds the size limit; reconnecting"));
                endingReason_ = endingError_;
            } else if (count_ == maximumQueuedMessages) {
                finished_ = true;
                endingError_ = std::make_exception_ptr(
                    APIError::malformed("WebSocket consumer fell behind; reconnecting for a fresh snapshot"));
                endingReason_ = endingError_;
            } else {
                queuedBytes_ += size;
                slots_[(head_ + count_) % maximumQueuedMessages] = std::move(message);
                ++count_;
                queued = true;
            }
            wake.swap(waiter_);
        }
        if (wake) {
            wake->complete(Unit{});
        }
        return queued;
    }

    // The consumer went away while waiting: the stream ends as if drained.
    void terminateByConsumer() {
        {
            std::lock_guard lock(mutex_);
            if (!finished_) {
                finished_ = true;
                endingError_ = nullptr;
            }
            for (; count_ > 0; --count_) {
                slots_[head_] = Bytes();
                head_ = (head_ + 1) % maximumQueuedMessages;
            }
            queuedBytes_ = 0;
        }
        closeSoon();
    }

    void closeSoon() {
        asio::post(strand, [self = shared_from_this()] { self->closeChannel(); });
    }

    // Closes the channel in all directions and ends the stream ("WebSocket connection ended" unless an
    // earlier reason stands). Senders still waiting get WebSocketError::closed. Strand only; idempotent.
    void closeChannel() {
        active = false;
        if (channelClosed_) {
            return;
        }
        channelClosed_ = true;
        boost::system::error_code ignored;
        socket().close(ignored);
        closeReplyTimer_.cancel();
        finishWith(APIError::malformed("WebSocket connection ended"));
        dropQueuedData(WebSocketError::closed());
        pongPayload_.reset();
        closeReply_.reset();
        endConsumer();
        // The frame on the wire, if any, fails on the closed socket and reports it to its sender.
    }

    // ---- Writing (strand only). ----

    void dropQueuedData(const WebSocketError& reason) {
        std::deque<PendingWrite> dropped;
        dropped.swap(dataWrites_);
        for (PendingWrite& write : dropped) {
            queuedSendBytes_ -= static_cast<std::int64_t>(write.frame.size());
            write.done.fail(reason);
        }
    }

    void queueData(PendingWrite write) {
        if (channelClosed_ || closeReceived_) {
            write.done.fail(WebSocketError::closed());
            return;
        }
        const auto size = static_cast<std::int64_t>(write.frame.size());
        if (queuedSendBytes_ + size > maximumQueuedSendBytes) {
            // The server is not taking what is sent; waiting longer only grows this process.
            write.done.fail(WebSocketError::sendBufferFull());
            finishWith(WebSocketError::sendBufferFull());
            closeChannel();
            return;
        }
        queuedSendBytes_ += size;
        dataWrites_.push_back(std::move(write));
        writeNext();
    }

    // A cancelled sender: a frame still waiting leaves the queue; a frame partly on the wire cannot be
    // taken back, so the connection ends.
    void cancelWrite(std::uint64_t id) {
        for (auto it = dataWrites_.begin(); it != dataWrites_.end(); ++it) {
            if (it->id == id) {
                queuedSendBytes_ -= static_cast<std::int64_t>(it->frame.size());
                OneShot<Unit> done = it->done;
                dataWrites_.erase(it);
                done.fail(CancellationError());
                return;
            }
        }
        if (writing_ == Writing::data && wireData_ && wireData_->id == id) {
            wireData_->done.fail(CancellationError());
            closeChannel();
        }
    }

    // Starts the next frame unless one is on the wire: the close echo, then the latest pong, then data.
    void writeNext() {
        if (writing_ != Writing::nothing || channelClosed_) {
            return;
        }
        if (closeReply_) {
            wire_ = std::move(*closeReply_);
            closeReply_.reset();
            writing_ = Writing::closeReply;
        } else if (pongPayload_) {
            // Built only now: a flood of pings costs one masked frame per pong written, not per ping.
            Bytes payload = std::move(*pongPayload_);
            pongPayload_.reset();
            try {
                wire_ = makeClientWebSocketFrame(WebSocketOpcode::pong, payload);
            } catch (...) {
                finish(std::current_exception());
                closeChannel();
                return;
            }
            writing_ = Writing::pong;
        } else if (!dataWrites_.empty()) {
            wireData_.emplace(std::move(dataWrites_.front()));
            dataWrites_.pop_front();
            wire_ = std::move(wireData_->frame);
            wireDataBytes_ = static_cast<std::int64_t>(wire_.size());
            writing_ = Writing::data;
        } else {
            return;
        }
        auto written = asio::bind_executor(strand, [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
            self->onWritten(ec);
        });
        if (tls_) {
            asio::async_write(*tls_, asio::buffer(wire_), std::move(written));
        } else {
            asio::async_write(plain_, asio::buffer(wire_), std::move(written));
        }
    }

    void onWritten(boost::system::error_code ec) {
        const Writing finished = std::exchange(writing_, Writing::nothing);
        wire_ = Bytes();
        if (finished == Writing::data) {
            queuedSendBytes_ -= wireDataBytes_;
            wireDataBytes_ = 0;
            OneShot<Unit> done = wireData_->done;
            wireData_.reset();
            if (!ec) {
                done.complete(Unit{});
            } else if (channelClosed_ || isAbortedIO(ec)) {
                done.fail(WebSocketError::closed());
            } else {
                done.fail(WebSocketError::connectionFailed(webSocketFailureReason(ec)));
            }
        }
        if (finished == Writing::closeReply) {
            // Echoed (or failed to be): the closing handshake is over either way.
            closeChannel();
            return;
        }
        if (ec) {
            if (!channelClosed_ && !isAbortedIO(ec)) {
                finishWith(WebSocketError::connectionFailed(webSocketFailureReason(ec)));
            }
            closeChannel();
            return;
        }
        writeNext();
    }

    // ---- Opening (strand only). ----

    // Throws CancellationError once the attempt has been given up (its caller cancelled or its
    // deadline passed: both close the channel).
    void checkOpenAttempt() const {
        if (openAborted_ || channelClosed_) {
            throw CancellationError();
        }
    }

    Task<void> connectAndUpgrade(const WebSocketEndpoint& endpoint, const WebSocketHeaders& headers) {
        checkOpenAttempt();
        std::vector<tcp::endpoint> endpoints;
        boost::system::error_code notLiteral;
        const auto literal = asio::ip::make_address(endpoint.host, notLiteral);
        if (!notLiteral) {
            endpoints.emplace_back(literal, endpoint.port);
        } else {
            std::vector<std::string> addresses;
            try {
                auto lookup = lookUpHostAddresses(endpoint.host);
                addresses = co_await std::move(lookup);
            } catch (const HostLookupError& e) {
                checkOpenAttempt();
                throw WebSocketError::connectFailed(e.description());
            }
            checkOpenAttempt();
            for (const auto& text : addresses) {
                boost::system::error_code unusable;
                const auto address = asio::ip::make_address(text, unusable);
                if (!unusable) {
                    endpoints.emplace_back(address, endpoint.port);
                }
            }
            if (endpoints.empty()) {
                throw WebSocketError::connectFailed("the host name has no address");
            }
        }
        auto [connectError, connected] = co_await asio::async_connect(socket(), endpoints, asio::as_tuple(asio::use_awaitable));
        (void)connected;
        checkOpenAttempt();
        if (connectError) {
            throw WebSocketError::connectFailed(webSocketFailureReason(connectError));
        }
        boost::system::error_code ignored;
        socket().set_option(tcp::no_delay(true), ignored);
        if (tls_) {
            if (!prepareClientTLS(tls_->native_handle(), endpoint.host)) {
                throw WebSocketError::tlsFailed("the host name cannot be verified");
            }
            auto [handshakeError] =
                co_await tls_->async_handshake(asio::ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
            checkOpenAttempt();
            if (handshakeError) {
                throw WebSocketError::tlsFailed(webSocketFailureReason(handshakeError));
            }
        }
        const std::function<void()> checkAttempt = [this] { checkOpenAttempt(); };
        Bytes leftover;
        if (tls_) {
            leftover = co_await upgradeWebSocket(*tls_, endpoint, headers, checkAttempt);
        } else {
            leftover = co_await upgradeWebSocket(plain_, endpoint, headers, checkAttempt);
        }
        // Frames the server sent right behind its reply.
        reader_.append(leftover);
        checkOpenAttempt();
    }

    // The opening task: connects and upgrades, reports the outcome through `upgraded`, and starts the
    // chain of reads.
    static Task<void> run(std::shared_ptr<Impl> self, WebSocketEndpoint endpoint, WebSocketHeaders headers,
                          OneShot<Unit> upgraded) {
        std::exception_ptr failure;
        try {
            co_await self->connectAndUpgrade(endpoint, headers);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // What stopped the attempt matters more than how the pending operation noticed it.
            if (self->openAborted_) {
                failure = std::make_exception_ptr(CancellationError());
            }
            self->finish(failure);
            self->closeChannel();
            upgraded.fail(failure);
            co_return;
        }
        self->active = true;
        upgraded.complete(Unit{});
        self->startReading();
    }

    // The open was given up (its caller cancelled, or its deadline passed) before the upgrade
    // completed: the half-open channel is closed. Once open, the connection is the caller's.
    void abortOpen() {
        asio::post(strand, [self = shared_from_this()] {
            if (self->active || self->channelClosed_) {
                return;
            }
            self->openAborted_ = true;
            self->closeChannel();
        });
    }

    // ---- Reading (strand only): a chain of reads, each started when the frames before it are handled. ----

    // Handles the frames that came with the upgrade reply, then reads on.
    void startReading() {
        if (handleFramesOrEnd()) {
            readSome();
        }
    }

    void readSome() {
        auto room = reader_.prepare(readChunkBytes);
        auto onRead = asio::bind_executor(strand, [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
            self->onRead(ec, n);
        });
        if (tls_) {
            tls_->async_read_some(asio::buffer(room.data(), room.size()), std::move(onRead));
        } else {
            plain_.async_read_some(asio::buffer(room.data(), room.size()), std::move(onRead));
        }
    }

    void onRead(boost::system::error_code ec, std::size_t n) {
        if (ec) {
            if (!isDropped(ec) && !isAbortedIO(ec) && !channelClosed_) {
                finishWith(WebSocketError::connectionFailed(webSocketFailureReason(ec)));
            }
            closeChannel();
            return;
        }
        reader_.commit(n);
        if (handleFramesOrEnd()) {
            readSome();
        }
    }

    bool handleFramesOrEnd() {
        try {
            return handleFrames();
        } catch (...) {
            // A frame the reader or the assembler refused: its text ends the connection.
            finish(std::current_exception());
            closeChannel();
            return false;
        }
    }

    // Processes every whole frame buffered. False when reading has to stop.
    bool handleFrames() {
        while (!channelClosed_) {
            auto frame = reader_.next();
            if (!frame) {
                return true;
            }
            if (consumer_) {
                // A message in one frame is lent to the consumer where it lies in the read buffer.
                if (const auto whole = assembler_.acceptWhole(*frame)) {
                    // Its failure ends the connection (handleFramesOrEnd).
                    consumer_(*whole);
                    continue;
                }
            }
            auto event = assembler_.accept(*frame);
            if (!event) {
                continue;
            }
            if (auto* message = std::get_if<WebSocketMessageEvent>(&*event)) {
                if (consumer_) {
                    // Its failure ends the connection (handleFramesOrEnd).
                    consumer_(message->bytes);
                    continue;
                }
                if (!deliver(std::move(message->bytes))) {
                    closeChannel();
                    return false;
                }
            } else if (auto* ping = std::get_if<WebSocketPingEvent>(&*event)) {
                // Only the latest ping needs an answer (RFC 6455, 5.5.3): a server pinging a client
                // whose writes are stuck costs one pending pong, not one per ping.
                pongPayload_ = std::move(ping->payload);
                writeNext();
            } else if (auto* close = std::get_if<WebSocketCloseEvent>(&*event)) {
                beginClosingHandshake(close->payload);
                return false;
            }
        }
        return false;
    }

    // The server closed: receiving ends now, data not yet on the wire is dropped, and the echo goes out
    // as soon as the wire is free; when the frame ahead of it cannot be finished in time, the echo is
    // given up and the channel closed.
    void beginClosingHandshake(const Bytes& payload) {
        closeReceived_ = true;
        finishWith(APIError::malformed("WebSocket connection closed"));
        endConsumer();
        dropQueuedData(WebSocketError::closed());
        pongPayload_.reset();
        closeReply_ = makeClientWebSocketFrame(WebSocketOpcode::close, payload);
        writeNext();
        if (channelClosed_) {
            return;
        }
        std::weak_ptr<Impl> weak = weak_from_this();
        closeReplyTimer_ = TaskHandle::spawn(strand, [weak, clock = clock]() -> Task<void> {
            co_await clock->sleep(closeReplyLimit);
            if (auto self = weak.lock()) {
                self->closeChannel();
            }
        });
    }
};

// Closes the connection when the last copy of it goes away.
struct WebSocketConnection::Owner {
    explicit Owner(std::shared_ptr<Impl> i) : impl(std::move(i)) {}
    ~Owner() { impl->closeSoon(); }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    std::shared_ptr<Impl> impl;
};

Task<WebSocketConnection> WebSocketConnection::open(std::string url, WebSocketHeaders headers, WebSocketOptions options) {
    TransportRuntime::validate();
    const WebSocketEndpoint endpoint = WebSocketEndpoint::parse(url);
    co_await throwIfCancelled();
    checkHeaders(headers);
    std::shared_ptr<asio::ssl::context> tlsContext;
    if (endpoint.tls) {
        tlsContext = options.extraTrustAnchorPEM ? makeClientTLSContext(*options.extraTrustAnchorPEM) : sharedTLSContext();
    }
    const asio::any_io_executor serial = options.executor ? makeSerialExecutor(*options.executor)
                                                          : connectionSerialExecutor(NetworkRuntime::shared());
    auto impl = std::make_shared<Impl>(serial, options, std::move(tlsContext));
    OneShot<Unit> upgraded;
    const TaskHandle attempt =
        TaskHandle::spawn(impl->strand, [impl, endpoint, headers = std::move(headers), upgraded]() -> Task<void> {
            auto running = Impl::run(impl, endpoint, headers, upgraded);
            co_await std::move(running);
        });
    // The deadline and the caller's cancellation both give the attempt up, which closes the
    // half-open channel; an upgrade that completed first still counts.
    auto opening = withTimeout(
        *impl->clock, impl->openDeadline,
        [impl, upgraded]() mutable -> Task<Unit> {
            auto waiting = upgraded.waitHandlingCancellation([impl](asio::cancellation_type) { impl->abortOpen(); });
            co_return co_await std::move(waiting);
        },
        [] { return WebSocketError::timedOut(); });
    std::exception_ptr failure;
    try {
        co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Nobody will hold this connection: whatever state the attempt reached, it ends here, and a
        // name lookup it still waits for is left to finish on its own.
        impl->closeSoon();
        attempt.cancel();
        std::rethrow_exception(failure);
    }
    const bool cancelledMeanwhile = co_await isCancelled();
    if (cancelledMeanwhile) {
        impl->finishWith(CancellationError());
        impl->closeSoon();
        throw CancellationError();
    }
    co_return WebSocketConnection(std::make_shared<Owner>(std::move(impl)));
}

Task<void> WebSocketConnection::send(std::string text) const {
    co_await throwIfCancelled();
    if (!owner_) {
        throw WebSocketError::closed();
    }
    std::shared_ptr<Impl> impl = owner_->impl;
    Impl::PendingWrite write;
    write.id = impl->nextWriteId.fetch_add(1, std::memory_order_relaxed);
    write.frame = makeClientWebSocketFrame(
        WebSocketOpcode::text,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    const std::uint64_t id = write.id;
    OneShot<Unit> written = write.done;
    asio::post(impl->strand, [impl, write = std::move(write)]() mutable { impl->queueData(std::move(write)); });
    // A cancellation is handed to the strand, which knows whether the frame is still waiting; the
    // sender then hears the outcome from there.
    auto waiting = written.waitHandlingCancellation([impl, id](asio::cancellation_type) {
        asio::post(impl->strand, [impl, id] { impl->cancelWrite(id); });
    });
    co_await std::move(waiting);
}

Task<Bytes> WebSocketConnection::receive() const {
    // The cancellation state is read in place (not through the kit's helpers) to keep this hot path
    // free of nested coroutine frames.
    const auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) {
        throw CancellationError();
    }
    if (!owner_) {
        throw APIError::malformed("WebSocket connection ended");
    }
    std::shared_ptr<Impl> impl = owner_->impl;
    Bytes message;
    for (;;) {
        std::optional<OneShot<Unit>> wake;
        std::exception_ptr ending;
        bool taken = false;
        bool ended = false;
        {
            std::lock_guard lock(impl->mutex_);
            if (impl->count_ > 0) {
                message = std::move(impl->slots_[impl->head_]);
                impl->head_ = (impl->head_ + 1) % impl->maximumQueuedMessages;
                --impl->count_;
                impl->queuedBytes_ = std::max<std::int64_t>(0, impl->queuedBytes_ - static_cast<std::int64_t>(message.size()));
                taken = true;
            } else if (impl->finished_) {
                ending = std::exchange(impl->endingError_, nullptr);
                ended = true;
            } else {
                wake.emplace();
                impl->waiter_ = *wake;
            }
        }
        if (taken) {
            break;
        }
        if (ending) {
            std::rethrow_exception(ending);
        }
        if (ended) {
            throw APIError::malformed("WebSocket connection ended");
        }
        bool cancelled = false;
        try {
            co_await wake->wait();
        } catch (...) {
            if (!isCancellation(std::current_exception())) {
                throw;
            }
            cancelled = true;
        }
        if (cancelled) {
            impl->terminateByConsumer();
            throw APIError::malformed("WebSocket connection ended");
        }
    }
    if (cancellation.cancelled() != asio::cancellation_type::none) {
        throw CancellationError();
    }
    if (!impl->active.load()) {
        throw APIError::malformed("WebSocket connection ended; refresh required");
    }
    co_return message;
}

Task<void> WebSocketConnection::receiveEach(MessageConsumer consumer) const {
    const auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) {
        throw CancellationError();
    }
    if (!owner_) {
        throw APIError::malformed("WebSocket connection ended");
    }
    std::shared_ptr<Impl> impl = owner_->impl;
    OneShot<Unit> ended;
    asio::post(impl->strand, [impl, consumer = std::move(consumer), ended]() mutable {
        impl->startConsumer(std::move(consumer), std::move(ended));
    });
    // A cancellation is handed to the strand, which lets the consumer go before this ends: nothing
    // calls it once its caller has moved on.
    auto waiting = ended.waitHandlingCancellation([impl](asio::cancellation_type) {
        asio::post(impl->strand, [impl] { impl->stopConsumer(); });
    });
    co_await std::move(waiting);
    if (cancellation.cancelled() != asio::cancellation_type::none) {
        throw APIError::malformed("WebSocket connection ended");
    }
    std::exception_ptr ending;
    {
        std::lock_guard lock(impl->mutex_);
        ending = std::exchange(impl->endingError_, nullptr);
    }
    if (ending) {
        std::rethrow_exception(ending);
    }
    throw APIError::malformed("WebSocket connection ended");
}

std::exception_ptr WebSocketConnection::endingReason() const {
    if (!owner_) {
        return nullptr;
    }
    Impl& impl = *owner_->impl;
    std::lock_guard lock(impl.mutex_);
    return impl.endingReason_;
}

void WebSocketConnection::close() const {
    if (owner_) {
        owner_->impl->closeSoon();
    }
}

} // namespace veltrane
