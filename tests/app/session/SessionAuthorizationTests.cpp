// Preparing a trading-session key, having the wallet approve it or the revocation of the agent, and
// enabling or renewing trading: the trading-session service over the real core session, a real keyring,
// a loopback venue, a scripted wallet and device authentication, in virtual time.

#include <string>

#include "tests/app/SessionFlowFixture.h"
#include "VeltraneCore/signing/ExchangeAction.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/TypedDataDigest.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/TradingSessionService.h"

namespace veltrane {
namespace {

using test::HTTPTestHold;
using test::HTTPTestReply;
using test::kChain;
using test::kOtherOwner;
using test::kOwner;
using test::SessionFlowFixture;
using test::ScriptedBuilderFees;
using Outcome = test::ScriptedAuthenticator::Outcome;

using test::kMonth;
// The detail shown while the service waits for the device owner. Tests compare against it to know
// that a preparation has reached the authenticator and is still held there.
const std::string kUnlockPrompt = "Unlock trading with system authentication or your computer password.";
// The agent address that a revocation puts in the place of a session's own agent.
const std::string kZeroAgent = "0x0000000000000000000000000000000000000000";

// A connected wallet of kOwner and a service over it.
TradingSessionService& connected(SessionFlowFixture& f, bool withPersistence = true) {
    // The wallet is connected before the service is made, so the service starts out with an owner.
    // Saved records and revocation markers that a test wants found are likewise written before
    // this call.
    f.wallet.connect(kOwner, kChain);
    return f.makeFlowService(withPersistence);
}

// MARK: Preparing

TEST(SessionPrepare, RefusedRunsChangeNothingAndShowNothing) {
    // Three reasons to refuse a preparation, each in a fresh fixture. Refusing must be silent: no
    // preview, no changed text or state, and no question to the device owner.
    const struct {
        const char* name;
        std::function<void(SessionFlowFixture&, TradingSessionService&)> setUp;
        bool connect = true;
    } cases[] = {
        {"locked", [](auto&, auto& s) { s.suspend(); }, true},
        {"unoffered duration", [](auto&, auto& s) { s.setDuration(1'000); }, true},
        {"no wallet", [](auto&, auto&) {}, false},
    };
    for (const auto& c : cases) {
        SessionFlowFixture f;
        ASSERT_TRUE(f.keyringReady);
        if (c.connect) f.wallet.connect(kOwner, kChain);
        auto& service = f.makeFlowService();
        c.setUp(f, service);
        // Taken after setUp, because suspending the service may itself change the text and the
        // state. The comparison is about what prepare() does and nothing else.
        const auto detail = service.detail();
        const auto state = service.state();
        f.run(service.prepare());
        EXPECT_FALSE(service.preview().has_value()) << c.name;
        EXPECT_EQ(service.detail(), detail) << c.name;
        EXPECT_EQ(service.state(), state) << c.name;
        EXPECT_FALSE(service.busy()) << c.name;
        EXPECT_EQ(f.authenticator->asked, 0) << c.name;
    }
}

// Three situations in which another matter has precedence over a new key, each in its own block
// with its own fixture. The call has to return without touching the work already under way.
TEST(SessionPrepare, APendingRevocationBusyOrSigningServiceChangesNothing) {
    {
        // A revocation marker of this owner and network makes the revocation pending.
        SessionFlowFixture f;
        SessionApproval marker = TradingSession::revocation(kOwner, kChain, NetworkEnvironment::mainnet, 5);
        marker.id = randomUUID();
        // The key ends in the network and the owner's address, so a marker concerns one wallet on
        // one network. It is stored before the service is made, which then reports the revocation
        // as pending.
        f.preferences->values["trading.revocationPending.mainnet." + kOwner] = marker.toJSON().write();
        auto& service = connected(f);
        ASSERT_TRUE(service.pendingRevocation().has_value());
        const auto detail = service.detail();
        f.run(service.prepare());
        EXPECT_FALSE(service.preview().has_value());
        EXPECT_EQ(service.detail(), detail);
        EXPECT_EQ(f.authenticator->asked, 0);
    }
    {
        // Busy: a first preparation waits for the device owner.
        SessionFlowFixture f;
        auto& service = connected(f);
        // With hold the authenticator gives no answer until the test completes held, which keeps
        // the first preparation suspended and the service busy.
        f.authenticator->outcome = Outcome::hold;
        auto first = f.start([&]() -> Task<void> { co_await service.prepare(); });
        ASSERT_TRUE(service.busy());
        f.run(service.prepare());
        // Still one question: the second call returned without asking, and the prompt of the first
        // stays on show.
        EXPECT_EQ(f.authenticator->asked, 1);
        EXPECT_EQ(service.detail(), kUnlockPrompt);
        // The first preparation then ends normally with a preview, so the refused second call has
        // done it no harm.
        f.authenticator->held->complete(true);
        ASSERT_TRUE(f.loop.runUntil([&] { return first.isFinished(); }));
        EXPECT_TRUE(service.preview().has_value());
    }
    {
        // Signing: an active session's request waits for the venue's agent list.
        SessionFlowFixture f;
        ASSERT_TRUE(f.keyringReady);
        const auto recovery = f.saveRecord(kOwner, kChain, kMonth);
        auto& service = connected(f);
        f.list(kOwner, {recovery.approval});
        // The saved record is also on the venue's list, so resuming makes the session active,
        // which a signed request needs.
        ASSERT_TRUE(f.run(service.resume(false)));
        auto hold = std::make_shared<HTTPTestHold>();
        // Scripted after the resume, so that the held answer meets the lookup made by the signed
        // request and not the one made by resuming.
        f.venue.script(SessionFlowFixture::agentsRequest(kOwner),
                       HTTPTestReply::held(hold, HTTPTestReply::json("[" + SessionFlowFixture::agent(recovery.approval) + "]")));
        auto signing = f.start([&]() -> Task<void> {
            // The outcome of the request is of no interest here. Catching the exception lets the
            // task finish either way.
            try {
                co_await service.signedRequest(ExchangeAction::cancel(3, 12345), kOwner);
            } catch (const std::exception&) {
            }
        });
        ASSERT_TRUE(service.signing());
        // Resuming may have asked the device owner already, so the count is compared with its
        // value now and not with zero.
        const int asked = f.authenticator->asked;
        f.run(service.prepare());
        EXPECT_EQ(f.authenticator->asked, asked);
        EXPECT_FALSE(service.preview().has_value());
        // The request is let go and awaited before the block ends, because its task refers to the
        // block's local variables.
        hold->release();
        ASSERT_TRUE(f.loop.runUntil([&] { return signing.isFinished(); }));
    }
}

// A dismissal is the user's own decision, so it gets its own message and leaves no key behind: the
// core session stays inactive and a new preparation can start.
TEST(SessionPrepare, ADismissedPromptShowsTheCancellation) {
    SessionFlowFixture f;
    auto& service = connected(f);
    f.authenticator->outcome = Outcome::dismiss;
    f.run(service.prepare());
    EXPECT_EQ(service.detail(), "Trading unlock was canceled.");
    EXPECT_FALSE(service.busy());
    EXPECT_FALSE(service.preview().has_value());
    EXPECT_EQ(f.coreState(), SessionState::inactive);
}

// The device owner says yes, but by then another wallet is connected. The key was meant for the
// earlier owner, so the answer is dropped, and the unlock text goes too, without an error in its
// place.
TEST(SessionPrepare, AWalletSwitchDuringThePromptEndsSilently) {
    SessionFlowFixture f;
    auto& service = connected(f);
    f.authenticator->outcome = Outcome::hold;
    auto run = f.start([&]() -> Task<void> { co_await service.prepare(); });
    ASSERT_EQ(service.detail(), kUnlockPrompt);
    f.wallet.connect(kOtherOwner, kChain);
    // The service is told of the switch by this call, while the preparation is still waiting for
    // the authenticator.
    service.walletChanged();
    f.authenticator->held->complete(true);
    ASSERT_TRUE(f.loop.runUntil([&] { return run.isFinished(); }));
    EXPECT_FALSE(service.preview().has_value());
    EXPECT_EQ(service.detail(), std::nullopt);
    EXPECT_EQ(service.state(), SessionState::inactive);
    EXPECT_FALSE(service.busy());
    EXPECT_EQ(f.coreState(), SessionState::inactive);
}

TEST(SessionPrepare, SuccessLeavesAPreparedPreviewForTheDuration) {
    SessionFlowFixture f;
    auto& service = connected(f);
    service.setDuration(rawValue(TradingAuthorizationDuration::week));
    f.run(service.prepare());
    ASSERT_TRUE(service.preview().has_value());
    const SessionApproval& preview = *service.preview();
    EXPECT_EQ(service.state(), SessionState::prepared);
    EXPECT_EQ(preview.validUntil, preview.createdAt + rawValue(TradingAuthorizationDuration::week));
    // Exact equality holds because the clock is virtual and does not advance by itself during the
    // run.
    EXPECT_EQ(preview.createdAt, f.now());
    EXPECT_EQ(preview.owner, kOwner);
    EXPECT_FALSE(preview.revoking);
    // The signer is known by the id of the preview, which ties the key held in the core session to
    // the approval that the wallet will be shown.
    EXPECT_EQ(service.signerID(), std::optional(preview.id));
    EXPECT_FALSE(service.busy());
    // The unlock prompt goes once the device owner has unlocked.
    EXPECT_EQ(service.detail(), std::nullopt);
    EXPECT_EQ(f.coreState(), SessionState::prepared);
}

// MARK: Authorising

TEST(SessionAuthorize, ThePreviewWindowEndsAtThirtySeconds) {
    // The limit is exclusive: a preview aged 29,999 ms can still be authorized, one aged 30,000 ms
    // cannot. The clock advances between preparing and authorizing, so the check at the start of
    // authorize() decides, and the late case never reaches the wallet.
    for (const std::uint64_t age : {29'999u, 30'000u}) {
        SessionFlowFixture f;
        auto& service = connected(f);
        const SessionApproval approval = f.prepared();
        f.clock->advance(std::chrono::milliseconds(age));
        f.run(service.authorize(false));
        if (age < 30'000) {
            EXPECT_EQ(service.state(), SessionState::active) << age << " " << service.detail().value_or("");
            EXPECT_TRUE(service.active()) << age;
            EXPECT_EQ(service.authority(), std::optional(approval)) << age;
            EXPECT_EQ(service.detail(), "Trading enabled. Authorization is saved securely on this computer.");
            EXPECT_EQ(f.posts().size(), 1u);
        } else {
            EXPECT_EQ(service.state(), SessionState::inactive) << age;
            EXPECT_EQ(service.detail(), "Authorization preview expired. Create a new preview.") << age;
            EXPECT_FALSE(service.preview().has_value()) << age;
            EXPECT_TRUE(f.wallet.summaries.empty()) << age;
            EXPECT_TRUE(f.posts().empty()) << age;
        }
        EXPECT_FALSE(service.busy()) << age;
        EXPECT_FALSE(service.submittingAuthorization()) << age;
    }
}

// Here the time passes inside the wallet's prompt, so the preview is still fresh when authorize()
// begins and the later check decides. An answer after 119,999 ms is used, one after 120,000 ms is
// thrown away along with the key.
TEST(SessionAuthorize, TheSigningWindowEndsAtTwoMinutesWithNothingSavedOrPosted) {
    for (const std::uint64_t age : {119'999u, 120'000u}) {
        SessionFlowFixture f;
        auto& service = connected(f);
        const SessionApproval approval = f.prepared();
        f.wallet.duringSign = [&] { f.clock->advance(std::chrono::milliseconds(age)); };
        f.run(service.authorize(false));
        if (age < 120'000) {
            EXPECT_EQ(service.state(), SessionState::active) << service.detail().value_or("");
            EXPECT_EQ(f.posts().size(), 1u);
        } else {
            EXPECT_EQ(service.state(), SessionState::inactive);
            EXPECT_EQ(service.detail(), "Authorization expired. Create a new preview.");
            EXPECT_TRUE(f.posts().empty());
            // Zero attempts to save is a stronger statement than zero files, which would also hold
            // if a record had been written and removed again.
            EXPECT_EQ(f.stubborn->saves, 0);
            EXPECT_EQ(f.savedFiles(), 0u);
            EXPECT_EQ(f.coreState(), SessionState::inactive);
        }
    }
}

// The summary is what the user reads in the wallet before approving. The search from position 0
// checks that the text begins with the expected lines; the expiry that follows is left out of the
// comparison, and the second search covers the lines about permissions and replacement.
TEST(SessionAuthorize, TheSummaryNamesAccountNetworkSessionAddressAndExpiry) {
    SessionFlowFixture f;
    auto& service = connected(f);
    const SessionApproval approval = f.prepared();
    f.run(service.authorize(false));
    ASSERT_EQ(f.wallet.summaries.size(), 1u);
    const std::string& summary = f.wallet.summaries[0];
    EXPECT_EQ(summary.rfind("Authorize VeltraneX trading session\nAccount: " + kOwner + "\nNetwork: Mainnet\nSession address: " +
                                approval.agentAddress + "\nExpires: ",
                            0),
              0u)
        << summary;
    EXPECT_NE(summary.find("\nAllows trading and order management. Every trade still requires native confirmation.\n"
                           "Replaces any existing API wallet named VeltraneX."),
              std::string::npos);
}

// Each case follows one approval to its end. A refusal by the wallet or the venue is final, so
// key, record and authority all go. A transport failure is not: the venue may have accepted the
// agent before the answer was lost, so record and authority stay and the state is unverified.
TEST(SessionAuthorize, OutcomesOfTheWalletAndTheVenue) {
    const std::string longText(2'000, 'x');
    const struct {
        const char* name;
        std::function<void(SessionFlowFixture&)> script;
        SessionState state;
        std::string detailStart;
        std::string detailEnd;
        std::size_t files;  // records left on disk
        std::size_t posts;
        bool authority;
    } cases[] = {
        {"declined", [](SessionFlowFixture& f) { f.wallet.decline = "User rejected the request."; },
         SessionState::inactive, "User rejected the request.", "", 0, 0, false},
        {"another key", [](SessionFlowFixture& f) { f.wallet.signingKeyByte = 3; }, SessionState::inactive,
         "Signature does not match the connected wallet", "", 0, 0, false},
        {"venue refuses", [](SessionFlowFixture& f) { f.answerPosts(R"({"status":"err","response":"Agent limit reached"})"); },
         SessionState::inactive, "Agent limit reached", "", 0, 1, false},
        {"venue refuses at length",
         [&](SessionFlowFixture& f) { f.answerPosts(R"({"status":"err","response":")" + longText + "\"}"); },
         SessionState::inactive, std::string(400, 'x'), "\u2026", 0, 1, false},
        {"transport", [](SessionFlowFixture& f) { f.answerPosts("{}", 502); }, SessionState::unverified,
         "Authorization result is unverified. ", " Check registration before retrying.", 1, 1, true},
    };
    for (const auto& c : cases) {
        SessionFlowFixture f;
        ASSERT_TRUE(f.keyringReady);
        auto& service = connected(f);
        const SessionApproval approval = f.prepared();
        c.script(f);
        f.run(service.authorize(false));
        const std::string detail = service.detail().value_or("");
        EXPECT_EQ(service.state(), c.state) << c.name;
        EXPECT_EQ(detail.rfind(c.detailStart, 0), 0u) << c.name << ": " << detail.substr(0, 200);
        if (!c.detailEnd.empty()) {
            EXPECT_GE(detail.size(), c.detailEnd.size());
            EXPECT_EQ(detail.substr(detail.size() - c.detailEnd.size()), c.detailEnd) << c.name;
        }
        // Counted in bytes, where the ellipsis alone takes three in UTF-8. The bound holds for
        // each case, including those that put their own words around a venue's text.
        EXPECT_LE(detail.size(), 600u) << c.name;
        EXPECT_FALSE(service.preview().has_value()) << c.name;
        EXPECT_EQ(f.savedFiles(), c.files) << c.name;
        EXPECT_EQ(f.posts().size(), c.posts) << c.name;
        EXPECT_EQ(service.authority().has_value(), c.authority) << c.name;
        EXPECT_FALSE(service.busy()) << c.name;
        EXPECT_FALSE(service.active()) << c.name;
        // In the unverified case the key is still needed, should the venue turn out to have
        // registered it, so the ended key is checked for the inactive cases only.
        if (c.state == SessionState::inactive) {
            EXPECT_EQ(f.coreState(), SessionState::inactive) << c.name;  // the key ended
            EXPECT_FALSE(service.signerID().has_value()) << c.name;
        }
    }
}

// Cancelling frees the service at once, although the wallet cannot be made to close its prompt and
// the coroutine is still suspended there. When the signature does arrive, the run has to notice
// that it is no longer current and end without saving, posting or changing the state.
TEST(SessionAuthorize, ACancelWhileTheWalletPromptIsOpenLeavesTheAnswerWithoutEffect) {
    SessionFlowFixture f;
    auto& service = connected(f);
    f.prepared();
    OneShot<Unit> release;
    // The wallet waits on signHold until release is completed, which stands for a prompt left
    // open.
    f.wallet.signHold = release;
    auto run = f.start([&]() -> Task<void> { co_await service.authorize(false); });
    ASSERT_EQ(f.wallet.summaries.size(), 1u);
    ASSERT_TRUE(service.busy());
    EXPECT_TRUE(service.cancelPendingApproval());
    EXPECT_FALSE(service.busy());
    // Kept from right after the cancellation, to show that the late answer does not alter what was
    // already announced.
    const auto announced = service.state();
    release.complete(Unit{});
    ASSERT_TRUE(f.loop.runUntil([&] { return run.isFinished(); }));
    EXPECT_EQ(service.state(), announced);
    EXPECT_EQ(service.state(), SessionState::inactive);
    EXPECT_EQ(service.detail(), std::nullopt);
    EXPECT_FALSE(service.busy());
    EXPECT_TRUE(f.posts().empty());
    EXPECT_EQ(f.savedFiles(), 0u);
}

// A lock can fall between the wallet's signature and the sealing of the key. Continuing would
// leave a saved or registered key on a locked computer, so the run ends with the lock's own
// message and an inactive state.
TEST(SessionAuthorize, ALockWhileSealingSavesAndPostsNothing) {
    SessionFlowFixture f;
    auto& service = connected(f);
    f.prepared();
    // The second check of the connection comes right before the key is sealed: once it has run, the
    // service waits for the core session to seal.
    const int before = f.wallet.validations;
    // Started without draining the loop, so that the test can step in between two of its turns.
    auto run = TaskHandle::spawn(f.loop.executor(), [&]() -> Task<void> { co_await service.authorize(false); });
    ASSERT_TRUE(f.loop.runUntil([&] { return f.wallet.validations >= before + 2; }));
    service.suspend();
    ASSERT_TRUE(f.loop.runUntil([&] { return run.isFinished(); }));
    EXPECT_TRUE(f.posts().empty());
    EXPECT_EQ(f.stubborn->saves, 0);
    EXPECT_EQ(f.savedFiles(), 0u);
    EXPECT_EQ(service.detail(), "Trading is locked while this computer is locked or sleeping.");
    EXPECT_EQ(service.state(), SessionState::inactive);
}

// The missing storage does not prevent trading: the session becomes active, but it lives in
// memory, and the text tells the user that it lasts for this launch.
TEST(SessionAuthorize, WithoutSecureStorageNothingIsSaved) {
    SessionFlowFixture f;
    auto& service = connected(f, false);
    f.prepared();
    f.run(service.authorize(false));
    EXPECT_TRUE(service.active());
    EXPECT_EQ(service.detail(), L10n::TradingSessionService::tradingEnabledForThisLaunchSecureStorageRequiresTheSigned());
    EXPECT_EQ(f.savedFiles(), 0u);
}

// MARK: Revocation

TEST(SessionRevocation, TheApprovalIsTheZeroAgentUnderTheBareName) {
    SessionFlowFixture f;
    auto& service = connected(f);
    // The preview is set without any session having existed, so an agent can be revoked from a
    // computer that does not hold its key.
    f.run(service.prepareRevocation());
    ASSERT_TRUE(service.preview().has_value());
    const SessionApproval& revocation = *service.preview();
    EXPECT_TRUE(revocation.revoking);
    EXPECT_EQ(revocation.agentAddress, kZeroAgent);
    // Expiry, nonce and creation all carry the same moment: there is no period of validity to
    // grant, in contrast to a session preview, whose expiry lies one duration later.
    EXPECT_EQ(revocation.validUntil, f.now());
    EXPECT_EQ(revocation.nonce, f.now());
    EXPECT_EQ(revocation.createdAt, f.now());
    EXPECT_EQ(revocation.agentName(), "VeltraneX");
    EXPECT_EQ(revocation.owner, kOwner);
    EXPECT_EQ(service.state(), SessionState::inactive);
    EXPECT_EQ(service.detail(), std::nullopt);
    EXPECT_FALSE(service.busy());
    // Automatic resumption is off from the preparation on, so the session about to be revoked is
    // not brought back in the meantime.
    EXPECT_FALSE(service.automaticallyResume());
}

// There is one place for a preview, and the prepared key belongs to the one being replaced. It is
// ended along with it, since no approval for that key can follow any more.
TEST(SessionRevocation, ItReplacesAWaitingSessionPreviewAndEndsItsKey) {
    SessionFlowFixture f;
    auto& service = connected(f);
    const SessionApproval session = f.prepared();
    ASSERT_EQ(f.coreState(), SessionState::prepared);
    f.run(service.prepareRevocation());
    ASSERT_TRUE(service.preview().has_value());
    EXPECT_TRUE(service.preview()->revoking);
    EXPECT_NE(service.preview()->id, session.id);
    EXPECT_EQ(f.coreState(), SessionState::inactive);
    EXPECT_FALSE(service.signerID().has_value());
}

// A preparation waiting at the prompt keeps its place: the revocation leaves its text alone and
// creates no preview. The prompt is answered with no at the end, merely to let the task finish.
TEST(SessionRevocation, NothingHappensWhileBusy) {
    SessionFlowFixture f;
    auto& service = connected(f);
    f.authenticator->outcome = Outcome::hold;
    auto preparing = f.start([&]() -> Task<void> { co_await service.prepare(); });
    ASSERT_TRUE(service.busy());
    f.run(service.prepareRevocation());
    EXPECT_FALSE(service.preview().has_value());
    EXPECT_EQ(service.detail(), kUnlockPrompt);
    f.authenticator->held->complete(false);
    ASSERT_TRUE(f.loop.runUntil([&] { return preparing.isFinished(); }));
}

// Preparing does not revoke anything at the venue yet. Signing stops as a precaution, while the
// authority remains because the agent is still registered until the wallet approves and the venue
// acknowledges.
TEST(SessionRevocation, AnActiveSessionStopsSigningButKeepsItsAuthority) {
    SessionFlowFixture f;
    ASSERT_TRUE(f.keyringReady);
    const auto recovery = f.saveRecord(kOwner, kChain, kMonth);
    auto& service = connected(f);
    f.list(kOwner, {recovery.approval});
    ASSERT_TRUE(f.run(service.resume(false)));
    f.run(service.prepareRevocation());
    EXPECT_EQ(service.state(), SessionState::inactive);
    EXPECT_FALSE(service.active());
    EXPECT_EQ(service.authority(), std::optional(recovery.approval));
    EXPECT_TRUE(service.preview()->revoking);
}

// The marker is written before the post so that an interruption between post and answer leaves a
// trace: a service made later finds it and treats the revocation as pending. After the
// acknowledgement the marker, the authority and the saved records all go.
TEST(SessionRevocation, AnAcknowledgedRevocationWritesItsMarkerFirstAndCleansUp) {
    SessionFlowFixture f;
    ASSERT_TRUE(f.keyringReady);
    const auto recovery = f.saveRecord(kOwner, kChain, kMonth);
    auto& service = connected(f);
    f.list(kOwner, {recovery.approval});
    ASSERT_TRUE(f.run(service.resume(false)));
    f.run(service.prepareRevocation());
    const SessionApproval revocation = *service.preview();
    const std::string key = "trading.revocationPending.mainnet." + kOwner;
    std::optional<std::string> markerAtPost;
    // The marker must already be written when the post leaves.
    auto hold = std::make_shared<HTTPTestHold>();
    // Holds the answer to the exchange post and gives 404 to other requests. The test can thus
    // inspect the state while the post is at the venue and its result unknown.
    f.venue.setHandler([&, hold](const test::HTTPTestRequest& request) {
        if (request.target.find("exchange") != std::string::npos) {
            return HTTPTestReply::held(hold, HTTPTestReply::json(R"({"status":"ok","response":{"type":"default"}})"));
        }
        return HTTPTestReply::json("{}", 404);
    });
    auto run = f.start([&]() -> Task<void> { co_await service.authorize(true); });
    // From here the post has arrived but has not been answered, the one moment at which the
    // marker's early writing can be observed.
    ASSERT_TRUE(hold->waitUntilHeld());
    markerAtPost = f.preferences->string(key);
    // Once the request has left, a local cancel could no longer take it back, so none is offered.
    EXPECT_FALSE(service.canCancelApproval());
    hold->release();
    ASSERT_TRUE(f.loop.runUntil([&] { return run.isFinished(); }));
    ASSERT_TRUE(markerAtPost.has_value());
    // The stored marker reads back as the very approval that was signed, with its id and nonce,
    // and not just as a flag.
    EXPECT_EQ(SessionApproval::fromJSON(JSONValue::parse(*markerAtPost)), revocation);
    EXPECT_FALSE(f.preferences->string(key).has_value());
    EXPECT_EQ(service.detail(), "Session revocation acknowledged.");
    EXPECT_EQ(service.state(), SessionState::inactive);
    EXPECT_FALSE(service.authority().has_value());
    EXPECT_FALSE(service.pendingRevocation().has_value());
    EXPECT_TRUE(service.savedAuthorizations().empty());
    EXPECT_EQ(f.savedFiles(), 0u);
    ASSERT_EQ(f.posts().size(), 1u);
    const JSONValue body = JSONValue::parse(f.posts()[0].body);
    // The posted action carries the zero address under the same name a session uses, which is how
    // it takes the place of the registered agent.
    EXPECT_EQ(body["action"]["agentAddress"].string(), std::optional<std::string_view>(kZeroAgent));
    EXPECT_EQ(body["action"]["agentName"].string(), std::optional<std::string_view>("VeltraneX"));
}

// The revocation has succeeded at the venue even though a file resists removal, so the text
// reports both. One failure does not stop the cleanup: the other record goes and only the stuck
// one stays listed.
TEST(SessionRevocation, OneUnremovableRecordIsReportedAndTheBuilderStepNeverRuns) {
    SessionFlowFixture f;
    ASSERT_TRUE(f.keyringReady);
    const auto older = f.saveRecord(kOwner, kChain, kMonth, 60'000);
    const auto stuck = f.saveRecord(kOwner, kChain, kMonth);
    auto& service = connected(f);
    f.stubborn->unremovable.insert(stuck.approval.id);
    ScriptedBuilderFees fees;
    service.setBuilderFees(fees.fees());
    f.run(service.prepareRevocation());
    f.run(service.authorize(true));
    EXPECT_EQ(service.detail(), "Authorization revoked, but local cleanup failed. The record file is busy");
    EXPECT_EQ(service.state(), SessionState::inactive);
    ASSERT_EQ(service.savedAuthorizations().size(), 1u);
    EXPECT_EQ(service.savedAuthorizations()[0].recovery.approval.id, stuck.approval.id);
    // The builder step was requested with authorize(true), yet a revocation must not lead to an
    // approval of fees.
    EXPECT_EQ(fees.approvals, 0);
    (void)older;
}

// The builder step depends on a confirmed session. As the venue's list stays empty, the new agent
// cannot be confirmed, the state becomes unverified, and the wallet is not bothered with a second
// approval.
TEST(SessionRevocation, AFailedSessionRegistrationNeverStartsTheBuilderStep) {
    SessionFlowFixture f;
    auto& service = connected(f);
    ScriptedBuilderFees fees;
    service.setBuilderFees(fees.fees());
    f.run(service.prepare());
    f.list(kOwner, {});  // the venue never lists the new agent
    f.run(service.authorize(true));
    EXPECT_EQ(service.state(), SessionState::unverified);
    EXPECT_EQ(fees.approvals, 0);
}

// MARK: Enable or renew

TEST(SessionEnableOrRenew, ARefusedPreparationStartsNoAuthorization) {
    // The pending revocation makes the preparation inside enableOrRenew() refuse. Without a
    // preview there is nothing to authorize, so the wallet is not asked and nothing is posted.
    SessionFlowFixture f;
    SessionApproval marker = TradingSession::revocation(kOwner, kChain, NetworkEnvironment::mainnet, 5);
    marker.id = randomUUID();
    f.preferences->values["trading.revocationPending.mainnet." + kOwner] = marker.toJSON().write();
    auto& service = connected(f);
    f.run(service.enableOrRenew(false));
    EXPECT_FALSE(service.preview().has_value());
    EXPECT_TRUE(f.wallet.summaries.empty());
    EXPECT_TRUE(f.posts().empty());
}

// The session is active and needs no new key, so renewing it here would cost the user an unlock
// and a wallet prompt for nothing. The authority stays the same record and the fee approval runs
// once.
TEST(SessionEnableOrRenew, AnActiveSessionMissingOnlyTheFeeRunsOnlyTheFeeStep) {
    SessionFlowFixture f;
    ASSERT_TRUE(f.keyringReady);
    const auto recovery = f.saveRecord(kOwner, kChain, kMonth);
    auto& service = connected(f);
    f.list(kOwner, {recovery.approval});
    ASSERT_TRUE(f.run(service.resume(false)));
    ScriptedBuilderFees fees;
    service.setBuilderFees(fees.fees());
    // Compared with the count before the call, since resuming may already have asked the device
    // owner.
    const int asked = f.authenticator->asked;
    f.run(service.enableOrRenew(true));
    EXPECT_EQ(fees.approvals, 1);
    EXPECT_EQ(f.authenticator->asked, asked);
    EXPECT_TRUE(f.wallet.summaries.empty());
    EXPECT_EQ(service.authority(), std::optional(recovery.approval));
    EXPECT_TRUE(service.active());
}

// Without the fee step, an active session is renewed with a new key. The older record is removed
// once the new one has taken over; otherwise a later start would find two records for the same
// owner.
TEST(SessionEnableOrRenew, ARenewalReplacesTheOwnersOlderRecord) {
    SessionFlowFixture f;
    ASSERT_TRUE(f.keyringReady);
    const auto recovery = f.saveRecord(kOwner, kChain, kMonth);
    auto& service = connected(f);
    f.list(kOwner, {recovery.approval});
    ASSERT_TRUE(f.run(service.resume(false)));
    // The venue lists whatever agent was approved last: answer the lookup with the new preview's agent.
    f.wallet.duringSign = [&] { f.list(kOwner, {*service.preview()}); };
    f.run(service.enableOrRenew(false));
    EXPECT_TRUE(service.active()) << service.detail().value_or("");
    ASSERT_TRUE(service.authority().has_value());
    // A different id shows that a new approval was made and the old one not merely verified again.
    // The single remaining record carries that id and counts as verified.
    EXPECT_NE(service.authority()->id, recovery.approval.id);
    ASSERT_EQ(service.savedAuthorizations().size(), 1u);
    EXPECT_EQ(service.savedAuthorizations()[0].recovery.approval.id, service.authority()->id);
    EXPECT_TRUE(service.savedAuthorizations()[0].verified);
}

} // namespace
} // namespace veltrane
