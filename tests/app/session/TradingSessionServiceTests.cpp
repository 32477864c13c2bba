// The trading-session service over the real core session, a real keyring, a loopback venue, a scripted
// wallet and device authentication, in virtual time.

#include <atomic>
#include <fstream>
#include <future>
#include <string>

#include <boost/asio/post.hpp>

#include "VeltraneCore/signing/ExchangeAction.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/TradingSessionFixture.h"

namespace veltrane {
namespace {

using test::HTTPTestHold;
using test::HTTPTestReply;
using test::kChain;
using test::kOtherOwner;
using test::kOwner;
using test::TradingSessionFixture;
using Outcome = test::ScriptedAuthenticator::Outcome;

using test::kHour;
using test::kDay;
using test::kMonth;

const WireValue kCancel = ExchangeAction::cancel(3, 12345);

// A service whose session for kOwner, saved for `duration` ms, was resumed and is active.
TradingSessionRecovery activate(TradingSessionFixture& f, std::uint64_t duration = kMonth) {
    const auto recovery = f.saveRecord(kOwner, kChain, duration);
    f.wallet.connect(kOwner, kChain);
    f.list(kOwner, {recovery.approval});
    f.make();
    EXPECT_TRUE(f.run(f.service->resume(false)));
    EXPECT_TRUE(f.service->active());
    return recovery;
}

std::string stateText(const TradingSessionService& s) { return std::string(rawValue(s.state())); }

// MARK: Duration and saved authorisations

TEST(TradingSessionServiceDuration, WithoutAWalletThirtyDaysAndNothingWritten) {
    TradingSessionFixture f;
    auto& service = f.make(false);
    EXPECT_EQ(service.duration(), kMonth);
    service.setDuration(kDay);
    EXPECT_TRUE(f.preferences->values.empty());
}

TEST(TradingSessionServiceDuration, StoredTextsRestoreOrFallBackAndAreWrittenBack) {
    const std::string key = "trading.duration.mainnet." + kOwner;
    const struct {
        std::optional<std::string> stored;
        std::uint64_t loaded;
    } cases[] = {
        {"86400000", kDay},   {"+86400000", kDay}, {"86400001", kMonth}, {"abc", kMonth},
        {"-1", kMonth},       {"", kMonth},        {"++86400000", kMonth}, {std::nullopt, kMonth},
    };
    for (const auto& c : cases) {
        TradingSessionFixture f;
        f.wallet.connect("0x2B5AD5C4795C026514F8317C7A215E218DCCD6CF", kChain);
        if (c.stored) f.preferences->values[key] = *c.stored;
        auto& service = f.make(false);
        EXPECT_EQ(service.duration(), c.loaded) << c.stored.value_or("none");
        EXPECT_EQ(f.preferences->values[key], std::to_string(c.loaded)) << c.stored.value_or("none");
        service.setDuration(rawValue(TradingAuthorizationDuration::week));
        EXPECT_EQ(f.preferences->values[key], "604800000");
        service.setDuration(1'000);
        EXPECT_EQ(service.duration(), 1'000u);
        EXPECT_EQ(f.preferences->values[key], "604800000");
    }
}

TEST(TradingSessionServiceDuration, OnlyARevokingMarkerOfThisOwnerAndNetworkIsTaken) {
    SessionApproval marker = TradingSession::revocation(kOwner, kChain, NetworkEnvironment::mainnet, 1);
    marker.id = randomUUID();
    const struct {
        const char* name;
        std::function<void(SessionApproval&)> edit;
        bool taken;
    } cases[] = {
        {"as made", [](SessionApproval&) {}, true},
        {"other network", [](SessionApproval& m) { m.environment = NetworkEnvironment::testnet; }, false},
        {"other owner", [](SessionApproval& m) { m.owner = kOtherOwner; }, false},
        {"not revoking", [](SessionApproval& m) { m.revoking = false; }, false},
    };
    for (const auto& c : cases) {
        TradingSessionFixture f;
        f.wallet.connect(kOwner, kChain);
        SessionApproval edited = marker;
        c.edit(edited);
        f.preferences->values["trading.revocationPending.mainnet." + kOwner] = edited.toJSON().write();
        auto& service = f.make(false);
        EXPECT_EQ(service.pendingRevocation().has_value(), c.taken) << c.name;
        EXPECT_EQ(stateText(service), c.taken ? "unverified" : "inactive") << c.name;
        EXPECT_EQ(service.detail().has_value(), c.taken) << c.name;
        if (c.taken) {
            EXPECT_EQ(service.detail(), "Revocation result is unverified. Check registration before resuming trading.");
        }
    }
    TradingSessionFixture f;
    f.wallet.connect(kOwner, kChain);
    f.preferences->values["trading.revocationPending.mainnet." + kOwner] = "{not json";
    EXPECT_FALSE(f.make(false).pendingRevocation());
}

TEST(TradingSessionServiceSaved, AFailedReadKeepsTheListAndShowsTheError) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    const auto recovery = f.saveRecord(kOwner, kChain, kDay);
    auto& service = f.make();
    ASSERT_EQ(service.savedAuthorizations().size(), 1u);
    std::ofstream(f.directory() / "mainnet-broken.json") << "{";
    service.refreshSavedAuthorizations();
    EXPECT_EQ(service.savedAuthorizations().size(), 1u);
    ASSERT_TRUE(service.detail());
    EXPECT_TRUE(service.detail()->starts_with("Saved authorization could not be read. ")) << *service.detail();
    std::filesystem::remove(f.directory() / "mainnet-broken.json");
    f.makePersistence()->remove(recovery);
    service.refreshSavedAuthorizations();
    EXPECT_TRUE(service.savedAuthorizations().empty());
}

// MARK: Readouts and the signing gate

TEST(TradingSessionServiceGate, ActiveUntilOneMillisecondBeforeExpiry) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    const auto recovery = activate(f, kHour);
    f.clock->setWallMilliseconds(static_cast<std::int64_t>(recovery.approval.validUntil - 1));
    EXPECT_TRUE(f.service->active());
    f.clock->setWallMilliseconds(static_cast<std::int64_t>(recovery.approval.validUntil));
    EXPECT_FALSE(f.service->active());
}

TEST(TradingSessionServiceGate, ALockedDeviceNeitherSignsNorResumes) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    activate(f);
    f.service->suspend();
    EXPECT_TRUE(f.service->deviceLocked());
    EXPECT_FALSE(f.service->active());
    EXPECT_FALSE(f.service->canResume());
    EXPECT_EQ(f.service->detail(), "Trading is locked while this computer is locked or sleeping.");
}

TEST(TradingSessionServiceGate, AnOwnerDifferingInCaseIsRefused) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    activate(f);
    EXPECT_EQ(f.failure(f.service->signedRequest(kCancel, "0x2B5AD5C4795C026514F8317C7A215E218DCCD6CF")),
              "Trading session is unavailable");
    EXPECT_EQ(stateText(*f.service), "active");
}

