/*
 * Runs one HTTP request from URL text to reply body, over pooled connections. request checks the
 * URL, hands the work to the client on a strand, and turns the outcome into a body or an error.
 * Inside, perform puts the time limit around exchange, which takes an idle connection or has
 * connect make one, runs the round trip, and then pools or closes the connection. The pool,
 * guarded by a mutex, is shared by concurrent requests; a connection taken from it belongs to one
 * exchange until it is returned. I/O error codes pass through clientError, where the order of the
 * tests decides the case.
 */
#include "VeltraneCore/venue/HTTPTransport.h"

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/url/parse.hpp>

#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/CancellableIO.h"
#include "VeltraneCore/support/Cancellation.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/HostLookup.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/TLSClient.h"
#include "VeltraneCore/support/TaskGroup.h"
#include "VeltraneCore/support/Unicode.h"
#include "VeltraneCore/venue/HTTPRoundTrip.h"
#include "VeltraneCore/venue/TransportRuntime.h"

namespace veltrane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// ---- errors ---------------------------------------------------------------------------------------

HTTPClientError HTTPClientError::connectFailed(std::string detail) {
    return HTTPClientError(Case::connectFailed, "Could not connect to the server: " + detail);
}

HTTPClientError HTTPClientError::tlsFailed(std::string detail) {
    return HTTPClientError(Case::tlsFailed, "The secure connection to the server failed: " + detail);
}

HTTPClientError HTTPClientError::timedOut() { return HTTPClientError(Case::timedOut, "The request timed out"); }

HTTPClientError HTTPClientError::tooManyBytes(std::size_t limit) {
    return HTTPClientError(Case::tooManyBytes,
                           "The server's response is larger than " + std::to_string(limit) + " bytes", limit);
}

HTTPClientError HTTPClientError::partTooLong(Part part, std::size_t limit) {
    const std::string what = part == Part::head ? "The header of the server's response is"
                                                : "A chunk line or the trailer of the server's response is";
    return HTTPClientError(Case::partTooLong, what + " longer than " + std::to_string(limit) + " bytes", limit);
}

HTTPClientError HTTPClientError::connectionClosed() {
    return HTTPClientError(Case::connectionClosed, "The server closed the connection");
}

HTTPClientError HTTPClientError::protocolError(std::string detail) {
    return HTTPClientError(Case::protocolError, "The server sent an invalid HTTP response: " + detail);
}

// ---- UTF-8 with replacement ------------------------------------------------------------------------

std::string utf8PrefixWithReplacement(std::string_view bytes, std::size_t limit) {
    // Works on the bytes as cut at limit, so a character that straddles the cut counts as broken.
    // With a limit of 2, the three bytes E2 82 AC give a single U+FFFD.
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    const std::string_view text = bytes.substr(0, std::min(limit, bytes.size()));
    std::string out;
    // A first size only: each replacement takes three bytes, so 4,096 stray bytes grow to 12,288.
    // The limit bounds the bytes read, not the bytes returned.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        const UTF8Lead rule = utf8Lead(lead);
        const std::size_t length = rule.length;
        const unsigned char low = rule.secondLow;
        const unsigned char high = rule.secondHigh;
        if (length == 0) {
            out.append(kReplacement);
            ++i;
            continue;
        }
        // The maximal well-formed prefix of the sequence becomes one replacement character when the
        // sequence is cut or broken; the byte that broke it starts over.
        std::size_t consumed = 1;
        bool complete = true;
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= text.size()) {
                complete = false;
                break;
            }
            const auto c = static_cast<unsigned char>(text[i + k]);
            // Only the second byte has a range that depends on the lead, which keeps out overlong
            // forms and surrogates: after E0 it must be at least A0. Later bytes take the plain
            // continuation range.
            const unsigned char lo = (k == 1) ? low : 0x80;
            const unsigned char hi = (k == 1) ? high : 0xBF;
            if (c < lo || c > hi) {
                complete = false;
                break;
            }
            ++consumed;
        }
        if (complete) {
            out.append(text.substr(i, length));
        } else {
            out.append(kReplacement);
        }
        // For E2 82 41, consumed is 2: one U+FFFD stands for E2 82, and 41 is read next as the
        // letter A. consumed is at least 1, so the loop always advances.
        i += consumed;
    }
    return out;
}

// ---- the client -------------------------------------------------------------------------------------

