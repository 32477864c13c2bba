#pragma once

// The WalletConnect client of the process as configured for this application: the relay it reaches
// through sockets of the factory, the project identifier, the secret-store group its keys live under,
// the metadata shown to wallets with every proposal and the crypto provider. Confined to the client's
// executor. Making it touches no network: the relay link is made on first use and connects only when
// a caller needs it.
//
// The client's relay key (an Ed25519 seed) is a binary item of the secret store, read into locked
// memory only while a token is made, and made on first use.
//
// The secret store is asked only where the configuration says (a thread of its own in the
// application): a store that is slow or does not answer holds what waits for that key, never the
// client's executor. What waits on it learns of a store that gave up as keyringUnavailable.
//
// It proposes sessions over pairings (the dapp side of the protocol), keeps the settled sessions and
// their pairings, sends requests and reports what the wallet answers or announces on eight streams.
// Every key (pairing keys, our X25519 secrets, session keys) is a binary item of the secret store,
// in locked memory only while a message is sealed or opened; the records (no key among them) go to
// the storage of the configuration. A session or pairing that ends, expires or is deleted takes its
// record and its keys with it. What a peer or the relay sends that does not open, authenticate or
// read is dropped and counted.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneCore/signing/LockedBytes.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/SecretStore.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/walletconnect/RelayClient.h"
#include "VeltraneCore/walletconnect/WalletConnectSession.h"
#include "VeltraneCore/walletconnect/WalletConnectSocket.h"

namespace veltrane {

// The native redirect a wallet returns the user to. Made only from "<scheme>://<host>" with a scheme of
// letters, digits, "+", "-" and "." starting with a letter; anything else is refused.
struct WalletConnectRedirect {
    std::string native;
    bool universalLink = false;
    bool linkMode = false;

    // Throws WalletError::invalid "Invalid WalletConnect redirect" for an unacceptable text.
    static WalletConnectRedirect make(std::string native);
    bool operator==(const WalletConnectRedirect&) const = default;
};

struct WalletConnectMetadata {
    std::string name;
    std::string description;
    std::string url;
    std::vector<std::string> icons;
    WalletConnectRedirect redirect;

    bool operator==(const WalletConnectMetadata&) const = default;
};

struct WalletConnectConfiguration {
    // Networking.
    std::string relayURL;
    std::string group;
    std::string projectID;
    WalletConnectSocketOptions socketFactory;
    bool automaticSocketConnection = true;
    // Pairing metadata.
    WalletConnectMetadata metadata;
    // Where the client runs, its clocks, and where its keys are kept.
    boost::asio::any_io_executor executor;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<SecretStore> secrets;
    // Where the secret store is asked; none asks it on the client's executor (a store in memory).
    boost::asio::any_io_executor keyring;
    // The secret-store service name of the client's own items.
    std::string keyService;
    // Where the records of pairings and sessions are kept between launches (text of the client's own
    // form); none keeps them for the client's lifetime only.
    std::function<std::optional<std::string>()> loadRecords;
    std::function<void(const std::string&)> saveRecords;
};

// A refusal of the client. Texts are fixed and carry no key, topic or URI.
class WalletConnectClientError final : public Error {
public:
    enum class Case { noSession, noAnswer, tooMany, keyringUnavailable };

    static WalletConnectClientError noSession() { return {Case::noSession, "WalletConnect session not found"}; }
    static WalletConnectClientError noAnswer() { return {Case::noAnswer, "WalletConnect wallet did not answer in time"}; }
    static WalletConnectClientError tooMany() { return {Case::tooMany, "Too many WalletConnect pairings"}; }
    // A key of the client could not be read or written: the secret store is locked, gone or refused.
    static WalletConnectClientError keyringUnavailable();
    Case errorCase() const noexcept { return case_; }

private:
    WalletConnectClientError(Case c, std::string text) : Error(std::move(text)), case_(c) {}
    Case case_;
};

class WalletConnectClient : public std::enable_shared_from_this<WalletConnectClient> {
public:
    // How long one relay token is good for.
    static constexpr std::int64_t kTokenSeconds = 86'400;
    // Records kept at most, of each kind.
    static constexpr std::size_t kMaximumRecords = 64;
    // A proposal's and a fresh pairing's life; a settled session's pairing lives 30 days.
    static constexpr std::int64_t kProposalSeconds = 300;
    static constexpr std::int64_t kActivePairingSeconds = 30 * 86'400;
    // The longest a wallet may extend a session to, from now.
    static constexpr std::int64_t kMaximumExtensionSeconds = 7 * 86'400;
    // How far the wallet's clock may run ahead of ours in the times it sends.
    static constexpr std::int64_t kClockSkewSeconds = 300;

