/*
 * Builds an ExecutionService over a scripted HTTP venue and lets a test drive it from the main
 * thread. ExecutionFixture installs answer() as the venue's handler; that routes a request to
 * exchange() or info(), which read the scripts, holds and leverage state the test has set. Those
 * maps and logs are shared with the handler, so the helpers that touch them take the fixture's
 * mutex. KnownKeyWallet supplies owner signatures, and ExecutionServiceTestAccess puts the service
 * into states directly. A test usually scripts replies or holds first, then calls execute(), or
 * start() with runUntilHeld() when it has to look at the service midway.
 */
#pragma once

// The execution service's world in a test: the trading session's fixture (a loopback HTTPS venue, a
// real keyring on a private bus, the real core session, virtual time) with an active session; a
// known-key wallet that counts its calls; and the venue's exchange endpoint, which recovers the signer
// of every posted body and refuses any but the approved agent (or, for wallet-signed actions, the
// connected owner), answering as the test scripts.

#include <chrono>
#include <cstdint>
#include <deque>
#include <ostream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/TradingSessionFixture.h"
#include "VeltraneApp/execution/BuilderFeeService.h"
#include "VeltraneApp/execution/ExecutionService.h"
#include "VeltraneCore/design/OrderResultReadout.h"
#include "VeltraneCore/signing/EphemeralSigningKey.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/SigningPayload.h"
#include "VeltraneCore/signing/TypedDataDigest.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/JSONValue.h"
#include "tests/support/OrderedWire.h"
#include "tests/support/TestPaths.h"
#include "VeltraneCore/wallet/ActionNonce.h"
#include "tests/app/QuietWorkspaceWallet.h"

namespace veltrane {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ExecutionPhase and not move into test. Without it a failed comparison would not show the phase
// in this readable form.
inline void PrintTo(const ExecutionPhase& phase, std::ostream* os) {
    *os << rawValue(phase.kind) << "(" << phase.oid << ", " << phase.leverage << ", \"" << phase.text << "\", \""
        << phase.price << "\")";
}

// Reaches the service's private state, so that a test can start from a given phase or unresolved
// order without first running the submission that leads there.
struct ExecutionServiceTestAccess {
    // Goes through the service's own setPhase(), unlike the setters below, which write the fields
    // themselves.
    static void setPhase(ExecutionService& s, ExecutionPhase phase) { s.setPhase(std::move(phase)); }
    static void setDetail(ExecutionService& s, std::optional<std::string> detail) { s.detail_.set(std::move(detail)); }
    // Changes the client id alone: the address, coin and expiry keep what they held. Use
    // setUnresolvedOrder() when the code under test reads those too.
    static void setUnresolved(ExecutionService& s, std::optional<std::string> id) {
        s.unresolvedClientID_.set(std::move(id));
    }
    static void setUnresolvedOrder(ExecutionService& s, std::string id, std::string address, std::string coin,
                                   std::optional<std::uint64_t> expiresAfter) {
        s.unresolvedClientID_.set(std::move(id));
        s.unresolvedAddress_.set(std::move(address));
        s.unresolvedCoin_.set(std::move(coin));
        // A plain assignment, unlike the three fields above, which are changed through set().
        s.unresolvedExpiresAfter_ = expiresAfter;
    }
    static void setTracked(ExecutionService& s, std::optional<TrackedOrder> order) { s.trackedOrder_.set(std::move(order)); }
    static void present(ExecutionService& s, const TrackedOrder& order) { s.present(order); }
    static std::uint64_t phaseAnnouncements(const ExecutionService& s) { return s.phase_.announcements(); }
    // Returns a copy of the handle, which stays usable after the service is gone; the fixture's
    // destructor depends on that. Nothing is returned if no check was started.
    static std::optional<TaskHandle> verification(const ExecutionService& s) {
        if (!s.verificationTask_) return std::nullopt;
        return *s.verificationTask_;
    }
};

namespace test {

// Thirty-one zero bytes and then the given one: testKey(2) is the private key 2 in big-endian
// form. Different arguments give different signers.
inline Bytes testKey(std::uint8_t last) {
    Bytes k(32, 0);
    k[31] = last;
    return k;
}

// The "action" member of a compact request body, as its own text.
inline std::string actionText(const std::string& body) {
    const std::string prefix = "{\"action\":";
    // Searches from the end, because an action may carry a nonce member of its own. In
    // {"action":{"type":"cancel"},"nonce":7} the prefix takes 10 characters and the match is at
    // 27, so the 17 characters between them are returned. The text is cut out rather than parsed
    // and rewritten, which keeps the member order that was signed.
    const auto nonce = body.rfind(",\"nonce\":");
    if (body.rfind(prefix, 0) != 0 || nonce == std::string::npos) return {};
    return body.substr(prefix.size(), nonce - prefix.size());
}

// The connected wallet, holding a known key: it signs whatever typed data it is shown (or with another
// key, or holds the request) and counts every call.
struct KnownKeyWallet final : QuietWorkspaceWallet {
    explicit KnownKeyWallet(ScriptedWallet& session) : session_(session) {}

