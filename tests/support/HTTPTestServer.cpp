/*
 * Runs a loopback HTTP or HTTPS server on one background thread and lets the test thread steer and
 * observe it. The accept loop spawns a session coroutine per connection, and receive() records a
 * request and picks its answer. The counters and the request list sit behind the core's mutex, and
 * changes to them are signalled on one condition variable, on which the waitFor functions sleep.
 * Holds have a lock and condition of their own, and a release reaches the server thread only as
 * posted work.
 */
#include "tests/support/HTTPTestServer.h"

#include <algorithm>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>

#include "tests/support/HTTPTestServerCore.h"

namespace veltrane::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Identical text matches before any parsing, so non-JSON and empty bodies can be compared too.
// Otherwise both sides must parse: {"a":1,"b":2} matches {"b":2,"a":1}, while a body that fails to
// parse matches only its exact text.
bool sameRequestBody(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    boost::system::error_code ea;
    boost::system::error_code eb;
    auto va = boost::json::parse(a, ea);
    auto vb = boost::json::parse(b, eb);
    return !ea && !eb && va == vb;
}

std::optional<std::string> HTTPTestRequest::header(std::string_view name) const {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const auto& [key, value] : headers) {
        // The length check comes first because std::equal reads as many characters from name as
        // key has. Only ASCII letters are folded, independent of the locale.
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [&](char x, char y) { return lower(x) == lower(y); })) {
            return value;
        }
    }
    return std::nullopt;
}

namespace detail {

// A reply's own default status is 200, so the answer for undecided requests has to be set to 404
// here.
HTTPTestServerCore::HTTPTestServerCore() { fallback.status = 404; }

HTTPTestReply HTTPTestServerCore::receive(HTTPTestRequest request) {
    // Counted however the answer is found (or the handler throws), so that a wait for the handler to
    // be free never waits for a request that has left it.
    struct Handled {
        HTTPTestServerCore& core;
        ~Handled() {
            std::lock_guard lock(core.mutex);
            ++core.handled;
            core.changed.notify_all();
        }
    } handled{*this};
    // The handler is copied under the lock but called after it is dropped, so it may call back
    // into the server, for example received(), without deadlock, and a concurrent setHandler()
    // cannot destroy it while it runs.
    std::function<HTTPTestReply(const HTTPTestRequest&)> h;
    {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        changed.notify_all();
        // Searched from the newest entry backwards, which is how a later script for the same body
        // wins although the earlier one stays in the list.
        for (auto it = scripts.rbegin(); it != scripts.rend(); ++it) {
            if (sameRequestBody(it->first, request.body)) {
                return it->second;
            }
        }
        h = handler;
        if (!h) {
            return fallback;
        }
    }
    return h(request);
}

void HTTPTestServerCore::noteReplyWritten() {
    std::lock_guard lock(mutex);
    ++repliesWritten;
    changed.notify_all();
}

void HTTPTestServerCore::noteClosed() {
    std::lock_guard lock(mutex);
    ++closedConnections;
    changed.notify_all();
}

void HTTPTestServerCore::noteIdle(bool idle) {
    {
        std::lock_guard lock(mutex);
        // Adding size_t(-1) subtracts one by unsigned wrap-around: 3 becomes 2. A call with false
        // must therefore follow an earlier one with true, or the count jumps to a huge value.
        idleCount += idle ? 1 : std::size_t(-1);
    }
    changed.notify_all();
}

// The predicate runs with the mutex held, so it reads the core's fields directly and must not lock
// the mutex itself. Returns false if the predicate is still false at the timeout.
bool HTTPTestServerCore::waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done) const {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, done);
}

// Suspends a session until its hold is released (true) or its client goes away first (false). The
// timer has no real deadline; cancelling it is the wake-up signal. The wait state is shared
// because the posted wake and the socket handler can outlive this coroutine's frame.
Task<bool> awaitRelease(std::shared_ptr<HoldState> hold, tcp::socket& socket) {
    struct Wait {
        asio::steady_timer timer;
        bool clientGone = false;
        explicit Wait(const asio::any_io_executor& executor)
            : timer(executor, asio::steady_timer::time_point::max()) {}
    };
    auto wait = std::make_shared<Wait>(socket.get_executor());
    std::size_t waiter = 0;
    {
        std::lock_guard lock(hold->mutex);
        ++hold->held;
        hold->changed.notify_all();
        // Checked under the same lock that registers the waiter, so a release comes either before
        // this test or after the entry exists, and no wake-up is lost.
        if (hold->released) {
            co_return true;
        }
        waiter = hold->nextWaiter++;
        // Posted: release() runs on the test's thread, the timer belongs to the server's.
        hold->waiting[waiter] = [executor = socket.get_executor(), wait] {
            asio::post(executor, [wait] { wait->timer.cancel(); });
        };
    }
    // The entry goes when the wait ends, and also when the server stops with the session suspended
    // here (its frame is destroyed then): a later release() must not post to a context that is gone.
    struct Unregister {
        std::shared_ptr<HoldState> hold;
        std::size_t waiter;
        ~Unregister() {
            std::lock_guard lock(hold->mutex);
            hold->waiting.erase(waiter);
        }
    } unregister{hold, waiter};
    // A client that waits for its reply sends nothing more: readability means it closed the connection.
    socket.async_wait(tcp::socket::wait_read, [wait](const boost::system::error_code& ec) {
        if (!ec) {
            wait->clientGone = true;
            wait->timer.cancel();
        }
    });
    boost::system::error_code ec;
    // Cancellation is the normal way out, so its error goes into ec instead of being thrown.
    co_await wait->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    // Ends the readability wait if it is still pending; it then completes with an error and leaves
    // clientGone alone.
    socket.cancel(ec);
    std::lock_guard lock(hold->mutex);
    // When the release and the client's departure coincide, the release wins and the hold is not
    // marked abandoned.
    if (wait->clientGone && !hold->released) {
        hold->abandoned = true;
        hold->changed.notify_all();
        co_return false;
    }
    co_return true;
}

