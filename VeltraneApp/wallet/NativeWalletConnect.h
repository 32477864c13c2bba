#pragma once

// The native WalletConnect provider: one wallet session of the wallet service over the process's
// WalletConnect client. It configures that client once (project identifier, secret-store group with
// its probe, metadata, proposed chains), follows the client's eight event streams, decides which
// approved account becomes the connection, keeps checking that the session still allows signing, and
// carries one wallet request at a time. Confined to the main thread (the environment's executor).
//
// Every asynchronous step may be overtaken: pairing, resume and invalidation renew the operation
// token, and each step that resumed after an await goes on only while the token it captured is the
// current one. Tasks started here (request sending, time-outs, the watchdog) hold the object weakly.
// Time-outs run on the monotonic clock; session expiry compares wall-clock seconds, as the protocol's are.
//
// One client serves the process: the first `start()` that passes every check configures it; later
// objects adopt it after checking the project identifier again, without probing the keyring.
//
// A wallet's routine announcements do not end a working connection: an "accountsChanged" that names
// the connected account first, a "chainChanged" to a chain the session holds, and a session update
// that leaves the approved accounts, chains and methods as they were change nothing. Only a real change
// of one of them invalidates. A followed session that expires ends the connection with "WalletConnect
// session expired", whichever check notices it first. The session itself is kept, but a later launch
// restores it only for an account its wallet last announced.
//
// Unlike lists that only ever grow, the disabled lists are pruned: a topic is dropped once the
// client no longer stores its session or pairing (whose keys went with it).

#include <boost/uuid/uuid.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/wallet/WalletConnectProvider.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/SecretStore.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/walletconnect/WalletConnectClient.h"

namespace veltrane {

class NativeWalletConnect final : public WalletConnectProvider {
public:
    static constexpr std::string_view kDisabledTopicsKey = "walletConnect.disabledTopics.v1";
    static constexpr std::string_view kDisabledPairingsKey = "walletConnect.disabledPairings.v1";
    static constexpr std::string_view kRedirect = "veltranex://walletconnect";
    static constexpr std::string_view kSignTypedData = "eth_signTypedData_v4";
    static constexpr std::string_view kSendTransaction = "eth_sendTransaction";
    // How long a pairing waits for the wallet's approval and a request for its answer, and how often
    // the followed session's permission is checked again (monotonic clock).
    static constexpr std::chrono::seconds kPairingTimeout{120};
    static constexpr std::chrono::seconds kResponseTimeout{120};
    static constexpr std::chrono::seconds kWatchdogInterval{20};
    // The life of a request on the relay.
    static constexpr std::int64_t kRequestSeconds = 300;
    // Whether a wallet request waits on the trader's action at the wallet (signing, sending a
    // transaction, switching the network): such requests are pushed to a phone wallet.
    static bool waitsOnTrader(std::string_view method);

    // What the object reads of its surroundings; `standard()` is the application's, tests supply their
    // own (a private keyring, a loopback relay, their own process-wide slot).
    struct Environment {
        // The configured project identifier as it stands (trimmed by projectID()).
        std::function<std::string()> configuredProjectID;
        std::function<std::optional<std::string>()> group;
        std::shared_ptr<SecretStore> secrets;
        // Where the first start asks for the group and probes the keyring (both wait on the Secret
        // Service): the application's keyring thread when none is given, never the main thread.
        boost::asio::any_io_executor keyring;
        std::string relayURL;
        // The application's web address, shown to wallets with its logo.
        std::string webAddress;
        WalletConnectSocketOptions sockets;
        boost::asio::any_io_executor executor;
        std::shared_ptr<Clock> clock;
        // The process's one client, shared by every object of this environment.
        std::shared_ptr<std::shared_ptr<WalletConnectClient>> client;
        // Where the client keeps its pairings and sessions (never a key); none keeps them in memory.
        std::optional<std::filesystem::path> recordsFile;