    // Reads the session fixture's wallet, so connecting or switching accounts there is seen here
    // at once.
    const std::optional<WalletConnection>& connection() const override { return session_.current; }
    Task<void> validateConnection(WalletConnection connection) override {
        // Counted before the checks, so refused validations are included.
        ++validations;
        connection.requireCurrent(session_.current);
        if (linkDown) throw WalletError::invalid("Reconnect your wallet to approve this action.");
        co_return;
    }
    std::uint64_t lastActionNonce() const override { return nonce.last(); }
    std::uint64_t advanceActionNonce(std::int64_t start) override { return nonce.next(start); }
    Task<WalletSignature> sign(JSONValue typedData, std::string, std::string summary, std::optional<std::uint64_t>,
                               std::optional<WalletConnection>, bool) override {
        ++signs;
        summaries.push_back(summary);
        // Runs after the call is counted but before hold is read, so the callback can itself set
        // hold for this very request.
        if (onSign) onSign();
        if (hold) {
            // The copy lives in the coroutine's frame, so a test may clear or replace hold while
            // this request is still suspended.
            auto waiting = *hold;
            co_await waiting.wait();
        }
        // The key is read after the wait: a test that swaps signingKey during a hold changes the
        // signature of the request being held.
        const EphemeralSigningKey key{std::span<const std::uint8_t>(signingKey)};
        co_return key.sign(TypedDataDigest::digest(typedData));
    }

    ScriptedWallet& session_;
    bool linkDown = false;
    ActionNonce nonce;
    // Replacing this with, say, testKey(3) yields signatures that recover to another address,
    // which exchange() refuses unless it is the approved agent.
    Bytes signingKey = testKey(2);  // the key of kOwner
    int signs = 0;
    int validations = 0;
    std::vector<std::string> summaries;
    std::function<void()> onSign;
    std::optional<OneShot<Unit>> hold;
};

inline Market ethPerp() {
    return Market("ETH", "ETH", 1, 4, 25, Market::Kind::perp, false, std::nullopt, std::nullopt, std::nullopt, false,
                  std::nullopt, std::nullopt);
}

// The spot counterpart: execute() passes no leverage for this kind. The default
// spotClearinghouseState reply lists 1000 PURR for it.
inline Market purrSpot() {
    return Market("@1", "PURR", 10001, 2, 1, Market::Kind::spot, false, std::nullopt, 1, 0, false, std::nullopt,
                  std::nullopt);
}

struct ExecutionFixture {
    // Declared first, hence built first and destroyed last: the wallet's initialiser refers to
    // session.wallet, and the service is given the session's API, service, clock and frames.
    TradingSessionFixture session;
    KnownKeyWallet wallet{session.wallet};
    std::unique_ptr<ExecutionService> service;
    std::vector<std::pair<std::string, TaskHandle>> tasks;

    std::mutex mutex;
    // Queues: a reply is used up by one accepted action, and the default returns once the queue is
    // empty.
    std::map<std::string, std::deque<HTTPTestReply>> exchangeScripts;  // by action type
    // Unlike the exchange queues, an entry here stays and answers every later request of its type
    // until it is replaced.
    std::map<std::string, std::string> infoScripts;                  // by info type
    std::map<std::string, std::shared_ptr<HTTPTestHold>> holds;      // by action or info type
    std::vector<std::string> posted;                                 // action texts, in order
    // Grows together with posted, so the same index names the same request. Holds an empty string
    // where recovery failed.
    std::vector<std::string> signers;                                // recovered signers, in order
    std::vector<JSONValue> statusRequests;
    std::string assetType = "cross";
    std::int64_t assetLeverage = 10;
    // Raw JSON placed between the brackets of assetPositions: empty means no positions, and
    // several need their own commas.
    std::string positions;
    bool applyLeverage = true;  // an accepted leverage action changes what activeAssetData reports
    std::optional<std::string> agent;  // the approved agent's address
    // Sees every info request's type before it is answered (under the mutex): a test changes the venue's
    // state from the n-th request of a kind on.
    std::function<void(const std::string& type)> onInfo;