Task<void> HTTPTestServerCore::acceptLoop() {
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            co_return;
        }
        std::size_t index;
        {
            std::lock_guard lock(mutex);
            // Connections are numbered from 0 in accept order, and the total does not drop when
            // one closes.
            index = connections++;
        }
        if (tls) {
            asio::co_spawn(io, serveTLSHTTP(*this, std::move(socket), index), asio::detached);
        } else {
            asio::co_spawn(io, servePlainHTTP(*this, std::move(socket), index), asio::detached);
        }
    }
}

} // namespace detail

HTTPTestServer::HTTPTestServer() : HTTPTestServer(Options{}) {}

HTTPTestServer::HTTPTestServer(Options options) : impl_(std::make_unique<detail::HTTPTestServerCore>()) {
    if (options.tls) {
        impl_->tls = makeServerTLSContext(*options.tls);
    }
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), options.port);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    // Listening starts before the constructor returns, so a client may connect at once even if the
    // server thread has not yet run.
    impl_->acceptor.listen();
    asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

HTTPTestServer::~HTTPTestServer() {
    // Stopping abandons pending work instead of finishing it, so stalled or held replies cannot
    // block the join. The join must precede the core's destruction, since the thread uses the
    // core.
    impl_->io.stop();
    impl_->thread.join();
    // Destroying the core destroys the io_context and with it every suspended connection coroutine.
}

// Asks the socket, not the options, because a requested port of 0 is replaced by the system's
// choice.
std::uint16_t HTTPTestServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string HTTPTestServer::url(std::string_view path) const { return url("127.0.0.1", path); }

std::string HTTPTestServer::url(std::string_view host, std::string_view path) const {
    std::string result = impl_->tls ? "https://" : "http://";
    result.append(host);
    result.push_back(':');
    result.append(std::to_string(port()));
    result.append(path);
    return result;
}

void HTTPTestServer::script(std::string requestBody, HTTPTestReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.emplace_back(std::move(requestBody), std::move(reply));
}

void HTTPTestServer::setHandler(std::function<HTTPTestReply(const HTTPTestRequest&)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

void HTTPTestServer::setDefault(HTTPTestReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->fallback = std::move(reply);
}

std::vector<HTTPTestRequest> HTTPTestServer::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::size_t HTTPTestServer::count(std::string_view requestBody) const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<std::size_t>(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                                                  [&](const HTTPTestRequest& r) {
                                                      return sameRequestBody(r.body, requestBody);
                                                  }));
}

std::size_t HTTPTestServer::connectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

HTTPTestHold::HTTPTestHold() : state_(std::make_shared<detail::HoldState>()) {}

void HTTPTestHold::release() {
    // Under the lock: a session that stops waiting removes its entry under it too, so no entry is used
    // after its session (and the server's context) may be gone. An entry only posts; it calls nothing back.
    std::lock_guard lock(state_->mutex);
    // Stays set, so requests that arrive later pass straight through.
    state_->released = true;
    for (auto& [waiter, wake] : state_->waiting) {
        wake();
    }
}

bool HTTPTestHold::waitUntilHeld(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // Counts arrivals, not current waiters: released and abandoned requests still count.
    return state_->changed.wait_for(lock, timeout, [&] { return state_->held >= n; });
}

bool HTTPTestHold::waitUntilAbandoned(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->abandoned; });
}

bool HTTPTestHold::abandoned() const {
    std::lock_guard lock(state_->mutex);
    return state_->abandoned;
}

bool HTTPTestServer::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    return impl_->waitUntil(timeout, [&] { return impl_->requests.size() >= n; });
}

bool HTTPTestServer::waitForReplies(std::size_t n, std::chrono::milliseconds timeout) const {
    return impl_->waitUntil(timeout, [&] { return impl_->repliesWritten >= n; });
}

bool HTTPTestServer::waitUntilHandled(std::chrono::milliseconds timeout) const {
    // True at once when nothing has been received.
    return impl_->waitUntil(timeout, [&] { return impl_->handled >= impl_->requests.size(); });
}

bool HTTPTestServer::waitForClosedConnections(std::size_t n, std::chrono::milliseconds timeout) const {
    return impl_->waitUntil(timeout, [&] { return impl_->closedConnections >= n; });
}

} // namespace veltrane::test

namespace veltrane::test {

bool HTTPTestServer::closeIdleConnections(std::size_t atLeast) {
    // A session turns idle only after its reply is written, which may come after the client has read
    // that reply: wait for it first, or it would be missed.
    if (!impl_->waitUntil(std::chrono::seconds(10), [&] { return impl_->idleCount >= atLeast; })) {
        return false;
    }
    std::promise<std::size_t> target;
    // The idle sessions are read and closed on the server's thread. Capturing the local promise by
    // reference works because this function blocks on its future; for the same reason it must not
    // be called from the server's thread.
    asio::post(impl_->io, [impl = impl_.get(), &target] {
        // Iterates over a copy, so a closer may change idleSessions meanwhile.
        auto closers = impl->idleSessions;
        std::size_t goal;
        {
            std::lock_guard lock(impl->mutex);
            // Taken before any closer runs: with 2 connections already closed and 3 idle, the goal
            // is 5.
            goal = impl->closedConnections + closers.size();
        }
        for (auto& [index, close] : closers) {
            close();
        }
        target.set_value(goal);
    });
    const std::size_t goal = target.get_future().get();
    return waitForClosedConnections(goal);
}

} // namespace veltrane::test