namespace {

// What parseEndpoint takes from a URL. The host is kept in two forms: for an IPv6 literal with
// port 8443, host is ::1 for the address and the certificate check, while hostHeader is [::1]:8443
// for the Host field.
struct Endpoint {
    bool tls = true;
    std::string host;        // for connecting and for verification: no brackets around IPv6
    std::string hostHeader;  // as written in the URL, with its port when one was given
    std::uint16_t port = 443;
    std::string target;      // path and query
    std::string poolKey;
};

[[noreturn]] void refuse() { throw APIError::malformed("API requests require HTTPS"); }

Endpoint parseEndpoint(const std::string& url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) {
        refuse();
    }
    const boost::urls::url_view& u = *parsed;
    if (!u.has_scheme()) {
        refuse();
    }
    Endpoint endpoint;
    const std::string_view scheme = u.scheme();
    if (scheme == "https") {
        endpoint.tls = true;
    } else if (scheme == "http" && u.host_type() == boost::urls::host_type::ipv4 && u.encoded_host() == "127.0.0.1") {
        endpoint.tls = false;
    } else {
        refuse();
    }
    if (u.has_userinfo()) {
        refuse();
    }
    endpoint.host = std::string(u.host_address());
    if (endpoint.host.empty()) {
        throw HTTPClientError::connectFailed("the request URL names no host");
    }
    endpoint.hostHeader = std::string(u.encoded_host_and_port());
    // An empty port, a colon with nothing after it, counts as none. port_number gives 0 for a
    // value that does not fit 16 bits, so 70000 is refused together with an explicit 0.
    if (u.has_port() && !u.port().empty()) {
        endpoint.port = u.port_number();
        if (endpoint.port == 0) {
            throw HTTPClientError::connectFailed("the request URL names an invalid port");
        }
    } else {
        endpoint.port = endpoint.tls ? 443 : 80;
    }
    endpoint.target = std::string(u.encoded_target());
    // A URL with a query but no path still needs a leading slash in the request line: the target
    // ?q=1 is sent as /?q=1.
    if (endpoint.target.empty() || endpoint.target.front() != '/') {
        endpoint.target.insert(endpoint.target.begin(), '/');
    }
    // Uses the host as written, so a URL that spells out :443 and one that leaves it out get
    // different keys, and so separate pools, for the same server. The scheme keeps plain and TLS
    // connections apart.
    endpoint.poolKey = std::string(endpoint.tls ? "https://" : "http://") + endpoint.hostHeader + "|" +
                       std::to_string(endpoint.port);
    return endpoint;
}

bool isConnectionEnd(const boost::system::error_code& ec) {
    return ec == http::error::end_of_stream || ec == http::error::partial_message || ec == asio::error::eof ||
           ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
           ec == asio::error::connection_aborted || ec == asio::ssl::error::stream_truncated;
}

// Where a failed exchange stood, for the error the caller sees.
enum class Stage { connecting, handshaking, exchanging };

// The caller's error for an I/O failure: aborted I/O is the task's cancellation; everything else
// becomes an HTTPClientError case with the system's plain message (never a source location).
std::exception_ptr clientError(const boost::system::error_code& ec, Stage stage, bool headDone = false,
                               std::size_t bodyLimit = HTTPTransport::kBodyLimit) {
    if (isAbortedIO(ec)) {
        return std::make_exception_ptr(CancellationError());
    }
    if (ec == http::error::body_limit) {
        return std::make_exception_ptr(HTTPClientError::tooManyBytes(bodyLimit));
    }
    // buffer_overflow means that something did not fit in the read buffer: before the head was
    // done it was the head, afterwards a chunk line or the trailer. header_limit is always
    // reported as the head.
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
        const auto part = headDone && ec == http::error::buffer_overflow ? HTTPClientError::Part::chunkLineOrTrailer
                                                                         : HTTPClientError::Part::head;
        return std::make_exception_ptr(HTTPClientError::partTooLong(part, HTTPTransport::kPartLimit));
    }
    // Must come before the category tests: end_of_stream and partial_message belong to Beast's
    // HTTP category and stream_truncated to a TLS one, so they would otherwise be reported as
    // protocol or TLS failures.
    if (stage == Stage::exchanging && isConnectionEnd(ec)) {
        return std::make_exception_ptr(HTTPClientError::connectionClosed());
    }
    // Compares categories, not codes: bad_version only serves to reach Beast's HTTP category, so a
    // parse error not handled above lands here.
    if (ec.category() == http::make_error_code(http::error::bad_version).category()) {
        return std::make_exception_ptr(HTTPClientError::protocolError(ec.message()));
    }
    // The stage decides for codes that are not TLS ones: a reset during the handshake becomes
    // tlsFailed, the same reset during the TCP connect becomes connectFailed.
    if (stage == Stage::handshaking || ec.category() == asio::error::get_ssl_category() ||
        ec.category() == asio::ssl::error::get_stream_category()) {
        return std::make_exception_ptr(HTTPClientError::tlsFailed(ec.message()));
    }
    return std::make_exception_ptr(HTTPClientError::connectFailed(ec.message()));
}

