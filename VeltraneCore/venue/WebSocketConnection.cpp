#include "venue/WebSocketConnection.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "support/ASCII.h"
#include "support/Base64.h"
#include "support/NetworkRuntime.h"
#include "support/OneShot.h"
#include "support/TLSClient.h"
#include "support/Unicode.h"
#include "support/APIError.h"
#include "venue/TransportRuntime.h"
#include "venue/WebSocketEndpoint.h"
#include "venue/WebSocketFrame.h"
#include "venue/WebSocketMessageAssembler.h"

namespace veltrane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t maximumHeaderValueBytes = 8192;
constexpr std::size_t readChunkBytes = 16 * 1024;
constexpr std::string_view acceptGUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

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

std::string makeRequestKey() {
    unsigned char nonce[16];
    if (RAND_bytes(nonce, sizeof nonce) != 1) {
        throw APIError::malformed("Secure random bytes are unavailable");
    }
    return base64(nonce);
}

std::string expectedAccept(const std::string& key) {
    const std::string input = key + std::string(acceptGUID);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    return base64(digest);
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

bool isAborted(const boost::system::error_code& ec) { return ec == asio::error::operation_aborted; }

// The peer went away without a WebSocket close: with or without a TLS close_notify, the connection
// simply ended.
bool isDropped(const boost::system::error_code& ec) {
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

} // namespace

struct WebSocketConnection::Impl : std::enable_shared_from_this<WebSocketConnection::Impl> {
    using WriteDone = std::function<void(boost::system::error_code)>;

    struct PendingWrite {
        Bytes frame;
        WriteDone done;
    };

    Impl(const asio::any_io_executor& executor, const WebSocketOptions& options,
         std::shared_ptr<asio::ssl::context> tlsContext)
        : strand(makeSerialExecutor(executor)),
          maximumQueuedMessages(std::max<std::size_t>(options.maximumQueuedMessages, 1)),
          maximumQueuedBytes(options.maximumQueuedBytes),
          openDeadline(options.openDeadline),
          tlsContext_(std::move(tlsContext)),
          resolver_(strand),
          plain_(strand),
          deadline_(strand),
          reader_(static_cast<std::size_t>(std::max<std::int64_t>(options.maximumMessageBytes, 0))),
          assembler_(options.maximumMessageBytes),
          slots_(maximumQueuedMessages) {
        if (tlsContext_) {
            tls_ = std::make_unique<asio::ssl::stream<tcp::socket>>(strand, *tlsContext_);
        }
    }

    asio::any_io_executor strand;
    const std::size_t maximumQueuedMessages;
    const std::int64_t maximumQueuedBytes;
    const std::chrono::nanoseconds openDeadline;

    // True from a completed upgrade until the channel closes.
    std::atomic<bool> active{false};

    // ---- Channel side: touched on the strand only. ----
    std::shared_ptr<asio::ssl::context> tlsContext_;
    tcp::resolver resolver_;
    tcp::socket plain_;
    std::unique_ptr<asio::ssl::stream<tcp::socket>> tls_;
    asio::steady_timer deadline_;
    bool deadlineFired_ = false;
    bool openAborted_ = false;
    bool channelClosed_ = false;
    WebSocketFrameReader reader_;
    WebSocketMessageAssembler assembler_;
    std::deque<PendingWrite> writes_;
    bool writing_ = false;

    tcp::socket& socket() { return tls_ ? tls_->next_layer() : plain_; }

    // ---- Inbound queue: shared by the strand (producer) and the consumer, under the mutex. ----
    std::mutex mutex_;
    std::vector<Bytes> slots_;  // ring of at most maximumQueuedMessages messages
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::int64_t queuedBytes_ = 0;
    bool finished_ = false;
    std::exception_ptr endingError_;  // reported once, then "WebSocket connection ended"
    std::optional<OneShot<Unit>> waiter_;

    // Ends the inbound stream with `reason` unless it has already ended; the first reason stands.
    void finish(std::exception_ptr reason) {
        std::optional<OneShot<Unit>> wake;
        {
            std::lock_guard lock(mutex_);
            if (finished_) {
                return;
            }
            finished_ = true;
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
            } else if (count_ == maximumQueuedMessages) {
                finished_ = true;
                endingError_ = std::make_exception_ptr(
                    APIError::malformed("WebSocket consumer fell behind; reconnecting for a fresh snapshot"));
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
    // earlier reason stands). Strand only; idempotent.
    void closeChannel() {
        active = false;
        if (channelClosed_) {
            return;
        }
        channelClosed_ = true;
        boost::system::error_code ignored;
        deadline_.cancel();
        resolver_.cancel();
        socket().close(ignored);
        finishWith(APIError::malformed("WebSocket connection ended"));
        // Writes still queued will fail on the closed socket and report it to their senders.
    }

    // ---- Writing (strand only): one write at a time, in order. ----
    void queueWrite(Bytes frame, WriteDone done) {
        if (channelClosed_) {
            if (done) {
                done(asio::error::not_connected);
            }
            return;
        }
        writes_.push_back(PendingWrite{std::move(frame), std::move(done)});
        if (!writing_) {
            writing_ = true;
            asio::co_spawn(strand, writeLoop(shared_from_this()), asio::detached);
        }
    }

    static Task<void> writeLoop(std::shared_ptr<Impl> self) {
        while (!self->writes_.empty()) {
            PendingWrite write = std::move(self->writes_.front());
            self->writes_.pop_front();
            boost::system::error_code ec;
            if (self->channelClosed_) {
                ec = asio::error::not_connected;
            } else if (self->tls_) {
                auto [e, n] = co_await asio::async_write(*self->tls_, asio::buffer(write.frame),
                                                         asio::as_tuple(asio::use_awaitable));
                ec = e;
                (void)n;
            } else {
                auto [e, n] = co_await asio::async_write(self->plain_, asio::buffer(write.frame),
                                                         asio::as_tuple(asio::use_awaitable));
                ec = e;
                (void)n;
            }
            if (write.done) {
                write.done(ec);
            }
        }
        self->writing_ = false;
    }

    // ---- Opening (strand only). ----

    // Throws the reason an open attempt must stop, if any.
    void checkOpenAttempt() const {
        if (openAborted_) {
            throw CancellationError();
        }
        if (deadlineFired_) {
            throw boost::system::system_error(asio::error::timed_out);
        }
        if (channelClosed_) {
            throw boost::system::system_error(asio::error::operation_aborted);
        }
    }

    template <class Stream>
    Task<void> upgrade(Stream& stream, const WebSocketEndpoint& endpoint, const WebSocketHeaders& headers) {
        const std::string key = makeRequestKey();
        http::request<http::empty_body> request{http::verb::get, endpoint.target, 11};
        request.set(http::field::host, endpoint.hostHeader);
        for (const auto& [name, value] : headers) {
            request.insert(name, value);
        }
        request.set(http::field::upgrade, "websocket");
        request.set(http::field::connection, "Upgrade");
        request.set(http::field::sec_websocket_key, key);
        request.set(http::field::sec_websocket_version, "13");
        co_await http::async_write(stream, request, asio::use_awaitable);
        checkOpenAttempt();

        beast::flat_buffer buffer;
        http::response_parser<http::empty_body> parser;
        parser.header_limit(16 * 1024);
        co_await http::async_read_header(stream, buffer, parser, asio::use_awaitable);
        checkOpenAttempt();
        const auto& response = parser.get();
        const bool upgraded =
            response.result() == http::status::switching_protocols &&
            asciiEqualsIgnoringCase(response[http::field::upgrade], "websocket") &&
            http::token_list(response[http::field::connection]).exists("upgrade") &&
            std::string(response[http::field::sec_websocket_accept]) == expectedAccept(key) &&
            response.count(http::field::sec_websocket_extensions) == 0 &&
            response.count(http::field::sec_websocket_protocol) == 0;
        if (!upgraded) {
            throw APIError::malformed("WebSocket upgrade was rejected");
        }
        // Frames the server sent right behind its reply.
        const auto leftover = buffer.data();
        reader_.append(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(leftover.data()), leftover.size()));
    }

    Task<void> connectAndUpgrade(const WebSocketEndpoint& endpoint, const WebSocketHeaders& headers) {
        std::weak_ptr<Impl> weak = weak_from_this();
        deadline_.expires_after(openDeadline);
        deadline_.async_wait([weak](boost::system::error_code ec) {
            if (ec) {
                return;
            }
            if (auto self = weak.lock()) {
                self->deadlineFired_ = true;
                self->closeChannel();
            }
        });
        checkOpenAttempt();
        const std::string service = std::to_string(endpoint.port);
        auto endpoints = co_await resolver_.async_resolve(endpoint.host, service, tcp::resolver::numeric_service,
                                                           asio::use_awaitable);
        checkOpenAttempt();
        co_await asio::async_connect(socket(), endpoints, asio::use_awaitable);
        checkOpenAttempt();
        boost::system::error_code ignored;
        socket().set_option(tcp::no_delay(true), ignored);
        if (tls_) {
            if (!prepareClientTLS(tls_->native_handle(), endpoint.host)) {
                throw Error("The TLS connection could not be prepared");
            }
            co_await tls_->async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
            checkOpenAttempt();
            co_await upgrade(*tls_, endpoint, headers);
        } else {
            co_await upgrade(plain_, endpoint, headers);
        }
        checkOpenAttempt();
        deadline_.cancel();
    }

    static Task<void> run(std::shared_ptr<Impl> self, WebSocketEndpoint endpoint, WebSocketHeaders headers,
                          OneShot<Unit> opened) {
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
            } else if (self->deadlineFired_) {
                failure = std::make_exception_ptr(boost::system::system_error(asio::error::timed_out));
            }
            self->finish(failure);
            self->closeChannel();
            opened.fail(failure);
            co_return;
        }
        self->active = true;
        opened.complete(Unit{});
        // Made apart from the co_await: GCC 12 mishandles argument temporaries inside one.
        auto reading = readLoop(self);
        co_await std::move(reading);
    }

    // The open's caller was cancelled: whichever of this and the channel's creation comes second
    // closes the channel.
    void abortOpen() {
        asio::post(strand, [self = shared_from_this()] {
            self->openAborted_ = true;
            self->closeChannel();
        });
    }

    // ---- Reading (strand only). ----
    static Task<void> readLoop(std::shared_ptr<Impl> self) {
        try {
            // Frames that came with the upgrade reply first.
            bool keepReading = self->handleFrames();
            while (keepReading) {
                auto room = self->reader_.prepare(readChunkBytes);
                boost::system::error_code ec;
                std::size_t n = 0;
                if (self->tls_) {
                    auto [e, count] = co_await self->tls_->async_read_some(asio::buffer(room.data(), room.size()),
                                                                           asio::as_tuple(asio::use_awaitable));
                    ec = e;
                    n = count;
                } else {
                    auto [e, count] = co_await self->plain_.async_read_some(asio::buffer(room.data(), room.size()),
                                                                            asio::as_tuple(asio::use_awaitable));
                    ec = e;
                    n = count;
                }
                if (ec) {
                    if (!isDropped(ec) && !isAborted(ec) && !self->channelClosed_) {
                        self->finishWith(boost::system::system_error(ec));
                    }
                    self->closeChannel();
                    co_return;
                }
                self->reader_.commit(n);
                keepReading = self->handleFrames();
            }
        } catch (...) {
            // A frame the reader or the assembler refused: its text ends the connection.
            self->finish(std::current_exception());
            self->closeChannel();
        }
    }

    // Processes every whole frame buffered. False when reading has to stop.
    bool handleFrames() {
        while (!channelClosed_) {
            auto frame = reader_.next();
            if (!frame) {
                return true;
            }
            auto event = assembler_.accept(*frame);
            if (!event) {
                continue;
            }
            if (auto* message = std::get_if<WebSocketMessageEvent>(&*event)) {
                if (!deliver(std::move(message->bytes))) {
                    closeChannel();
                    return false;
                }
            } else if (auto* ping = std::get_if<WebSocketPingEvent>(&*event)) {
                queueWrite(makeClientWebSocketFrame(WebSocketOpcode::pong, ping->payload), nullptr);
            } else if (auto* close = std::get_if<WebSocketCloseEvent>(&*event)) {
                std::weak_ptr<Impl> weak = weak_from_this();
                queueWrite(makeClientWebSocketFrame(WebSocketOpcode::close, close->payload),
                           [weak](boost::system::error_code) {
                               if (auto self = weak.lock()) {
                                   self->finishWith(APIError::malformed("WebSocket connection closed"));
                                   self->closeChannel();
                               }
                           });
                return false;
            }
        }
        return false;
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
    const asio::any_io_executor executor =
        options.executor ? *options.executor : NetworkRuntime::shared().executor();
    auto impl = std::make_shared<Impl>(executor, options, std::move(tlsContext));
    OneShot<Unit> opened;
    asio::co_spawn(impl->strand, Impl::run(impl, endpoint, std::move(headers), opened), asio::detached);
    bool cancelled = false;
    try {
        co_await opened.wait();
    } catch (const CancellationError&) {
        cancelled = true;
    }
    if (cancelled) {
        impl->abortOpen();
        throw CancellationError();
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
        throw boost::system::system_error(asio::error::not_connected);
    }
    std::shared_ptr<Impl> impl = owner_->impl;
    Bytes frame = makeClientWebSocketFrame(
        WebSocketOpcode::text,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    OneShot<Unit> written;
    asio::post(impl->strand, [impl, frame = std::move(frame), written]() mutable {
        impl->queueWrite(std::move(frame), [written](boost::system::error_code ec) mutable {
            if (ec) {
                written.fail(boost::system::system_error(ec));
            } else {
                written.complete(Unit{});
            }
        });
    });
    co_await written.wait();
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
        } catch (const CancellationError&) {
            cancelled = true;
        } catch (const boost::system::system_error& e) {
            if (!isAborted(e.code())) {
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

void WebSocketConnection::close() const {
    if (owner_) {
        owner_->impl->closeSoon();
    }
}

} // namespace veltrane