TEST(TradingSessionServiceGate, EverySignatureFollowsOneLookupAndASecondWaitsForNone) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    const auto recovery = activate(f);
    const std::size_t before = f.lookups(kOwner);
    EXPECT_FALSE(f.run(f.service->signedRequest(kCancel, kOwner)).empty());
    EXPECT_EQ(f.lookups(kOwner), before + 1);

    // The next lookup is held: a second request meanwhile is refused at once, the first goes on.
    auto hold = std::make_shared<HTTPTestHold>();
    f.venue.script(TradingSessionFixture::agentsRequest(kOwner),
                   HTTPTestReply::held(hold, HTTPTestReply::json("[" + TradingSessionFixture::agent(recovery.approval) + "]")));
    std::string first;
    auto signing = f.start([&]() -> Task<void> { first = co_await f.service->signedRequest(kCancel, kOwner); });
    ASSERT_TRUE(hold->waitUntilHeld());
    EXPECT_TRUE(f.service->signing());
    EXPECT_EQ(f.failure(f.service->signedRequest(kCancel, kOwner)), "Trading session is unavailable");
    hold->release();
    ASSERT_TRUE(f.loop.runUntil([&] { return signing.isFinished(); }));
    EXPECT_FALSE(first.empty());
    EXPECT_FALSE(f.service->signing());
    EXPECT_EQ(f.lookups(kOwner), before + 2);
}

// The keyring persistence, counting the checkpoints it was asked for and those that are on disk.
class CountingPersistence final : public TradingSessionPersistence {
public:
    explicit CountingPersistence(std::unique_ptr<TradingSessionPersistence> inner) : inner_(std::move(inner)) {}

    std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> written = std::make_shared<std::atomic<int>>(0);

