/*
 * Runs a real FundingService against a loopback venue and scripted collaborators. A test sets what
 * the fakes will answer, starts a service task, and drives the main loop until the task ends or
 * stops at a hold. Holds stop a read, a wallet request or a venue reply partway, so the state in
 * between can be examined. The venue handler and the helpers that script or read its records share
 * one mutex. Rebuilding the service over the same store plays a restart, with clock, venue and
 * recorded posts carried over.
 */
#pragma once

// The funding service's world in a test: a loopback HTTPS venue whose info endpoint answers the funding
// reads (in any balance mode) and whose exchange endpoint recovers the signer of every posted
// withdrawal or send and answers as scripted (acknowledged, refused, unverifiable, HTTP 500, dropped or
// held; every post counted); the known-key wallet; a CCTP route and a Unit bridge that answer as the
// test sets them; the wallet's funding requests, scripted; a settings store; and virtual time on one
// manual clock (wall clock for nonces, receipt clock for every age, the status loop's sleeps).

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/ExecutionServiceFixture.h"
#include "VeltraneCore/funding/CCTPDepositIntent.h"
#include "VeltraneApp/funding/FundingService.h"
#include "VeltraneApp/funding/FundingWalletRequests.h"
#include "VeltraneCore/signing/Keccak256.h"
#include "tests/app/FundingTestParts.h"
#include "VeltraneCore/support/OneShot.h"

namespace veltrane {

// Reaches straight into the service's state, so a test can put it in a phase without going through
// the steps that normally lead there.
struct FundingServiceTestAccess {
    static void setPhase(FundingService& s, FundingPhase phase) { s.phase_.set(phase); }
    static bool unsaved(const FundingService& s) { return s.unsaved_; }
};

namespace test {

inline const std::string kHash = kFundingHash;

// The Unit bridge as the test sets it; a read can be held until the test answers it.
struct ScriptedUnit final : UnitDepositReadClient {
    // An owner without an entry makes balance() throw, so a balance of zero has to be entered
    // explicitly.
    std::map<std::string, Decimal> balances;  // by owner
    std::optional<UnitDepositAddress> address;
    std::deque<OneShot<Unit>> holds;  // the next reads wait for these, in order
    // Both reads add to this before they wait or fail, so it lists attempts in the order they
    // began. It is mutable because the interface's reads are const.
    mutable std::vector<std::string> owners;

    Task<UnitDepositAddress> depositAddress(DepositAsset, std::string owner) const override {
        owners.push_back(owner);
        if (!address) throw APIError::malformed("Deposit address could not be verified. Refresh to try again.");
        co_return *address;
    }
    Task<Decimal> balance(DepositAsset, std::string owner) const override {
        owners.push_back(owner);
        // The read is const, but taking a hold changes the queue.
        auto* self = const_cast<ScriptedUnit*>(this);
        if (!self->holds.empty()) {
            // The hold is copied into the coroutine and popped before the wait, so a second read
            // started meanwhile takes the next hold, or passes straight through if none is left.
            auto hold = self->holds.front();
            self->holds.pop_front();
            co_await hold.wait();
        }
        // Looked up after the wait, so a balance changed while the read was held is the one it
        // returns.
        const auto found = balances.find(owner);
        if (found == balances.end()) throw WalletError::invalid("Invalid source wallet address");
        co_return found->second;
    }
};

// Answers at once, whatever the arguments. The fixture uses one instance both as the balance
// client and as the Base override, so the count covers both.
struct ScriptedBalance final : DepositBalanceReadClient {
    Decimal value = Decimal(250);
    mutable int reads = 0;
    Task<Decimal> usdcBalance(std::string, std::string) const override {
        ++reads;
        co_return value;
    }
};

// The wallet's funding requests: a switch that answers with a given connection, and transactions
// that return a hash, fail as set, or wait for the test.
struct ScriptedRequests final : FundingWalletRequests {
    // Has to be set before a switch is reached: calling an empty std::function throws
    // std::bad_function_call.
    std::function<WalletConnection(const WalletConnection&)> onSwitch;
    std::optional<OneShot<Unit>> holdSwitch;
    std::string hash = kHash;
    std::exception_ptr failure;
    // Not used up by a send: while it is set, later sends wait on the same OneShot. ScriptedUnit's
    // queue, by contrast, gives each hold to one read.
    std::optional<OneShot<Unit>> hold;
    std::function<void()> onSend;
    int sends = 0;
    int shown = 0;
    std::vector<std::string> summaries;
    std::vector<WalletTransaction> sent;

