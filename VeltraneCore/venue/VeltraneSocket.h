#pragma once

// A minimal client of the venue's WebSocket: opens the environment's socket address, subscribes to a
// list of subscriptions, keeps the connection alive with a ping every 25 seconds, and hands decoded
// messages to one receiver at a time. Every operation started before the latest connect or disconnect
// ends (as a rule with CancellationError) without touching the newer state. No reconnection: after
// the connection ends every receive fails and the owner decides whether to connect again.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/venue/SocketMessage.h"
#include "VeltraneCore/venue/WebSocketConnection.h"

namespace veltrane {

class VeltraneSocket final : public Actor, public std::enable_shared_from_this<VeltraneSocket> {
public:
    struct Options {
        // The executor of the actor and its tasks; the shared network runtime when absent.
        std::optional<boost::asio::any_io_executor> executor;
        // Sleeps of the heartbeat (and the connection's deadlines unless `webSocket.clock` is set);
        // the system clock when absent.
        std::shared_ptr<Clock> clock;
        // Connection settings (tests pass their trust anchor here).
        WebSocketOptions webSocket;
        // Used instead of the environment's socket address (loopback test servers).
        std::optional<std::string> endpointOverride;
    };

    static constexpr std::chrono::seconds heartbeatInterval{25};

    static std::shared_ptr<VeltraneSocket> make();
    static std::shared_ptr<VeltraneSocket> make(Options options);
    ~VeltraneSocket();

    // Replaces any previous connection, opens the socket, sends one subscribe frame per subscription
    // in list order, then starts the heartbeat. Returns when every frame has been sent.
    Task<void> connect(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions);

    // The next message, whatever its channel. Fails with "WebSocket is not connected or already has a
    // receiver" without a connection or while another receive waits; a message that is not a socket
    // message fails with JSONError and leaves the connection open.
    Task<SocketMessage> receive();

    // Cancels and closes everything; the socket is idle afterwards.
    Task<void> disconnect();

    // The subscribe frame's text for one subscription.
    static std::string subscribeFrame(const JSONValue::Object& subscription);
    static constexpr std::string_view pingFrame = R"({"method":"ping"})";

private:
    VeltraneSocket(const boost::asio::any_io_executor& executor, Options options);

    Task<void> connectOnStrand(NetworkEnvironment environment, const std::vector<JSONValue::Object>& subscriptions);
    Task<SocketMessage> receiveOnStrand();
    void disconnectNow();

    boost::asio::any_io_executor executor_;
    Options options_;

    // State, on the strand only.
    std::optional<WebSocketConnection> socket_;
    TaskHandle heartbeat_;
    std::optional<TaskHandle> connecting_;
    std::uint64_t generation_ = 0;
    bool receiving_ = false;
};

} // namespace veltrane
