// The session protocol of the WalletConnect client: pairings, proposals, settled sessions, requests
// and what the wallet sends on them.

#include <algorithm>

#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/TaskGroup.h"
#include "VeltraneCore/walletconnect/WalletConnectClient.h"
#include "VeltraneCore/walletconnect/WalletConnectEnvelope.h"
#include "VeltraneCore/walletconnect/WalletConnectKeys.h"
#include "VeltraneCore/walletconnect/WalletConnectSessionPolicy.h"

namespace veltrane {

namespace {

// The protocol's tags and lives of each message (a reply's tag is its request's plus one).
struct MessageKind {
    std::string_view method;
    // Labels the publication at the relay: a wc_sessionPing goes out under 1114 and its answer
    // under 1115.
    std::int64_t tag;
    // In seconds; 86'400 is one day.
    std::int64_t ttl;
};

constexpr MessageKind kPairingDelete{"wc_pairingDelete", 1000, 86'400};
// A ping is of no use once its sender has stopped waiting, and ping() waits 30 seconds as well.
constexpr MessageKind kPairingPing{"wc_pairingPing", 1002, 30};
constexpr MessageKind kSessionPropose{"wc_sessionPropose", 1100, 300};
constexpr MessageKind kSessionSettle{"wc_sessionSettle", 1102, 300};
constexpr MessageKind kSessionUpdate{"wc_sessionUpdate", 1104, 86'400};
constexpr MessageKind kSessionExtend{"wc_sessionExtend", 1106, 86'400};
constexpr MessageKind kSessionRequest{"wc_sessionRequest", 1108, 300};
constexpr MessageKind kSessionEvent{"wc_sessionEvent", 1110, 300};
constexpr MessageKind kSessionDelete{"wc_sessionDelete", 1112, 86'400};
constexpr MessageKind kSessionPing{"wc_sessionPing", 1114, 30};
// Searched by method for what comes in and by tag for what is answered. A kind defined above but
// left out here would be dropped on arrival as unknown.
constexpr MessageKind kKinds[] = {kPairingDelete, kPairingPing,   kSessionPropose, kSessionSettle, kSessionUpdate,
                                  kSessionExtend, kSessionRequest, kSessionEvent,  kSessionDelete, kSessionPing};

// Null for a method outside the protocol. The pointer goes into the static table, so it stays
// valid.
const MessageKind* kindOf(std::string_view method) {
    for (const auto& kind : kKinds) {
        if (kind.method == method) return &kind;
    }
    return nullptr;
}

// Requests of ours still waiting for their answer, at most.
constexpr std::size_t kMaximumSent = 256;
constexpr std::int64_t kUnsupportedMethod = 10001;
constexpr std::int64_t kUserDisconnected = 6000;
constexpr std::string_view kUserDisconnectedText = "User disconnected.";

JSONValue requestPayload(std::int64_t id, std::string_view method, JSONValue params) {
    return JSONValue(JSONValue::Object{{"id", JSONValue(id)},
                                       {"jsonrpc", JSONValue("2.0")},
                                       {"method", JSONValue(method)},
                                       {"params", std::move(params)}});
}

// The deletion a user's disconnect sends (of a session or a pairing); sealed before the key goes.
JSONValue userDisconnected(std::int64_t id, std::string_view method) {
    return requestPayload(id, method,
                          JSONValue(JSONValue::Object{{"code", JSONValue(kUserDisconnected)},
                                                      {"message", JSONValue(kUserDisconnectedText)}}));
}

// Nothing unless the text is the hex of exactly 32 bytes. The empty text that stands for a missing
// key is refused here as well.
std::optional<std::array<std::uint8_t, 32>> publicKeyOf(std::string_view text) {
    const std::optional<Bytes> bytes = bytesFromHex(text);
    if (!bytes || bytes->size() != 32) return std::nullopt;
    std::array<std::uint8_t, 32> key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

// Reads a peer's reason leniently: a code that is not an integer becomes 0 and a missing message
// an empty one, so a badly formed reason does not hold up the deletion or refusal it came with.
WalletConnectErrorReason reasonOf(const JSONValue& value) {
    return WalletConnectErrorReason{json::integerValue(value["code"]).value_or(0),
                                    OutsideText::message(value["message"].string().value_or(""))};
}

} // namespace

std::int64_t WalletConnectClient::nowSeconds() const { return configuration_.clock->wallMilliseconds() / 1000; }

// Ids keep growing even when the clock stands still or steps back, which matters because sent_ is
// keyed by them. At 1,700,000,000,000 ms the first id is 1,700,000,000,000,000, and a second one
// in the same millisecond ends in 001.
std::int64_t WalletConnectClient::nextPayloadID() {
    lastPayloadID_ = std::max(lastPayloadID_ + 1, configuration_.clock->wallMilliseconds() * 1000);
    return lastPayloadID_;
}

// The name of a key in the store: "sym:" with a topic for a symmetric key, "self:" with our public
// key in hex for an X25519 secret. Another form would leave the keys already stored out of reach.
std::string WalletConnectClient::keyAccount(std::string_view kind, std::string_view name) const {
    return std::string(kind) + ":" + std::string(name);
}

// Writes the key to the store and drops any copy in memory, so a caller that wants to seal with it
// has to call readKey first.
Task<void> WalletConnectClient::storeKey(std::string account, std::shared_ptr<const LockedBytes> key) {
    // Listed before it exists: a key the records do not name could never be found again.
    if (keyAccounts_.insert(account).second) save();
    try {
        // The call captures copies and shares ownership of the key, so it does not depend on this
        // object while it runs.
        auto writing = askStore([secrets = configuration_.secrets, service = configuration_.keyService, account, key] {
            secrets->write(service, account, key->span(), "WalletConnect key");
            return Unit{};
        });
        co_await std::move(writing);
    } catch (const SecretStoreError&) {
        throw WalletConnectClientError::keyringUnavailable();
    }
    // Read back from the store when it is next needed, as every key is.
    keys_.erase(account);
}

// The pointer goes into keys_ and lasts only as long as that entry, so it is looked up anew after
// a suspension and not kept across one.
const LockedBytes* WalletConnectClient::heldKey(const std::string& account) const {
    const auto found = keys_.find(account);
    return found != keys_.end() ? &found->second : nullptr;
}

// Loads a key into keys_, where seal and handle, which cannot wait for the store, look for it.
// Null means there is no 32-byte key or it is being removed; a store that cannot be reached
// throws. Several callers ignore the result and leave it to seal to refuse a missing key.
Task<const LockedBytes*> WalletConnectClient::readKey(std::string account) {
    if (const LockedBytes* held = heldKey(account)) co_return held;
    std::optional<SecretBytes> stored;
    try {
        auto reading = askStore([secrets = configuration_.secrets, service = configuration_.keyService, account] {
            return secrets->read(service, account);
        });
        stored = co_await std::move(reading);
    } catch (const SecretStoreError&) {
        throw WalletConnectClientError::keyringUnavailable();
    }
    // Another reader may have kept it meanwhile; a key removed meanwhile is not taken back.
    if (const LockedBytes* held = heldKey(account)) co_return held;
    if (!stored || stored->size() != 32 || removing_.contains(account)) co_return nullptr;
    LockedBytes key(32);
    std::copy(stored->bytes().begin(), stored->bytes().end(), key.data());
    co_return &keys_.insert_or_assign(account, std::move(key)).first->second;
}

// The key leaves memory at once and the store afterwards. A failing store is not reported to the
// caller, so this can be used while cleaning up after another error.
void WalletConnectClient::removeKey(const std::string& account) {
    keys_.erase(account);
    const auto remove = [secrets = configuration_.secrets, service = configuration_.keyService, account] {
        try {
            secrets->remove(service, account);
            return true;
        } catch (...) {
            // The record is gone either way; a key left behind stays listed and is removed with the
            // next start's pruning.
            return false;
        }
    };
    // With no keyring executor the removal is done before this returns; no read can come in
    // between, and removing_ is not needed.
    if (!configuration_.keyring) {
        if (remove()) keyAccounts_.erase(account);
        return;
    }
    // Set before the removal is posted: a read that still finds the key in the store meanwhile
    // must not bring it back into keys_.
    removing_.insert(account);
    // The store is asked on the keyring's executor, with a closure that touches no member. The
    // result goes back to the client's executor, where alive_ is tested before this is used, as
    // the client may be gone by then.
    boost::asio::post(configuration_.keyring, [remove, account, executor = configuration_.executor,
                                               alive = std::weak_ptr<int>(alive_), this] {
        const bool removed = remove();
        boost::asio::post(executor, [alive, this, account, removed] {
            if (alive.expired()) return;
            removing_.erase(account);
            // The records stop naming it once it is gone from the store.
            if (removed && keyAccounts_.erase(account) > 0) save();
        });
    });
}

// Runs work apart from the caller and keeps its handle in tasks_. Finished handles are swept out
// first, or the list would grow with every message sent.
void WalletConnectClient::background(std::function<Task<void>(std::shared_ptr<WalletConnectClient>)> work) {
    std::erase_if(tasks_, [](const TaskHandle& task) { return task.isFinished(); });
    // Weak until the task starts, so a waiting task does not keep the client alive; once started,
    // the strong reference handed to work does, until the work is done.
    std::weak_ptr<WalletConnectClient> weak = weak_from_this();
    tasks_.push_back(TaskHandle::spawn(configuration_.executor, [weak, work = std::move(work)]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        try {
            {
                // Named: GCC 12 mishandles temporaries inside a co_await expression.
                auto pending = work(std::move(self));
                co_await std::move(pending);
            }
        } catch (const Error&) {
            // Background sends are best effort: the relay holds nothing we would lose by a failure
            // that the wallet's own retry or the next connection does not cover.
        }
    }));
}

// Looks in keys_ alone: the key must have been loaded before, or this throws noSession even though
// the store may hold it.
std::string WalletConnectClient::seal(const std::string& topic, const JSONValue& payload) {
    const LockedBytes* key = heldKey(keyAccount("sym", topic));
    if (!key) throw WalletConnectClientError::noSession();
    return WalletConnectEnvelope::seal(key->span(), payload.write());
}

// Seals now and publishes later. The caller may therefore remove the key as soon as this returns,
// and a sealing error reaches the caller instead of being swallowed by the background task.
void WalletConnectClient::send(const std::string& topic, const JSONValue& payload, std::int64_t ttl, std::int64_t tag) {
    std::string envelope = seal(topic, payload);
    background([topic, envelope = std::move(envelope), ttl, tag](std::shared_ptr<WalletConnectClient> self) -> Task<void> {
        {
            auto pending = self->relay()->publish(topic, envelope, ttl, tag);
            co_await std::move(pending);
        }
    });
}

// tag is the answer's own, so the request's kind is the one numbered one lower: 1105 finds
// wc_sessionUpdate at 1104, and the answer gets its 86'400 seconds. A tag that matches no kind
// gets 300.
void WalletConnectClient::reply(const std::string& topic, std::int64_t id, std::int64_t tag, JSONValue result) {
    const MessageKind* kind = nullptr;
    for (const auto& candidate : kKinds) {
        if (candidate.tag + 1 == tag) kind = &candidate;
    }
    send(topic,
         JSONValue(JSONValue::Object{{"id", JSONValue(id)}, {"jsonrpc", JSONValue("2.0")}, {"result", std::move(result)}}),
         kind ? kind->ttl : 300, tag);
}

// Unlike a result, an error is published for 300 seconds whatever the request's kind was.
void WalletConnectClient::replyError(const std::string& topic, std::int64_t id, std::int64_t tag, std::int64_t code,
                                     std::string message) {
    send(topic,
         JSONValue(JSONValue::Object{
             {"error", JSONValue(JSONValue::Object{{"code", JSONValue(code)}, {"message", JSONValue(message)}})},
             {"id", JSONValue(id)},
             {"jsonrpc", JSONValue("2.0")}}),
         300, tag);
}

// Ended sessions are cleared first, so none is handed out. The order is that of sessionOrder_;
// at() throws unless each topic listed there is also in sessions_, so the two must be changed
// together.
std::vector<WalletConnectSession> WalletConnectClient::sessions(const std::set<std::string>& excludingPairings) {
    expire();
    std::vector<WalletConnectSession> out;
    for (const auto& topic : sessionOrder_) {
        const auto& session = sessions_.at(topic);
        if (!excludingPairings.contains(session.pairingTopic)) out.push_back(session);
    }
    return out;
}

std::vector<std::string> WalletConnectClient::sessionTopics(const std::string& pairingTopic) {
    std::vector<std::string> topics;
    for (const auto& session : sessions()) {
        if (session.pairingTopic == pairingTopic) topics.push_back(session.topic);
    }
    return topics;
}

std::vector<WalletConnectPairing> WalletConnectClient::pairings() {
    expire();
    std::vector<WalletConnectPairing> out;
    for (const auto& [topic, pairing] : pairings_) out.push_back(pairing);
    return out;
}

Task<void> WalletConnectClient::ensureConnected() {
    // Keeps the client alive while the coroutine is suspended, should its last outside owner let
    // go; the tasks below begin the same way.
    auto self = shared_from_this();
    {
        auto pending = relay()->ensureConnected();
        co_await std::move(pending);
    }
}

// Opens a pairing and proposes a session on it: two keys are stored, the pairing is recorded, and
// the proposal is sealed, filed in sent_ and published. This returns before the wallet has
// answered; the session comes about later through receivedResponse, proposalAccepted and settle.
Task<WalletConnectPairingURI> WalletConnectClient::connect(WalletConnectNamespaces proposal) {
    auto self = shared_from_this();
    expire();
    // Tested before any key is made, so that a full list costs no write to the store.
    if (pairings_.size() >= kMaximumRecords) throw WalletConnectClientError::tooMany();
    const auto pairingKey = std::make_shared<LockedBytes>(WalletConnectKeys::randomKey());
    const std::string topic = WalletConnectKeys::topic(pairingKey->span());
    // Our half of the later key agreement. The secret is stored under the name of its public key,
    // and the public key alone goes out in the proposal.
    const auto secret = std::make_shared<LockedBytes>(WalletConnectKeys::randomKey());
    const std::string selfPublicKey = WalletConnectKeys::plainHex(WalletConnectKeys::x25519PublicKey(*secret));
    {
        auto storing = storeKey(keyAccount("sym", topic), pairingKey);
        co_await std::move(storing);
    }
    try {
        auto storing = storeKey(keyAccount("self", selfPublicKey), secret);
        co_await std::move(storing);
    } catch (const WalletConnectClientError&) {
        // No pairing without both keys: the first goes too.
        removeKey(keyAccount("sym", topic));
        throw;
    }
    // The keys took their time: the proposal's life counts from now, and the room for it is checked again.
    expire();
    if (pairings_.size() >= kMaximumRecords) {
        removeKey(keyAccount("sym", topic));
        removeKey(keyAccount("self", selfPublicKey));
        throw WalletConnectClientError::tooMany();
    }
    const std::int64_t expiry = nowSeconds() + kProposalSeconds;
    // The URI is how the wallet gets the pairing key, so anyone who has the text can read and
    // write on this topic; it needs the same care as the key.
    WalletConnectPairingURI uri{topic, "wc:" + topic + "@2?relay-protocol=irn&symKey=" +
                                           WalletConnectKeys::plainHex(pairingKey->span()) +
                                           "&expiryTimestamp=" + std::to_string(expiry)};
    // Not active until a settlement arrives on the strength of this proposal; until then the
    // pairing lives no longer than the proposal.
    pairings_[topic] = WalletConnectPairing{topic, expiry, false};
    save();
    {
        // storeKey left no copy in memory, and the sealing below works from memory alone.
        auto reading = readKey(keyAccount("sym", topic));
        co_await std::move(reading);
    }

    const std::int64_t id = nextPayloadID();
    const auto& metadata = configuration_.metadata;
    JSONValue::Object redirect{{"linkMode", JSONValue(metadata.redirect.linkMode)},
                               {"native", JSONValue(metadata.redirect.native)}};
    JSONValue::Object proposer{{"metadata", JSONValue(JSONValue::Object{
                                                {"description", JSONValue(metadata.description)},
                                                {"icons", JSONValue(JSONValue::Array(metadata.icons.begin(), metadata.icons.end()))},
                                                {"name", JSONValue(metadata.name)},
                                                {"redirect", JSONValue(std::move(redirect))},
                                                {"url", JSONValue(metadata.url)}})},
                               {"publicKey", JSONValue(selfPublicKey)}};
    // Everything asked for is listed as optional and the required set stays empty, so the wallet
    // can approve a part of it.
    JSONValue params(JSONValue::Object{
        {"expiryTimestamp", JSONValue(expiry)},
        {"id", JSONValue(id)},
        {"optionalNamespaces", WalletConnectJSON::namespaces(proposal)},
        {"pairingTopic", JSONValue(topic)},
        {"proposer", JSONValue(std::move(proposer))},
        {"relays", JSONValue(JSONValue::Array{JSONValue(JSONValue::Object{{"protocol", JSONValue("irn")}})})},
        {"requiredNamespaces", JSONValue(JSONValue::Object{})}});
    const std::string envelope = seal(topic, requestPayload(id, kSessionPropose.method, std::move(params)));
    // Filed before anything is sent, so that an answer arriving during the waits below finds its
    // request. The proposal part carries what the answer needs: the pairing's topic and the name
    // of our secret.
    auto sent = std::make_unique<SentRequest>();
    sent->topic = topic;
    sent->method = kSessionPropose.method;
    sent->proposal = Proposal{id, topic, selfPublicKey};
    sent_[id] = std::move(sent);

    auto relay = this->relay();
    {
        // Subscribed before the proposal goes out, because the wallet answers on this same topic.
        auto pending = relay->subscribe(topic);
        co_await std::move(pending);
    }
    {
        // The proposal waits on the wallet's user: pushed to a phone wallet in the background.
        auto pending = relay->publish(topic, envelope, kSessionPropose.ttl, kSessionPropose.tag, true);
        co_await std::move(pending);
    }
    co_return uri;
}

// The id is drawn here and not while sending, so the caller knows it beforehand and can match the
// answer on sessionResponse, even one that arrives before request() has returned.
WalletConnectRequest WalletConnectClient::makeRequest(std::string topic, std::string method, JSONValue params,
                                                      std::string chainId, std::int64_t ttlSeconds) {
    return WalletConnectRequest{nextPayloadID(), std::move(topic), std::move(method), std::move(params),
                                std::move(chainId), ttlSeconds};
}

// Finishes when the relay has taken the message, not when the wallet has answered; the answer is
// emitted on sessionResponse.
Task<void> WalletConnectClient::request(WalletConnectRequest request) {
    auto self = shared_from_this();
    expire();
    if (!sessions_.contains(request.topic)) throw WalletConnectClientError::noSession();
    {
        auto reading = readKey(keyAccount("sym", request.topic));
        co_await std::move(reading);
    }
    // The session may have ended while its key was read.
    if (!sessions_.contains(request.topic)) throw WalletConnectClientError::noSession();
    // The expiry is counted after the key was read, so a slow store does not eat into the time the
    // wallet's user has.
    JSONValue params(JSONValue::Object{
        {"chainId", JSONValue(request.chainId)},
        {"request", JSONValue(JSONValue::Object{{"expiryTimestamp", JSONValue(nowSeconds() + request.ttlSeconds)},
                                                {"method", JSONValue(request.method)},
                                                {"params", request.params}})}});
    const std::string envelope = seal(request.topic, requestPayload(request.id, kSessionRequest.method, std::move(params)));
    auto sent = std::make_unique<SentRequest>();
    sent->topic = request.topic;
    sent->method = kSessionRequest.method;
    // Bounds the memory held for peers that never answer: with 256 entries waiting, the first one
    // makes room, and an answer to it that still arrives counts as dropped.
    if (sent_.size() >= kMaximumSent) sent_.erase(sent_.begin());
    sent_[request.id] = std::move(sent);
    {
        auto pending = relay()->publish(request.topic, envelope, request.ttlSeconds, kSessionRequest.tag, request.prompt);
        co_await std::move(pending);
    }
}

Task<void> WalletConnectClient::disconnect(std::string topic) {
    auto self = shared_from_this();
    if (!sessions_.contains(topic)) throw WalletConnectClientError::noSession();
    {
        auto reading = readKey(keyAccount("sym", topic));
        co_await std::move(reading);
    }
    if (!sessions_.contains(topic)) throw WalletConnectClientError::noSession();
    // Everything that needs the key is done before removeSession drops it. The session ends here
    // even if the publication then fails; the caller gets that error, but the session does not
    // come back.
    const std::string envelope = seal(topic, userDisconnected(nextPayloadID(), kSessionDelete.method));
    removeSession(topic);
    sessionsChanged();
    {
        auto pending = relay()->publish(topic, envelope, kSessionDelete.ttl, kSessionDelete.tag);
        co_await std::move(pending);
    }
}

// An unknown topic is already in the wanted state, so this returns quietly where disconnect
// throws. Sessions settled through the pairing keep running.
Task<void> WalletConnectClient::disconnectPairing(std::string topic) {
    auto self = shared_from_this();
    if (!pairings_.contains(topic)) co_return;
    {
        auto reading = readKey(keyAccount("sym", topic));
        co_await std::move(reading);
    }
    if (!pairings_.contains(topic)) co_return;
    const std::string envelope = seal(topic, userDisconnected(nextPayloadID(), kPairingDelete.method));
    removePairing(topic);
    save();
    {
        auto pending = relay()->publish(topic, envelope, kPairingDelete.ttl, kPairingDelete.tag);
        co_await std::move(pending);
    }
}

// Completes when the other side answers, and throws noAnswer when it does not.
Task<void> WalletConnectClient::ping(std::string topic) {
    auto self = shared_from_this();
    if (!sessions_.contains(topic) && !pairings_.contains(topic)) throw WalletConnectClientError::noSession();
    {
        auto reading = readKey(keyAccount("sym", topic));
        co_await std::move(reading);
    }
    // Looked up again after the wait, since the topic may have ended meanwhile. If it is a session
    // the session ping is used, otherwise the pairing's.
    const bool session = sessions_.contains(topic);
    if (!session && !pairings_.contains(topic)) throw WalletConnectClientError::noSession();
    const MessageKind& kind = session ? kSessionPing : kPairingPing;
    const std::int64_t id = nextPayloadID();
    const std::string envelope = seal(topic, requestPayload(id, kind.method, JSONValue(JSONValue::Object{})));
    OneShot<Unit> answered;
    auto sent = std::make_unique<SentRequest>();
    sent->topic = topic;
    sent->method = kind.method;
    // One copy is filed here, for receivedResponse to complete or failWaiting to fail, and the
    // lambda below waits on another; this relies on the copies sharing one outcome.
    sent->answered = answered;
    if (sent_.size() >= kMaximumSent) sent_.erase(sent_.begin());
    sent_[id] = std::move(sent);
    {
        auto pending = relay()->publish(topic, envelope, kind.ttl, kind.tag);
        co_await std::move(pending);
    }
    // The 30 seconds begin once the publication is done, so a slow relay connection does not count
    // against the peer.
    auto answering = withTimeout(
        *configuration_.clock, std::chrono::seconds(30), [answered]() mutable { return answered.wait(); },
        [] { return WalletConnectClientError::noAnswer(); });
    co_await std::move(answering);
}

// Handled at once when the key is in memory and nothing is queued; otherwise it joins inbox_, so
// that a message that could be read now does not overtake one still waiting for its key.
void WalletConnectClient::received(const RelayMessage& message) {
    // Called from the relay link's delivery: nothing may escape from here into the executor.
    if (inbox_.empty() && heldKey(keyAccount("sym", message.topic))) {
        handle(message, true);
        return;
    }
    inbox_.push_back(message);
    // Only the arrival that finds the queue empty starts a reader. The message being worked on
    // stays queued until its key is read, so the next arrival makes the size 2 and starts none.
    if (inbox_.size() == 1) readInbox();
}

void WalletConnectClient::readInbox() {
    background([](std::shared_ptr<WalletConnectClient> self) -> Task<void> {
        while (!self->inbox_.empty()) {
            bool reachable = true;
            try {
                auto reading = self->readKey(self->keyAccount("sym", self->inbox_.front().topic));
                co_await std::move(reading);
            } catch (const WalletConnectClientError&) {
                reachable = false;
            }
            // Arrivals during the wait join at the back, so the front is still the message whose
            // key was read. It is taken off whether or not the key could be had, or the loop would
            // try it forever.
            const RelayMessage message = std::move(self->inbox_.front());
            self->inbox_.pop_front();
            self->handle(message, reachable);
        }
    });
}

// Opens a message and sorts it by shape: with a method it is a request from the peer, without one
// an answer to ours. What does not open or carries no integer id is counted in dropped_ and
// otherwise ignored.
void WalletConnectClient::handle(const RelayMessage& message, bool keyReachable) {
    // Comes before the key is looked up: a session that has run out loses its key here, so a late
    // message on its topic no longer opens.
    expire();
    if (!keyReachable) {
        // The key is out of reach (a locked or silent keyring): the message cannot be read, and
        // whoever waits for an answer on the topic would otherwise wait for nothing.
        ++dropped_;
        failWaiting(message.topic, WalletConnectClientError::keyringUnavailable().what());
        return;
    }
    std::optional<JSONValue> payload;
    if (const LockedBytes* key = heldKey(keyAccount("sym", message.topic))) {
        payload = WalletConnectEnvelope::openMessage(key->span(), message.message);
    }
    const std::optional<std::int64_t> id = payload ? json::integerValue((*payload)["id"]) : std::nullopt;
    if (!id) {
        ++dropped_;
        return;
    }
    try {
        if (const auto method = (*payload)["method"].string()) {
            receivedRequest(message.topic, *id, *method, (*payload)["params"]);
        } else {
            receivedResponse(message.topic, *id, *payload);
        }
    } catch (const WalletConnectClientError& error) {
        // A key needed for the reply went out of reach meanwhile.
        ++dropped_;
        failWaiting(message.topic, error.what());
    }
}

// Ends every wait on a topic whose messages cannot be read, each in the form its waiter listens
// for: proposalRejected for a settlement or a proposal, a failed OneShot for a ping, a response
// with a failure text for a request.
void WalletConnectClient::failWaiting(const std::string& topic, const std::string& text) {
    if (const auto settling = settling_.find(topic); settling != settling_.end()) {
        // Copied because the entry is erased before the rejection is emitted.
        const std::string pairingTopic = settling->second->pairingTopic;
        removeKey(keyAccount("sym", topic));
        removeKey(keyAccount("self", settling->second->selfPublicKey));
        settling_.erase(settling);
        proposalRejected.emit(WalletConnectProposalRejected{pairingTopic, {}, text});
    }
    // The entries are moved out of sent_ before anyone is told, so a handler that sends a new
    // request cannot disturb the walk through the map.
    std::vector<std::pair<std::int64_t, std::unique_ptr<SentRequest>>> ended;
    for (auto it = sent_.begin(); it != sent_.end();) {
        if (it->second->topic == topic) {
            ended.emplace_back(it->first, std::move(it->second));
            it = sent_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [id, sent] : ended) {
        if (sent->proposal) {
            // The secret served this proposal alone. The pairing itself stays until it expires or
            // is removed.
            removeKey(keyAccount("self", sent->proposal->selfPublicKey));
            proposalRejected.emit(WalletConnectProposalRejected{sent->proposal->pairingTopic, {}, text});
        } else if (sent->answered) {
            sent->answered->fail(WalletConnectClientError::keyringUnavailable());
        } else if (sent->method == kSessionRequest.method) {
            WalletConnectResponse response;
            response.id = id;
            response.topic = topic;
            response.failure = text;
            sessionResponse.emit(response);
        }
    }
}

// What a peer may ask depends on the topic: a pairing takes deletion and ping, a topic in
// settling_ takes the settlement, and everything else needs a settled session. Requests that fit
// none of these are dropped without an answer.
void WalletConnectClient::receivedRequest(const std::string& topic, std::int64_t id, std::string_view method,
                                          const JSONValue& params) {
    const MessageKind* kind = kindOf(method);
    const bool onPairing = pairings_.contains(topic);
    const bool onSession = sessions_.contains(topic);
    if (!kind) {
        // Not a method of the protocol: nothing to answer on a tag we do not know.
        ++dropped_;
        return;
    }
    const std::int64_t answerTag = kind->tag + 1;
    if (onPairing && kind->method == kPairingDelete.method) {
        // Answered first: the reply is sealed on the spot, and removePairing then drops the key it
        // needs.
        reply(topic, id, answerTag, JSONValue(true));
        removePairing(topic);
        save();
    } else if (onPairing && kind->method == kPairingPing.method) {
        reply(topic, id, answerTag, JSONValue(true));
    } else if (kind->method == kSessionSettle.method && settling_.contains(topic)) {
        // Tested ahead of the session check, since a topic being settled has no session yet.
        settle(topic, id, params);
    } else if (!onSession) {
        ++dropped_;
    } else if (kind->method == kSessionUpdate.method) {
        const auto namespaces = WalletConnectJSON::readNamespaces(params["namespaces"]);
        if (!namespaces) return replyError(topic, id, answerTag, 1003, "Invalid namespaces");
        // The new set replaces the old one whole and is not merged with it; one that cannot be
        // read was refused above and leaves the session unchanged.
        sessions_[topic].namespaces = *namespaces;
        reply(topic, id, answerTag, JSONValue(true));
        sessionUpdated.emit(WalletConnectSessionUpdated{topic, *namespaces});
        sessionsChanged();
    } else if (kind->method == kSessionExtend.method) {
        auto& session = sessions_[topic];
        // Wallets send the extension without a time: the session then lives the longest extension from
        // now, and never less than it already had.
        const std::optional<std::int64_t> asked = json::integerValue(params["expiry"]);
        const std::int64_t requested =
            asked ? *asked : std::max(session.expiry, nowSeconds() + kMaximumExtensionSeconds);
        // An extension may not shorten a session: with an expiry of 5,000, a request for 4,999 is
        // refused and one for 5,000 passes. The skew on the upper bound lets a wallet whose clock
        // runs slightly ahead ask for the longest extension.
        if (requested < session.expiry || requested > nowSeconds() + kMaximumExtensionSeconds + kClockSkewSeconds) {
            return replyError(topic, id, answerTag, 5100, "Invalid session extend request");
        }
        session.expiry = requested;
        reply(topic, id, answerTag, JSONValue(true));
        sessionsChanged();
    } else if (kind->method == kSessionEvent.method) {
        reply(topic, id, answerTag, JSONValue(true));
        WalletConnectSessionEvent event;
        event.name = OutsideText::name(params["event"]["name"].string().value_or(""));
        event.data = params["event"]["data"];
        event.topic = topic;
        if (const auto chain = params["chainId"].string()) event.chainId = OutsideText::name(*chain);
        // What the wallet shows now is kept with the session: a later launch restores only that.
        if (event.name == "accountsChanged") {
            // Data that does not read as addresses leaves the earlier announcement in place; the
            // event is passed on either way.
            if (auto announced = WalletConnectSessionPolicy::announcedAddresses(event.data)) {
                sessions_[topic].announced = std::move(*announced);
                save();
            }
        }
        sessionEvent.emit(event);
    } else if (kind->method == kSessionDelete.method) {
        // Sealed while the session's key is still held, as with a pairing's deletion.
        reply(topic, id, answerTag, JSONValue(true));
        const WalletConnectErrorReason reason = reasonOf(params);
        removeSession(topic);
        // Told after the removal, so a follower that asks for sessions() no longer finds this one.
        sessionDeleted.emit(WalletConnectSessionDeleted{topic, reason});
        sessionsChanged();
    } else if (kind->method == kSessionPing.method) {
        reply(topic, id, answerTag, JSONValue(true));
    } else {
        // Reached by methods the table knows but a settled session does not take, such as a
        // wc_sessionPropose or a pairing's ping.
        replyError(topic, id, answerTag, kUnsupportedMethod, "Unsupported method");
    }
}

// Turns an accepted proposal into a session if the wallet's settlement holds up: usable
// namespaces, the expected controller key, and an expiry that is in the future but not beyond the
// longest extension plus the skew.
void WalletConnectClient::settle(const std::string& topic, std::int64_t id, const JSONValue& params) {
    // A copy, because the entry is erased below while its fields are still needed.
    const Settling settling = *settling_.at(topic);
    const std::int64_t answerTag = kSessionSettle.tag + 1;
    const auto namespaces = WalletConnectJSON::readNamespaces(params["namespaces"]);
    // A missing expiry becomes 0 and is then refused as already past.
    const std::int64_t expiry = json::integerValue(params["expiry"]).value_or(0);
    // The controller must name the very key the session key was derived from. The two are compared
    // as text, and a missing key does not match.
    const bool fromPeer = params["controller"]["publicKey"].string() == std::optional<std::string_view>(settling.peerPublicKey);
    if (!namespaces || namespaces->empty() || !fromPeer || expiry <= nowSeconds() ||
        expiry > nowSeconds() + kMaximumExtensionSeconds + kClockSkewSeconds) {
        // The entry in settling_ stays after a refusal, so the wallet can still send a valid
        // settlement; otherwise it goes with the pairing.
        replyError(topic, id, answerTag, 1003, "Invalid session settle request");
        return;
    }
    settling_.erase(topic);
    if (sessions_.size() >= kMaximumRecords) {
        // The oldest session makes room: a new approval is what the user is waiting for.
        removeSession(sessionOrder_.front());
    }
    WalletConnectSession session;
    session.topic = topic;
    session.pairingTopic = settling.pairingTopic;
    session.peer = WalletConnectJSON::readMetadata(params["controller"]["metadata"]);
    session.namespaces = *namespaces;
    session.expiry = expiry;
    session.selfPublicKey = settling.selfPublicKey;
    session.peerPublicKey = settling.peerPublicKey;
    sessions_[topic] = session;
    sessionOrder_.push_back(topic);
    if (auto pairing = pairings_.find(settling.pairingTopic); pairing != pairings_.end()) {
        pairing->second.active = true;
        // The earlier expiry was that of the proposal; a pairing that has led to a session gets a
        // longer-term life of its own, counted from now.
        pairing->second.expiry = nowSeconds() + kActivePairingSeconds;
    }
    // The session is already recorded at this point, so a follower of either stream finds it in
    // sessions().
    reply(topic, id, answerTag, JSONValue(true));
    sessionSettled.emit(session);
    sessionsChanged();
}

void WalletConnectClient::receivedResponse(const std::string& topic, std::int64_t id, const JSONValue& message) {
    const auto found = sent_.find(id);
    // Only the party of the topic the request went to may answer it.
    if (found == sent_.end() || found->second->topic != topic) {
        ++dropped_;
        return;
    }
    // Taken out of sent_ before anyone is told: a second answer with the same id is dropped, and a
    // handler is free to send new requests.
    const std::unique_ptr<SentRequest> sent = std::move(found->second);
    sent_.erase(found);
    if (sent->proposal) {
        proposalAnswered(*sent->proposal, message);
    } else if (sent->method == kSessionRequest.method) {
        WalletConnectResponse response;
        response.id = id;
        response.topic = topic;
        // An error decides: if a result came along with it, the result is ignored.
        if (!message["error"].isNull()) {
            response.error = reasonOf(message["error"]);
        } else {
            response.result = message["result"];
        }
        sessionResponse.emit(response);
    } else if (sent->answered) {
        // Any answer will do for a ping, an error included, since it shows that the other side is
        // there.
        sent->answered->complete(Unit{});
    }
}

void WalletConnectClient::proposalAnswered(const Proposal& proposal, const JSONValue& message) {
    const std::string selfAccount = keyAccount("self", proposal.selfPublicKey);
    if (!message["error"].isNull()) {
        // Without an approval there is no key to agree on, so our secret has no further use.
        removeKey(selfAccount);
        proposalRejected.emit(WalletConnectProposalRejected{proposal.pairingTopic, reasonOf(message["error"]), std::nullopt});
        return;
    }
    const std::string peerPublicKey(message["result"]["responderPublicKey"].string().value_or(""));
    // Accepting has to wait for the store, which cannot be done here, so it moves to a task. That
    // task takes copies, because the entry in sent_ that held the proposal is gone by the time it
    // runs.
    background([proposal, peerPublicKey](std::shared_ptr<WalletConnectClient> self) -> Task<void> {
        auto accepting = self->proposalAccepted(proposal, peerPublicKey);
        co_await std::move(accepting);
    });
}

// Derives the session key from our secret and the wallet's public key, stores it and listens on
// the topic it names. No session exists yet: that takes the wallet's settlement on the new topic,
// which settle checks.
Task<void> WalletConnectClient::proposalAccepted(Proposal proposal, std::string peerPublicKey) {
    const std::string selfAccount = keyAccount("self", proposal.selfPublicKey);
    const auto peer = publicKeyOf(peerPublicKey);
    // The proposal ends here when our secret cannot be read or the session key cannot be kept: the
    // wallet's settlement could never be opened.
    const auto keyringFailed = [this, &proposal, &selfAccount](const WalletConnectClientError& error) {
        ++dropped_;
        removeKey(selfAccount);
        proposalRejected.emit(WalletConnectProposalRejected{proposal.pairingTopic, {}, error.what()});
    };
    // Points into keys_ once read. There is no suspension between the read and the derivation, so
    // the entry cannot go away in between.
    const LockedBytes* secret = nullptr;
    try {
        auto reading = readKey(selfAccount);
        secret = co_await std::move(reading);
    } catch (const WalletConnectClientError& error) {
        keyringFailed(error);
        co_return;
    }
    if (!peer || !secret) {
        ++dropped_;
        co_return;
    }
    auto sessionKey = std::make_shared<LockedBytes>(32);
    try {
        *sessionKey = WalletConnectKeys::sessionKey(*secret, *peer);
    } catch (const WalletConnectKeyError&) {
        ++dropped_;
        co_return;
    }
    const std::string topic = WalletConnectKeys::topic(sessionKey->span());
    std::optional<WalletConnectClientError> failure;
    try {
        auto storing = storeKey(keyAccount("sym", topic), sessionKey);
        co_await std::move(storing);
    } catch (const WalletConnectClientError& error) {
        failure = error;
    }
    if (failure) {
        // storeKey lists the account before it writes, so even a failed write has something to
        // take back.
        removeKey(keyAccount("sym", topic));
        keyringFailed(*failure);
        co_return;
    }
    // The pairing may have ended while the key was kept: its keys go as its others did.
    if (!pairings_.contains(proposal.pairingTopic)) {
        removeKey(keyAccount("sym", topic));
        removeKey(selfAccount);
        co_return;
    }
    // Recorded before subscribing: the settlement can arrive as soon as the relay delivers the
    // topic, and receivedRequest drops one that is not expected here.
    settling_[topic] = std::make_unique<Settling>(Settling{proposal.pairingTopic, proposal.selfPublicKey, peerPublicKey});
    auto subscribing = relay()->subscribe(topic);
    co_await std::move(subscribing);
}

// Forgets a session with its keys and its unanswered requests. It neither saves nor tells
// followers; that is left to the caller, which may have more to change first.
void WalletConnectClient::removeSession(const std::string& topic) {
    const auto found = sessions_.find(topic);
    if (found == sessions_.end()) return;
    removeKey(keyAccount("sym", topic));
    removeKey(keyAccount("self", found->second.selfPublicKey));
    sessions_.erase(found);
    std::erase(sessionOrder_, topic);
    std::erase_if(sent_, [&](const auto& entry) { return entry.second->topic == topic; });
    // With no relay link there is no subscription to end.
    if (relay_) background([topic](std::shared_ptr<WalletConnectClient> self) -> Task<void> {
        auto pending = self->relay()->unsubscribe(topic);
        co_await std::move(pending);
    });
}

// Returns at once for a topic already gone. Like removeSession, it leaves saving to the caller.
void WalletConnectClient::removePairing(const std::string& topic) {
    if (!pairings_.erase(topic)) return;
    removeKey(keyAccount("sym", topic));
    // A wallet's answer whose settlement never came: its session key and our secret go with the pairing.
    std::erase_if(settling_, [&](const auto& entry) {
        if (entry.second->pairingTopic != topic) return false;
        removeKey(keyAccount("sym", entry.first));
        removeKey(keyAccount("self", entry.second->selfPublicKey));
        return true;
    });
    std::erase_if(sent_, [&](const auto& entry) {
        if (entry.second->topic != topic) return false;
        // An unanswered proposal has a secret of its own in the store; other waiting entries, such
        // as pings, have none.
        if (entry.second->proposal) removeKey(keyAccount("self", entry.second->proposal->selfPublicKey));
        return true;
    });
    if (relay_) background([topic](std::shared_ptr<WalletConnectClient> self) -> Task<void> {
        auto pending = self->relay()->unsubscribe(topic);
        co_await std::move(pending);
    });
}

// The records are written before followers hear of the change.
void WalletConnectClient::sessionsChanged() {
    save();
    allSessions.emit(sessions());
}

// Clears what has run out. The listing methods, connect, request and handle call it before they
// look at the records, so they do not act on a session or pairing past its time.
void WalletConnectClient::expire() {
    const std::int64_t now = nowSeconds();
    // Topics are gathered first, because removing entries while walking the map would invalidate
    // the loop.
    std::vector<std::string> ended;
    for (const auto& [topic, session] : sessions_) {
        // The expiry itself no longer counts as alive: a session with expiry 1,000 is gone when
        // now is 1,000.
        if (session.expiry <= now) ended.push_back(topic);
    }
    std::vector<std::string> endedPairings;
    for (const auto& [topic, pairing] : pairings_) {
        if (pairing.expiry <= now) endedPairings.push_back(topic);
    }
    if (ended.empty() && endedPairings.empty()) return;
    for (const auto& topic : ended) removeSession(topic);
    for (const auto& topic : endedPairings) removePairing(topic);
    save();
    // Those who follow a session learn of its expiry on the all-sessions stream, as of any other end;
    // told once the caller that noticed it is done, so that no follower is changed under its feet.
    if (!ended.empty()) {
        // When this runs, the ended sessions have already left sessions_, so the call to
        // sessions() does not post another round for them.
        boost::asio::post(configuration_.executor, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->allSessions.emit(self->sessions());
        });
    }
}

} // namespace veltrane