[[noreturn]] void fail(const boost::system::error_code& ec, Stage stage, bool headDone = false,
                       std::size_t bodyLimit = HTTPTransport::kBodyLimit) {
    std::rethrow_exception(clientError(ec, stage, headDone, bodyLimit));
}

// A reply head and the read buffer hold at most this much: a head, one chunk line or the trailer
// section that does not fit ends the request instead of growing memory.
constexpr std::size_t kReadBufferLimit = HTTPTransport::kPartLimit;

// One connection with its read buffer. connect sets exactly one of plain and secure, and lowest
// relies on it: without plain it dereferences secure. The buffer stays with the stream since a
// read may take in bytes beyond the reply, and isReusable looks for them there.
struct Connection {
    std::unique_ptr<beast::tcp_stream> plain;
    std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> secure;
    beast::flat_buffer buffer{kReadBufferLimit};
    double idleSince = 0;

    beast::tcp_stream& lowest() { return plain ? *plain : secure->next_layer(); }

    // A pooled connection is reused only while the peer has not closed or half-closed it and no byte
    // waits anywhere on it (read buffer, TLS layer, socket): bytes after a complete reply are out of
    // step with the next request and would be taken for its reply. Over TLS any waiting record counts:
    // a close_notify, stray data and a late handshake message alike cost only a fresh connection.
    bool isReusable() {
        auto& socket = lowest().socket();
        if (!socket.is_open() || buffer.size() > 0) {
            return false;
        }
        if (secure) {
            // Checked apart from the socket because these bytes have already left it: decrypted
            // data and records waiting in the BIO are invisible to recv. A shutdown flag means
            // that a close_notify was sent or received.
            SSL* ssl = secure->native_handle();
            if (SSL_pending(ssl) > 0 || SSL_has_pending(ssl) == 1 || BIO_ctrl_pending(SSL_get_rbio(ssl)) > 0 ||
                SSL_get_shutdown(ssl) != 0) {
                return false;
            }
        }
        char probe = 0;
        // Peeks without blocking or consuming, so the test can run under the pool's lock. -1 with
        // EAGAIN is the wanted answer, open and silent; any other error rules the connection out.
        const ssize_t n = ::recv(socket.native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n >= 0) {
            // 0: the peer's FIN; more: unread bytes.
            return false;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }

    // Closes the TCP socket at once, without a TLS closing handshake, so it does not wait for the
    // peer. It is also the stop action that ends pending operations, and a second call does no
    // harm.
    void close() {
        boost::system::error_code ignored;
        lowest().socket().close(ignored);
    }
};

constexpr std::size_t kMaxIdlePerHost = 8;

using detail::httpRoundTrip;
using detail::Reply;
using detail::RoundTrip;

} // namespace

class HTTPClient : public std::enable_shared_from_this<HTTPClient> {
public:
    HTTPClient(const HTTPTransportOptions& options, asio::any_io_executor executor)
        : executor_(std::move(executor)),
          // The system roots only: the process's one context, made at the first secure connection (it
          // reads every root, tens of milliseconds, which the thread that builds a transport, often the
          // main one, does not wait for). An extra anchor gets a context of its own, checked here.
          tls_(options.extraTrustAnchorPEM ? makeClientTLSContext(options.extraTrustAnchorPEM) : nullptr),
          timeLimit_(options.timeLimit),
          clock_(options.clock ? options.clock : Clock::system()),
          lookup_(options.lookup) {}

    const asio::any_io_executor& executor() const { return executor_; }

    std::size_t idleCount() const {
        std::lock_guard lock(mutex_);
        // Includes connections past their idle lifetime: they stay in the pool until takeIdle
        // reaches them.
        std::size_t n = 0;
        for (const auto& [key, list] : idle_) {
            n += list.size();
        }
        return n;
    }

