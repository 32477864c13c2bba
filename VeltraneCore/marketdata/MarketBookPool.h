#pragma once

// Lets every view of the same book share one upstream book stream. A client (a UUID of the caller's
// choosing) asks for a market, source, provider profile, grouping and subscription requests; clients
// asking for the same (requests compared once normalised) form a group. A group owns one upstream book
// transport, its core, connects it once, reads its batches in one task and fans each batch out to its
// clients.
//
// A book is prepared once and shared: every client of a group holds the same immutable book, never a
// copy of its own, and a client that joins a running group starts from the group's newest book. Each
// client keeps only the newest undelivered book and the messages since its last receive, bounded per
// client and, in bytes, across the whole pool; a client that cannot keep up is failed and detached,
// never silently trimmed. A group whose core fails, whose books do not belong to it, whose newest book
// is no longer live when someone joins, or whose last client leaves is retired: its clients fail and
// its core is disconnected in the background. A retired group never comes back; the next client for
// its key starts a new one with a new core.
//
// The pool is an actor; background tasks hold it weakly, so a discarded pool stops their effects.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/functional/hash.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneCore/marketdata/MarketBookTransport.h"
#include "VeltraneCore/marketdata/MarketDataBatch.h"
#include "VeltraneCore/marketdata/MarketDataQuality.h"
#include "VeltraneCore/marketdata/MarketDataSource.h"
#include "VeltraneCore/marketdata/PreparedMarketBook.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/support/TaskHandle.h"

namespace veltrane {

class MarketBookPool final : public Actor, public std::enable_shared_from_this<MarketBookPool> {
public:
    struct Limits {
        std::int64_t clients = 128;                // most registered clients (1...1024)
        std::int64_t groups = 32;                  // most groups (1...128)
        std::int64_t messagesPerClient = 256;      // most pending messages of one client (1...4096)
        std::int64_t bytesPerClient = 8'388'608;   // most pending wire bytes of one client (1...64 MiB)
        std::int64_t totalQueuedBytes = 67'108'864; // most pending wire bytes of all clients (1...256 MiB)

        // Each value clamped into its range.
        Limits clamped() const noexcept;

        bool operator==(const Limits&) const = default;
    };

    // Receipt-clock seconds: the present at which a group's newest book is judged.
    using TimeSource = std::function<double()>;
    // A new upstream transport, called once for every new group.
    using CoreFactory = std::function<std::shared_ptr<MarketBookTransport>()>;

    // What the pool holds, for diagnostics.
    struct Status {
        std::int64_t clients = 0;
        std::int64_t failedClients = 0;
        std::int64_t groups = 0;
        std::int64_t readyGroups = 0;
        std::int64_t queuedBytes = 0;

        bool operator==(const Status&) const = default;
    };

    // The process-wide pool, created on first use: the default limits, the receipt clock, and for every
    // group the default core (defaultCoreFactory()).
    static const std::shared_ptr<MarketBookPool>& shared();

    // The core of every group of the shared pool: an L2 pump (256 messages, 8 MiB) over a new market
    // stream socket on the shared stream budget with a 25 s heartbeat.
    static CoreFactory defaultCoreFactory();

    // A pool of its own. Limits are clamped; `executor` defaults to the shared network runtime.
    static std::shared_ptr<MarketBookPool> make(Limits limits, TimeSource clock, CoreFactory makeCore,
                                                std::optional<boost::asio::any_io_executor> executor = std::nullopt);

    // Stops every group's tasks, disconnects every core in the background and ends every waiting call
    // with CancellationError.
    ~MarketBookPool();

    const Limits& limits() const noexcept { return limits_; }

    // Registers `client` in the group of `subscription` (creating the group and its core when none
    // runs) and returns once the group's core is connected. Throws CancellationError when the task is
    // cancelled (a client cancelled while waiting is removed); MarketDataContractError
    // invalidSubscription for a client id already registered (failed or not), an environment other
    // than the market's, or an incremental flag that does not match the source; the normaliser's and
    // the JSON writer's errors; MarketDataEngineError capacityExceeded when the client or group limit
    // is reached; and, when the group is retired while waiting, the error that retired it.
    Task<void> connect(boost::uuids::uuid client, NetworkEnvironment environment,
                       std::vector<JSONValue::Object> subscriptions, bool incremental,
                       MarketDataSubscription subscription);

