#include "venue/HTTPTransport.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/url/parse.hpp>

#include "support/Actor.h"
#include "support/NetworkRuntime.h"
#include "support/TLSClient.h"
#include "support/APIError.h"
#include "venue/TransportRuntime.h"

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

HTTPClientError HTTPClientError::connectionClosed() {
    return HTTPClientError(Case::connectionClosed, "The server closed the connection");
}

HTTPClientError HTTPClientError::protocolError(std::string detail) {
    return HTTPClientError(Case::protocolError, "The server sent an invalid HTTP response: " + detail);
}

// ---- UTF-8 with replacement ------------------------------------------------------------------------

std::string utf8PrefixWithReplacement(std::string_view bytes, std::size_t limit) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    const std::string_view text = bytes.substr(0, std::min(limit, bytes.size()));
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) {
                low = 0xA0;
            } else if (lead == 0xED) {
                high = 0x9F;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) {
                low = 0x90;
            } else if (lead == 0xF4) {
                high = 0x8F;
            }
        }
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
        i += consumed;
    }
    return out;
}

// ---- the client -------------------------------------------------------------------------------------

namespace {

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
    if (u.has_port() && !u.port().empty()) {
        endpoint.port = u.port_number();
        if (endpoint.port == 0) {
            throw HTTPClientError::connectFailed("the request URL names an invalid port");
        }
    } else {
        endpoint.port = endpoint.tls ? 443 : 80;
    }
    endpoint.target = std::string(u.encoded_target());
    if (endpoint.target.empty() || endpoint.target.front() != '/') {
        endpoint.target.insert(endpoint.target.begin(), '/');
    }
    endpoint.poolKey = std::string(endpoint.tls ? "https://" : "http://") + endpoint.hostHeader + "|" +
                       std::to_string(endpoint.port);
    return endpoint;
}

struct Connection {
    std::unique_ptr<beast::tcp_stream> plain;
    std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> secure;
    beast::flat_buffer buffer;
    std::chrono::steady_clock::time_point idleSince;

    beast::tcp_stream& lowest() { return plain ? *plain : secure->next_layer(); }

    // A pooled connection is reused only while the peer has not closed it; an idle connection with
    // unread plain-text bytes is out of step with its peer.
    bool stillOpen() {
        auto& socket = lowest().socket();
        if (!socket.is_open() || (plain && buffer.size() > 0)) {
            return false;
        }
        char probe = 0;
        const ssize_t n = ::recv(socket.native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0) {
            return false;
        }
        if (n > 0) {
            // TLS peers may send records (session tickets) after a reply; plain HTTP peers may not.
            return secure != nullptr;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }

    void close() {
        boost::system::error_code ignored;
        lowest().socket().close(ignored);
    }
};

// Idle connections older than this are not reused: servers close idle keep-alive connections on
// their own schedule, and a fresh connection is cheaper than a failed request.
constexpr auto kIdleLifetime = std::chrono::seconds(30);
constexpr std::size_t kMaxIdlePerHost = 8;

} // namespace

class HTTPClient : public std::enable_shared_from_this<HTTPClient> {
public:
    HTTPClient(const HTTPTransportOptions& options, asio::any_io_executor executor)
        : executor_(std::move(executor)),
          tls_(makeClientTLSContext(options.extraTrustAnchorPEM)),
          timeLimit_(options.timeLimit) {}

    const asio::any_io_executor& executor() const { return executor_; }

    std::size_t idleCount() const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& [key, list] : idle_) {
            n += list.size();
        }
        return n;
    }

    // The whole exchange under the time limit. Runs on a strand of the client's executor.
    Task<std::pair<int, std::string>> perform(Endpoint endpoint, std::optional<std::string> body, std::string accept) {
        auto ex = co_await asio::this_coro::executor;
        asio::steady_timer timer(ex);
        timer.expires_after(timeLimit_);
        auto self = shared_from_this();
        auto exchangeTask = self->exchange(std::move(endpoint), std::move(body), std::move(accept));
        auto exchangeOp = asio::co_spawn(ex, std::move(exchangeTask), asio::deferred);
        auto timerOp = timer.async_wait(asio::deferred);
        auto group = asio::experimental::make_parallel_group(std::move(exchangeOp), std::move(timerOp));
        auto waiting = group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        auto [order, failure, reply, timerError] = co_await std::move(waiting);
        if (order[0] == 0) {
            if (failure) {
                std::rethrow_exception(failure);
            }
            co_return std::move(reply);
        }
        if (timerError) {
            // The timer was cancelled, which only the caller's cancellation does.
            throw CancellationError();
        }
        throw HTTPClientError::timedOut();
    }