        static Environment standard();
        // Lets go of the standard environment's client (its relay connection closes and its tasks are
        // cancelled): the program calls it as the application ends, while the event loop and the network
        // runtime can still carry the cancellation out. A later start() configures a new client.
        static void endStandardClient();
    };

    explicit NativeWalletConnect(std::shared_ptr<SettingsStore> preferences, Environment environment = Environment::standard());
    ~NativeWalletConnect() override;
    NativeWalletConnect(const NativeWalletConnect&) = delete;
    NativeWalletConnect& operator=(const NativeWalletConnect&) = delete;

    // MARK: The provider interface

    // Proposes a session for the network and returns the pairing URI; the approval arrives as a
    // settled session (connected) and is timed out after two minutes ("Wallet connection timed out.
    // Create a new connection."), when the pairing is disabled and ended as a cancelled one is. A
    // pairing overtaken while it was being published throws CancellationError, and its pairing is
    // disabled and ended.
    Task<std::string> pair(NetworkEnvironment environment) override;
    // Activates the first usable saved session holding the (lower-case) address on a proposed chain.
    // A session whose wallet last announced other accounts does not count: when only such a session
    // holds the address, it throws WalletError::invalid "Wallet account or chain changed. Reconnect to
    // continue.".
    Task<std::optional<WalletConnection>> resume(std::string address, NetworkEnvironment environment) override;
    // The distinct lower-case addresses of the usable saved sessions of the network that their wallets
    // still announce, sorted.
    Task<std::vector<std::string>> savedAddresses(NetworkEnvironment environment) override;
    Task<WalletSignature> sign(JSONValue typedData, WalletConnection connection) override;
    Task<std::string> sendTransaction(WalletTransaction transaction, WalletConnection connection) override;
    Task<WalletConnection> switchNetwork(EVMDepositNetwork network, WalletConnection connection) override;
    Task<void> requireConnection(WalletConnection connection) override;
    Task<void> stop(bool preserveSession) override;

    // MARK: Session handling

    // Fails the pending request, if any, with `message`; nothing else changes.
    void transportUnavailable(const std::string& message);
    // Drops the connection (and a pending pairing), renews the token, fails a pending request and
    // reports failed(reason), or disconnected without a reason.
    void invalidate(std::optional<std::string> reason);
    // Makes the approved session the followed one, with the account of the earliest proposed chain
    // (of `owner` when given), and starts the watchdog.
    Task<void> activate(WalletConnectSession session, std::optional<std::string> owner, NetworkEnvironment environment,
                        boost::uuids::uuid token);
    // Passes only while the followed session allows `method` for the connection's account and chain.
    void requirePermission(std::string_view method, const WalletConnection& connection);

    const std::optional<WalletConnection>& connection() const { return connection_; }
    const std::optional<std::string>& topic() const { return topic_; }
    const std::optional<std::string>& pairingTopic() const { return pairingTopic_; }
    const boost::uuids::uuid& operation() const { return operation_; }
    bool requestPending() const { return pending_.has_value(); }
    bool watchdogRunning() const { return watchdog_ && !watchdog_->isFinished(); }
    std::size_t subscriptionCount() const { return subscriptions_.size(); }

    // Makes sure the process's client exists and returns it. Throws WalletError::invalid: "WalletConnect
    // is not configured for this build. Use a browser wallet.", "WalletConnect requires a build with
    // access to the system keyring.", "WalletConnect keyring is unavailable in this build (<code>).";
    // the redirect's error unchanged. The first start asks the keyring on the environment's keyring
    // executor and waits for it there; the caller's thread goes on meanwhile.
    Task<std::shared_ptr<WalletConnectClient>> started();
    // The same, asking the keyring on the calling thread: for callers that are not the main thread.
    std::shared_ptr<WalletConnectClient> start();

    const std::shared_ptr<WalletConnectClient>& sdk() const { return sdk_; }