    explicit ExecutionFixture(bool activeSession = true) {
        // Installed before the session is made, so that requests sent while it resumes already
        // find their answers.
        session.venue.setHandler([this](const HTTPTestRequest& request) { return answer(request); });
        if (activeSession) {
            const auto recovery = session.saveRecord(kOwner, kChain, 2'592'000'000);
            session.wallet.connect(kOwner, kChain);
            session.list(kOwner, {recovery.approval});
            session.make();
            EXPECT_TRUE(session.run(session.service->resume(false)));
            EXPECT_TRUE(session.service->active());
            // Known only now, from the saved record. In a fixture without an active session it
            // stays empty, and exchange() accepts the owner's signature alone.
            agent = recovery.approval.agentAddress;
        } else {
            session.wallet.connect(kOwner, kChain);
            session.make(false);
        }
        make();
    }

    ~ExecutionFixture() {
        // The status checks of an unverified reply sleep on the clock: the service's end cancels them,
        // and they are run to their end before the clock goes.
        std::optional<TaskHandle> checks;
        // The handle has to be copied out before reset(), since it is a member of the service.
        if (service) checks = ExecutionServiceTestAccess::verification(*service);
        service.reset();
        if (checks) {
            EXPECT_TRUE(session.loop.runUntil([&] { return checks->isFinished(); }));
        }
        EXPECT_EQ(runTasksToEnd(session.loop, tasks), "") << "still running";
        session.loop.poll();
        // Requests still on their way are answered without the scripts, which go before the server
        // does; those being answered finish first.
        session.venue.setHandler([](const HTTPTestRequest&) { return HTTPTestReply::json("null", 404); });
        // Handlers already running still use this fixture's maps and mutex through the captured
        // pointer, so they must be done before the members are destroyed.
        session.venue.waitUntilHandled();
    }

    // May be called again to replace the service with other options; the executor, clock and
    // frames are overwritten here whatever the caller set. It needs session.service to exist, and
    // the new service is built before the old one is destroyed.
    void make(ExecutionService::Options options = {}) {
        options.main = session.loop.executor();
        options.clock = session.clock;
        options.frames = &session.frames;
        service = std::make_unique<ExecutionService>(session.api, wallet, *session.service, std::move(options));
    }

    double now() const { return session.clock->monotonicSeconds(); }

    std::string assetReply(const std::string& user, const std::string& coin) const {
        return R"({"user":")" + user + R"(","coin":")" + coin + R"(","leverage":{"type":")" + assetType +
               R"(","value":)" + std::to_string(assetLeverage) +
               R"(},"maxTradeSzs":["50","50"],"availableToTrade":["100000","100000"],"markPx":"3000"})";
    }

    HTTPTestReply answer(const HTTPTestRequest& request) {
        // Held for the whole answer, so a request sees one consistent set of scripts and state.
        std::lock_guard lock(mutex);
        if (request.target.ends_with("/exchange")) return exchange(request.body);
        const JSONValue body = JSONValue::parse(request.body);
        const std::string type(body["type"].string().value_or(""));
        if (type == "orderStatus") statusRequests.push_back(body);
        // Comes before the reply is built, so a change made by the callback already shows in the
        // answer to this request.
        if (onInfo) onInfo(type);
        HTTPTestReply reply = info(type, body);
        // A hold catches one request and is then removed; the next of that type passes. The reply
        // was built above, so it reports the state at arrival, not at release.
        if (auto held = holds.find(type); held != holds.end()) {
            auto hold = held->second;
            holds.erase(held);
            return HTTPTestReply::held(hold, reply);
        }
        return reply;
    }

