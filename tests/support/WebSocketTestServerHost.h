#pragma once

// Pieces of the WebSocket test server shared by its sources: the listener (plain Asio) and the TLS
// and plain session variants (Beast's WebSocket stream, the costly part to compile, built per variant
// in three sources of their own: the upgrade, the reading side and the writes).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "VeltraneCore/support/Task.h"
#include "tests/support/WebSocketTestServer.h"

namespace boost::asio::ssl {
class context;
}

namespace veltrane::test {

// What the client sent, filled on the server thread and read by the test thread.
struct WebSocketTestServer::Session::Inbox {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> texts;
    std::deque<std::string> pongs;
    std::optional<CloseFrame> close;
    std::size_t textCount = 0;
    std::size_t pongCount = 0;
    std::vector<std::string> order;
    bool disconnected = false;
};

namespace detail {

// The listener's side of a session: its settings, its io_context, and where ready sessions go.
class WebSocketServerHost {
public:
    virtual ~WebSocketServerHost() = default;
    virtual const WebSocketTestServer::Options& options() const = 0;
    virtual boost::asio::io_context& io() = 0;
    // Hands a session whose upgrade request has been read to nextSession().
    virtual void publish(std::shared_ptr<WebSocketTestServer::Session> session) = 0;
    // Keeps a session's stream alive until the server stops.
    virtual void keep(std::shared_ptr<void> stream) = 0;
};

// Runs work on the io_context's thread and returns when it has ended (rethrowing what it threw). One
// function for every session operation, so that each stream type's sources do not instantiate Asio's
// spawning machinery once per operation.
void runOnServer(boost::asio::io_context& io, std::function<Task<void>()> work);

// Serves one accepted connection on the host's io_context thread.
void servePlainWebSocket(WebSocketServerHost& host, boost::asio::ip::tcp::socket socket);
void serveTLSWebSocket(WebSocketServerHost& host, boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls);

} // namespace detail
} // namespace veltrane::test