    // The configured identifier without surrounding white space and line breaks.
    static std::string projectID(const Environment& environment);
    // Writes and deletes at once a one-byte probe item under a fresh upper-case UUID account.
    static void checkKeychain(SecretStore& secrets, const std::string& group);
    // The chain ids proposed and accepted on a network: each USDC source network's in registry order,
    // then 56 on mainnet.
    static std::vector<std::uint64_t> chains(NetworkEnvironment environment);
    // The metadata shown to wallets.
    static WalletConnectMetadata metadata(const std::string& webAddress);
    // The client's records file under the application's data folder.
    static std::optional<std::filesystem::path> standardRecordsFile();

    std::set<std::string> disabledTopics() const;
    std::set<std::string> disabledPairings() const;
    void disableTopic(const std::string& topic);
    void disablePairing(const std::string& topic);
    // Keeps only the entries whose session or pairing the client still stores.
    void pruneDisabled(const std::set<std::string>& storedSessions, const std::set<std::string>& storedPairings);

private:
    // The one wallet request in flight.
    struct Pending {
        std::string id;
        std::string topic;
        OneShot<JSONValue> continuation;
    };

    // The client once the keyring has answered with `group`: the process's one when another start made
    // it meanwhile, else a new one configured here.
    std::shared_ptr<WalletConnectClient> configure(const std::optional<std::string>& group, const std::string& project);
    // The process's client when it exists already (adopted), none when this start must make it; throws
    // when the project identifier is not configured.
    std::shared_ptr<WalletConnectClient> adopt(std::string& project);

    std::set<std::string> readList(std::string_view key) const;
    void writeList(std::string_view key, const std::set<std::string>& values);

    void observe(const std::shared_ptr<WalletConnectClient>& client);
    void emit(const WalletEvent& event);
    std::optional<Pending> takePending();
    std::int64_t nowMilliseconds() const;
    // Starts work on the main executor; it is cancelled when the object goes.
    TaskHandle spawn(std::function<Task<void>()> work);
    void startWatchdog();
    // Ends the sessions and then the pairing with the wallet and at the relay, ignoring what either
    // answers (the caller has disabled them where they must never come back).
    static Task<void> endWithWallet(std::shared_ptr<WalletConnectClient> client, std::vector<std::string> sessions,
                                    std::optional<std::string> pairing);
    Task<JSONValue> request(std::string method, JSONValue::Array params, WalletConnection connection);

    void sessionSettled(const WalletConnectSession& session);
    void sessionEvent(const WalletConnectSessionEvent& event);
    // Whether an account or chain announcement leaves the connection as it is.
    bool routine(const WalletConnectSessionEvent& event);
    void sessionResponse(const WalletConnectResponse& response);

    std::shared_ptr<SettingsStore> preferences_;
    Environment setup_;
    std::shared_ptr<WalletConnectClient> sdk_;
    std::vector<WalletConnectSubscription> subscriptions_;
    std::optional<WalletConnection> connection_;
    std::optional<std::string> topic_;
    std::optional<std::string> pairingTopic_;
    // What the followed session approved when it was activated (or last updated without a change of
    // accounts, chains or methods), and its expiry (seconds) as last seen.
    WalletConnectNamespaces followedNamespaces_;
    std::optional<std::int64_t> followedExpiry_;
    std::optional<NetworkEnvironment> environment_;
    boost::uuids::uuid operation_;
    std::optional<TaskHandle> watchdog_;
    std::optional<Pending> pending_;
    std::vector<TaskHandle> tasks_;
    // Expires with the object: tasks and stream handlers check it before they touch the object.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// The wallet service's providers when it is given no factory: each a new native provider over the
// service's preferences (where the disabled topics and pairings live) and the application's environment.
WalletConnectProviderFactory nativeWalletConnectFactory(std::shared_ptr<SettingsStore> preferences);

} // namespace veltrane
