/*
 * Runs the client, the wallet and their sockets on one io_context that makes progress while the
 * test thread pumps it, with timers on a virtual clock that the test moves by hand. A test builds
 * the loop first, then a client from clientConfiguration and a TestWallet on the same relay. The
 * wallet takes the client's URI in pair, then approves or rejects; approving answers the proposal
 * on the pairing topic, derives the session key and settles on the session topic. Incoming
 * envelopes are opened with the key stored for their topic and wait in the inbox until a test
 * takes them. The loop has to outlive everything built on it.
 */
#pragma once

// The WalletConnect client driven on the test's own thread against the loopback relay, and a small
// wallet of ours built from the same core pieces (its own relay link, keys and envelopes), so a test
// can send exactly the message that shows a fault.

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/SecretStore.h"
#include "VeltraneCore/walletconnect/RelayAuth.h"
#include "VeltraneCore/walletconnect/WalletConnectClient.h"
#include "VeltraneCore/walletconnect/WalletConnectEnvelope.h"
#include "VeltraneCore/walletconnect/WalletConnectKeys.h"
#include "tests/support/LoopbackRelay.h"
#include "tests/support/TestTasks.h"

namespace veltrane::test {

using namespace std::chrono_literals;

// The pointer must hold an exception, as rethrowing a null one is undefined. Something thrown that
// is not a std::exception passes through to the caller.
inline std::string errorTextOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// One io_context the test thread runs, with a virtual clock on the real wall time (the relay checks
// token expiry on its own clock).
class DrivenLoop {
public:
    // The context is borrowed and not owned, so it outlives this object. The work guard needs io_
    // to be bound first, which the order of the member declarations ensures.
    DrivenLoop()
        : io_(keptIOContext()),
          work_(boost::asio::make_work_guard(io_)),
          clock(std::make_shared<ManualClock>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::system_clock::now().time_since_epoch())
                                                  .count())) {
        // Clears a stopped state that earlier use of the context may have left. On a stopped
        // context run_one_for and poll return at once without running a handler.
        io_.restart();
    }

    template <class T>
    T run(Task<T> task) {
        // The task runs on the same thread that waits for it. Blocking on the future would
        // therefore hang, so the loop is pumped and the future is looked at with a zero wait.
        auto future = spawnWithFuture(io_.get_executor(), std::move(task));
        EXPECT_TRUE(runUntil([&] { return future.wait_for(0s) == std::future_status::ready; }));
        // An exception thrown by the task comes out here, and failure depends on that.
        return takeResult<T>(future);
    }

    template <class T>
    std::string failure(Task<T> task) {
        // Gives the error's text, or an empty string when the task succeeds, so a test can compare
        // the result with the text it expects.
        try {
            run(std::move(task));
            return "";
        } catch (...) {
            return errorTextOf(std::current_exception());
        }
    }

    bool runUntil(const std::function<bool()>& done, std::chrono::seconds bound = 20s) {
        // The bound is real time and not the virtual clock, so a wait ends even when a test never
        // calls advance.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        // The condition is tested before the deadline, so one that already holds succeeds without
        // running the loop. It is not called again after it has returned true, which lets callers
        // take a message out of a queue inside it.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The short slice makes the condition get another look at least about every 20 ms,
            // even when no handler is ready. That matters for conditions fed from outside the
            // loop, such as a child process.
            io_.run_one_for(20ms);
        }
        return true;
    }

    // Runs what is ready now.
    void settle() { io_.poll(); }

    void advance(std::chrono::nanoseconds duration) {
        // The clock gets a callback that polls the loop, so handlers released by the move can run
        // before advance returns. No real time is waited.
        clock->advance(duration, [this] { io_.poll(); });
    }

    boost::asio::any_io_executor executor() { return io_.get_executor(); }

    // Reports and network work share the loop's executor, so socket callbacks run on the test
    // thread. The trust argument is the relay's own PEM, without which its TLS certificate would
    // have no known issuer.
    WalletConnectSocketOptions sockets(const std::string& trust) {
        WalletConnectSocketOptions options;
        options.reports = io_.get_executor();
        options.network = io_.get_executor();
        options.webSocket.extraTrustAnchorPEM = trust;
        options.webSocket.clock = clock;
        return options;
    }

private:
    boost::asio::io_context& io_;
    // Waiting for a child process leaves the loop without work for a while; it must not stop.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;

public:
    // Shared, because the configurations and socket options keep their own pointers to it.
    // Advancing it moves time for the client and the wallet alike.
    std::shared_ptr<ManualClock> clock;
};