private:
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
            const auto now = std::chrono::steady_clock::now();
            while (!list.empty()) {
                std::unique_ptr<Connection> candidate = std::move(list.back());
                list.pop_back();
                if (now - candidate->idleSince < kIdleLifetime && candidate->stillOpen()) {
                    found = std::move(candidate);
                    break;
                }
                stale.push_back(std::move(candidate));
            }
        }
        for (auto& connection : stale) {
            connection->close();
        }
        return found;
    }

    void putIdle(const std::string& key, std::unique_ptr<Connection> connection) {
        connection->idleSince = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        auto& list = idle_[key];
        if (list.size() >= kMaxIdlePerHost) {
            connection->close();
            return;
        }
        list.push_back(std::move(connection));
    }

    static bool isCancelledCode(const boost::system::error_code& ec) {
        return ec == asio::error::operation_aborted;
    }

    Task<std::unique_ptr<Connection>> connect(const Endpoint& endpoint) {
        auto ex = co_await asio::this_coro::executor;
        tcp::resolver resolver(executor_);
        boost::system::error_code ec;
        tcp::resolver::results_type results;
        const std::string port = std::to_string(endpoint.port);
        results = co_await resolver.async_resolve(endpoint.host, port, tcp::resolver::numeric_service,
                                                  asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            if (isCancelledCode(ec)) {
                throw CancellationError();
            }
            throw HTTPClientError::connectFailed(ec.message());
        }
        auto connection = std::make_unique<Connection>();
        if (endpoint.tls) {
            connection->secure = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(executor_, *tls_);
        } else {
            connection->plain = std::make_unique<beast::tcp_stream>(executor_);
        }
        co_await connection->lowest().async_connect(results, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            if (isCancelledCode(ec)) {
                throw CancellationError();
            }
            throw HTTPClientError::connectFailed(ec.message());
        }
        boost::system::error_code ignored;
        connection->lowest().socket().set_option(tcp::no_delay(true), ignored);
        if (endpoint.tls) {
            if (!prepareClientTLS(connection->secure->native_handle(), endpoint.host)) {
                throw HTTPClientError::tlsFailed("the host name cannot be verified");
            }
            co_await connection->secure->async_handshake(asio::ssl::stream_base::client,
                                                         asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                if (isCancelledCode(ec)) {
                    throw CancellationError();
                }
                throw HTTPClientError::tlsFailed(ec.message());
            }
        }
        (void)ex;
        co_return connection;
    }

    template <class Stream>
    static Task<void> roundTrip(Stream& stream, beast::flat_buffer& buffer, http::request<http::string_body>& request,
                                http::response_parser<http::string_body>& parser) {
        boost::system::error_code ec;
        co_await http::async_write(stream, request, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            throwReadWriteError(ec);
        }
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            throwReadWriteError(ec);
        }
    }

    [[noreturn]] static void throwReadWriteError(const boost::system::error_code& ec) {
        if (isCancelledCode(ec)) {
            throw CancellationError();
        }
        if (ec == http::error::body_limit) {
            throw HTTPClientError::tooManyBytes(HTTPTransport::kBodyLimit);
        }
        if (ec == http::error::end_of_stream || ec == http::error::partial_message || ec == asio::error::eof ||
            ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
            ec == asio::ssl::error::stream_truncated) {
            throw HTTPClientError::connectionClosed();
        }
        if (ec.category() == http::make_error_code(http::error::bad_version).category()) {
            throw HTTPClientError::protocolError(ec.message());
        }
        throw HTTPClientError::connectFailed(ec.message());
    }

    Task<std::pair<int, std::string>> exchange(Endpoint endpoint, std::optional<std::string> body, std::string accept) {
        std::unique_ptr<Connection> connection = takeIdle(endpoint.poolKey);
        if (!connection) {
            auto pending = connect(endpoint);
            connection = co_await std::move(pending);
        }

        http::request<http::string_body> request;
        request.version(11);
        request.method(body ? http::verb::post : http::verb::get);
        request.target(endpoint.target);
        request.set(http::field::host, endpoint.hostHeader);
        request.set(http::field::content_type, "application/json");
        request.set(http::field::accept, accept);
        if (body) {
            request.body() = std::move(*body);
            request.content_length(request.body().size());
        }

        http::response_parser<http::string_body> parser;
        parser.header_limit(64 * 1024);
        parser.body_limit(HTTPTransport::kBodyLimit);
        if (connection->secure) {
            auto pending = roundTrip(*connection->secure, connection->buffer, request, parser);
            co_await std::move(pending);
        } else {
            auto pending = roundTrip(*connection->plain, connection->buffer, request, parser);
            co_await std::move(pending);
        }

        auto response = parser.release();
        const int status = static_cast<int>(response.result_int());
        if (response.keep_alive() && !response.need_eof()) {
            putIdle(endpoint.poolKey, std::move(connection));
        } else {
            connection->close();
        }
        co_return std::pair<int, std::string>(status, std::move(response.body()));
    }

    asio::any_io_executor executor_;
    std::shared_ptr<asio::ssl::context> tls_;
    std::chrono::nanoseconds timeLimit_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::unique_ptr<Connection>>> idle_;
};

