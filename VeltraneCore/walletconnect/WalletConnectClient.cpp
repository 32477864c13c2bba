/*
 * Restores pairing and session records from stored text, writes them back, and sets up the relay
 * link and its tokens. Construction loads the records, lets expire() drop the old ones and then
 * removes keys that no record needs, all without a connection. startRelay() follows the topics
 * that remain, while relay() builds the link once and joins it to the client through weak
 * pointers. sessions_ and sessionOrder_ must hold the same topics, because save() walks the order
 * and looks each topic up.
 */
#include "VeltraneCore/walletconnect/WalletConnectClient.h"

#include <algorithm>
#include <iterator>

#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/walletconnect/RelayAuth.h"
#include "VeltraneCore/walletconnect/WalletConnectKeys.h"
#include "VeltraneCore/walletconnect/WalletConnectSessionPolicy.h"

namespace veltrane {

namespace {

// Has neither prefix that isKeyAccount accepts, so a stored key list naming it cannot make load()
// track it and pruneKeys() remove it.
constexpr std::string_view kRelaySeedAccount = "relay-seed";
// The stored records are read up to this size; a larger file is not ours.
constexpr std::size_t kMaximumRecordsText = 1024 * 1024;
// Raising this makes load() ignore older records whole, their key list included, so the keys named
// there would no longer be found for removal.
constexpr std::int64_t kRecordsVersion = 1;

// Upper-case digits are refused, which gives a topic a single spelling as a map key and in account
// names.
bool isTopic(std::string_view text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "sym:" or "self:" and a topic or public key (64 lower-case hex digits): the accounts of our keys.
bool isKeyAccount(std::string_view text) {
    // For "sym:" the text must be 4 + 64 = 68 characters long, for "self:" 69. The list comes from
    // storage and leads to removals, so an account of another form must not get through.
    for (const std::string_view kind : {std::string_view("sym:"), std::string_view("self:")}) {
        if (text.starts_with(kind)) return isTopic(text.substr(kind.size()));
    }
    return false;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSchemeCharacter(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

} // namespace

WalletConnectRedirect WalletConnectRedirect::make(std::string native) {
    const auto separator = native.find("://");
    const bool acceptable = separator != std::string::npos && separator > 0 && isLetter(native[0]) &&
                            std::all_of(native.begin(), native.begin() + static_cast<std::ptrdiff_t>(separator),
                                        isSchemeCharacter) &&
                            separator + 3 < native.size() &&
                            std::none_of(native.begin(), native.end(), [](char c) {
                                // Refuses spaces, control characters, DEL and bytes outside ASCII,
                                // so a host written in raw UTF-8 does not pass.
                                return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f;
                            });
    if (!acceptable) throw WalletError::invalid("Invalid WalletConnect redirect");
    return WalletConnectRedirect{std::move(native), false, false};
}

WalletConnectClient::WalletConnectClient(WalletConnectConfiguration configuration)
    : configuration_(std::move(configuration)) {
    // No shared_ptr owns the client yet: shared_from_this() would throw std::bad_weak_ptr here, so
    // nothing load() reaches may rely on it.
    load();
}

WalletConnectClient::~WalletConnectClient() {
    // Goes first, so that whatever checks this token finds the client gone before tasks are
    // cancelled and the relay is closed.
    alive_.reset();
    for (const auto& task : tasks_) task.cancel();
    if (relay_) relay_->disconnect();
}

void WalletConnectClient::startRelay() {
    // Expired records go before the topics are collected, otherwise they would be subscribed
    // again.
    expire();
    std::vector<std::string> topics;
    for (const auto& [topic, pairing] : pairings_) topics.push_back(topic);
    for (const auto& topic : sessionOrder_) topics.push_back(topic);
    // Leaves before relay() is called, so a client without records makes no link.
    if (topics.empty()) return;
    // The shared pointer parameter keeps the client alive until this work ends, across each
    // suspension.
    background([topics](std::shared_ptr<WalletConnectClient> self) -> Task<void> {
        auto relay = self->relay();
        {
            // Named: GCC 12 mishandles temporaries inside a co_await expression.
            auto pending = relay->ensureConnected();
            co_await std::move(pending);
        }
        {
            auto pending = relay->subscribe(topics);
            co_await std::move(pending);
        }
        // Asked for after subscribing, so that no gap opens between held and live messages; both
        // kinds then go through received().
        auto fetching = relay->fetchMessages(topics);
        const std::vector<RelayMessage> held = co_await std::move(fetching);
        for (const auto& message : held) self->received(message);
    });
}

void WalletConnectClient::load() {
    if (!configuration_.loadRecords) return;
    const std::optional<std::string> text = configuration_.loadRecords();
    if (!text || text->size() > kMaximumRecordsText) return;
    JSONValue records;
    try {
        records = JSONValue::parse(*text);
    } catch (const JSONError&) {
        return;  // not ours: the next save replaces it
    }
    // A missing version is an empty optional, which also differs from 1, and is refused.
    if (json::integerValue(records["version"]) != kRecordsVersion) return;
    for (const auto& item : records["keys"].array()) {
        const auto account = item.string();
        if (account && isKeyAccount(*account)) keyAccounts_.emplace(*account);
    }
    for (const auto& item : records["pairings"].array()) {
        // Records past the limit are skipped; their listed keys then count as unneeded in
        // pruneKeys().
        if (pairings_.size() == kMaximumRecords) break;
        const std::string topic(item["topic"].string().value_or(""));
        if (!isTopic(topic)) continue;
        // A repeated topic overwrites the earlier pairing. A missing expiry becomes 0, a time long
        // past.
        pairings_[topic] = WalletConnectPairing{topic, json::integerValue(item["expiry"]).value_or(0),
                                                item["active"].bool_().value_or(false)};
    }
    for (const auto& item : records["sessions"].array()) {
        if (sessions_.size() == kMaximumRecords) break;
        WalletConnectSession session;
        session.topic = std::string(item["topic"].string().value_or(""));
        session.pairingTopic = std::string(item["pairingTopic"].string().value_or(""));
        const auto namespaces = WalletConnectJSON::readNamespaces(item["namespaces"]);
        // Here the first of two equal topics wins: a second would put the topic into sessionOrder_
        // twice, and save() would write the session twice.
        if (!isTopic(session.topic) || !namespaces || sessions_.contains(session.topic)) continue;
        session.peer = WalletConnectJSON::readMetadata(item["peer"]);
        session.namespaces = *namespaces;
        session.expiry = json::integerValue(item["expiry"]).value_or(0);
        session.selfPublicKey = std::string(item["selfPublicKey"].string().value_or(""));
        session.peerPublicKey = std::string(item["peerPublicKey"].string().value_or(""));
        session.announced = WalletConnectSessionPolicy::announcedAddresses(item["announced"]);
        // Must precede the move below, which leaves session.topic unspecified.
        sessionOrder_.push_back(session.topic);
        sessions_[session.topic] = std::move(session);
    }
    // Expiry runs before pruning so that the keys of records dropped here are no longer counted as
    // needed.
    expire();
    pruneKeys();
}

// Fits only the start of the client: proposals_ and settling_ are not consulted, so a later call
// would treat the key of a proposal still waiting as orphaned.
void WalletConnectClient::pruneKeys() {
    // What the records still need; every other listed key belonged to a session or pairing that ended,
    // or to a proposal or settlement that no longer has anyone waiting for it.
    std::set<std::string> needed;
    for (const auto& [topic, pairing] : pairings_) needed.insert(keyAccount("sym", topic));
    for (const auto& [topic, session] : sessions_) {
        needed.insert(keyAccount("sym", topic));
        needed.insert(keyAccount("self", session.selfPublicKey));
    }
    std::vector<std::string> orphaned;
    // Both ranges must be sorted, which std::set ensures. With {self:a, sym:a, sym:b} listed and
    // {self:a, sym:a} needed, sym:b is left. The result holds copies, so the loop below does not
    // depend on keyAccounts_ staying unchanged.
    std::set_difference(keyAccounts_.begin(), keyAccounts_.end(), needed.begin(), needed.end(),
                        std::back_inserter(orphaned));
    if (orphaned.empty()) return;
    for (const auto& account : orphaned) removeKey(account);
    save();
}

void WalletConnectClient::save() {
    if (!configuration_.saveRecords) return;
    JSONValue::Array pairings;
    for (const auto& [topic, pairing] : pairings_) {
        pairings.emplace_back(JSONValue::Object{{"active", JSONValue(pairing.active)},
                                                {"expiry", JSONValue(pairing.expiry)},
                                                {"topic", JSONValue(topic)}});
    }
    JSONValue::Array sessions;
    // Walks the order list, not the map, so that load() restores the sessions oldest first. A
    // topic without a session makes at() throw std::out_of_range.
    for (const auto& topic : sessionOrder_) {
        const auto& session = sessions_.at(topic);
        JSONValue::Object record{{"expiry", JSONValue(session.expiry)},
                                 {"namespaces", WalletConnectJSON::namespaces(session.namespaces)},
                                 {"pairingTopic", JSONValue(session.pairingTopic)},
                                 {"peer", WalletConnectJSON::metadata(session.peer)},
                                 {"peerPublicKey", JSONValue(session.peerPublicKey)},
                                 {"selfPublicKey", JSONValue(session.selfPublicKey)},
                                 {"topic", JSONValue(topic)}};
        // Left out when unset, which keeps "nothing announced" distinct from an empty list.
        // Inserting at the front keeps the names alphabetical.
        if (session.announced) {
            record.emplace(record.begin(), "announced",
                           JSONValue(JSONValue::Array(session.announced->begin(), session.announced->end())));
        }
        sessions.emplace_back(std::move(record));
    }
    // Account names only; the keys themselves are not written here.
    JSONValue::Array keys(keyAccounts_.begin(), keyAccounts_.end());
    configuration_.saveRecords(JSONValue(JSONValue::Object{{"keys", JSONValue(std::move(keys))},
                                                           {"pairings", JSONValue(std::move(pairings))},
                                                           {"sessions", JSONValue(std::move(sessions))},
                                                           {"version", JSONValue(kRecordsVersion)}})
                                   .write());
}

std::shared_ptr<RelayClient> WalletConnectClient::relay() {
    if (relay_) return relay_;
    RelayClientOptions options;
    options.relayURL = configuration_.relayURL;
    options.projectID = configuration_.projectID;
    options.executor = configuration_.executor;
    options.clock = configuration_.clock;
    options.makeSocket = [factory = WalletConnectSocketFactory(configuration_.socketFactory)](std::string url) {
        return factory.create(std::move(url));
    };
    // The client owns the relay, so a strong pointer in these callbacks would form a cycle and
    // neither would be destroyed.
    std::weak_ptr<WalletConnectClient> weak = weak_from_this();
    options.authToken = [weak](const std::string& audience) -> Task<std::string> {
        const auto self = weak.lock();
        // Ends the token request when the client is gone; the status and message callbacks just do
        // nothing then.
        if (!self) throw CancellationError();
        auto making = self->authToken(audience);
        co_return co_await std::move(making);
    };
    relay_ = RelayClient::make(std::move(options));
    relay_->onStatus = [weak](bool connected) {
        if (auto self = weak.lock()) self->socketStatus.emit(connected);
    };
    relay_->onMessage = [weak](const RelayMessage& message) {
        if (auto self = weak.lock()) self->received(message);
    };
    return relay_;
}

WalletConnectClientError WalletConnectClientError::keyringUnavailable() {
    return {Case::keyringUnavailable, L10n::Common::walletconnectKeyringUnavailable()};
}

Task<std::string> WalletConnectClient::authToken(std::string audience) {
    // Holds the client while the store is asked, since configuration_ is read again after the
    // suspension.
    auto self = shared_from_this();
    std::shared_ptr<LockedBytes> seed;
    try {
        // Captures copies because the call may run on the keyring executor, where members of the
        // client must not be touched.
        auto reading = askStore([secrets = configuration_.secrets, service = configuration_.keyService] {
            auto kept = std::make_shared<LockedBytes>(32);
            std::optional<SecretBytes> stored = secrets->read(service, kRelaySeedAccount);
            // An item of another size is treated like a missing one and replaced by a fresh key.
            if (stored && stored->size() == kept->size()) {
                std::copy(stored->bytes().begin(), stored->bytes().end(), kept->data());
            } else {
                *kept = WalletConnectKeys::randomKey();
                // Written before it is returned: if the write throws, no token is made from a seed
                // that was not kept.
                secrets->write(service, kRelaySeedAccount, kept->span(), "WalletConnect relay key");
            }
            return kept;
        });
        seed = co_await std::move(reading);
    } catch (const SecretStoreError&) {
        throw WalletConnectClientError::keyringUnavailable();
    }
    // A random subject per token, as the relay expects of a client.
    const LockedBytes subject = WalletConnectKeys::randomKey();
    // Whole seconds, rounded down: 1,999 ms gives 1.
    co_return RelayAuth::token(*seed, WalletConnectKeys::plainHex(subject.span()), audience,
                               configuration_.clock->wallMilliseconds() / 1000, kTokenSeconds);
}

} // namespace veltrane