    std::vector<SavedTradingAuthorization> records(NetworkEnvironment environment) override {
        return inner_->records(environment);
    }
    void save(const TradingSessionRecovery& recovery, std::span<const std::uint8_t> key) override {
        inner_->save(recovery, key);
    }
    Task<LockedBytes> unlock(TradingSessionRecovery recovery) override {
        co_return co_await inner_->unlock(std::move(recovery));
    }
    void checkpoint(const TradingSessionRecovery& recovery, bool verified) override {
        inner_->checkpoint(recovery, verified);
    }
    void remove(const TradingSessionRecovery& recovery) override { inner_->remove(recovery); }
    void cancelUnlock() override { inner_->cancelUnlock(); }
    Task<std::vector<SavedTradingAuthorization>> recordsInBackground(NetworkEnvironment environment) override {
        auto reading = inner_->recordsInBackground(environment);
        co_return co_await std::move(reading);
    }
    Task<void> checkpointInBackground(TradingSessionRecovery recovery, bool verified) override {
        ++*started;
        auto writing = inner_->checkpointInBackground(std::move(recovery), verified);
        co_await std::move(writing);
        ++*written;
    }

private:
    std::unique_ptr<TradingSessionPersistence> inner_;
};

TEST(TradingSessionServiceGate, ASignedRequestReturnsOnlyOnceItsCheckpointIsOnDiskAndTheMainLoopRunsMeanwhile) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    NetworkRuntime disk(1);
    f.persistenceWorker = disk.executor();
    std::shared_ptr<std::atomic<int>> started;
    std::shared_ptr<std::atomic<int>> written;
    f.wrapPersistence = [&](std::unique_ptr<TradingSessionPersistence> inner) -> std::unique_ptr<TradingSessionPersistence> {
        auto counting = std::make_unique<CountingPersistence>(std::move(inner));
        started = counting->started;
        written = counting->written;
        return counting;
    };
    activate(f);
    const int startedBefore = started->load();

    // The disk worker is busy with something else until the test lets it go.
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::atomic<bool> busy{false};
    boost::asio::post(disk.executor(), [open, &busy] {
        busy = true;
        open.wait();
    });
    ASSERT_TRUE(f.loop.runUntil([&] { return busy.load(); }));

    std::string body;
    int writtenAtReturn = 0;
    auto signing = f.start([&]() -> Task<void> {
        body = co_await f.service->signedRequest(kCancel, kOwner);
        writtenAtReturn = written->load();
    });
    ASSERT_TRUE(f.loop.runUntil([&] { return started->load() == startedBefore + 1; }));
    // The checkpoint waits for the disk; the request waits for it, the main loop does not.
    bool ranMeanwhile = false;
    boost::asio::post(f.loop.executor(), [&] { ranMeanwhile = true; });
    ASSERT_TRUE(f.loop.runUntil([&] { return ranMeanwhile; }));
    EXPECT_FALSE(signing.isFinished());
    EXPECT_EQ(written->load(), startedBefore);

    gate.set_value();
    ASSERT_TRUE(f.loop.runUntil([&] { return signing.isFinished(); }));
    EXPECT_FALSE(body.empty());
    // Both checkpoints of the request (after the registration check and after the signature) were on
    // disk before the signed body came back.
    EXPECT_EQ(writtenAtReturn, startedBefore + 2);
    EXPECT_EQ(started->load(), startedBefore + 2);
    EXPECT_EQ(stateText(*f.service), "active");
}

TEST(TradingSessionServiceGate, ALockDuringTheLookupFailsTheRequest) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    activate(f);
    auto hold = std::make_shared<HTTPTestHold>();
    f.venue.script(TradingSessionFixture::agentsRequest(kOwner), HTTPTestReply::held(hold, HTTPTestReply::json("[]")));
    std::string failure;
    auto signing = f.start([&]() -> Task<void> {
        try {
            co_await f.service->signedRequest(kCancel, kOwner);
        } catch (const std::exception& error) {
            failure = error.what();
        }
    });
    ASSERT_TRUE(hold->waitUntilHeld());
    f.service->suspend();
    hold->release();
    ASSERT_TRUE(f.loop.runUntil([&] { return signing.isFinished(); }));
    EXPECT_EQ(failure, "Session account or wallet chain changed");
    // The lock replaced the operation: the failure does not touch the lock's state and text.
    EXPECT_EQ(stateText(*f.service), "inactive");
    EXPECT_EQ(f.service->detail(), "Trading is locked while this computer is locked or sleeping.");
}

TEST(TradingSessionServiceExpiry, LatestVerifiedSavedOrTheAuthority) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    auto& service = f.make();
    EXPECT_EQ(service.expiry(kOwner), TradingAuthorizationExpiry{});
    const auto recovery = activate(f, kDay);
    EXPECT_EQ(f.service->expiry("0x2B5AD5C4795C026514F8317C7A215E218DCCD6CF").validUntil, recovery.approval.validUntil);
    EXPECT_EQ(f.service->expiry(kOtherOwner), TradingAuthorizationExpiry{});
}

// MARK: Registration rule and check