    // Reads the stored records (dropping those that expired, with their keys); touches no network.
    explicit WalletConnectClient(WalletConnectConfiguration configuration);
    ~WalletConnectClient();
    WalletConnectClient(const WalletConnectClient&) = delete;
    WalletConnectClient& operator=(const WalletConnectClient&) = delete;

    const WalletConnectConfiguration& configuration() const { return configuration_; }

    // The relay link, made on first use (no connection is opened here).
    std::shared_ptr<RelayClient> relay();

    // In the background (nobody waits for it): connects and subscribes the stored topics when there
    // are any, then fetches what the relay held for them.
    void startRelay();

    // Streams (on the client's executor).
    WalletConnectStream<bool> socketStatus;
    WalletConnectStream<WalletConnectSession> sessionSettled;
    WalletConnectStream<WalletConnectSessionDeleted> sessionDeleted;
    WalletConnectStream<std::vector<WalletConnectSession>> allSessions;
    WalletConnectStream<WalletConnectSessionUpdated> sessionUpdated;
    WalletConnectStream<WalletConnectSessionEvent> sessionEvent;
    WalletConnectStream<WalletConnectProposalRejected> proposalRejected;
    WalletConnectStream<WalletConnectResponse> sessionResponse;

    // The sessions not yet expired, oldest first, except those of the given pairings.
    std::vector<WalletConnectSession> sessions(const std::set<std::string>& excludingPairings = {});
    std::vector<std::string> sessionTopics(const std::string& pairingTopic);
    std::vector<WalletConnectPairing> pairings();

    // A new pairing with a session proposal of the namespaces on it. Returns once the proposal is
    // published; the wallet's answer arrives on sessionSettled or proposalRejected.
    Task<WalletConnectPairingURI> connect(WalletConnectNamespaces proposal);

    // A request on a session with a fresh id; `request` sends it, its answer arrives on
    // sessionResponse with that id.
    WalletConnectRequest makeRequest(std::string topic, std::string method, JSONValue params, std::string chainId,
                                     std::int64_t ttlSeconds = 300);
    Task<void> request(WalletConnectRequest request);
    // Ends a session with the wallet (its record and keys go first, then the wallet is told).
    Task<void> disconnect(std::string topic);
    // Ends a pairing the same way.
    Task<void> disconnectPairing(std::string topic);
    // Returns once the wallet answers a ping on the session or pairing; throws noAnswer after 30 s.
    Task<void> ping(std::string topic);
    // Returns once the relay socket is connected (one open attempt at most).
    Task<void> ensureConnected();

    // Messages that did not open, authenticate or read.
    std::uint64_t droppedMessages() const { return dropped_; }

private:
    struct Proposal {
        std::int64_t id = 0;
        std::string pairingTopic;
        std::string selfPublicKey;
    };
    // A request of ours waiting for its answer.
    struct SentRequest {
        std::string topic;
        std::string_view method;
        std::optional<OneShot<Unit>> answered;
        std::optional<Proposal> proposal;
    };
    // A proposal the wallet accepted whose settlement has not come yet (by session topic).
    struct Settling {
        std::string pairingTopic;
        std::string selfPublicKey;
        std::string peerPublicKey;
    };