    // Called under the mutex.
    HTTPTestReply info(const std::string& type, const JSONValue& body) {
        // A script wins over every default below, and also serves types that have no default,
        // which otherwise get a 404.
        if (auto found = infoScripts.find(type); found != infoScripts.end()) return HTTPTestReply::json(found->second);
        if (type == "userFees") return HTTPTestReply::json(readFixture("venue/userFees.json"));
        if (type == "perpsAtOpenInterestCap") return HTTPTestReply::json("[]");
        if (type == "activeAssetData") {
            return HTTPTestReply::json(assetReply(std::string(body["user"].string().value_or("")),
                                                  std::string(body["coin"].string().value_or(""))));
        }
        if (type == "clearinghouseState") {
            return HTTPTestReply::json(R"({"assetPositions":[)" + positions +
                                       R"(],"marginSummary":{"accountValue":"100000","totalMarginUsed":"0","totalNtlPos":"0"},)"
                                       R"("crossMarginSummary":{"accountValue":"100000","totalMarginUsed":"0","totalNtlPos":"0"},)"
                                       R"("withdrawable":"100000","time":7})");
        }
        if (type == "meta") return HTTPTestReply::json(readFixture("venue/meta.json"));
        if (type == "userAbstraction") return HTTPTestReply::json(R"("default")");
        if (type == "frontendOpenOrders") return HTTPTestReply::json("[]");
        if (type == "spotClearinghouseState") {
            return HTTPTestReply::json(
                R"({"balances":[{"coin":"USDC","token":0,"total":"100000","hold":"0"},{"coin":"PURR","token":1,"total":"1000","hold":"0"}]})");
        }
        // By default the venue does not know the order, so a test whose status check should find
        // it must script this type.
        if (type == "orderStatus") return HTTPTestReply::json(R"({"status":"unknownOid"})");
        return HTTPTestReply::json("null", 404);
    }