TEST(TradingSessionServiceRegistration, TheAgentListRule) {
    SessionApproval a;
    a.agentAddress = "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf";
    a.validUntil = 1'700'000'100'000;
    const std::string mixed = "0x7E5F4552091a69125d5dfcb7b8c2659029395BDF";
    const struct {
        std::string agents;
        bool registered;
    } cases[] = {
        {R"([{"name":"VeltraneX","address":")" + a.agentAddress + R"(","validUntil":1700000100000}])", true},
        {R"([{"name":"VeltraneX","address":")" + mixed + R"(","validUntil":1700000100000}])", true},
        {R"([{"name":"VeltraneX","address":")" + mixed + R"(","validUntil":1700000100000.0}])", true},
        {R"([{"name":"VeltraneX valid_until 1700000100000","address":")" + a.agentAddress + R"(","validUntil":1700000100000}])", false},
        {R"([{"name":"VeltraneX","address":")" + a.agentAddress + R"(","validUntil":"1700000100000"}])", false},
        {R"([{"name":"VeltraneX","address":")" + a.agentAddress + R"(","validUntil":1700000100000.5}])", false},
        {R"([{"name":"VeltraneX","address":")" + a.agentAddress + R"(","validUntil":1700000100001}])", false},
        {R"([{"name":"VeltraneX","validUntil":1700000100000}])", false},
        {R"([["VeltraneX"]])", false},
        {R"({"name":"VeltraneX","address":")" + a.agentAddress + R"(","validUntil":1700000100000})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TradingSessionService::isRegistered(a, JSONValue::parse(c.agents)), c.registered) << c.agents;
    }
}

TEST(TradingSessionServiceRegistration, CheckOfAnObjectReplyLeavesTheIDAvailable) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    const auto recovery = activate(f);
    f.venue.script(TradingSessionFixture::agentsRequest(kOwner), HTTPTestReply::json("{\"agents\":[]}"));
    f.run(f.service->check());
    EXPECT_TRUE(f.service->unavailableAuthorityIDs().empty());
    EXPECT_EQ(stateText(*f.service), "unverified");
    EXPECT_EQ(f.service->detail(), "Invalid API-wallet registration response");
    EXPECT_FALSE(f.service->busy());

    // An array without the agent marks it unavailable; a later listing clears it.
    f.venue.script(TradingSessionFixture::agentsRequest(kOwner), HTTPTestReply::json("[]"));
    f.run(f.service->check());
    EXPECT_TRUE(f.service->unavailableAuthorityIDs().contains(recovery.approval.id));
}

TEST(TradingSessionServiceRegistration, ActivationRemovesTheOwnersOlderRecordsOnly) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    const auto older = f.saveRecord(kOwner, kChain, kDay, 1'000);
    const auto others = f.saveRecord(kOtherOwner, kChain, kDay);
    const auto recovery = activate(f, kMonth);
    (void)older;
    std::set<boost::uuids::uuid> kept;
    for (const auto& saved : f.service->savedAuthorizations()) kept.insert(saved.recovery.approval.id);
    EXPECT_EQ(kept, (std::set<boost::uuids::uuid>{recovery.approval.id, others.approval.id}));
}

TEST(TradingSessionServiceRevocation, CheckSettlesThePendingRevocationOnlyWhenTheAgentIsGone) {
    const struct {
        const char* name;
        HTTPTestReply reply;
        bool settled;
        const char* detail; // its start
    } cases[] = {
        {"still listed",
         HTTPTestReply::json(R"([{"name":"VeltraneX","address":"0x1","validUntil":1}])"), false,
         "Session authority is still registered. Check again before retrying revocation."},
        {"listing gone", HTTPTestReply::json("[]"), true, "Session authority is no longer registered."},
        {"another app's agent only", HTTPTestReply::json(R"([{"name":"Other","address":"0x1","validUntil":1}])"), true,
         "Session authority is no longer registered."},
        {"object reply", HTTPTestReply::json(R"({"agents":[]})"), false, "Invalid API-wallet registration response"},
        {"venue failure", HTTPTestReply::json("down", 500), false, ""},
    };
    for (const auto& c : cases) {
        TradingSessionFixture f;
        ASSERT_TRUE(f.keyringReady);
        const auto mine = f.saveRecord(kOwner, kChain, kDay);
        const auto others = f.saveRecord(kOtherOwner, kChain, kDay);
        SessionApproval marker = TradingSession::revocation(kOwner, kChain, NetworkEnvironment::mainnet, 1);
        marker.id = randomUUID();
        const std::string markerKey = "trading.revocationPending.mainnet." + kOwner;
        f.preferences->values[markerKey] = marker.toJSON().write();
        f.wallet.connect(kOwner, kChain);
        f.make();
        ASSERT_TRUE(f.service->pendingRevocation()) << c.name;
        f.venue.script(TradingSessionFixture::agentsRequest(kOwner), c.reply);
        f.run(f.service->check());

        EXPECT_FALSE(f.service->busy()) << c.name;
        EXPECT_EQ(f.lookups(kOwner), 1u) << c.name;
        EXPECT_EQ(!f.service->pendingRevocation(), c.settled) << c.name;
        EXPECT_EQ(!f.preferences->values.contains(markerKey), c.settled) << c.name;
        ASSERT_TRUE(f.service->detail()) << c.name;
        EXPECT_TRUE(f.service->detail()->starts_with(c.detail)) << c.name << ": " << *f.service->detail();
        std::set<boost::uuids::uuid> kept;
        for (const auto& saved : f.service->savedAuthorizations()) kept.insert(saved.recovery.approval.id);
        const std::set<boost::uuids::uuid> expected =
            c.settled ? std::set{others.approval.id} : std::set{mine.approval.id, others.approval.id};
        EXPECT_EQ(kept, expected) << c.name;
        if (c.settled) {
            EXPECT_EQ(stateText(*f.service), "inactive") << c.name;
        }
    }
}

