// The enable-trading flow over the real trading-session service (real core session, private keyring,
// loopback venue), a scripted wallet, a scripted builder-fee service and virtual time.

#include <memory>
#include <string>

#include "VeltraneApp/session/TradingSetupFlow.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/SessionFlowFixture.h"

namespace veltrane {
namespace {

using test::HTTPTestHold;
using test::HTTPTestReply;
using test::kChain;
using test::kOtherOwner;
using test::kOwner;
using test::ScriptedBuilderFees;
using test::SessionFlowFixture;
using Step = TradingSetupFlow::Step;
using Outcome = test::ScriptedAuthenticator::Outcome;

using test::kMonth;

// Puts the flow under test and a scripted fee service on top of the session fixture. A test calls
// makeFlow(), drives enable() with run() to its end or with start() to hold it midway, and then
// reads the steps, wallet.summaries and authenticator->asked to see what the user would have been
// asked. The flow is a member of the derived struct, so it is destroyed before the base's service
// and wallet that it was built from.
struct FlowFixture : SessionFlowFixture {
    std::unique_ptr<TradingSetupFlow> flow;
    ScriptedBuilderFees fees;

    // Connects kOwner and builds the service only when the test has not done so, so a test can
    // first arrange the wallet, a saved record and the service, and then call this for the flow
    // alone.
    TradingSetupFlow& makeFlow(bool withFees = false) {
        if (!service) {
            wallet.connect(kOwner, kChain);
            makeFlowService();
        }
        // Without this call the service has no builder fees and a run ends its fee step as
        // existing, which the tests without fees rely on.
        if (withFees) service->setBuilderFees(fees.fees());
        TradingSetupFlow::Options options;
        options.main = loop.executor();
        options.frames = &frames;
        flow = std::make_unique<TradingSetupFlow>(*service, wallet, std::move(options));
        // The venue lists whatever agent the wallet approves.
        wallet.duringSign = [this] {
            // Runs while the wallet signs, when the preview is the agent being approved. The check
            // keeps a signature made without a preview from dereferencing an empty optional.
            if (service->preview()) list(kOwner, {*service->preview()});
        };
        return *flow;
    }

    // A saved session of kOwner that the venue lists.
    TradingSessionRecovery savedAndListed() {
        const auto recovery = saveRecord(kOwner, kChain, kMonth);
        list(kOwner, {recovery.approval});
        return recovery;
    }

