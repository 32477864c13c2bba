#pragma once

// The one HTTPS client of the system: POST a JSON body or GET a resource, over a keep-alive
// connection pool per host. Only https is accepted (plain http only to 127.0.0.1), never with user
// information in the URL; every request has a 20-second limit (name lookup included), a reply body is at
// most 16 MiB and every other part of a reply (head, chunk line, trailer section) at most 64 KiB,
// redirects are not followed, interim 1xx replies are skipped, and a status outside 200 to 299 becomes
// APIError.http with at most 4,096 bytes of the body. TLS always verifies the peer and its host name
// against the system roots. A pooled connection is reused only while it is open and holds no unread
// bytes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

// A failure of the HTTP client below the venue's protocol: connecting, TLS, the time limit, a body or
// another part of the reply over its limit, or a peer that broke HTTP.
class HTTPClientError final : public Error {
public:
    enum class Case { connectFailed, tlsFailed, timedOut, tooManyBytes, partTooLong, connectionClosed, protocolError };

    // The part of a reply a partTooLong error names.
    enum class Part { head, chunkLineOrTrailer };

    static HTTPClientError connectFailed(std::string detail);
    static HTTPClientError tlsFailed(std::string detail);
    static HTTPClientError timedOut();
    static HTTPClientError tooManyBytes(std::size_t limit);
    static HTTPClientError partTooLong(Part part, std::size_t limit);
    static HTTPClientError connectionClosed();
    static HTTPClientError protocolError(std::string detail);

    Case errorCase() const noexcept { return case_; }
    // The limit of a tooManyBytes (body) or partTooLong error (0 otherwise).
    std::size_t limit() const noexcept { return limit_; }

private:
    HTTPClientError(Case c, std::string description, std::size_t limit = 0)
        : Error(std::move(description)), case_(c), limit_(limit) {}
    Case case_;
    std::size_t limit_;
};

class Clock;

// Looks up the addresses (IPv4 or IPv6 text) of a host name. It must end promptly, with
// CancellationError, when the calling task is cancelled.
using HTTPHostLookup = std::function<Task<std::vector<std::string>>(std::string host)>;

// Settings of a transport's client. Shipped code uses the defaults (the process-wide client); tests pass
// a trust anchor of their own certificate authority, a shorter time limit, a manual clock or a lookup of
// their own.
struct HTTPTransportOptions {
    // One extra PEM certificate trusted beside the system roots. Verification itself cannot be turned off.
    std::optional<std::string> extraTrustAnchorPEM;
    std::chrono::nanoseconds timeLimit = std::chrono::seconds(20);
    // Times the request limit and the idle life of pooled connections (null: the system clock).
    std::shared_ptr<Clock> clock;
    // Name lookup for hosts that are not IP literals (empty: the system resolver).
    HTTPHostLookup lookup;
};

class HTTPClient;

class HTTPTransport {
public:
    static constexpr std::size_t kBodyLimit = 16'777'216;
    static constexpr std::size_t kErrorTextLimit = 4'096;
    // The most bytes of a reply head, and of one chunk line or the trailer section.
    static constexpr std::size_t kPartLimit = 65'536;
    // Pooled connections idle longer than this are closed instead of reused.
    static constexpr std::chrono::seconds kIdleLifetime{30};

    // A transport on the process-wide client (system roots, 20-second limit). All such transports share
    // one connection pool.
    HTTPTransport();
    // A transport on a client of its own with these settings (its own pool).
    explicit HTTPTransport(HTTPTransportOptions options);

    // POSTs `body` (bytes, possibly empty) with Accept "application/json"; returns the reply body bytes.
    Task<std::string> post(std::string url, std::string body) const;
    // GETs the resource with the given Accept text; returns the reply body bytes.
    Task<std::string> get(std::string url, std::string accept) const;
    // The same with a smaller body limit (at most kBodyLimit): a longer body ends the transfer while it
    // is read, with tooManyBytes naming this limit.
    Task<std::string> get(std::string url, std::string accept, std::size_t bodyLimit) const;

    // Connections of this transport's client now waiting in its pool.
    std::size_t idleConnectionCount() const;

private:
    Task<std::string> request(std::string url, std::optional<std::string> body, std::string accept,
                              std::size_t bodyLimit) const;

    std::shared_ptr<HTTPClient> client_;
};

// The first `limit` bytes of `bytes` read as UTF-8, every ill-formed or cut sequence replaced by U+FFFD.
std::string utf8PrefixWithReplacement(std::string_view bytes, std::size_t limit);

} // namespace veltrane