TEST(TradingSessionServiceRevocation, ARecordThatCannotBeRemovedIsReportedAfterTheRevocation) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    const auto mine = f.saveRecord(kOwner, kChain, kDay);
    SessionApproval marker = TradingSession::revocation(kOwner, kChain, NetworkEnvironment::mainnet, 1);
    marker.id = randomUUID();
    f.preferences->values["trading.revocationPending.mainnet." + kOwner] = marker.toJSON().write();
    f.wallet.connect(kOwner, kChain);
    f.make();
    // The record's file replaced by a folder with something in it: the file cannot be removed.
    const auto file = f.directory() / ("mainnet-" + uuidText(mine.approval.id) + ".json");
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "held");
    f.venue.script(TradingSessionFixture::agentsRequest(kOwner), HTTPTestReply::json("[]"));
    f.run(f.service->check());
    EXPECT_FALSE(f.service->pendingRevocation());
    ASSERT_TRUE(f.service->detail());
    EXPECT_TRUE(f.service->detail()->starts_with("Authorization revoked, but local cleanup failed. "))
        << *f.service->detail();
    std::filesystem::remove_all(file);
}

// MARK: Builder fee

TEST(TradingSessionServiceBuilderFee, RunsOnlyForAnActiveIdleSessionWithAFeeService) {
    const struct {
        const char* name;
        bool feeService;
        bool active;
        bool busy;
        bool runs;
    } cases[] = {
        {"active, idle, fee service", true, true, false, true},
        {"no fee service", false, true, false, false},
        {"not active", true, false, false, false},
        {"busy", true, true, true, false},
    };
    for (const auto& c : cases) {
        TradingSessionFixture f;
        ASSERT_TRUE(f.keyringReady);
        if (c.active) {
            activate(f);
        } else {
            f.wallet.connect(kOwner, kChain);
            f.make();
        }
        int asked = 0;
        bool busyWhileAsked = false;
        OneShot<Unit> release;
        if (c.feeService) {
            // Only the two hooks this case reaches; the others stay empty.
            TradingSessionService::BuilderFees fees;
            fees.ready = [](const std::optional<WalletConnection>&) { return false; };
            fees.authorizeIfNeeded = [&]() -> Task<bool> {
                ++asked;
                busyWhileAsked = f.service->busy();
                auto waiting = release;
                co_await waiting.wait();
                co_return true;
            };
            f.service->setBuilderFees(std::move(fees));
        }
        std::optional<TaskHandle> checking;
        auto hold = std::make_shared<HTTPTestHold>();
        if (c.busy) {
            // A check whose lookup is held keeps the service busy.
            f.venue.script(TradingSessionFixture::agentsRequest(kOwner),
                           HTTPTestReply::held(hold, HTTPTestReply::json("[]")));
            checking = f.start([&]() -> Task<void> { co_await f.service->check(); });
            ASSERT_TRUE(f.service->busy()) << c.name;
        }
        auto step = f.start([&]() -> Task<void> { co_await f.service->completeBuilderApproval(); });
        if (c.runs) {
            EXPECT_EQ(asked, 1) << c.name;
            EXPECT_TRUE(busyWhileAsked) << c.name;
            EXPECT_TRUE(f.service->busy()) << c.name;
            release.complete(Unit{});
        }
        ASSERT_TRUE(f.loop.runUntil([&] { return step.isFinished(); })) << c.name;
        EXPECT_EQ(asked, c.runs ? 1 : 0) << c.name;
        if (!c.busy) {
            EXPECT_FALSE(f.service->busy()) << c.name;
        }
        if (checking) {
            hold->release();
            ASSERT_TRUE(f.loop.runUntil([&] { return checking->isFinished(); })) << c.name;
        }
    }
}

