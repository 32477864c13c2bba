#pragma once

// A loopback HTTP(S) server that stands in for the venue in tests. It listens on 127.0.0.1 with a port
// chosen by the system, serves keep-alive connections, answers each request with a scripted reply
// (chosen by the request body, by a handler, or the default) and records what it received. Tests wait
// on its synchronisation points (requests received, replies written, connections ended), never on time.
//
// The plain and TLS sessions are built in translation units of their own; this header stays free of
// Asio and Beast.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/TestCertificates.h"
#include "tests/support/TestPatience.h"

namespace veltrane::test {

namespace detail {
struct HTTPTestServerCore;
struct HoldState;
}

// Keeps replies back until the test lets them go: a reply that carries a hold is written only after
// release() (then with its own delay and mode), so a test decides when, and in which order, a client's
// requests are answered. While a reply is held the server watches its connection, so a test can tell
// that the client gave the request up (closed or reset the connection) before it was answered.
class HTTPTestHold {
public:
    HTTPTestHold();

    // Lets every reply held here go out, and every later one through at once.
    void release();
    // Waits until at least `n` requests are (or were) held here.
    bool waitUntilHeld(std::size_t n = 1, std::chrono::milliseconds timeout = kPatience) const;
    // Waits until the client has given up a request held here, before its release.
    bool waitUntilAbandoned(std::chrono::milliseconds timeout = kPatience) const;
    // Whether the client gave up a held request (false while none was given up).
    bool abandoned() const;

    std::shared_ptr<detail::HoldState> state() const { return state_; }

private:
    std::shared_ptr<detail::HoldState> state_;
};

struct HTTPTestReply {
    enum class Mode {
        normal,              // status, headers and body, with a Content-Length
        chunked,             // the body sent with chunked transfer coding (no declared length)
        dropConnection,      // the connection is closed without a reply
        stall,               // nothing is sent until the server stops
        declaredLengthOnly,  // a 200 head declaring `declaredLength` bytes, then nothing
        raw,                 // `body` sent as it stands (head included), then `endlessFill` repeated
                             // until the client stops reading or closes
    };

    unsigned status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};
    Mode mode = Mode::normal;
    std::uint64_t declaredLength = 0;
    bool closeAfterReply = false;
    // Interim (1xx) replies sent before the final one, e.g. {103}.
    std::vector<unsigned> interim;
    // Bytes sent in the same write right after the reply (say, a second reply nobody asked for).
    std::string trailingBytes;
    // For Mode::raw: repeated without end after `body` (empty: nothing more is sent, the connection
    // stays open).
    std::string endlessFill;
    // Written only once this hold is released (see HTTPTestHold).
    std::shared_ptr<HTTPTestHold> hold;

    static HTTPTestReply json(std::string body, unsigned status = 200) {
        HTTPTestReply reply;
        reply.status = status;
        reply.body = std::move(body);
        reply.headers.emplace_back("Content-Type", "application/json");
        return reply;
    }
    // The reply, kept back until `hold` is released.
    static HTTPTestReply held(std::shared_ptr<HTTPTestHold> hold, HTTPTestReply reply) {
        reply.hold = std::move(hold);
        return reply;
    }
};

struct HTTPTestRequest {
    std::string method;
    std::string target;
    std::string body;
    // Header fields in the order received, names as sent.
    std::vector<std::pair<std::string, std::string>> headers;
    // Which accepted connection carried it (0, 1, ...).
    std::size_t connection = 0;

    // The value of the first field of that name (compared without letter case).
    std::optional<std::string> header(std::string_view name) const;
};

class HTTPTestServer {
public:
    struct Options {
        // Serve TLS with this certificate (issued by TestCertificateAuthority) instead of plain HTTP.
        std::optional<TestCertificate> tls;
        // The port on 127.0.0.1; 0 lets the system choose. A fixed one only for a program with a network
        // of its own (a journey's loopback venue on 443).
        std::uint16_t port = 0;
    };

    HTTPTestServer();
    explicit HTTPTestServer(Options options);
    ~HTTPTestServer();
    HTTPTestServer(const HTTPTestServer&) = delete;
    HTTPTestServer& operator=(const HTTPTestServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>", followed by `path`.
    std::string url(std::string_view path = "/") const;
    // The same with another host name in the URL (for TLS name checks), e.g. "localhost".
    std::string url(std::string_view host, std::string_view path) const;

    // Replies with `reply` to every request whose body equals `requestBody`: as JSON when both are JSON
    // (member order ignored), otherwise as exact text. Later scripts for the same body replace earlier ones.
    void script(std::string requestBody, HTTPTestReply reply);
    // Decides every request that no script matches.
    void setHandler(std::function<HTTPTestReply(const HTTPTestRequest&)> handler);
    // The reply to requests that neither a script nor a handler decides (default: 404, empty body).
    void setDefault(HTTPTestReply reply);

    std::vector<HTTPTestRequest> received() const;
    // Requests received whose body matches `requestBody` under the script rule.
    std::size_t count(std::string_view requestBody) const;
    std::size_t connectionCount() const;
    // Waits up to `timeout` until at least `n` requests have arrived.
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout = kPatience) const;
    // Waits until at least `n` replies have been written in full (trailing bytes included).
    bool waitForReplies(std::size_t n, std::chrono::milliseconds timeout = kPatience) const;
    // Waits until no request is with the handler: every request received so far has its answer (which
    // may still be held or on its way). A test's end calls it before the handler's state goes.
    bool waitUntilHandled(std::chrono::milliseconds timeout = kPatience) const;
    // Waits until the server has ended at least `n` connections itself.
    bool waitForClosedConnections(std::size_t n, std::chrono::milliseconds timeout = kPatience) const;

    // Waits until at least `atLeast` connections wait for a request, then ends every such connection
    // as a server's keep-alive timeout does: TLS close_notify (over TLS), then FIN. Returns once they
    // are ended (false if either wait takes too long).
    bool closeIdleConnections(std::size_t atLeast = 1);

private:
    std::unique_ptr<detail::HTTPTestServerCore> impl_;
};

// True when both texts are JSON and equal (member order ignored), or when the texts are identical.
bool sameRequestBody(std::string_view a, std::string_view b);

} // namespace veltrane::test