    // The client's newest undelivered book and every undelivered message, in arrival order; waits while
    // there is nothing. Throws the client's failure; CancellationError for an unknown client, a client
    // still connecting, a group gone or not ready, or a cancelled task (the client stays attached);
    // MarketDataContractError invalidSubscription while another receive of the client waits.
    Task<MarketDataBatch> receive(boost::uuids::uuid client);

    // The feed quality of the client's group: that of its newest book, else the core's. Absent for an
    // unknown or failed client or a retired group. Never fails.
    Task<std::optional<MarketDataQuality>> quality(boost::uuids::uuid client);

    // Detaches the client for good and frees its id; its waiting calls end with CancellationError. A
    // group left without clients is retired. Nothing happens for an unknown id.
    Task<void> removeClient(boost::uuids::uuid client);

    // The same as removeClient.
    Task<void> release(boost::uuids::uuid client);

    Task<Status> status();

private:
    using Book = std::shared_ptr<const PreparedMarketBook>;
    using ClientID = boost::uuids::uuid;
    using GroupID = boost::uuids::uuid;
    using UUIDHash = boost::hash<boost::uuids::uuid>;

    struct Key {
        MarketKey market;
        MarketDataSourceID source = MarketDataSourceID::publicL2;
        std::optional<boost::uuids::uuid> profileID;
        std::string grouping;
        // Each normalised request as JSON with sorted object keys, the list sorted bytewise.
        std::vector<std::string> requests;

        bool operator==(const Key&) const = default;
    };

    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };

    struct Group {
        GroupID id;
        Key key;
        MarketDataSubscription subscription;
        std::shared_ptr<MarketBookTransport> core;
        std::set<ClientID> clients;
        std::optional<TaskHandle> starting;
        std::optional<TaskHandle> reading;
        bool ready = false;
        // The last book that passed the book check; shared with every client that has not taken it.
        Book latest;
    };

    struct Waiting {
        boost::uuids::uuid id;
        OneShot<MarketDataBatch> continuation;
    };

    struct Client {
        GroupID group;
        std::optional<OneShot<Unit>> connecting;
        std::optional<Waiting> waiting;
        Book book;
        std::vector<ReceivedMarketMessage> messages;
        std::int64_t bytes = 0;
        std::exception_ptr failure;
    };

    MarketBookPool(const boost::asio::any_io_executor& executor, Limits limits, TimeSource clock,
                   CoreFactory makeCore);

    // On the strand.
    Task<void> connectOnStrand(ClientID client, NetworkEnvironment environment,
                               std::vector<JSONValue::Object> subscriptions, bool incremental,
                               MarketDataSubscription subscription);
    // Steps of a connect up to its wait: registers the client and returns what to wait on, or nothing
    // when its group is connected already.
    std::optional<OneShot<Unit>> admit(ClientID client, NetworkEnvironment environment,
                    const std::vector<JSONValue::Object>& subscriptions, bool incremental,
                    const MarketDataSubscription& subscription);
    void start(Group& group, NetworkEnvironment environment, std::vector<JSONValue::Object> requests,
               bool incremental, MarketDataSubscription subscription);
    void opened(const GroupID& group);
    Task<MarketDataBatch> receiveOnStrand(ClientID client);
    void cancelReceive(const ClientID& client, const boost::uuids::uuid& request);
    MarketDataBatch drain(const ClientID& client);
    void broadcast(MarketDataBatch batch, GroupID group);
    Task<std::optional<MarketDataQuality>> qualityOnStrand(ClientID client);
    void removeNow(ClientID client);
    void failClient(ClientID client, std::exception_ptr error);
    void retire(GroupID group, std::exception_ptr error);

    // Hops from a background task onto the pool; nothing happens when the pool is gone.
    template <class F>
    static Task<void> onPool(const std::weak_ptr<MarketBookPool>& weak, F f);

    void disconnectInBackground(std::shared_ptr<MarketBookTransport> core) const;

    const boost::asio::any_io_executor executor_;
    const Limits limits_;
    const TimeSource clock_;
    const CoreFactory makeCore_;

    // State, on the strand only.
    std::unordered_map<GroupID, Group, UUIDHash> groups_;
    std::unordered_map<Key, GroupID, KeyHash> keys_;
    std::unordered_map<ClientID, Client, UUIDHash> clients_;
    std::int64_t queuedBytes_ = 0;
};

} // namespace veltrane