// MARK: Upkeep

TEST(TradingSessionServiceUpkeep, RenewalNoticeOnceAtTheThreshold) {
    const struct {
        std::uint64_t duration;
        std::uint64_t threshold;
    } cases[] = {{kMonth, kDay}, {kHour, 360'000}};
    for (const auto& c : cases) {
        TradingSessionFixture f;
        ASSERT_TRUE(f.keyringReady);
        const auto recovery = activate(f, c.duration);
        const std::uint64_t until = recovery.approval.validUntil;
        f.service->tick(until - c.threshold - 1);
        EXPECT_FALSE(f.service->renewalDue()) << c.duration;
        EXPECT_TRUE(f.securityEvents.empty());
        f.service->tick(until - c.threshold);
        EXPECT_TRUE(f.service->renewalDue()) << c.duration;
        f.service->tick(until - c.threshold + 1);
        ASSERT_EQ(f.securityEvents.size(), 1u) << c.duration;
        EXPECT_EQ(f.securityEvents.front().first, "Trading authorization expires soon");
        EXPECT_EQ(f.securityEvents.front().second, "Renew authorization for " + kOwner + " to keep trading.");
        f.service->tick(until);
        EXPECT_EQ(stateText(*f.service), "expired");
        EXPECT_FALSE(f.service->renewalDue());
        EXPECT_EQ(f.service->detail(), "Trading authorization expired. Choose a duration and renew in your wallet.");
        EXPECT_TRUE(f.service->authority());
    }
}

TEST(TradingSessionServiceUpkeep, LockThenUnlockResumesOnlyWhatWasActive) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    activate(f);
    f.service->suspend();
    f.service->suspend(); // a second lock changes nothing
    EXPECT_TRUE(f.service->automaticallyResume());
    f.run(f.service->deviceDidUnlock());
    EXPECT_TRUE(f.service->active());
    EXPECT_EQ(f.service->detail(), "Trading enabled. Authorization is saved securely on this computer.");
    // Locked from the panel (end), then the screen: unlocking does not resume.
    f.service->end();
    f.service->suspend();
    f.run(f.service->deviceDidUnlock());
    EXPECT_FALSE(f.service->active());
    EXPECT_EQ(f.service->detail(), std::nullopt);
}

TEST(TradingSessionServiceUpkeep, AWalletChangeEndsAndClears) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    activate(f);
    f.wallet.connect(kOtherOwner, kChain);
    f.service->walletChanged();
    EXPECT_EQ(stateText(*f.service), "inactive");
    EXPECT_FALSE(f.service->authority());
    EXPECT_EQ(f.service->detail(), std::nullopt);
    EXPECT_TRUE(f.service->automaticallyResume());
    EXPECT_TRUE(f.service->endingTask());
}

TEST(TradingSessionServiceUpkeep, ASessionEndedByTheWalletSaysWhyUntilOneSignsAgain) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    activate(f);
    EXPECT_EQ(f.service->endReason(), std::nullopt);
    // The same account on another network: the saved authorization was signed on the first one.
    f.wallet.connect(kOwner, 1);
    f.service->walletChanged();
    EXPECT_FALSE(f.run(f.service->resume(true)));
    const std::string why =
        "Trading ended because the wallet changed its account or network. Enable trading to sign orders again.";
    EXPECT_EQ(f.service->endReason(), why);
    // A second change while nothing signs keeps the first reason and adds none.
    f.service->walletChanged();
    EXPECT_EQ(f.service->endReason(), why);
    // Back on the network the authorization was signed on, the session resumes and the reason goes.
    f.wallet.connect(kOwner, kChain);
    f.service->walletChanged();
    EXPECT_TRUE(f.run(f.service->resume(true)));
    EXPECT_TRUE(f.service->active());
    EXPECT_EQ(f.service->endReason(), std::nullopt);
}

