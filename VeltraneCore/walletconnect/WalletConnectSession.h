#pragma once

// What the WalletConnect client reports and takes: pairing URIs, sessions with their namespaces and
// accounts, requests and their answers, events of the wallet, and the streams they arrive on. Plain
// values; every text that came from a wallet is bounded where it was read.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

// "<namespace>:<reference>:<address>" (for example "eip155:1:0xab…").
struct WalletConnectAccount {
    std::string namespace_;
    std::string reference;
    std::string address;

    // Absent for a text that is not three non-empty parts of letters, digits, "-" and "_".
    static std::optional<WalletConnectAccount> parse(std::string_view text);
    std::string text() const { return namespace_ + ":" + reference + ":" + address; }
    bool operator==(const WalletConnectAccount&) const = default;
};

struct WalletConnectNamespace {
    std::vector<std::string> chains;
    std::vector<WalletConnectAccount> accounts;
    std::set<std::string> methods;
    std::set<std::string> events;

    bool operator==(const WalletConnectNamespace&) const = default;
};

using WalletConnectNamespaces = std::map<std::string, WalletConnectNamespace>;

struct WalletConnectPeerMetadata {
    std::string name;
    std::string description;
    std::string url;
    std::vector<std::string> icons;

    bool operator==(const WalletConnectPeerMetadata&) const = default;
};

struct WalletConnectSession {
    std::string topic;
    std::string pairingTopic;
    WalletConnectPeerMetadata peer;
    WalletConnectNamespaces namespaces;
    // Seconds since 1970 (the protocol's times are on the wall clock).
    std::int64_t expiry = 0;
    // Hex X25519 public keys: ours (its secret is in the secret store) and the wallet's.
    std::string selfPublicKey;
    std::string peerPublicKey;
    // The addresses (lower case) of the wallet's last "accountsChanged" on the session, in its order;
    // none before the first. A session restored later takes only these of its approved accounts.
    std::optional<std::vector<std::string>> announced;

    // Every account of every namespace, in namespace order.
    std::vector<WalletConnectAccount> accounts() const;
    bool operator==(const WalletConnectSession&) const = default;
};

struct WalletConnectPairing {
    std::string topic;
    std::int64_t expiry = 0;
    bool active = false;

    bool operator==(const WalletConnectPairing&) const = default;
};

// A pairing to show to a wallet. `text` carries the pairing key: it is shown to the user (QR code) and
// never logged or put into an error.
struct WalletConnectPairingURI {
    std::string topic;
    std::string text;
};

struct WalletConnectRequest {
    std::int64_t id = 0;
    std::string topic;
    std::string method;
    JSONValue params;
    // "eip155:<id>".
    std::string chainId;
    std::int64_t ttlSeconds = 300;
    // Whether it waits on the wallet's user (a signature, a transaction, a network switch): the relay
    // then pushes it to a wallet that is not connected.
    bool prompt = true;
};

struct WalletConnectErrorReason {
    std::int64_t code = 0;
    std::string message;

    bool operator==(const WalletConnectErrorReason&) const = default;
};

struct WalletConnectResponse {
    std::int64_t id = 0;
    std::string topic;
    // Exactly one of the three: the wallet's result or error, or why this side could not read the
    // wallet's answer (a fixed text; the request is over either way).
    std::optional<JSONValue> result;
    std::optional<WalletConnectErrorReason> error;
    std::optional<std::string> failure;
};

struct WalletConnectSessionEvent {
    std::string name;
    JSONValue data;
    std::string topic;
    std::optional<std::string> chainId;
};

struct WalletConnectSessionDeleted {
    std::string topic;
    WalletConnectErrorReason reason;
};

struct WalletConnectSessionUpdated {
    std::string topic;
    WalletConnectNamespaces namespaces;
};

struct WalletConnectProposalRejected {
    std::string pairingTopic;
    WalletConnectErrorReason reason;
    // Set instead of a wallet's reason when this side could not read the wallet's answer or store the
    // session's keys (a fixed text saying what to do).
    std::optional<std::string> failure;
};

// Ends its subscription when the last copy goes.
class WalletConnectSubscription {
public:
    WalletConnectSubscription() = default;
    explicit WalletConnectSubscription(std::shared_ptr<void> token) : token_(std::move(token)) {}
    void cancel() { token_.reset(); }
    bool operator<(const WalletConnectSubscription& other) const { return token_ < other.token_; }

private:
    std::shared_ptr<void> token_;
};

// A stream of the client: every subscriber gets each value, on the client's executor, in order. A
// subscriber may end its own or another subscription while it is called.
template <class T>
class WalletConnectStream {
public:
    using Handler = std::function<void(const T&)>;

    WalletConnectSubscription subscribe(Handler handler) {
        const std::uint64_t id = ++lastID_;
        handlers_->emplace(id, std::make_shared<Handler>(std::move(handler)));
        std::weak_ptr<Handlers> weak = handlers_;
        return WalletConnectSubscription(std::shared_ptr<void>(nullptr, [weak, id](void*) {
            if (auto handlers = weak.lock()) handlers->erase(id);
        }));
    }

    void emit(const T& value) const {
        // A copy: a handler may change the set; one that was removed meanwhile is not called.
        const Handlers current = *handlers_;
        for (const auto& [id, handler] : current) {
            if (handlers_->contains(id)) (*handler)(value);
        }
    }

    std::size_t subscribers() const { return handlers_->size(); }

private:
    using Handlers = std::map<std::uint64_t, std::shared_ptr<Handler>>;
    std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
    std::uint64_t lastID_ = 0;
};

// JSON forms of the protocol (the wire's and the stored file's).
namespace WalletConnectJSON {

JSONValue namespaces(const WalletConnectNamespaces& namespaces);
// Absent for a malformed map; accounts that do not read are left out, texts are bounded.
std::optional<WalletConnectNamespaces> readNamespaces(const JSONValue& value);
JSONValue metadata(const WalletConnectPeerMetadata& metadata);
WalletConnectPeerMetadata readMetadata(const JSONValue& value);

} // namespace WalletConnectJSON

} // namespace veltrane
