#pragma once

// The loopback wallet bridge: a small HTTP server on 127.0.0.1 that serves the wallet page, learns the
// browser wallet's account and chain from it, holds the one request waiting for the wallet (a typed-data
// signature, a transaction or a network switch) until the page answers, and tells the wallet service
// what happened through its event stream. An actor: every field is touched only on its strand.
//
// Every request but the page itself must carry the per-launch bearer secret. The secret travels in the
// fragment of the page address; that address is never handed to a command line (other local users can
// read those): the bridge writes a private redirect page (mode 0600, in the user's runtime folder,
// removed on stop) and that file is what gets opened.

#include "VeltraneCore/signing/BridgeHTTPRequest.h"
#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/signing/WalletTransaction.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/support/TaskHandle.h"

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>


namespace veltrane {

struct WalletEvent {
    enum class Kind { connected, failed, disconnected };
    Kind kind = Kind::disconnected;
    std::optional<WalletConnection> connection;  // connected
    std::string walletName;                      // connected
    std::string text;                            // failed

    bool operator==(const WalletEvent&) const = default;
};

// The bridge's events as an asynchronous stream that keeps the ten newest unread events.
class WalletEventStream {
public:
    static constexpr std::size_t capacity = 10;

    // The next event, or nothing once the stream has ended and every event was read.
    Task<std::optional<WalletEvent>> next();

    void yield(WalletEvent event);
    void finish();

private:
    std::mutex mutex_;
    std::deque<WalletEvent> buffer_;
    bool finished_ = false;
    std::optional<OneShot<Unit>> waiter_;
};

// Where the page is: its address (with the secret in the fragment) and the private file that forwards
// the browser to it.
struct WalletBridgeAddress {
    std::string url;
    std::filesystem::path launchFile;
};

class WalletBridge final : public Actor, public std::enable_shared_from_this<WalletBridge> {
public:
    static constexpr std::size_t maximumConnections = 16;
    static constexpr std::chrono::seconds requestTimeLimit{10};
    static constexpr std::chrono::seconds approvalTimeLimit{90};
    static constexpr double livenessLimitSeconds = 30;
    static constexpr std::chrono::seconds watchdogInterval{5};
    // How long the listener rests after an accept failed for want of descriptors or memory.
    static constexpr std::chrono::milliseconds acceptRetryPause{100};

    static std::shared_ptr<WalletBridge> make(const boost::asio::any_io_executor& executor, std::shared_ptr<Clock> clock);
    ~WalletBridge();

    Task<std::shared_ptr<WalletEventStream>> eventStream();

    // Serves `page` on a port the system chooses and returns the page address. On a running bridge the
    // running address is returned and `page` is ignored.
    Task<WalletBridgeAddress> start(std::string page);
    // Stops listening and fails the pending request; returns once the accept loop and the watchdog
    // have ended. A listener that fails for good sends `failed` and stops the bridge the same way.
    Task<void> stop();

    Task<void> requireConnection(WalletConnection connection);
    Task<WalletSignature> sign(JSONValue typedData, std::string address, std::string summary,
                               std::optional<std::uint64_t> expectedChainID,
                               std::optional<WalletConnection> expectedConnection, bool automaticallyReview);
    Task<std::string> sendTransaction(WalletTransaction transaction, WalletConnection connection, std::string summary,
                                      bool automaticallyReview);
    Task<WalletConnection> switchDepositNetwork(EVMDepositNetwork network, WalletConnection connection);

    // For tests and diagnostics.
    Task<std::optional<WalletConnection>> currentConnection();
    Task<int> openConnections();
    // Synchronisation points: each ends once its state holds (at once when it already does).
    Task<void> untilOpenConnections(int count);
    Task<void> untilRequestPending();

    struct Pending {
        boost::uuids::uuid id;
        std::string address;
        JSONValue typedData;
        std::optional<WalletTransaction> transaction;
        std::string summary;
        WalletConnection connection;
        bool automaticallyReview = false;
        std::optional<EVMDepositNetwork> network;
        OneShot<JSONValue> continuation;
        TaskHandle timeout;
    };

private:
    struct Listener;
    struct Connection;

    WalletBridge(const boost::asio::any_io_executor& executor, std::shared_ptr<Clock> clock);

    void stopNow();
    void listenerFailed(const Listener& failed, const std::string& reason);
    void send(WalletEvent event);
    std::optional<WalletConnection> current() const;
    void checkLiveness();
    void cancelRequest(const boost::uuids::uuid& id, const std::string& reason);
    void finishPending(std::exception_ptr error);
    void finishPending(JSONValue value);
    Task<JSONValue> approve(JSONValue typedData, std::optional<WalletTransaction> transaction, std::string address,
                            std::string summary, std::optional<std::uint64_t> expectedChainID,
                            std::optional<WalletConnection> expectedConnection, bool automaticallyReview,
                            std::optional<EVMDepositNetwork> network);
    void acceptConnection(std::shared_ptr<Connection> connection);
    Task<void> handle(std::shared_ptr<Connection> connection);
    Task<void> answer(std::shared_ptr<Connection> connection);
    Task<bool> writeAnswer(std::shared_ptr<Connection> connection, std::vector<std::uint8_t> bytes);
    Task<std::vector<std::uint8_t>> readAndRoute(std::shared_ptr<Connection> connection);
    std::vector<std::uint8_t> route(const BridgeHTTPRequest& request);
    std::vector<std::uint8_t> requestView();
    std::vector<std::uint8_t> pageConnect(const JSONValue& body);
    std::vector<std::uint8_t> pageDisconnect();
    std::vector<std::uint8_t> pageResult(const JSONValue& body);
    void writeLaunchFile();
    void removeLaunchFile();
    Task<void> until(std::function<bool()> holds);
    void notifyWatchers();

    struct Watcher {
        std::function<bool()> holds;
        OneShot<Unit> done;
    };

    std::shared_ptr<Clock> clock_;
    std::shared_ptr<Listener> listener_;
    std::optional<std::string> origin_;
    std::uint16_t port_ = 0;
    std::string secret_;
    std::string page_;
    std::optional<std::string> account_;
    std::optional<std::uint64_t> chainID_;
    std::string walletName_ = "Browser wallet";
    boost::uuids::uuid connectionID_;
    std::shared_ptr<WalletEventStream> events_;
    std::optional<Pending> pending_;
    int openConnections_ = 0;
    std::vector<Watcher> watchers_;  // waiting for a state; checked when connections or the request change
    std::optional<double> lastBrowserContact_;  // monotonic seconds
    TaskHandle watchdog_;
    TaskHandle listening_;  // the accept loop of `listener_`
    std::vector<TaskHandle> serving_;  // the tasks of the connections being served
    std::filesystem::path launchFile_;
    std::filesystem::path launchDirectory_;  // a private folder of our own, removed with the file
};

} // namespace veltrane