    // True for a flow that never started and also for one that was reset, so the tests use it both
    // after a refused enable() and after cancel() or clearOperation().
    bool untouched() const {
        return flow->apiStep() == Step::pending && flow->feeStep() == Step::pending && !flow->busy() &&
               !flow->completed() && !flow->checkingApproval() && !flow->detail();
    }
};

TEST(TradingSetupFlowGuards, EachGuardLeavesTheFlowUntouched) {
    const struct {
        const char* name;
        std::function<void(FlowFixture&)> setUp;
    } cases[] = {
        {"no wallet", [](FlowFixture& f) { f.wallet.current.reset(); }},
        {"device locked", [](FlowFixture& f) { f.service->suspend(); }},
        {"revoking preview", [](FlowFixture& f) { f.run(f.service->prepareRevocation()); }},
        {"pending revocation",
         [](FlowFixture& f) {
             SessionApproval marker = TradingSession::revocation(kOwner, kChain, NetworkEnvironment::mainnet, 5);
             marker.id = randomUUID();
             // The key ends in the network and the owner, so the marker applies to kOwner on
             // mainnet. The service was built before this write, hence the loadDuration() call
             // after it.
             f.preferences->values["trading.revocationPending.mainnet." + kOwner] = marker.toJSON().write();
             f.service->loadDuration();
         }},
    };
    for (const auto& c : cases) {
        // Each case gets its own fixture, so the state left by one guard cannot be what stops the
        // next.
        FlowFixture f;
        ASSERT_TRUE(f.keyringReady);
        auto& flow = f.makeFlow();
        // Must follow makeFlow(): the cases change a connected wallet and dereference a service
        // that exist only from then on.
        c.setUp(f);
        f.run(flow.enable());
        EXPECT_TRUE(f.untouched()) << c.name;
        EXPECT_TRUE(f.wallet.summaries.empty()) << c.name;
    }
}

TEST(TradingSetupFlowGuards, ABusySessionABusyOrCompletedFlowStartNothing) {
    {
        FlowFixture f;
        auto& flow = f.makeFlow();
        // The held authenticator leaves prepare() suspended, which makes the service busy while
        // the flow itself has done nothing.
        f.authenticator->outcome = Outcome::hold;
        auto preparing = f.start([&]() -> Task<void> { co_await f.service->prepare(); });
        ASSERT_TRUE(f.service->busy());
        f.run(flow.enable());
        EXPECT_TRUE(f.untouched());
        // Ends the suspended prepare() so that its task finishes while the fixture it refers to is
        // still alive.
        f.authenticator->held->complete(false);
        ASSERT_TRUE(f.loop.runUntil([&] { return preparing.isFinished(); }));
    }
    {
        FlowFixture f;
        auto& flow = f.makeFlow();
        OneShot<Unit> release;
        // The wallet's copy and the local one share their state, so completing release below lets
        // the waiting signature go on.
        f.wallet.signHold = release;
        auto first = f.start([&]() -> Task<void> { co_await flow.enable(); });
        ASSERT_TRUE(flow.busy());
        f.run(flow.enable());
        // The one summary belongs to the first run, which is still waiting; the second enable()
        // returned without a prompt.
        EXPECT_EQ(f.wallet.summaries.size(), 1u);
        release.complete(Unit{});
        ASSERT_TRUE(f.loop.runUntil([&] { return first.isFinished(); }));
        ASSERT_TRUE(flow.completed()) << flow.detail().value_or("");
        // Taken after the first run, so the comparison below measures the third enable() alone.
        const int asked = f.authenticator->asked;
        f.run(flow.enable());
        EXPECT_EQ(f.authenticator->asked, asked);
        EXPECT_EQ(f.wallet.summaries.size(), 1u);
        EXPECT_TRUE(flow.completed());
        flow.clearOperation();
        EXPECT_TRUE(f.untouched());
    }
}

TEST(TradingSetupFlowRun, AnActiveSessionWithTheFeeReadyNeedsNoPrompt) {
    FlowFixture f;
    ASSERT_TRUE(f.keyringReady);
    f.savedAndListed();
    f.wallet.connect(kOwner, kChain);
    f.makeFlowService();
    // The session has to be active before the flow runs. The record is therefore saved and listed
    // first, then the service is built, then resumed.
    ASSERT_TRUE(f.run(f.service->resume(false)));
    auto& flow = f.makeFlow(true);
    f.fees.ready = true;
    const int asked = f.authenticator->asked;
    f.run(flow.enable());
    EXPECT_TRUE(flow.completed());
    EXPECT_EQ(flow.apiStep(), Step::existing);
    EXPECT_EQ(flow.feeStep(), Step::existing);
    // The fee is still read once; being ready, it needs no approval.
    EXPECT_EQ(f.fees.refreshes, 1);
    EXPECT_EQ(f.fees.approvals, 0);
    EXPECT_EQ(f.authenticator->asked, asked);
    EXPECT_TRUE(f.wallet.summaries.empty());
    EXPECT_FALSE(flow.busy());
}

TEST(TradingSetupFlowRun, HowTheAPIStepEnds) {
    const struct {
        const char* name;
        std::function<void(FlowFixture&)> setUp;
        Step api;
        std::size_t prompts;
    } cases[] = {
        {"fresh approval", [](FlowFixture&) {}, Step::approved, 1},
        {"resumed record", [](FlowFixture& f) { f.savedAndListed(); }, Step::existing, 0},
        {"confirmed unverified authority",
         [](FlowFixture& f) {
             // An approval whose post failed in transport stays unverified; the venue lists it since.
             f.run(f.service->prepare());
             f.answerPosts("{}", 502);
             f.run(f.service->authorize(false));
             ASSERT_EQ(f.service->state(), SessionState::unverified);
             f.list(kOwner, {*f.service->authority()});
             // Drops the prompt that authorize() caused during set-up, so the expected count of 0
             // covers the flow's own run.
             f.wallet.summaries.clear();
         },
         Step::existing, 0},
    };
    for (const auto& c : cases) {
        FlowFixture f;
        ASSERT_TRUE(f.keyringReady);
        f.wallet.connect(kOwner, kChain);
        f.makeFlowService();
        auto& flow = f.makeFlow();
        // The service is already built here, so in the resumed case the record appears later and
        // enable() itself has to find it.
        c.setUp(f);
        f.run(flow.enable());
        EXPECT_TRUE(flow.completed()) << c.name << ": " << flow.detail().value_or("");
        EXPECT_EQ(flow.apiStep(), c.api) << c.name;
        // Without a builder-fee service the fee step is already in place.
        EXPECT_EQ(flow.feeStep(), Step::existing) << c.name;
        EXPECT_EQ(f.wallet.summaries.size(), c.prompts) << c.name;
        EXPECT_TRUE(f.service->active()) << c.name;
        EXPECT_FALSE(flow.busy()) << c.name;
    }
}

TEST(TradingSetupFlowRun, AFailingFeeReadStopsBeforeAnyWalletPrompt) {
    FlowFixture f;
    auto& flow = f.makeFlow(true);
    f.fees.required = false;
    f.run(flow.enable());
    EXPECT_EQ(flow.feeStep(), Step::failed);
    // The fee is read before the API step begins, so a failed read leaves that step pending and
    // costs the user neither a device check nor a signature.
    EXPECT_EQ(flow.apiStep(), Step::pending);
    EXPECT_EQ(flow.detail(), "Fee approval could not be checked. Try again.");
    EXPECT_EQ(f.authenticator->asked, 0);
    EXPECT_TRUE(f.wallet.summaries.empty());
    EXPECT_FALSE(flow.busy());
    EXPECT_FALSE(flow.checkingApproval());
}

TEST(TradingSetupFlowRun, BothStepsApprovedWithARequiredFee) {
    FlowFixture f;
    auto& flow = f.makeFlow(true);
    f.run(flow.enable());
    EXPECT_TRUE(flow.completed()) << flow.detail().value_or("");
    EXPECT_EQ(flow.apiStep(), Step::approved);
    EXPECT_EQ(flow.feeStep(), Step::approved);
    EXPECT_EQ(f.fees.approvals, 1);
}

TEST(TradingSetupFlowRun, AnAccountSwitchDuringThePromptFailsTheStepInProgress) {
    FlowFixture f;
    auto& flow = f.makeFlow();
    OneShot<Unit> release;
    f.wallet.signHold = release;
    auto run = f.start([&]() -> Task<void> { co_await flow.enable(); });
    // start() runs the task up to its first real wait, the held signature, so the step is already
    // working without a turn of the loop.
    ASSERT_EQ(flow.apiStep(), Step::working);
    f.wallet.connect(kOtherOwner, kChain);
    // The switch has to reach the service before the signature is released. The answer then
    // belongs to the former account, and nothing may be posted for it.
    f.service->walletChanged();
    release.complete(Unit{});
    ASSERT_TRUE(f.loop.runUntil([&] { return run.isFinished(); }));
    EXPECT_EQ(flow.apiStep(), Step::failed);
    EXPECT_EQ(flow.feeStep(), Step::existing);
    EXPECT_EQ(flow.detail(), "Trading session changed");
    EXPECT_FALSE(flow.completed());
    EXPECT_FALSE(flow.busy());
    EXPECT_TRUE(f.posts().empty());
}

TEST(TradingSetupFlowRun, CancelIsRefusedWhileTheApprovalIsPosted) {
    FlowFixture f;
    auto& flow = f.makeFlow();
    auto hold = std::make_shared<HTTPTestHold>();
    f.venue.setHandler([hold](const test::HTTPTestRequest& request) {
        // Holds just the reply to the exchange post; other requests get a 404 at once, so the run
        // stops exactly while the approval is in transit.
        if (request.target.find("exchange") != std::string::npos) {
            return HTTPTestReply::held(hold, HTTPTestReply::json(R"({"status":"ok","response":{"type":"default"}})"));
        }
        return HTTPTestReply::json("{}", 404);
    });
    auto run = f.start([&]() -> Task<void> { co_await flow.enable(); });
    ASSERT_TRUE(hold->waitUntilHeld());
    // The venue holding the request and the service's flag are separate conditions, so both are
    // awaited before cancel() is tried.
    ASSERT_TRUE(f.loop.runUntil([&] { return f.service->submittingAuthorization(); }));
    EXPECT_FALSE(flow.cancel());
    EXPECT_TRUE(flow.busy());
    hold->release();
    ASSERT_TRUE(f.loop.runUntil([&] { return run.isFinished(); }));
    EXPECT_TRUE(flow.completed()) << flow.detail().value_or("");
    // Once the run is over, cancel() is accepted again and clears the completed result.
    EXPECT_TRUE(flow.cancel());
    EXPECT_TRUE(f.untouched());
}

TEST(TradingSetupFlowRun, AResetDuringARunLeavesNoTrace) {
    FlowFixture f;
    auto& flow = f.makeFlow(true);
    OneShot<Unit> release;
    f.wallet.signHold = release;
    auto run = f.start([&]() -> Task<void> { co_await flow.enable(); });
    ASSERT_EQ(flow.apiStep(), Step::working);
    // Unlike during the post, cancelling at the wallet prompt is accepted: the flow resets, the
    // service stops being busy and the fee service is cancelled once.
    EXPECT_TRUE(flow.cancel());
    EXPECT_TRUE(f.untouched());
    EXPECT_FALSE(f.service->busy());
    EXPECT_EQ(f.fees.cancels, 1);
    release.complete(Unit{});
    ASSERT_TRUE(f.loop.runUntil([&] { return run.isFinished(); }));
    // Gives any late continuation of the abandoned run a turn before checking that it changed
    // nothing.
    f.loop.poll();
    EXPECT_TRUE(f.untouched());
    EXPECT_TRUE(f.posts().empty());
    EXPECT_FALSE(f.service->active());
}

TEST(TradingSetupFlowRun, ACancelledCallerCancelsItsRun) {
    FlowFixture f;
    auto& flow = f.makeFlow();
    OneShot<Unit> release;
    f.wallet.signHold = release;
    auto caller = f.start([&]() -> Task<void> { co_await flow.enable(); });
    ASSERT_EQ(flow.apiStep(), Step::working);
    caller.cancel();
    ASSERT_TRUE(f.loop.runUntil([&] { return caller.isFinished() && !flow.busy(); }));
    // Cancelling the calling task fails the step and leaves a message, whereas flow.cancel() would
    // reset the flow to pending.
    EXPECT_EQ(flow.apiStep(), Step::failed);
    EXPECT_EQ(flow.detail(), "Trading session changed");
    // The session's own approval is not cut short: it ends when the wallet answers.
    EXPECT_TRUE(f.service->busy());
    release.complete(Unit{});
    ASSERT_TRUE(f.loop.runUntil([&] { return !f.service->busy(); }));
    // The late wallet answer ends the session's approval but must not revive the failed step.
    EXPECT_EQ(flow.apiStep(), Step::failed);
}

} // namespace
} // namespace veltrane