TEST(TradingSessionServiceUpkeep, TheReasonNamesWhatEndedTheConnectionAndStaysWhenAnotherWalletConnects) {
    const std::string changed =
        "Trading ended because the wallet changed its account or network. Enable trading to sign orders again.";
    struct Case {
        const char* what;
        std::optional<std::string> address;      // the connection after the change; none: it ended
        std::optional<std::string> walletReason; // why the wallet service says it ended
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"the wallet ended the session", std::nullopt, "Wallet disconnected this session", "Wallet disconnected this session"},
        {"the session expired", std::nullopt, "WalletConnect session expired", "WalletConnect session expired"},
        {"the browser wallet disconnected", std::nullopt, "Wallet disconnected", "Wallet disconnected"},
        {"the trader disconnected", std::nullopt, std::nullopt, std::nullopt},
        {"another account", kOtherOwner, std::nullopt, changed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TradingSessionFixture f;
        ASSERT_TRUE(f.keyringReady);
        activate(f);
        f.wallet.current.reset();
        if (c.address) f.wallet.connect(*c.address, kChain);
        f.wallet.endReason = c.walletReason;
        f.service->walletChanged();
        EXPECT_FALSE(f.service->active());
        EXPECT_EQ(f.service->endReason(), c.expected);
        // A new session of another account connects: nothing new ended, the reason stays as it was.
        f.wallet.endReason.reset();
        f.wallet.connect(kOtherOwner, 1);
        f.service->walletChanged();
        EXPECT_FALSE(f.run(f.service->resume(true)));
        EXPECT_EQ(f.service->endReason(), c.expected);
    }
}

TEST(TradingSessionServiceUpkeep, AWalletChangeWithoutASessionGivesNoReason) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    f.wallet.connect(kOwner, kChain);
    f.make();
    f.service->walletChanged();
    EXPECT_EQ(f.service->endReason(), std::nullopt);
}

// MARK: Managed operations, end and resume

TEST(TradingSessionServiceManaged, OneAtATimeAndNeverAfterItsCancellation) {
    TradingSessionFixture f;
    auto& service = f.make(false);
    int ran = 0;
    auto gate = std::make_shared<OneShot<Unit>>();
    service.performManagedOperation([&, gate]() -> Task<void> {
        ++ran;
        co_await gate->wait();
    });
    service.performManagedOperation([&]() -> Task<void> {
        ran += 10;
        co_return;
    });
    f.loop.poll();
    EXPECT_EQ(ran, 1);
    gate->complete(Unit{});
    ASSERT_TRUE(f.loop.runUntil([&] { return !service.managing(); }));
    service.performManagedOperation([&]() -> Task<void> {
        ran += 100;
        co_return;
    });
    ASSERT_TRUE(f.loop.runUntil([&] { return !service.managing(); }));
    EXPECT_EQ(ran, 101);
    // Cancelled before it ran: it never runs.
    service.performManagedOperation([&]() -> Task<void> {
        ran += 1000;
        co_return;
    });
    EXPECT_TRUE(service.cancelPendingApproval());
    f.loop.poll();
    EXPECT_EQ(ran, 101);
    EXPECT_FALSE(service.managing());
}

TEST(TradingSessionServiceEnd, EndingTwiceStartsOneEndingTask) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    activate(f);
    f.service->end();
    EXPECT_EQ(f.service->detail(),
              "Local signing ended. Exchange authority expires at the displayed time; revoke it through your wallet to "
              "remove it earlier.");
    EXPECT_TRUE(f.service->authority());
    ASSERT_TRUE(f.service->endingTask());
    ASSERT_TRUE(f.loop.runUntil([&] { return f.service->endingTask()->isFinished(); }));
    EXPECT_EQ(f.run(f.signer->approval()), std::nullopt);
    f.service->end();
    EXPECT_TRUE(f.service->endingTask()->isFinished()); // no new one
    EXPECT_FALSE(f.service->signerID());
}