// Records of the client kept in the test's memory.
struct MemoryRecords {
    // Empty until the first save, which a client sees as having no earlier records.
    std::optional<std::string> text;
};

// Passing the same secrets and records to a second configuration gives the next client the state
// the previous one stored.
inline WalletConnectConfiguration clientConfiguration(DrivenLoop& loop, const LoopbackRelay& relay,
                                                      std::shared_ptr<SecretStore> secrets,
                                                      std::shared_ptr<MemoryRecords> records) {
    WalletConnectConfiguration configuration;
    configuration.relayURL = relay.url();
    configuration.group = "test-group";
    configuration.projectID = "0123456789abcdef0123456789abcdef";
    configuration.socketFactory = loop.sockets(relay.trustAnchorPEM());
    configuration.metadata = WalletConnectMetadata{"VeltraneX", "Native Linux Veltrane trading workspace",
                                                   "https://veltranex.test", {"https://veltranex.test/assets/logo.svg"},
                                                   WalletConnectRedirect::make("veltranex://walletconnect")};
    configuration.executor = loop.executor();
    configuration.clock = loop.clock;
    configuration.secrets = std::move(secrets);
    // Tests that look into the secret store directly have to use this same service name.
    configuration.keyService = "com.veltranex.test.walletconnect";
    // Both callbacks hold the shared pointer by value, so the records stay alive as long as the
    // client can load or save them.
    configuration.loadRecords = [records] { return records->text; };
    configuration.saveRecords = [records](const std::string& text) { records->text = text; };
    return configuration;
}

// Asks for more than TestWallet grants by default: its approval covers one of the two chains and
// leaves out wallet_switchEthereumChain.
inline WalletConnectNamespaces proposalNamespaces() {
    WalletConnectNamespace space;
    space.chains = {"eip155:42161", "eip155:1"};
    space.methods = {"eth_signTypedData_v4", "eth_sendTransaction", "wallet_switchEthereumChain"};
    space.events = {"accountsChanged", "chainChanged"};
    return {{"eip155", space}};
}

inline const std::string kWalletAddress = "0x8ba1f109551bD432803012645Ac136ddd64DBA72";

// The wallet's side of the protocol, as far as the tests need it.
class TestWallet {
public:
    struct Message {
        std::string topic;
        JSONValue payload;
        // Stays 0 in the blank message that next returns after a timeout.
        std::int64_t tag = 0;
    };

