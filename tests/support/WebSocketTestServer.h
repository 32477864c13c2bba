#pragma once

// A loopback WebSocket server for tests, built on Beast's own server-side WebSocket stream, so that
// our client's frame codec is checked against an independent implementation. It listens on
// 127.0.0.1 with port 0 (TLS with a leaf of the shared test CA, or plain), records each upgrade
// request, and lets the test script what each connection does: send text, binary, fragmented,
// control or raw frames, close with a code, drop the connection, refuse or never answer the upgrade,
// or stop reading what the client sends (a peer whose receive window stays shut).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VeltraneCore/support/Bytes.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestPatience.h"

namespace veltrane::test {

class WebSocketTestServer {
public:
    enum class Upgrade {
        accept,       // Beast accepts the upgrade
        refuse,       // an ordinary HTTP reply with `refuseStatus`
        wrongAccept,  // a 101 reply whose Sec-WebSocket-Accept does not match the key
        stall,        // the request is read and never answered
    };

    struct Request {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;  // in the order received
        // The value of the first header of that name (any case), or nothing.
        std::optional<std::string> header(std::string_view name) const;
    };
    struct Options {
        bool tls = true;
        Upgrade upgrade = Upgrade::accept;
        unsigned refuseStatus = 403;
        // False: after the upgrade nothing the client sends is read until the test calls
        // Session::resumeReading(), and the socket's receive buffer keeps a fixed size (256 KiB), so
        // the client's writes stop making progress once its own send buffer is full as well.
        bool readsClient = true;
        // 0: any free port.
        std::uint16_t port = 0;
        // The loopback address it listens on (a journey's second server takes another of 127/8).
        std::string address = "127.0.0.1";
        // The certificate presented; unset: a leaf of the shared test CA for "localhost".
        std::optional<TestCertificate> certificate = std::nullopt;
        // Set: ordinary HTTP requests on the server's connections are answered by it (an HTTPS endpoint
        // beside the socket, as one host and port of a venue serves both), and only upgrade requests
        // start a session. Called on the server's thread with the request and its body.
        struct PlainReply {
            unsigned status = 200;
            std::string body;
            // Set: the connection is closed with nothing written, as when a reply is lost.
            bool drop = false;
            // How long the reply (or the drop) waits on its way, without holding up the server's other
            // connections: a venue that answers late.
            std::chrono::milliseconds delay{0};
            // Set: never answered; the connection stays open until the client closes it.
            bool hold = false;
        };
        std::function<PlainReply(const Request&, const std::string&)> plainRequests = nullptr;
    };

    struct CloseFrame {
        std::uint16_t code = 0;
        std::string reason;
    };

    class Session {
    public:
        virtual ~Session() = default;

        const Request& request() const { return request_; }

        // Each call returns once the bytes have been written.
        virtual void sendText(std::string_view text) = 0;
        virtual void sendBinary(const Bytes& bytes) = 0;
        // One message as several frames; a ping between fragments when `pingBetween` is set.
        virtual void sendFragmented(bool text, const std::vector<std::string>& parts, bool pingBetween = false) = 0;
        // `count` copies of `text`, back to back, as fast as the socket takes them.
        virtual void sendTextMessages(std::size_t count, const std::string& text) = 0;
        virtual void ping(const std::string& payload) = 0;
        // Sends a close frame; the client's answer arrives through clientClose().
        virtual void close(std::uint16_t code, const std::string& reason) = 0;
        // Bytes straight onto the connection, for frames Beast would never write.
        virtual void sendRaw(const Bytes& bytes) = 0;
        // Closes the TCP connection without a close frame.
        virtual void dropConnection() = 0;
        // Starts reading what the client sent (for a server made with readsClient = false); returns
        // at once. Until then nothing below reports what the client sent or that it went away.
        virtual void resumeReading() = 0;

        // What the client sent.
        std::optional<std::string> nextText(std::chrono::milliseconds timeout = kPatience);
        std::optional<std::string> nextPong(std::chrono::milliseconds timeout = kPatience);
        // The client's close frame, once the connection has ended after one.
        std::optional<CloseFrame> clientClose(std::chrono::milliseconds timeout = kPatience);
        // True once the client has gone (close frame or TCP).
        bool waitUntilDisconnected(std::chrono::milliseconds timeout = kPatience);
        std::size_t textsReceived() const;
        std::size_t pongsReceived() const;
        // The kinds of frames read from the client so far, in order: "text" (a whole data message),
        // "pong", "close".
        std::vector<std::string> arrivalOrder() const;

        struct Inbox;

    protected:
        Session();
        Request request_;
        std::shared_ptr<Inbox> inbox_;
    };

    WebSocketTestServer();
    explicit WebSocketTestServer(Options options);
    ~WebSocketTestServer();
    WebSocketTestServer(const WebSocketTestServer&) = delete;
    WebSocketTestServer& operator=(const WebSocketTestServer&) = delete;

    std::uint16_t port() const;
    // "wss://127.0.0.1:<port><path>" ("ws://" without TLS).
    std::string url(std::string_view path = "/ws") const;
    // The certificate that clients must trust (the shared test CA).
    const std::string& trustAnchorPEM() const;

    // The next connection whose upgrade request has been read; nothing when none comes in time.
    std::shared_ptr<Session> nextSession(std::chrono::milliseconds timeout = kPatience);
    // TCP connections accepted so far.
    std::size_t connectionCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace veltrane::test
