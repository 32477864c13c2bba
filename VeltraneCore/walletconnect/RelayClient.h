#pragma once

// The WalletConnect client's JSON-RPC link to the relay, over one relay socket. Confined to the
// client's executor: every member is called there and every report arrives there (the socket posts
// its own reports to it).
//
// It subscribes to topics, publishes sealed messages with their ttl and tag, acknowledges each
// delivered message and drops a delivery it has already seen (by the relay's message id, a bounded
// set). While it holds subscriptions, a connection that ends by failure is opened again by its
// ReconnectingStream (the one retry policy: 1 s doubling to 30 s, on the client's clock), and every
// topic is subscribed again.
// `ensureConnected` waits for at most one open attempt (bounded by the socket's open deadline) and
// throws when it fails.
//
// The relay URL carries the auth token: it is built here, handed to the socket and never logged.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/RetryBackoff.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/walletconnect/WalletConnectSocket.h"

namespace veltrane {

// A failure of the relay link. Texts are fixed; a relay's own error message is bounded outside text.
class RelayError final : public Error {
public:
    enum class Case { disconnected, timedOut, refused };

    static RelayError disconnected();
    // The connection ended by a failure: its cause, an outside text, goes with it, without any of the
    // `withheld` texts (the connection's credentials).
    static RelayError disconnected(std::string_view cause, std::initializer_list<std::string_view> withheld);
    static RelayError timedOut();
    // The relay answered a request with an error. Its message is bounded outside text without URLs or
    // any of the `withheld` texts: a relay may echo the connection URL, auth token and project id.
    static RelayError refused(std::string_view relayMessage, std::initializer_list<std::string_view> withheld = {});

    Case errorCase() const noexcept { return case_; }

private:
    RelayError(Case c, std::string text) : Error(std::move(text)), case_(c) {}
    Case case_;
};

// One message the relay delivered on a subscribed topic.
struct RelayMessage {
    std::string topic;
    std::string message;
    std::int64_t publishedAt = 0;
    std::int64_t tag = 0;

    bool operator==(const RelayMessage&) const = default;
};

struct RelayClientOptions {
    // "wss://host[:port][/path]" without a query.
    std::string relayURL;
    std::string projectID;
    // The client's executor.
    boost::asio::any_io_executor executor;
    std::shared_ptr<Clock> clock;
    // Makes the socket of a relay URL (a WalletConnectSocketFactory's create in the application).
    std::function<std::shared_ptr<WalletConnectSocket>(std::string url)> makeSocket;
    // The auth token for an audience (the relay URL), made afresh for every connection. A task: making
    // it may wait on the secret store that keeps the client's key, and the client's executor goes on.
    std::function<Task<std::string>(const std::string& audience)> authToken;
    std::chrono::seconds requestTimeout{30};
};

class RelayClient : public std::enable_shared_from_this<RelayClient> {
public:
    // The wait before the first reconnect, doubling to 30 s: every stream's retry policy.
    static constexpr std::chrono::nanoseconds kFirstBackOff = RetryBackoff::kStreams.first;
    // Delivery ids remembered for dropping repeats.
    static constexpr std::size_t kRememberedDeliveries = 1024;

    static std::shared_ptr<RelayClient> make(RelayClientOptions options);
    ~RelayClient();

    // Connected (true) or disconnected (false), on every change.
    std::function<void(bool)> onStatus;
    // Each message of a subscribed topic, once.
    std::function<void(const RelayMessage&)> onMessage;

    bool isConnected() const { return connected_; }
    // Deliveries dropped as repeats.
    std::uint64_t repeatsDropped() const { return repeatsDropped_; }
    // Requests sent and not yet answered.
    std::size_t pendingRequests() const { return pending_.size(); }

    // Returns once the socket is connected; starts one attempt when none runs. Throws the attempt's
    // error (the socket's) when it fails.
    Task<void> ensureConnected();

    Task<void> subscribe(std::string topic);
    Task<void> subscribe(std::vector<std::string> topics);
    Task<void> unsubscribe(std::string topic);
    // `prompt` asks the relay to push the message to a wallet that is not connected (a phone in the
    // background): for what waits on the wallet's user.
    Task<void> publish(std::string topic, std::string message, std::int64_t ttlSeconds, std::int64_t tag,
                       bool prompt = false);
    // Messages the relay still holds for the topics, page by page: at most kFetchPages pages within
    // kFetchTotal in all, so that a relay that always has more cannot hold the caller. What came
    // before the bound is returned; a first page that does not come fails as a request does.
    Task<std::vector<RelayMessage>> fetchMessages(std::vector<std::string> topics);
    static constexpr int kFetchPages = 16;
    static constexpr std::chrono::seconds kFetchTotal{30};

    // Ends the connection and the reconnection; pending requests fail with disconnected.
    void disconnect();

    const std::set<std::string>& topics() const { return topics_; }

private:
    explicit RelayClient(RelayClientOptions options);

    // The reconnecting stream's steps: an attempt makes the token and opens the socket, and the
    // connection lasts until the socket reports its end.
    struct StreamSink;
    // What the stream waits for in one attempt: the socket's report that it opened, then that it ended.
    struct Attempt {
        OneShot<Unit> opened;
        OneShot<Unit> ended;
    };

    void connectSocket();
    Task<JSONValue> request(std::string method, JSONValue params);
    void received(const std::string& text);
    void connected();
    void socketEnded(std::exception_ptr error);
    void disconnected(std::exception_ptr error);
    std::int64_t nextID();
    static Task<void> fetchPages(std::shared_ptr<RelayClient> self, std::vector<std::string> topics,
                                 std::shared_ptr<std::vector<RelayMessage>> messages, std::shared_ptr<int> pages);

    RelayClientOptions options_;
    std::shared_ptr<WalletConnectSocket> socket_;
    bool connected_ = false;
    bool connecting_ = false;
    bool stopped_ = false;
    std::vector<OneShot<Unit>> connectWaiters_;
    std::map<std::int64_t, OneShot<JSONValue>> pending_;
    std::map<std::string, std::string> subscriptionIDs_;
    std::set<std::string> topics_;
    std::unordered_set<std::int64_t> seen_;
    std::deque<std::int64_t> seenOrder_;
    std::uint64_t repeatsDropped_ = 0;
    std::int64_t lastID_ = 0;
    // The current connection's auth token, kept only to be withheld from the relay's error texts.
    std::string authToken_;
    // Connects, waits out the back-off and connects again, while the client wants a connection.
    TaskHandle stream_;
    // The back-off's progress, kept when a caller cuts a wait short.
    std::shared_ptr<RetryBackoff> backOff_ = std::make_shared<RetryBackoff>();
    std::optional<Attempt> attempt_;
    // The last end was a failure while topics were held: the stream connects again.
    bool reconnectWanted_ = false;
    TaskHandle resubscribe_;
    // The token of the attempt under way is being made (the socket is not asked yet).
    bool authorizingToken_ = false;
};

} // namespace veltrane