    // Throws WalletConnectClientError::keyringUnavailable when the relay key is out of reach.
    Task<std::string> authToken(std::string audience);
    // Runs `call` (calls on the secret store, returning a value) where the store is asked and resumes
    // on the client's executor with its value or its exception. `call` touches nothing of the client.
    template <class F>
    Task<std::invoke_result_t<F&>> askStore(F call) {
        using R = std::invoke_result_t<F&>;
        if (!configuration_.keyring) co_return call();
        // Named: GCC 12 mishandles temporaries inside a co_await expression.
        auto asking = runOn(configuration_.keyring, [call = std::move(call)]() mutable -> Task<R> { co_return call(); });
        co_return co_await std::move(asking);
    }
    std::int64_t nowSeconds() const;
    std::int64_t nextPayloadID();
    std::string keyAccount(std::string_view kind, std::string_view name) const;
    // Writes the key to the store (it is read back from there when it is needed). Throws
    // WalletConnectClientError::keyringUnavailable when the store cannot take it.
    Task<void> storeKey(std::string account, std::shared_ptr<const LockedBytes> key);
    // The key of this account, or null when the store has none. A key read once stays in locked
    // memory until it is removed: a message is opened without a round to the secret store and a fresh
    // locked page. Throws WalletConnectClientError::keyringUnavailable when the store cannot be read.
    // The pointer holds until the key is removed.
    Task<const LockedBytes*> readKey(std::string account);
    // The key of this account when it is in memory (read or stored before), else null.
    const LockedBytes* heldKey(const std::string& account) const;
    // Forgets the key at once and removes it from the store in the background.
    void removeKey(const std::string& account);

    // A delivered message: read at once when its topic's key is in memory and nothing is queued,
    // else queued behind the others until the key has been read.
    void received(const RelayMessage& message);
    void readInbox();
    // `keyReachable` false: the key of the topic could not be read (the store gave up).
    void handle(const RelayMessage& message, bool keyReachable);
    // A message on the topic could not be opened because its key was out of reach: what waits for
    // an answer there (our requests, pings, a proposal or its settlement) ends now with the text.
    void failWaiting(const std::string& topic, const std::string& text);
    void receivedRequest(const std::string& topic, std::int64_t id, std::string_view method, const JSONValue& params);
    void receivedResponse(const std::string& topic, std::int64_t id, const JSONValue& message);
    void proposalAnswered(const Proposal& proposal, const JSONValue& message);
    // The wallet accepted: the session key is made from our secret and kept before its topic is followed.
    Task<void> proposalAccepted(Proposal proposal, std::string peerPublicKey);
    void settle(const std::string& topic, std::int64_t id, const JSONValue& params);

    // Seals with the topic's key in memory (read before, or just used to open the message answered).
    std::string seal(const std::string& topic, const JSONValue& payload);
    void send(const std::string& topic, const JSONValue& payload, std::int64_t ttl, std::int64_t tag);
    void reply(const std::string& topic, std::int64_t id, std::int64_t tag, JSONValue result);
    void replyError(const std::string& topic, std::int64_t id, std::int64_t tag, std::int64_t code, std::string message);
    void background(std::function<Task<void>(std::shared_ptr<WalletConnectClient>)> work);

    void removeSession(const std::string& topic);
    void removePairing(const std::string& topic);
    void pruneKeys();
    void expire();
    void load();
    void save();
    void sessionsChanged();

    WalletConnectConfiguration configuration_;
    std::shared_ptr<RelayClient> relay_;
    std::map<std::string, WalletConnectSession> sessions_;
    std::vector<std::string> sessionOrder_;
    std::map<std::string, WalletConnectPairing> pairings_;
    std::map<std::string, std::unique_ptr<Proposal>> proposals_;   // by pairing topic
    std::map<std::string, std::unique_ptr<Settling>> settling_;    // by session topic
    std::map<std::int64_t, std::unique_ptr<SentRequest>> sent_;    // by payload id
    std::vector<TaskHandle> tasks_;
    // The accounts of the keys this client has written and not yet removed (kept with the records, so
    // that a key whose record is gone can still be found and removed at the next start).
    std::set<std::string> keyAccounts_;
    std::map<std::string, LockedBytes> keys_;
    // Keys whose removal from the store has not answered yet: a read that comes back meanwhile is not kept.
    std::set<std::string> removing_;
    // Messages waiting for their topic's key, in the order delivered.
    std::deque<RelayMessage> inbox_;
    // Expires with the client: the store's answers to a removal check it before they touch the client.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::uint64_t dropped_ = 0;
    std::int64_t lastPayloadID_ = 0;
};

} // namespace veltrane