TEST(TradingSessionServiceResume, CandidatesAndTheVenuesAnswer) {
    struct Case {
        const char* name;
        int registered; // -1 none, else the index of the listed candidate
        bool objectReply;
    };
    const Case cases[] = {{"second registered", 1, false}, {"none registered", -1, false}, {"object reply", 0, true}};
    for (const auto& c : cases) {
        TradingSessionFixture f;
        ASSERT_TRUE(f.keyringReady);
        const auto first = f.saveRecord(kOwner, kChain, kDay, 2'000);
        const auto second = f.saveRecord(kOwner, kChain, kDay, 1'000);
        f.wallet.connect(kOwner, kChain);
        if (c.objectReply) {
            f.venue.script(TradingSessionFixture::agentsRequest(kOwner), HTTPTestReply::json("{}"));
        } else {
            f.list(kOwner, c.registered == 1 ? std::vector{second.approval} : std::vector<SessionApproval>{});
        }
        auto& service = f.make();
        const bool resumed = f.run(service.resume(false));
        if (c.registered == 1) {
            EXPECT_TRUE(resumed) << c.name;
            ASSERT_TRUE(service.authority());
            EXPECT_EQ(service.authority()->id, second.approval.id);
            ASSERT_EQ(service.savedAuthorizations().size(), 1u); // the first went with the activation
            EXPECT_TRUE(service.savedAuthorizations().front().verified);
        } else if (c.objectReply) {
            EXPECT_FALSE(resumed);
            EXPECT_EQ(service.detail(), "Trading remains locked. Invalid API-wallet registration response");
            EXPECT_EQ(service.savedAuthorizations().size(), 2u);
            EXPECT_EQ(f.authenticator->asked, 0);
        } else {
            EXPECT_FALSE(resumed);
            EXPECT_EQ(service.detail(),
                      "Trading authorization was revoked or replaced. Choose a duration to authorize again.");
            EXPECT_TRUE(service.savedAuthorizations().empty());
            EXPECT_EQ(f.authenticator->asked, 0);
        }
        EXPECT_FALSE(service.busy()) << c.name;
    }
}

TEST(TradingSessionServiceResume, PreconditionsAndTheCandidateRule) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    const auto recovery = f.saveRecord(kOwner, kChain, kHour);
    f.list(kOwner, {recovery.approval});
    f.wallet.connect(kOwner, kChain);
    EXPECT_FALSE(f.run(f.make(false).resume(false))); // no persistence
    auto& service = f.make();
    // Expired exactly now: no candidate, nothing asked.
    f.clock->setWallMilliseconds(static_cast<std::int64_t>(recovery.approval.validUntil));
    EXPECT_FALSE(f.run(service.resume(false)));
    EXPECT_FALSE(service.detail());
    f.clock->setWallMilliseconds(static_cast<std::int64_t>(recovery.approval.validUntil - 1));
    service.end(); // the user locked trading: automatic resumes stay off
    EXPECT_FALSE(f.run(service.resume(true)));
    EXPECT_EQ(f.lookups(kOwner), 0u);
    EXPECT_TRUE(f.run(service.resume(false)));
}

TEST(TradingSessionServiceResume, ADismissedPromptKeepsTheRecord) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    const auto recovery = f.saveRecord(kOwner, kChain, kDay);
    f.list(kOwner, {recovery.approval});
    f.wallet.connect(kOwner, kChain);
    f.authenticator->outcome = Outcome::dismiss;
    auto& service = f.make();
    EXPECT_FALSE(f.run(service.resume(false)));
    EXPECT_EQ(service.detail(), "Trading remains locked. Trading unlock was canceled.");
    EXPECT_EQ(stateText(service), "inactive");
    EXPECT_EQ(service.savedAuthorizations().size(), 1u);
}

// Starts the resume of one saved and listed record and runs it until its unlock prompt is up (held).
TaskHandle startHeldResume(TradingSessionFixture& f, bool& resumed) {
    const auto recovery = f.saveRecord(kOwner, kChain, kDay);
    f.list(kOwner, {recovery.approval});
    f.wallet.connect(kOwner, kChain);
    f.authenticator->outcome = Outcome::hold;
    auto& service = f.make();
    auto resuming = f.start([&]() -> Task<void> { resumed = co_await service.resume(false); });
    EXPECT_TRUE(f.loop.runUntil([&] { return f.authenticator->held.has_value(); }));
    return resuming;
}

TEST(TradingSessionServiceResume, ALockDuringThePromptCancelsIt) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    bool resumed = true;
    auto resuming = startHeldResume(f, resumed);
    ASSERT_TRUE(f.authenticator->held);
    auto& service = *f.service;
    service.suspend();
    ASSERT_TRUE(f.loop.runUntil([&] { return resuming.isFinished(); }));
    EXPECT_FALSE(resumed);
    EXPECT_GE(f.authenticator->invalidated, 1);
    EXPECT_EQ(service.detail(), "Trading is locked while this computer is locked or sleeping.");
    EXPECT_EQ(f.run(f.signer->approval()), std::nullopt);
}

TEST(TradingSessionServiceResume, ALockDuringTheRestoreEndsTheRestoredKey) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    bool resumed = true;
    auto resuming = startHeldResume(f, resumed);
    ASSERT_TRUE(f.authenticator->held);
    auto& service = *f.service;
    // The prompt is approved; the lock comes once the resume has handed the key to the core session,
    // before the core's answer is back.
    f.authenticator->held->complete(true);
    boost::asio::post(f.loop.executor(), [&] { service.suspend(); });
    ASSERT_TRUE(f.loop.runUntil([&] { return resuming.isFinished(); }));
    EXPECT_FALSE(resumed);
    EXPECT_FALSE(service.signerID());
    EXPECT_EQ(f.run(f.signer->approval()), std::nullopt);
    EXPECT_EQ(stateText(service), "inactive");
}

} // namespace
} // namespace veltrane