    Task<WalletConnection> switchDepositNetwork(NetworkEnvironment, WalletConnection expected, USDCSourceNetwork) override {
        if (holdSwitch) {
            auto waiting = *holdSwitch;
            co_await waiting.wait();
        }
        co_return onSwitch(expected);
    }
    Task<std::string> sendTransaction(WalletTransaction transaction, WalletConnection, std::string summary) override {
        // Counted and recorded before anything can wait or fail, so these show requests made, not
        // requests that succeeded.
        ++sends;
        summaries.push_back(summary);
        sent.push_back(transaction);
        if (onSend) onSend();
        if (hold) {
            auto waiting = *hold;
            co_await waiting.wait();
        }
        // Checked after the wait, so a test can decide between failure and hash while the request
        // is still pending.
        if (failure) std::rethrow_exception(failure);
        co_return hash;
    }
    void showWalletBrowser() override { ++shown; }
};

struct FundingFixture {
    StandInMainLoop& loop = StandInMainLoop::make();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 1000);
    FrameChanges frames;
    HTTPTestServer venue{HTTPTestServer::Options{TestCertificateAuthority::shared().issue({"localhost"})}};
    std::shared_ptr<VeltraneAPI> api = loopbackVenueAPI(venue, clock);
    std::shared_ptr<ScriptedWallet> scripted = std::make_shared<ScriptedWallet>();
    // Built from *scripted, so it must stay declared after it; members are initialized in
    // declaration order.
    KnownKeyWallet wallet{*scripted};
    std::shared_ptr<SettingsStore> store;
    std::shared_ptr<ScriptedCCTP> arbitrum = std::make_shared<ScriptedCCTP>();
    std::shared_ptr<ScriptedCCTP> base = std::make_shared<ScriptedCCTP>();
    std::shared_ptr<ScriptedUnit> unit = std::make_shared<ScriptedUnit>();
    std::shared_ptr<ScriptedBalance> balance = std::make_shared<ScriptedBalance>();
    std::shared_ptr<ScriptedRequests> requests = std::make_shared<ScriptedRequests>();
    std::unique_ptr<FundingService> service;

    std::mutex mutex;
    // This is the raw JSON body of the reply, so the inner quotes belong to it: the venue sends
    // "default" as a JSON string.
    std::string mode = R"("default")";
    std::string withdrawable = "100";
    std::string spot = R"({"balances":[{"coin":"USDC","token":0,"total":"50","hold":"0"},{"coin":"PURR","token":1,"total":"40","hold":"5"}]})";
    std::deque<HTTPTestReply> exchangeReplies;  // default: acknowledged
    std::shared_ptr<HTTPTestHold> exchangeHold;
    std::shared_ptr<HTTPTestHold> metaHold;  // holds the next "spotMeta" read
    std::vector<std::string> posts;
    std::vector<std::string> signers;
    std::vector<std::string> infoTypes;

    // A test passes its own store to start from saved content or to control how writes behave;
    // null gives a new OpenSettingsStore.
    explicit FundingFixture(std::shared_ptr<SettingsStore> preferences = nullptr)
        : store(preferences ? std::move(preferences) : std::make_shared<OpenSettingsStore>()) {
        arbitrum->clock = clock;
        base->clock = clock;
        base->network = USDCSourceNetwork::base;
        scripted->connect(kOwner, kChain);
        venue.setHandler([this](const HTTPTestRequest& request) { return answer(request); });
        // Comes last because the service is built from the clocks, the connected wallet and the
        // venue handler set up above.
        make();
    }

    ~FundingFixture() {
        // The service goes first, then one poll lets work it left queued run while the members
        // that work may refer to still exist.
        service.reset();
        loop.poll();
    }