    // The random seed gives each wallet its own relay identity, apart from the client's.
    TestWallet(DrivenLoop& loop, const LoopbackRelay& relay) : loop_(loop), seed_(WalletConnectKeys::randomKey()) {
        RelayClientOptions options;
        options.relayURL = relay.url();
        options.projectID = "0123456789abcdef0123456789abcdef";
        options.executor = loop.executor();
        options.clock = loop.clock;
        // The socket options are captured by value, because the relay client may ask for a new
        // socket long after this constructor has returned.
        options.makeSocket = [socketOptions = loop.sockets(relay.trustAnchorPEM())](std::string url) {
            return WalletConnectSocketFactory(socketOptions).create(std::move(url));
        };
        options.authToken = [this](const std::string& audience) -> Task<std::string> {
            // The token counts in seconds, so the clock's milliseconds are divided by 1000. It is
            // issued on the virtual clock and lasts a day, 86,400 seconds.
            co_return RelayAuth::token(seed_, "wallet", audience, loop_.clock->wallMilliseconds() / 1000, 86'400);
        };
        relay_ = RelayClient::make(options);
        // Messages on a topic without a key, and envelopes that do not open, are dropped silently.
        // A key must therefore be stored before its topic is subscribed.
        relay_->onMessage = [this](const RelayMessage& message) {
            const auto key = keys_.find(message.topic);
            if (key == keys_.end()) return;
            if (auto payload = WalletConnectEnvelope::openMessage(key->second, message.message)) {
                inbox.push_back(Message{message.topic, std::move(*payload), message.tag});
            }
        };
    }

    ~TestWallet() {
        // The relay's callbacks point at this object. Disconnecting and then running what is
        // already queued lets them finish while keys_ and inbox still exist.
        relay_->disconnect();
        loop_.settle();
    }

    // Reads the pairing key and topic from the URI and subscribes.
    void pair(const std::string& uri) {
        // Skips the 7 characters of "symKey="; the next 64 hex digits are the 32-byte key.
        const auto keyAt = uri.find("symKey=") + 7;
        const auto key = bytesFromHex(uri.substr(keyAt, 64));
        // A failed assertion leaves only this method, so the test goes on with the topic unset.
        ASSERT_TRUE(key && key->size() == 32);
        // The topic is the 64 hex digits after the 3 characters "wc:".
        pairingTopic = uri.substr(3, 64);
        // Stored before subscribing, since the proposal may already be waiting and could arrive
        // while subscribe is still running.
        keys_[pairingTopic] = *key;
        loop_.run(relay_->subscribe(pairingTopic));
    }

    // The next message on a topic (waits for it).
    Message next(const std::string& topic) {
        std::optional<Message> found;
        EXPECT_TRUE(loop_.runUntil([&] {
            for (auto it = inbox.begin(); it != inbox.end(); ++it) {
                // Takes the oldest match and leaves messages for other topics in place, so a test
                // may ask for topics in any order. Erasing invalidates the iterator, hence the
                // immediate return.
                if (it->topic == topic) {
                    found = std::move(*it);
                    inbox.erase(it);
                    return true;
                }
            }
            return false;
        })) << "no message on the topic";
        return found.value_or(Message{});
    }

    // Approves the proposal with the accounts and methods given; returns the client's answer to the
    // settlement.
    Message approve(std::vector<std::string> accounts = {"eip155:42161:" + kWalletAddress},
                 std::vector<std::string> methods = {"eth_signTypedData_v4", "eth_sendTransaction"},
                 std::int64_t expirySeconds = 7 * 86'400) {
        acceptProposal();
        const std::int64_t settleID = settle(std::move(accounts), std::move(methods), expirySeconds);
        // Takes the first message on the session topic, so the client's acknowledgement must be
        // the first thing it sends there. The id check ties it to this settlement.
        Message ack = next(sessionTopic);
        EXPECT_EQ(json::integerValue(ack.payload["id"]), settleID);
        EXPECT_EQ(ack.tag, 1103);
        return ack;
    }

    // The first half of an approval: answers the proposal with the wallet's key and subscribes to the
    // session topic both sides derive.
    void acceptProposal() {
        const Message proposal = next(pairingTopic);
        EXPECT_EQ(proposal.payload["method"].string(), std::optional<std::string_view>("wc_sessionPropose"));
        const auto proposer = bytesFromHex(proposal.payload["params"]["proposer"]["publicKey"].string().value_or(""));
        // A missing key became an empty string above and is caught here by its length. The early
        // return leaves the session topic unset.
        if (!proposer || proposer->size() != 32) {
            ADD_FAILURE() << "no proposer key";
            return;
        }
        std::array<std::uint8_t, 32> proposerKey{};
        std::copy(proposer->begin(), proposer->end(), proposerKey.begin());
        const LockedBytes secret = WalletConnectKeys::randomKey();
        // Kept in a member because settle names the same key as the controller's.
        publicKey = WalletConnectKeys::plainHex(WalletConnectKeys::x25519PublicKey(secret));
        const LockedBytes key = WalletConnectKeys::sessionKey(secret, proposerKey);
        // The topic is derived from the key, so the client reaches the same one from the wallet's
        // public key and the topic itself is not sent.
        sessionTopic = WalletConnectKeys::topic(key.span());
        keys_[sessionTopic] = Bytes(key.span().begin(), key.span().end());
        // Goes out on the pairing topic under the pairing key, as the client cannot derive the
        // session key before it has read this answer.
        answer(pairingTopic, json::integerValue(proposal.payload["id"]).value_or(0),
               JSONValue(JSONValue::Object{{"relay", JSONValue(JSONValue::Object{{"protocol", JSONValue("irn")}})},
                                           {"responderPublicKey", JSONValue(publicKey)}}),
               1101);
        loop_.run(relay_->subscribe(sessionTopic));
    }

    // The second half: settles the session on its topic; returns the settlement's id.
    std::int64_t settle(std::vector<std::string> accounts = {"eip155:42161:" + kWalletAddress},
                        std::vector<std::string> methods = {"eth_signTypedData_v4", "eth_sendTransaction"},
                        std::int64_t expirySeconds = 7 * 86'400) {
        // The expiry is an absolute time in seconds; the default adds 7 * 86,400 = 604,800 to the
        // current time. acceptProposal must have run, since it sets the topic, its key and the
        // public key used here.
        return send(
            sessionTopic, "wc_sessionSettle",
            JSONValue(JSONValue::Object{
                {"controller", JSONValue(JSONValue::Object{{"metadata", JSONValue(JSONValue::Object{{"name", JSONValue("Test Wallet")},
                                                                                                    {"url", JSONValue("https://wallet.test")}})},
                                                           {"publicKey", JSONValue(publicKey)}})},
                {"expiry", JSONValue(loop_.clock->wallMilliseconds() / 1000 + expirySeconds)},
                {"namespaces", namespaces(accounts, methods)},
                {"relay", JSONValue(JSONValue::Object{{"protocol", JSONValue("irn")}})}}),
            1102);
    }

    // Takes the proposal from the inbox as acceptProposal does, so one proposal can be either
    // accepted or rejected. The error carries the proposal's id and the same tag, 1101, as an
    // acceptance.
    void reject(std::string message) {
        const Message proposal = next(pairingTopic);
        loop_.run(relay_->publish(
            pairingTopic,
            WalletConnectEnvelope::seal(keys_[pairingTopic],
                                        JSONValue(JSONValue::Object{{"error", JSONValue(JSONValue::Object{{"code", JSONValue(5000)},
                                                                                                            {"message", JSONValue(message)}})},
                                                                    {"id", proposal.payload["id"]},
                                                                    {"jsonrpc", JSONValue("2.0")}})
                                            .write()),
            300, 1101));
    }

    static JSONValue namespaces(const std::vector<std::string>& accounts, const std::vector<std::string>& methods) {
        JSONValue::Array accountValues(accounts.begin(), accounts.end());
        JSONValue::Array methodValues(methods.begin(), methods.end());
        return JSONValue(JSONValue::Object{
            {"eip155", JSONValue(JSONValue::Object{{"accounts", JSONValue(std::move(accountValues))},
                                                   {"events", JSONValue(JSONValue::Array{JSONValue("accountsChanged"),
                                                                                         JSONValue("chainChanged")})},
                                                   {"methods", JSONValue(std::move(methodValues))}})}});
    }

    std::int64_t send(const std::string& topic, std::string_view method, JSONValue params, std::int64_t tag) {
        // The counter keeps ids apart while the virtual clock stands still. At 1,700,000,000,000
        // ms the first id is 1,700,000,000,000,001 and the second ends in 002; both stay below
        // 2^53, so they are also exact as doubles.
        const std::int64_t id = ++lastID_ + loop_.clock->wallMilliseconds() * 1000;
        // The topic must already have a key, because operator[] would otherwise add an empty one.
        // The run returns once the publish has completed, not when the client has reacted.
        loop_.run(relay_->publish(topic,
                                  WalletConnectEnvelope::seal(keys_[topic], JSONValue(JSONValue::Object{{"id", JSONValue(id)},
                                                                                                        {"jsonrpc", JSONValue("2.0")},
                                                                                                        {"method", JSONValue(method)},
                                                                                                        {"params", std::move(params)}})
                                                                                  .write()),
                                  300, tag));
        return id;
    }

    // The id must be that of the request being answered, and the tag is the response tag that
    // belongs to the request's method.
    void answer(const std::string& topic, std::int64_t id, JSONValue result, std::int64_t tag) {
        loop_.run(relay_->publish(
            topic,
            WalletConnectEnvelope::seal(keys_[topic], JSONValue(JSONValue::Object{{"id", JSONValue(id)},
                                                                                  {"jsonrpc", JSONValue("2.0")},
                                                                                  {"result", std::move(result)}})
                                                          .write()),
            300, tag));
    }

    // The tag is fixed at 1109, the response tag of session requests, so this suits those alone; a
    // proposal is turned down with reject.
    void answerError(const std::string& topic, std::int64_t id, std::int64_t code, std::string message) {
        loop_.run(relay_->publish(
            topic,
            WalletConnectEnvelope::seal(keys_[topic],
                                        JSONValue(JSONValue::Object{{"error", JSONValue(JSONValue::Object{{"code", JSONValue(code)},
                                                                                                            {"message", JSONValue(message)}})},
                                                                    {"id", JSONValue(id)},
                                                                    {"jsonrpc", JSONValue("2.0")}})
                                            .write()),
            300, 1109));
    }

    std::string pairingTopic;
    std::string sessionTopic;
    std::string publicKey;
    // Opened messages in order of arrival, not yet taken by next.
    std::deque<Message> inbox;

private:
    DrivenLoop& loop_;
    LockedBytes seed_;
    std::shared_ptr<RelayClient> relay_;
    // Symmetric key by topic, used for opening and sealing: one entry for the pairing and one for
    // the session.
    std::map<std::string, Bytes> keys_;
    std::int64_t lastID_ = 0;
};

} // namespace veltrane::test