    // The whole exchange, name lookup included, under the time limit on the client's clock.
    Task<Reply> perform(Endpoint endpoint, std::optional<std::string> body, std::string accept, std::size_t bodyLimit) {
        // Held in the coroutine's frame: exchange works through a plain this, so the client must
        // outlive the await below even if the transport that started the request is gone.
        auto self = shared_from_this();
        auto work = [self, endpoint = std::move(endpoint), body = std::move(body), accept = std::move(accept),
                     bodyLimit]() mutable -> Task<Reply> {
            return self->exchange(std::move(endpoint), std::move(body), std::move(accept), bodyLimit);
        };
        auto limited = withTimeout(*clock_, timeLimit_, std::move(work), [] { return HTTPClientError::timedOut(); });
        co_return co_await std::move(limited);
    }

private:
    // Hands over ownership of the connection returned last, or null if none passes. Those rejected
    // on the way are dropped, so one call may clear several; older ones behind the one found stay
    // untouched.
    std::unique_ptr<Connection> takeIdle(const std::string& key) {
        std::vector<std::unique_ptr<Connection>> stale;
        std::unique_ptr<Connection> found;
        {
            std::lock_guard lock(mutex_);
            auto it = idle_.find(key);
            if (it == idle_.end()) {
                return nullptr;
            }
            auto& list = it->second;
            const double now = clock_->monotonicSeconds();
            const double lifetime = std::chrono::duration<double>(HTTPTransport::kIdleLifetime).count();
            while (!list.empty()) {
                std::unique_ptr<Connection> candidate = std::move(list.back());
                list.pop_back();
                // Strictly less: with a 30-second life, a connection returned at 100.0 can be
                // taken at 129.9 and is dropped at 130.0. Testing the age first saves the socket
                // calls for expired ones.
                if (now - candidate->idleSince < lifetime && candidate->isReusable()) {
                    found = std::move(candidate);
                    break;
                }
                stale.push_back(std::move(candidate));
            }
        }
        // Closed after the lock is released, so other requests need not wait for these system
        // calls.
        for (auto& connection : stale) {
            connection->close();
        }
        return found;
    }

    void putIdle(const std::string& key, std::unique_ptr<Connection> connection) {
        connection->idleSince = clock_->monotonicSeconds();
        std::lock_guard lock(mutex_);
        auto& list = idle_[key];
        // A full list keeps what it has and drops the newcomer. The limit covers idle connections
        // only; concurrent requests may have more open.
        if (list.size() >= kMaxIdlePerHost) {
            connection->close();
            return;
        }
        list.push_back(std::move(connection));
    }

    Task<std::vector<tcp::endpoint>> addresses(const Endpoint& endpoint) {
        boost::system::error_code ec;
        // Doubles as the test for an IP literal: success ends here without a lookup, failure means
        // a name. host carries no brackets, so IPv6 literals parse too.
        const auto literal = asio::ip::make_address(endpoint.host, ec);
        if (!ec) {
            co_return std::vector<tcp::endpoint>{tcp::endpoint(literal, endpoint.port)};
        }
        std::vector<std::string> found;
        if (lookup_) {
            auto pending = lookup_(endpoint.host);
            found = co_await std::move(pending);
        } else {
            try {
                auto pending = lookUpHostAddresses(endpoint.host);
                found = co_await std::move(pending);
            } catch (const HostLookupError& e) {
                throw HTTPClientError::connectFailed(e.description());
            }
        }
        std::vector<tcp::endpoint> result;
        for (const auto& text : found) {
            // Text that does not parse is skipped, and the request fails only if nothing usable is
            // left. The lookup's order is kept, and connect tries the addresses in that order.
            const auto address = asio::ip::make_address(text, ec);
            if (!ec) {
                result.emplace_back(address, endpoint.port);
            }
        }
        if (result.empty()) {
            throw HTTPClientError::connectFailed("the host name has no address");
        }
        co_return result;
    }