    void make() {
        // The old service is destroyed before the new one is built, so two never work on the same
        // store at once.
        service.reset();
        FundingService::Collaborators c;
        FundingNetworkClients clients(NetworkEnvironment::mainnet);
        clients.configuration = fundingConfiguration();
        clients.cctpOverrides[USDCSourceNetwork::arbitrum] = arbitrum;
        clients.cctpOverrides[USDCSourceNetwork::base] = base;
        clients.balanceOverrides[USDCSourceNetwork::base] = balance;
        c.networkClients = std::move(clients);
        c.balanceClient = balance;
        c.unitClient = unit;
        c.fundingClient = FundingAccountClient::venue(api, nullptr, clock);
        FundingService::Options options;
        options.clock = clock;
        options.frames = &frames;
        options.main = loop.executor();
        options.walletRequests = requests;
        service = std::make_unique<FundingService>(api, wallet, store, std::move(c), std::move(options));
    }

    FundingService& s() { return *service; }

    HTTPTestReply answer(const HTTPTestRequest& request) {
        std::lock_guard lock(mutex);
        const JSONValue body = JSONValue::parse(request.body);
        // Posts return from this branch, so infoTypes lists only requests sent to other targets.
        if (request.target.ends_with("/exchange")) {
            posts.push_back(request.body);
            const JSONValue& sig = body["signature"];
            std::string signer;
            try {
                // The signer is recovered from the digest of the action as posted, so a signature
                // over different content gives another address. Missing signature fields become
                // empty or 0, and if recovery throws, the signer stays empty; the entry is added
                // either way, keeping posts and signers in step.
                signer = EthereumSigning::recover(
                    WalletSignature{std::string(sig["r"].string().value_or("")), std::string(sig["s"].string().value_or("")),
                                    static_cast<std::uint64_t>(sig["v"].int64().value_or(0))},
                    postedFundingDigest(body["action"]));
            } catch (...) {
            }
            signers.push_back(signer);
            HTTPTestReply reply = signer == kOwner ? HTTPTestReply::json(R"({"status":"ok","response":{"type":"default"}})")
                                                   : HTTPTestReply::json(R"({"status":"err","response":"signer"})");
            // A scripted reply replaces the verdict on the signer, whatever it was. The signer is
            // already recorded, so recovered() still tells who signed.
            if (!exchangeReplies.empty()) {
                reply = exchangeReplies.front();
                exchangeReplies.pop_front();
            }
            // Used once: the hold is taken out here and the next post is answered without waiting.
            // The post is already counted and its scripted reply already taken, so postCount()
            // rises while the answer is still held.
            if (exchangeHold) {
                auto hold = std::move(exchangeHold);
                exchangeHold.reset();
                return HTTPTestReply::held(hold, reply);
            }
            return reply;
        }
        const std::string type(body["type"].string().value_or(""));
        infoTypes.push_back(type);
        if (type == "userAbstraction") return HTTPTestReply::json(mode);
        if (type == "spotClearinghouseState") return HTTPTestReply::json(spot);
        if (type == "spotMeta") {
            if (metaHold) {
                auto hold = std::move(metaHold);
                metaHold.reset();
                return HTTPTestReply::held(hold, HTTPTestReply::json(kFundingMeta));
            }
            return HTTPTestReply::json(kFundingMeta);
        }
        if (type == "clearinghouseState") {
            // The text is pasted between the quotes, so with the default the body ends in
            // "withdrawable":"100","time":7.
            return HTTPTestReply::json(R"({"assetPositions":[],"marginSummary":{"accountValue":"100","totalMarginUsed":"0",)"
                                       R"("totalNtlPos":"0"},"withdrawable":")" + withdrawable + R"(","time":7})");
        }
        // Reached by types not scripted above, which thus fail visibly with a 404 but still appear
        // in infoTypes.
        return HTTPTestReply::json("null", 404);
    }

    void replyToPost(HTTPTestReply reply) {
        std::lock_guard lock(mutex);
        exchangeReplies.push_back(std::move(reply));
    }
    // Arms the next post only, so it has to be called before the post is made. The caller keeps
    // the returned hold to see when the reply is waiting and to let it go; arming again before a
    // post replaces the earlier hold.
    std::shared_ptr<HTTPTestHold> holdPost() {
        auto hold = std::make_shared<HTTPTestHold>();
        std::lock_guard lock(mutex);
        exchangeHold = hold;
        return hold;
    }
    std::shared_ptr<HTTPTestHold> holdMeta() {
        auto hold = std::make_shared<HTTPTestHold>();
        std::lock_guard lock(mutex);
        metaHold = hold;
        return hold;
    }
    std::size_t postCount() {
        std::lock_guard lock(mutex);
        return posts.size();
    }
    // Returns a copy made under the lock, so the caller can go through it while the venue keeps
    // adding signers.
    std::vector<std::string> recovered() {
        std::lock_guard lock(mutex);
        return signers;
    }

