#pragma once

// The one client WebSocket of the application (RFC 6455 over TLS; plain only to 127.0.0.1). It opens
// within a bounded time, sends text frames, and hands every whole inbound message to one consumer
// through a bounded queue. A consumer that falls behind (too many queued messages or bytes) ends the
// connection with a text that tells the caller to reconnect. Pings are answered at once; a close from
// the server is echoed and ends the connection. There is no reconnection here: callers open a new one.
//
// Writing is bounded too. Data frames waiting to be written (and the one being written) may hold at
// most `maximumQueuedSendBytes`; a send past that ends the connection with
// WebSocketError::sendBufferFull, because a server that stops reading would otherwise grow the
// client without limit. Control replies never queue behind waiting data: the answer to the latest
// ping replaces an unsent earlier one, and pong and close replies go out next, as soon as the frame on
// the wire is complete. A server's close ends receiving at once; its echo is given up after
// `closeReplyLimit` (on the connection's clock) when the frame ahead of it cannot be finished.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/WebSocketError.h"

namespace veltrane {

class Clock;

// Header name and value, sent in this order. Only "Authorization" and "User-Agent" (any case) are
// allowed; values are at most 8,192 bytes without carriage return or line feed.
using WebSocketHeaders = std::vector<std::pair<std::string, std::string>>;

struct WebSocketOptions {
    // Where the socket work runs; one of the shared network runtime's connection lanes when absent
    // (connectionLaneExecutor), so that a frame read wakes no second thread.
    std::optional<boost::asio::any_io_executor> executor;
    // One more trusted certificate (PEM) beside the system roots: the tests' own authority.
    std::optional<std::string> extraTrustAnchorPEM;
    // The time of the open deadline and the close reply limit; the system clock when absent.
    std::shared_ptr<Clock> clock;
    // Bounds resolving, connecting, the TLS handshake and the upgrade together.
    std::chrono::nanoseconds openDeadline = std::chrono::seconds(15);
    std::size_t maximumQueuedMessages = 256;
    std::int64_t maximumQueuedBytes = 8'388'608;
    std::int64_t maximumMessageBytes = 1'048'576;
    // Bytes of data frames not yet completely written.
    std::int64_t maximumQueuedSendBytes = 8'388'608;
};

class WebSocketConnection {
public:
    // How long the echo of a server's close may wait for the frame being written ahead of it.
    static constexpr std::chrono::seconds closeReplyLimit{5};

    // Opens and upgrades. Throws APIError::malformed ("Invalid WebSocket endpoint", "Unsupported
    // WebSocket headers", "WebSocket upgrade was rejected"), CancellationError, or WebSocketError
    // (connectFailed, tlsFailed, connectionFailed, and timedOut when the deadline passes).
    static Task<WebSocketConnection> open(std::string url, WebSocketHeaders headers = {},
                                          WebSocketOptions options = {});

    // Sends one text frame; returns once it has been written. Throws WebSocketError: closed once the
    // connection has ended or the server has closed it, sendBufferFull when the frame does not fit
    // the send budget (the connection then ends), connectionFailed when the write fails.
    // A task cancelled while its frame waits behind others takes the frame out of the queue and gets
    // CancellationError; cancelled while its frame is partly written, it ends the connection (the
    // stream cannot go on in the middle of a frame) and gets CancellationError.
    Task<void> send(std::string text) const;

    // The next whole message (text or binary). One caller at a time. Fails, never waits forever, once
    // the connection has ended: queued messages are then dropped with "WebSocket connection ended;
    // refresh required", then the ending reason is reported once, then "WebSocket connection ended".
    // A task cancelled while waiting here ends the connection; one already cancelled when it calls
    // gets CancellationError and the connection stays open.
    Task<Bytes> receive() const;

    // Takes each whole inbound message where it is read instead of through receive(): `consumer` is
    // called with the message's bytes (lent for the call only) on the connection's own strand, one
    // message at a time and in order, so that a reader does its work without a hand-off to another
    // thread or a queue in between. Messages already queued go first. The consumer must not block; one
    // that throws ends the connection with its error as the ending reason. Returns never: once the
    // connection has ended it fails as receive() would then (the ending reason once, else "WebSocket
    // connection ended"), and only after the consumer has been let go, so it is never called once this
    // has ended. A task cancelled while here ends the connection and gets "WebSocket connection
    // ended"; one already cancelled when it calls gets CancellationError and the connection stays
    // open. One reader at a time, by this or by receive().
    using MessageConsumer = std::function<void(std::span<const std::uint8_t>)>;
    Task<void> receiveEach(MessageConsumer consumer) const;

    // Why the connection ended, once it has: the reason receive() reports after the messages still
    // queued (a consumer that fell behind, a refused frame, a failure, "WebSocket connection ended"
    // for a plain end), also after receive() has reported it. Null while the connection is open, and
    // when its own consumer ended it. Safe from any thread.
    std::exception_ptr endingReason() const;

    // Starts closing; returns at once. Safe from any thread, any number of times.
    void close() const;

    // A handle to no connection: send and receive fail at once, close does nothing.
    WebSocketConnection() = default;

    // Copies share one connection; it closes when the last copy goes away.
    WebSocketConnection(const WebSocketConnection&) = default;
    WebSocketConnection& operator=(const WebSocketConnection&) = default;
    WebSocketConnection(WebSocketConnection&&) noexcept = default;
    WebSocketConnection& operator=(WebSocketConnection&&) noexcept = default;

    struct Impl;

private:
    struct Owner;
    explicit WebSocketConnection(std::shared_ptr<Owner> owner) : owner_(std::move(owner)) {}

    std::shared_ptr<Owner> owner_;
};

} // namespace veltrane