// ---- the transport ----------------------------------------------------------------------------------

namespace {

std::shared_ptr<HTTPClient> makeClient(const HTTPTransportOptions& options) {
    // The runtime initialises OpenSSL before its threads start (exit-time cleanup order).
    asio::any_io_executor executor = NetworkRuntime::shared().executor();
    return std::make_shared<HTTPClient>(options, std::move(executor));
}

std::shared_ptr<HTTPClient> sharedClient() {
    // Created on first use, never shut down; its pool is shared by every default transport.
    static const std::shared_ptr<HTTPClient> client = makeClient(HTTPTransportOptions{});
    return client;
}

} // namespace

HTTPTransport::HTTPTransport() : client_(sharedClient()) {}

HTTPTransport::HTTPTransport(HTTPTransportOptions options) : client_(makeClient(options)) {}

std::size_t HTTPTransport::idleConnectionCount() const { return client_->idleCount(); }

Task<std::string> HTTPTransport::post(std::string url, std::string body) const {
    // The call is a named awaitable: its argument temporaries end before the suspension.
    auto pending = request(std::move(url), std::optional<std::string>(std::move(body)), "application/json");
    co_return co_await std::move(pending);
}

Task<std::string> HTTPTransport::get(std::string url, std::string accept) const {
    auto pending = request(std::move(url), std::nullopt, std::move(accept));
    co_return co_await std::move(pending);
}

Task<std::string> HTTPTransport::request(std::string url, std::optional<std::string> body, std::string accept) const {
    try {
        auto pending = requestOnce(std::move(url), std::move(body), std::move(accept));
        co_return co_await std::move(pending);
    } catch (const boost::system::system_error& e) {
        // A cancelled task meets Asio's own check at its next co_await; it ends like every other
        // cancellation.
        if (e.code() == asio::error::operation_aborted) {
            throw CancellationError();
        }
        throw;
    }
}

Task<std::string> HTTPTransport::requestOnce(std::string url, std::optional<std::string> body,
                                             std::string accept) const {
    Endpoint endpoint = parseEndpoint(url);
    co_await throwIfCancelled();
    TransportRuntime::validate();

    std::shared_ptr<HTTPClient> client = client_;
    auto strand = asio::make_strand(client->executor());
    auto work = [client, endpoint = std::move(endpoint), body = std::move(body),
                 accept = std::move(accept)]() mutable -> Task<std::pair<int, std::string>> {
        return client->perform(std::move(endpoint), std::move(body), std::move(accept));
    };
    auto pending = runOn(strand, std::move(work));
    auto [status, reply] = co_await std::move(pending);
    co_await throwIfCancelled();
    if (status < 200 || status > 299) {
        throw APIError::http(status, utf8PrefixWithReplacement(reply, kErrorTextLimit));
    }
    co_return std::move(reply);
}

} // namespace veltrane