    // Drives the loop until the task ends, so it suits work that no hold will stop. The shared
    // pointer keeps the lambda copyable even though the task is moved.
    void run(Task<void> task) {
        auto handle = TaskHandle::spawn(loop.executor(), [t = std::make_shared<Task<void>>(std::move(task))]() -> Task<void> {
            co_await std::move(*t);
        });
        EXPECT_TRUE(loop.runUntil([&] { return handle.isFinished(); }));
    }
    TaskHandle start(Task<void> task) {
        auto handle = TaskHandle::spawn(loop.executor(), [t = std::make_shared<Task<void>>(std::move(task))]() -> Task<void> {
            co_await std::move(*t);
        });
        // One poll lets the task begin before the handle is returned. Tests that need to act
        // partway use this, then finished() to drive it to the end.
        loop.poll();
        return handle;
    }
    bool finished(const TaskHandle& task) { return loop.runUntil([&] { return task.isFinished(); }); }
    // Drives the loop until the venue holds the post.
    bool held(const HTTPTestHold& hold) {
        // Polling and waiting alternate because the service needs the loop to run before its post
        // can reach the venue. With 400 rounds of at most 25 ms, the waits add up to about 10
        // seconds before it gives up.
        for (int round = 0; round < 400; ++round) {
            loop.poll();
            if (hold.waitUntilHeld(1, std::chrono::milliseconds(25))) return true;
        }
        return false;
    }
    void advance(double seconds) {
        // The cast cuts off fractions of a millisecond: 1.5 seconds advances 1500 ms, while 0.0005
        // advances nothing.
        clock->advance(std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)), [this] { loop.poll(); });
    }

    // keep() writes under this same key, so the two must change together.
    std::optional<std::string> stored() const { return store->string("funding.pending.mainnet"); }
    std::optional<FundingPendingRecord> storedRecord() const {
        const auto text = stored();
        return text ? FundingPendingRecord::decode(*text) : std::nullopt;
    }

    // A reviewed withdrawal (or send) of `amount`.
    void previewTransfer(FundingMode mode = FundingMode::withdraw, std::string amount = "10",
                         std::string destination = kReceiver) {
        s().setMode(mode);
        s().setAmount(std::move(amount));
        s().setDestination(std::move(destination));
        run(s().makePreview());
        // A fatal assertion leaves only this helper, not the calling test, which goes on without a
        // preview. The service's detail is printed as the reason.
        ASSERT_TRUE(s().preview()) << s().detail().value_or("");
    }
    // A reviewed USDC deposit of `amount` from Arbitrum.
    void previewDeposit(std::string amount = "10") {
        s().setMode(FundingMode::deposit);
        s().setAmount(std::move(amount));
        run(s().makePreview());
        ASSERT_TRUE(s().preview()) << s().detail().value_or("");
    }
    // Stores a record as an earlier run left it, then starts the service again.
    void keep(const FundingPendingRecord& record) {
        // The record must be one that encodes, since the result is dereferenced. Storing comes
        // before make() so that the new service finds the record in the store when it starts.
        store->setString("funding.pending.mainnet", *record.encoded());
        make();
    }
    // Only kind and hash vary; the other fields are the same for each kind, so a test that depends
    // on them adjusts the result. Passing std::nullopt gives a record whose transaction hash is
    // not known.
    static FundingPendingRecord record(FundingPendingRecord::Kind kind, std::optional<std::string> hash = kHash) {
        FundingPendingRecord r;
        r.kind = kind;
        r.owner = kOwner;
        r.amount = "10";
        r.destination = kOwner;
        r.source = "perp";
        r.token = "USDC";
        r.transactionData = "0x095ea7b3";
        r.hash = std::move(hash);
        r.sourceNetwork = USDCSourceNetwork::arbitrum;
        return r;
    }
};

} // namespace test
} // namespace veltrane
