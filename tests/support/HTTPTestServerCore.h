#pragma once

// Internals of HTTPTestServer shared by its translation units: the server itself (scripts, records,
// accepting) and its plain and TLS sessions. Only those include this header.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "VeltraneCore/support/Task.h"
#include "tests/support/HTTPTestServer.h"

namespace boost::asio::ssl {
class context;
}

namespace veltrane::test::detail {

struct HTTPTestServerCore {
    // Declared before the io_context: connection coroutines abandoned at shutdown are destroyed with
    // the io_context and may still hold TLS streams of this context.
    std::shared_ptr<boost::asio::ssl::context> tls;
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor{io};
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::pair<std::string, HTTPTestReply>> scripts;
    std::function<HTTPTestReply(const HTTPTestRequest&)> handler;
    HTTPTestReply fallback;
    std::vector<HTTPTestRequest> requests;
    std::size_t connections = 0;
    std::size_t repliesWritten = 0;
    std::size_t handled = 0;  // requests whose answer the handler (or a script) has given
    std::size_t closedConnections = 0;
    // Sessions waiting for a request, by connection: calling the entry makes the session end the
    // connection. Touched only on the server's thread.
    std::map<std::size_t, std::function<void()>> idleSessions;
    // How many sessions wait for a request now (under `mutex`, announced through `changed`).
    std::size_t idleCount = 0;
    void noteIdle(bool idle);

    HTTPTestServerCore();

    // The reply to `request` (script, handler or default), after recording the request.
    HTTPTestReply receive(HTTPTestRequest request);
    void noteReplyWritten();
    void noteClosed();
    bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done) const;

    Task<void> acceptLoop();
};

// What a hold shares between the test thread and the server's sessions.
struct HoldState {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool released = false;
    bool abandoned = false;
    std::size_t held = 0;
    // Wakes the sessions waiting on the hold, by session; each entry posts to the server's thread.
    std::map<std::size_t, std::function<void()>> waiting;
    std::size_t nextWaiter = 0;
};

// Waits until the reply's hold is released (true) or the client gives the request up first (false):
// the connection turns readable, as it does when the client closes or resets it.
Task<bool> awaitRelease(std::shared_ptr<HoldState> hold, boost::asio::ip::tcp::socket& socket);

// One connection's session until it ends (defined in the plain and TLS translation units).
Task<void> servePlainHTTP(HTTPTestServerCore& server, boost::asio::ip::tcp::socket socket, std::size_t index);
Task<void> serveTLSHTTP(HTTPTestServerCore& server, boost::asio::ip::tcp::socket socket, std::size_t index);

} // namespace veltrane::test::detail