    // Goes through lookup, TCP connect and, for https, the TLS handshake, and returns a connection
    // ready for its first request. On a throw, the local unique_ptr destroys the half-made
    // connection and so closes its socket.
    Task<std::unique_ptr<Connection>> connect(const Endpoint& endpoint) {
        auto lookup = addresses(endpoint);
        const std::vector<tcp::endpoint> targets = co_await std::move(lookup);
        auto connection = std::make_unique<Connection>();
        if (endpoint.tls) {
            std::shared_ptr<asio::ssl::context> tls = tls_;
            if (!tls) {
                try {
                    tls = systemTLSContext();
                } catch (const TLSClientError&) {
                    throw HTTPClientError::connectFailed("the TLS client could not be set up");
                }
            }
            // The system roots' context lives as long as the process, an own one as long as this client.
            connection->secure = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(executor_, *tls);
        } else {
            connection->plain = std::make_unique<beast::tcp_stream>(executor_);
        }
        // Every step closes the connection when the request is cancelled or its limit passes: the
        // connection is never used again after that.
        Connection* open = connection.get();
        // Holds a plain pointer because ownership stays with the unique_ptr; the Connection itself
        // keeps its address even when that unique_ptr is moved.
        auto stop = [open] { open->close(); };
        auto connecting = cancellableIO<void(boost::system::error_code, tcp::endpoint)>(
            stop, [open, &targets](auto handler) { open->lowest().async_connect(targets, std::move(handler)); });
        auto [connectError, connected] = co_await std::move(connecting);
        (void)connected;
        if (connectError) {
            fail(connectError, Stage::connecting);
        }
        boost::system::error_code ignored;
        connection->lowest().socket().set_option(tcp::no_delay(true), ignored);
        if (endpoint.tls) {
            // Must come before the handshake: what it sets for the host name has to be on the SSL
            // object when the handshake starts.
            if (!prepareClientTLS(connection->secure->native_handle(), endpoint.host)) {
                throw HTTPClientError::tlsFailed("the host name cannot be verified");
            }
            auto handshaking = cancellableIO<void(boost::system::error_code)>(stop, [open](auto handler) {
                open->secure->async_handshake(asio::ssl::stream_base::client, std::move(handler));
            });
            auto [handshakeError] = co_await std::move(handshaking);
            if (handshakeError) {
                fail(handshakeError, Stage::handshaking);
            }
        }
        co_return connection;
    }

    static Task<RoundTrip> roundTrip(Connection& connection, http::request<http::string_body>& request,
                                     std::size_t bodyLimit) {
        Connection* open = &connection;
        std::function<void()> stop = [open] { open->close(); };
        if (connection.secure) {
            auto pending = httpRoundTrip(*connection.secure, connection.buffer, stop, request, bodyLimit);
            co_return co_await std::move(pending);
        }
        auto pending = httpRoundTrip(*connection.plain, connection.buffer, stop, request, bodyLimit);
        co_return co_await std::move(pending);
    }

    Task<Reply> exchange(Endpoint endpoint, std::optional<std::string> body, std::string accept,
                         std::size_t bodyLimit) {
        // Lives outside the loop since the same message is written again when the request is
        // retried on a new connection.
        http::request<http::string_body> request;
        request.version(11);
        // The presence of a body, not its length, makes a POST: an empty string is sent with a
        // Content-Length of 0, nullopt as a GET.
        request.method(body ? http::verb::post : http::verb::get);
        request.target(endpoint.target);
        request.set(http::field::host, endpoint.hostHeader);
        request.set(http::field::content_type, "application/json");
        request.set(http::field::accept, accept);
        if (body) {
            request.body() = std::move(*body);
            request.content_length(request.body().size());
        }

        std::unique_ptr<Connection> connection = takeIdle(endpoint.poolKey);
        bool reused = connection != nullptr;
        for (;;) {
            if (!connection) {
                auto pending = connect(endpoint);
                connection = co_await std::move(pending);
            }
            auto pending = roundTrip(*connection, request, bodyLimit);
            // A thrown error, such as the one for status 101, skips the code below; the unique_ptr
            // then destroys the connection, which does not reach the pool.
            RoundTrip outcome = co_await std::move(pending);
            if (outcome.error) {
                connection->close();
                connection.reset();
                // A pooled connection the peer closed after the check before use: when no byte of the
                // request reached it, the request goes once on a fresh connection. Anything the peer
                // may have received is never sent again.
                if (reused && outcome.written == 0 && !isAbortedIO(outcome.error)) {
                    // Clearing the flag limits this to one retry: the next pass connects anew, and
                    // a failure there goes to the caller.
                    reused = false;
                    continue;
                }
                fail(outcome.error, Stage::exchanging, outcome.headDone, bodyLimit);
            }
            // Not reusable when either side's HTTP semantics end the connection, for example a
            // Connection: close reply or a body whose end is marked only by the close.
            if (outcome.reply.reusable) {
                putIdle(endpoint.poolKey, std::move(connection));
            } else {
                connection->close();
            }
            co_return std::move(outcome.reply);
        }
    }

