#pragma once

// The app's budgeted connection to the venue's public WebSocket. One socket carries one connection
// at a time: it takes a lease from the stream budget, opens the WebSocket, sends one subscribe frame
// per normalised subscription of the lease, pings every heartbeat interval, and hands each inbound
// message to its one reader, stamped with its receipt time and its size on the wire. Every frame is
// counted by the budget before it is sent. Any failure tears the whole connection down and returns
// the lease; nothing reconnects by itself, the reader connects again.
//
// Every connect and disconnect starts a new generation; work of an older generation that wakes up
// afterwards changes nothing and ends with CancellationError (or the error of the wait the newer
// call broke).

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneCore/marketdata/MarketSocketConnection.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/marketdata/MarketStreamBudget.h"
#include "VeltraneCore/marketdata/MarketStreamTransport.h"
#include "VeltraneCore/marketdata/PendingClaims.h"
#include "VeltraneCore/marketdata/ReceivedMarketMessage.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/venue/WebSocketConnection.h"

namespace veltrane {

class MarketStreamSocket final : public Actor,
                                 public MarketStreamTransport,
                                 public std::enable_shared_from_this<MarketStreamSocket> {
public:
    // Opens a connection to the URL.
    using Opener = std::function<Task<std::shared_ptr<MarketSocketConnection>>(std::string url)>;

    static constexpr std::chrono::seconds defaultHeartbeatInterval{25};
    static constexpr std::string_view pingFrame = R"({"method":"ping"})";
    // The venue's UI endpoints, which carry the incremental book feed (configuration values).
    static constexpr std::string_view mainnetUISocketURL = kMainnetUISocketURL;
    static constexpr std::string_view testnetUISocketURL = kTestnetUISocketURL;

    struct Options {
        // The executor of the actor and its tasks; the shared network runtime when absent.
        std::optional<boost::asio::any_io_executor> executor;
        // The heartbeat's sleeps; the system clock when absent.
        std::shared_ptr<Clock> clock;
        // The receipt stamp of inbound messages; the receipt clock when absent.
        MarketStreamBudget::TimeSource receiptClock;
        // Zero or less means the default.
        std::chrono::nanoseconds heartbeatInterval = defaultHeartbeatInterval;
        // webSocketOpener() when absent.
        Opener open;
    };

    static std::shared_ptr<MarketStreamSocket> make(std::shared_ptr<MarketStreamBudget> budget);
    static std::shared_ptr<MarketStreamSocket> make(std::shared_ptr<MarketStreamBudget> budget, Options options);
    ~MarketStreamSocket() override;

    // With `incremental`, the UI endpoint of the network; otherwise the network's public endpoint.
    static std::string endpoint(NetworkEnvironment environment, bool incremental);

    // The subscribe frame of one subscription: {"method":"subscribe","subscription":...}.
    static std::string subscribeFrame(const JSONValue::Object& subscription);

    // The connection settings of a market stream: its inbound queue holds at most 256 messages and
    // 8 MiB; a reader that falls further behind ends the connection.
    static WebSocketOptions connectionOptions();

    // Opens a WebSocket (TLS verifying the peer and its name; plain ws only to 127.0.0.1) with no
    // extra request headers. Tests pass their trust anchor in `options`.
    static Opener webSocketOpener(WebSocketOptions options = connectionOptions());

    // Replaces any previous connection, takes a lease (once a connect it overtook has given back the
    // lease it was still waiting for), opens, sends one subscribe frame per normalised subscription
    // and starts the heartbeat. Throws the budget's refusal, the opener's, the writer's or the
    // connection's error, or CancellationError when overtaken; after a failure of its own the socket
    // is empty and the lease returned.
    Task<void> connect(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions,
                       bool incremental) override;

    // The next inbound message. Without a connection, or while another reader waits, fails at once
    // with the malformed-data error "Market subscription rejected" (the real cause in its detail) and
    // changes nothing. A failed receive or a message that is not a socket message ends the connection
    // before the error reaches the caller. The wait and the decoding run on the socket's strand.
    Task<ReceivedMarketMessage> receivePacket() override;
    // The same on the caller's executor: the frame goes from the connection's thread straight to the
    // reader, in one hand-off. Only a failure hops onto the strand, to end the connection.
    Task<ReceivedMarketMessage> receivePacketOnCaller() override;
    Task<ReceivedMarketMessage> receiveBookOrPacketOnCaller() override;
    // The sink runs on the connection's strand, where the frame was read; a failure, the sink's
    // included, ends the connection before the caller hears it, as a failed receive does.
    Task<void> receiveEach(MessageSink sink, bool readsBooks) override;

    // Ends the connection and returns the lease. Never fails.
    Task<void> disconnect() override;

private:
    MarketStreamSocket(const boost::asio::any_io_executor& executor, std::shared_ptr<MarketStreamBudget> budget,
                       Options options);

    // The reading side of one connection: what a receive needs, shared with the reader so that it
    // reads without the strand. Set and retired on the strand; the flags are the reader's.
    struct Inbound {
        Inbound(std::shared_ptr<MarketSocketConnection> connection, boost::uuids::uuid generation)
            : connection(std::move(connection)), generation(generation) {}
        const std::shared_ptr<MarketSocketConnection> connection;
        const boost::uuids::uuid generation;
        // False once a reset has retired the connection.
        std::atomic<bool> current{true};
        // True while a reader waits on the connection.
        std::atomic<bool> receiving{false};
    };

    // The connection's reading side, if any; from any thread.
    std::shared_ptr<Inbound> inbound() const;
    std::shared_ptr<Inbound> claimReceive() const;
    // On the strand: publishes the reading side of a new connection, or retires the current one.
    void setInbound(std::shared_ptr<Inbound> inbound);

    // `readsBooks`: an "l2Book" message is read as a book when it can be (receiveBookOrPacketOnCaller).
    static Task<ReceivedMarketMessage> receiveFrom(std::shared_ptr<MarketStreamSocket> self, bool readsBooks);
    // One message's bytes as a receive hands it on; throws CancellationError for a retired connection.
    ReceivedMarketMessage decoded(const Inbound& inbound, std::span<const std::uint8_t> bytes, bool readsBooks) const;

    // On the strand.
    Task<void> connectOnStrand(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions,
                               bool incremental);
    Task<void> reset(boost::uuids::uuid generation);
    Task<void> ensureCurrent(boost::uuids::uuid generation) const;

    // Hops from the heartbeat.
    Task<void> ensureCurrentFromOutside(boost::uuids::uuid generation);
    Task<void> resetIfCurrent(boost::uuids::uuid generation);

    // Tests the generation on the socket; false when the socket is gone. Throws CancellationError when
    // the generation is stale or the calling task cancelled.
    static Task<bool> stillCurrent(std::weak_ptr<MarketStreamSocket> weak, boost::uuids::uuid generation);
    static Task<void> heartbeat(std::weak_ptr<MarketStreamSocket> weak, std::shared_ptr<MarketStreamBudget> budget,
                                std::shared_ptr<Clock> clock, std::chrono::nanoseconds interval,
                                std::shared_ptr<MarketSocketConnection> connection, MarketStreamBudget::Lease lease,
                                boost::uuids::uuid generation);

    const boost::asio::any_io_executor executor_;
    const std::shared_ptr<MarketStreamBudget> budget_;
    const std::shared_ptr<Clock> clock_;
    const MarketStreamBudget::TimeSource receiptClock_;
    const std::chrono::nanoseconds heartbeatInterval_;
    const Opener open_;

    // State, on the strand only.
    std::optional<MarketStreamBudget::Lease> lease_;
    std::shared_ptr<MarketSocketConnection> connection_;
    std::optional<TaskHandle> connecting_;
    std::optional<TaskHandle> heartbeat_;
    boost::uuids::uuid generation_;
    // Leases asked for by connects and not yet recorded in `lease_` or given back.
    PendingClaims claims_;

    // Written on the strand, read by receivers on their own executors.
    mutable std::mutex inboundMutex_;
    std::shared_ptr<Inbound> inbound_;
};

} // namespace veltrane
