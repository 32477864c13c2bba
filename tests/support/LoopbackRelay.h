#pragma once

// A WalletConnect relay for tests on the loopback WebSocket server (wss with the run-time test CA, or
// plain ws on 127.0.0.1). It checks each connection's auth token (EdDSA signature, did:key issuer,
// audience = its own URL, expiry on its clock) and closes a connection whose token fails. It speaks
// irn_subscribe, irn_batchSubscribe, irn_unsubscribe, irn_publish (ttl-bounded store),
// irn_batchFetchMessages, wc_approveSession (a wallet's proposal answer and session settlement in one
// request), and delivers with irn_subscription until the client acknowledges; any other
// method is answered with a JSON-RPC error and logged. Tests script faults: dropped connections, held
// replies, repeated deliveries and refused publishes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TestCertificates.h"

namespace veltrane::test {

class LoopbackRelay {
public:
    struct Published {
        std::string topic;
        std::string message;
        std::int64_t ttl = 0;
        std::int64_t tag = 0;
        std::string issuer;  // the publishing client's did:key
        bool prompt = false; // the publisher asked for a push to a wallet in the background
    };

    struct Options {
        bool tls = true;
        // The relay's clock in seconds (token expiry, message ttl); the system clock when empty.
        std::function<std::int64_t()> nowSeconds;
        // Where it listens and what it presents (a journey's relay under the public relay's name):
        // 127.0.0.1, any port and a test leaf for "localhost" when unset.
        std::string address = "127.0.0.1";
        std::uint16_t port = 0;
        std::optional<TestCertificate> certificate;
        // The audiences a token may name; empty: url() alone.
        std::vector<std::string> audiences;
        // Told of every message the relay records, in order, under the relay's lock (it must not call
        // the relay): for a log that follows the relay as it goes.
        std::function<void(const Published&)> onPublished;
    };

    LoopbackRelay();
    explicit LoopbackRelay(Options options);
    ~LoopbackRelay();
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    // "wss://127.0.0.1:<port>/" (the token's audience); "ws://" without TLS.
    std::string url() const;
    const std::string& trustAnchorPEM() const;

    // Scripted faults.
    void dropConnections();
    void holdReplies(bool hold);         // requests are answered only once released
    void repeatDeliveries(bool repeat);  // every delivery is sent twice with the same id
    void refusePublishes(bool refuse);
    // A refusal's message quotes the connection's URL with its auth token and project id, as a careless
    // relay's error does; with `mark` written inside its "://", its token and its project id.
    void echoConnectionInRefusals(bool echo, std::string_view mark = {});
    // Every page of held messages says there are more.
    void alwaysHasMore(bool more);
    // Bytes straight onto every live connection (frames no relay should send).
    void sendRaw(const std::vector<std::uint8_t>& bytes);

    // Publishes as the relay would deliver another client's message (the test's own peer).
    void inject(const std::string& topic, const std::string& message, std::int64_t tag);

    // What happened so far.
    std::vector<Published> published() const;
    std::vector<std::string> methods() const;          // every request's method, in arrival order
    std::vector<std::string> unknownMethods() const;   // the logged ones
    // Every request and acknowledgement as it arrived and every message as it was written (the latest
    // few thousand), with the connection's number and the wall-clock time (UTC, milliseconds), for a
    // failing test's message.
    std::vector<std::string> trace() const;
    std::vector<std::string> subscribedTopics() const;
    std::size_t acknowledged() const;
    // The connections that acknowledged the delivery of a message of this tag.
    std::size_t acknowledged(std::int64_t tag) const;
    std::size_t refusedConnections() const;
    std::size_t liveConnections() const;

    // Blocks until `done()` holds (checked on every change), or a generous bound passes (false).
    bool waitFor(const std::function<bool()>& done) const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace veltrane::test