    // Called under the mutex: the signer must be the approved agent, or the owner for a wallet signature.
    HTTPTestReply exchange(const std::string& body) {
        const std::string action = actionText(body);
        const JSONValue parsed = JSONValue::parse(body);
        const WireValue wire = OrderedWire::parse(action);
        const auto nonce = static_cast<std::uint64_t>(parsed["nonce"].int64().value_or(0));
        std::optional<std::uint64_t> expiresAfter;
        // Left empty when the body has no such member: the digest is computed from the expiry too,
        // so recovery must be given exactly what was posted.
        if (auto e = parsed["expiresAfter"].int64()) expiresAfter = static_cast<std::uint64_t>(*e);
        const JSONValue& sig = parsed["signature"];
        WalletSignature signature{std::string(sig["r"].string().value_or("")), std::string(sig["s"].string().value_or("")),
                                  static_cast<std::uint64_t>(sig["v"].int64().value_or(0))};
        std::string signer;
        try {
            signer = EthereumSigning::recover(
                signature, EthereumSigning::actionDigest(wire, nonce, NetworkEnvironment::mainnet, std::nullopt, expiresAfter));
        } catch (...) {
        }
        // Recorded before the check, so refused requests appear in both logs as well.
        signers.push_back(signer);
        posted.push_back(action);
        // An empty agent compares unequal to any string, so without one only kOwner passes. A
        // refusal returns here, before a scripted reply or a hold is used up.
        if (signer.empty() || (signer != agent && signer != kOwner)) {
            return HTTPTestReply::json(R"({"status":"err","response":"User or API Wallet does not exist."})");
        }
        const JSONValue actionJSON = JSONValue::parse(action);
        const std::string type(actionJSON["type"].string().value_or(""));
        // Once a test has scripted a reply for this type the automatic change is off, even after
        // the queue has run empty, because the emptied queue keeps its key in the map. Such a test
        // sets assetLeverage and assetType itself.
        if (type == "updateLeverage" && applyLeverage && !exchangeScripts.count(type)) {
            // The venue now holds the new leverage.
            assetLeverage = actionJSON["leverage"].int64().value_or(0);
            assetType = actionJSON["isCross"].bool_().value_or(true) ? "cross" : "isolated";
        }
        HTTPTestReply reply = HTTPTestReply::json(
            type == "order"    ? R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"resting":{"oid":12}}]}}})"
            : type == "cancel" ? R"({"status":"ok","response":{"type":"cancel","data":{"statuses":["success"]}}})"
                               : R"({"status":"ok","response":{"type":"default"}})");
        if (auto found = exchangeScripts.find(type); found != exchangeScripts.end() && !found->second.empty()) {
            reply = found->second.front();
            found->second.pop_front();
        }
        if (auto held = holds.find(type); held != holds.end()) {
            auto hold = held->second;
            holds.erase(held);
            return HTTPTestReply::held(hold, reply);
        }
        return reply;
    }

    void scriptExchange(const std::string& type, HTTPTestReply reply) {
        std::lock_guard lock(mutex);
        exchangeScripts[type].push_back(std::move(reply));
    }
    void scriptInfo(const std::string& type, std::string reply) {
        std::lock_guard lock(mutex);
        infoScripts[type] = std::move(reply);
    }
    // Register this before the request can arrive. A second hold for the same type replaces one
    // that has not caught anything yet. The returned pointer is the test's means to wait for the
    // request and release it.
    std::shared_ptr<HTTPTestHold> hold(const std::string& type) {
        auto hold = std::make_shared<HTTPTestHold>();
        std::lock_guard lock(mutex);
        holds[type] = hold;
        return hold;
    }
    std::vector<std::string> postedActions() {
        std::lock_guard lock(mutex);
        return posted;
    }
    std::vector<std::string> recoveredSigners() {
        std::lock_guard lock(mutex);
        return signers;
    }
    std::size_t statusLookups() {
        std::lock_guard lock(mutex);
        return statusRequests.size();
    }

    // A perpetual limit buy of 1 ETH at 3,000, made now at the given leverage.
    OrderIntent intent(int leverage = 10, Market market = ethPerp()) {
        OrderIntent i;
        i.id = randomUUID();
        i.market = std::move(market);
        i.side = OrderSide::buy;
        i.kind = OrderKind::limit;
        i.size = "1";
        i.price = "3000";
        i.referencePrice = "3000";
        i.leverage = leverage;
        i.createdAt = now();
        return i;
    }

    // The fee estimate the review would show now.
    OrderFeeEstimate fees(const OrderIntent& i, const std::optional<BuilderFee>& builder = std::nullopt) {
        // Reads the same fixture as the default userFees reply, so the estimate matches the venue
        // until a test scripts that type.
        const UserFeeRates rates = UserFeeRates::fromResponse(JSONValue::parse(readFixture("venue/userFees.json")));
        return OrderFeeEstimate::estimate(rates, i, builder);
    }

    // Follows the venue's present state, so after an accepted leverage change it gives the new
    // value.
    Leverage reviewed() const { return Leverage(assetType, assetLeverage, std::nullopt); }

    // Runs a submission to its end; whether the intent was taken.
    bool execute(const OrderIntent& i, std::string address = kOwner, std::optional<std::uint64_t> modifyOID = std::nullopt,
                 const std::optional<BuilderFee>& builder = std::nullopt) {
        const std::optional<Leverage> leverage =
            i.market.kind == Market::Kind::perp ? std::optional(reviewed()) : std::nullopt;
        // The builder only shapes the fee estimate here and is not itself passed to the service.
        // Control returns when the submission ends, so a test that holds a request must use
        // start() instead.
        return session.run(service->execute(i, std::move(address), fees(i, builder ? builder->applicable(i) : std::nullopt),
                                            leverage, std::nullopt, modifyOID));
    }

    template <class T>
    TaskHandle start(Task<T> task) {
        // The task sits behind a shared pointer so that the lambda can be copied even though a
        // task is moved in. The task's own result is dropped; only its completion can be seen
        // through the handle.
        auto handle = TaskHandle::spawn(session.loop.executor(), [t = std::make_shared<Task<T>>(std::move(task))]() -> Task<void> {
            co_await std::move(*t);
        });
        // Kept so that the destructor can run the task to its end if the test does not.
        tasks.emplace_back("task", handle);
        session.loop.poll();
        return handle;
    }
};

// The "type" of a posted action.
inline std::string typeOf(const std::string& action) {
    const JSONValue parsed = JSONValue::parse(action);
    return std::string(parsed["type"].string().value_or(""));
}

// Runs the main thread until the venue holds the request back.
inline bool runUntilHeld(ExecutionFixture& f, const HTTPTestHold& hold) {
    // Alternates between the main thread's work, which sends the request, and a wait of up to 10
    // ms for the venue. 500 rounds bound the waiting to about 5 seconds, after which false tells
    // the test that the request did not come.
    for (int i = 0; i < 500; ++i) {
        f.session.loop.poll();
        if (hold.waitUntilHeld(1, std::chrono::milliseconds(10))) return true;
    }
    return false;
}

} // namespace test
} // namespace veltrane