    asio::any_io_executor executor_;
    std::shared_ptr<asio::ssl::context> tls_;
    std::chrono::nanoseconds timeLimit_;
    std::shared_ptr<Clock> clock_;
    HTTPHostLookup lookup_;
    // Guards idle_ alone; the other members are not changed after construction.
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::unique_ptr<Connection>>> idle_;
};

// ---- the transport ----------------------------------------------------------------------------------

namespace {

std::shared_ptr<HTTPClient> makeClient(const HTTPTransportOptions& options) {
    // The runtime initialises OpenSSL before its threads start (exit-time cleanup order).
    asio::any_io_executor executor = NetworkRuntime::shared().executor();
    // The client must be owned by a shared_ptr: perform calls shared_from_this, which throws for
    // an object that has no such owner.
    return std::make_shared<HTTPClient>(options, std::move(executor));
}

std::shared_ptr<HTTPClient> sharedClient() {
    // Created on first use, never shut down; its pool is shared by every default transport.
    static const std::shared_ptr<HTTPClient> client = makeClient(HTTPTransportOptions{});
    return client;
}

// What a caller may see of a failure: cancellation in its one form, Asio's exceptions as client
// errors, the system's own errors as they are.
[[noreturn]] void rethrowForCaller(const std::exception_ptr& failure, std::size_t bodyLimit) {
    if (isCancellation(failure)) {
        throw CancellationError();
    }
    try {
        std::rethrow_exception(failure);
    } catch (const boost::system::system_error& e) {
        // Only a bare system_error is translated; other exceptions, HTTPClientError among them,
        // leave the try block unchanged. Whether the head was done is not known here, so a buffer
        // overflow is reported as the head.
        fail(e.code(), Stage::exchanging, false, bodyLimit);
    }
}

} // namespace

HTTPTransport::HTTPTransport() : client_(sharedClient()) {}

HTTPTransport::HTTPTransport(HTTPTransportOptions options) : client_(makeClient(options)) {}

std::size_t HTTPTransport::idleConnectionCount() const { return client_->idleCount(); }

Task<std::string> HTTPTransport::post(std::string url, std::string body) const {
    // The call is a named awaitable: its argument temporaries end before the suspension.
    auto pending = request(std::move(url), std::optional<std::string>(std::move(body)), "application/json", kBodyLimit);
    co_return co_await std::move(pending);
}

Task<std::string> HTTPTransport::get(std::string url, std::string accept) const {
    auto pending = request(std::move(url), std::nullopt, std::move(accept), kBodyLimit);
    co_return co_await std::move(pending);
}

Task<std::string> HTTPTransport::get(std::string url, std::string accept, std::size_t bodyLimit) const {
    // The caller can only lower the limit: 1,000 stays 1,000, while a value above kBodyLimit is
    // cut to it.
    auto pending = request(std::move(url), std::nullopt, std::move(accept), std::min(bodyLimit, kBodyLimit));
    co_return co_await std::move(pending);
}

Task<std::string> HTTPTransport::request(std::string url, std::optional<std::string> body, std::string accept,
                                         std::size_t bodyLimit) const {
    Endpoint endpoint = parseEndpoint(url);
    co_await throwIfCancelled();
    TransportRuntime::validate();

    std::shared_ptr<HTTPClient> client = client_;
    // A new strand for each call, so separate requests do not queue behind one another on a common
    // one.
    auto strand = asio::make_strand(client->executor());
    auto work = [client, endpoint = std::move(endpoint), body = std::move(body), accept = std::move(accept),
                 bodyLimit]() mutable -> Task<Reply> {
        return client->perform(std::move(endpoint), std::move(body), std::move(accept), bodyLimit);
    };
    Reply reply;
    std::exception_ptr failure;
    try {
        auto pending = runOn(strand, std::move(work));
        reply = co_await std::move(pending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        rethrowForCaller(failure, bodyLimit);
    }
    // A cancellation that comes while the reply arrives wins over it, even over a complete 2xx
    // reply.
    co_await throwIfCancelled();
    // Redirects such as 302 end here as errors. The body limit has already applied, whatever the
    // status, so an error reply with too long a body surfaces as tooManyBytes instead.
    if (reply.status < 200 || reply.status > 299) {
        throw APIError::http(reply.status, utf8PrefixWithReplacement(reply.body, kErrorTextLimit));
    }
    co_return std::move(reply.body);
}

} // namespace veltrane
