// Confirmation: withdrawals and sends signed by the known-key wallet and posted to the loopback venue,
// which recovers the signer; CCTP deposits and approvals sent through the wallet's requests; the record
// on disk before anything leaves; unverified outcomes kept for review.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "VeltraneApp/platform/FileSettingsStore.h"
#include "tests/app/FundingServiceFixture.h"
#include "tests/support/ChildProcess.h"

namespace veltrane::test {
namespace {

// Opening of the message for any transfer whose outcome is not known; the cause, where there is
// one, follows on a new line after "Error: ".
const std::string kFundingUnverified = "Funding result is unverified. Review the original account and wallet history before sending again.";
const std::string kApprovalUnverified =
    "USDC approval result is unverified. Check the original wallet history before approving again. No deposit transaction "
    "was requested.";
const std::string kChanged = "Transfer balance, token or preview changed. Create a fresh preview.";

// The connection closes without an answer, so the sender cannot tell whether the venue acted on
// the request. That makes it an unknown outcome and not a refusal.
HTTPTestReply dropped() {
    HTTPTestReply reply;
    reply.mode = HTTPTestReply::Mode::dropConnection;
    return reply;
}

TEST(FundingConfirm, AnAcceptedWithdrawal) {
    FundingFixture f;
    f.previewTransfer(FundingMode::withdraw, "10");
    f.run(f.s().confirm());
    EXPECT_EQ(f.postCount(), 1u);
    // The venue recovers the signer from the posted signature, so this proves that the signed
    // bytes and the posted action agree: a mismatch would recover some other address.
    EXPECT_EQ(f.recovered(), std::vector<std::string>{kOwner});
    EXPECT_EQ(f.s().detail(),
              "Withdrawal request accepted. Arbitrum delivery is pending; check the account log and receiving wallet.");
    EXPECT_EQ(f.s().phase(), FundingPhase::idle);
    EXPECT_FALSE(f.s().unknown());
    EXPECT_FALSE(f.s().preview());
    // The record exists only while the outcome is open. A clear acceptance removes it, so a
    // restart has nothing to ask about.
    EXPECT_FALSE(f.stored());
    EXPECT_EQ(f.s().amount(), "");
    ASSERT_EQ(f.wallet.summaries.size(), 1u);
    // The wallet shows the terms being signed, with the fee taken out of the amount: 10 - 1 = 9
    // USDC received.
    EXPECT_EQ(f.wallet.summaries[0], "Withdraw to Arbitrum\n10 USDC\nFrom: " + kOwner + " (Perp)\nTo: " + kOwner +
                                         "\nNetwork: Mainnet\nEstimated fee: 1 USDC\nEstimated received: 9 USDC");
    EXPECT_EQ(f.wallet.lastActionNonce(), 1'700'000'000'000u);

    // The same preview is never confirmed twice.
    f.previewTransfer(FundingMode::send, "3");
    f.run(f.s().confirm());
    EXPECT_EQ(f.s().detail(), "Transfer accepted. Refresh the sending and receiving account balances.");
    EXPECT_EQ(f.postCount(), 2u);
    EXPECT_EQ(f.wallet.lastActionNonce(), 1'700'000'000'001u);  // one more than the last, the clock being behind
}

// A preview's age is checked before the wallet is asked and again once the signature is back,
// since the user may take minutes to sign. Either check ends in the same message with nothing
// posted or stored.
TEST(FundingConfirm, AgedPreviewsAreRefused) {
    struct Case {
        const char* name;
        double beforeConfirm;  // seconds on the receipt clock
        std::int64_t wallShift;  // ms the wall clock is set by
        double duringSignature;
        int signs;
    };
    // The first row sits exactly on the limit, so 30 seconds is already too old. In the second the
    // wall clock ends up earlier than when the preview was made, so an age taken from it would be
    // negative and pass; only the receipt clock shows the 35 seconds. The third passes the first
    // check and fails the one after signing, hence its single signature.
    const std::vector<Case> cases{
        {"30 s before the wallet", 30, 0, 0, 0},
        {"clock set back, 35 s old", 35, -55'000, 0, 0},
        {"signature at 120 s", 0, 0, 120, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FundingFixture f;
        f.previewTransfer();
        f.advance(c.beforeConfirm);
        f.clock->setWallMilliseconds(f.clock->wallMilliseconds() + c.wallShift);
        if (c.duringSignature > 0) {
            // Time moves inside the signing call, which is how a slow answer from the wallet looks
            // to confirm().
            f.wallet.onSign = [&] { f.clock->advance(std::chrono::seconds(static_cast<int>(c.duringSignature))); };
        }
        f.run(f.s().confirm());
        EXPECT_EQ(f.s().detail(), kChanged);
        EXPECT_EQ(f.s().phase(), FundingPhase::failed);
        EXPECT_EQ(f.wallet.signs, c.signs);
        EXPECT_EQ(f.wallet.lastActionNonce() != 0, c.signs > 0);  // no nonce is taken before the wallet
        EXPECT_EQ(f.postCount(), 0u);
        EXPECT_FALSE(f.stored());
        EXPECT_FALSE(f.s().unknown());
    }
}

// Only an explicit refusal by the venue proves that no money moved. An ok without the expected
// body, a server error or a lost connection might each follow an accepted action, so those rows
// keep the record and count as unknown.
TEST(FundingConfirm, PostOutcomes) {
    struct Case {
        const char* name;
        HTTPTestReply reply;
        bool unknown;
        std::string detail;
    };
    const std::vector<Case> cases{
        {"refused with a text", HTTPTestReply::json(R"({"status":"err","response":"Insufficient balance"})"), false,
         "Insufficient balance"},
        {"refused without one", HTTPTestReply::json(R"({"status":"err","response":{"code":3}})"), false,
         "Session authorization rejected"},
        {"status ok alone", HTTPTestReply::json(R"({"status":"ok"})"), true,
         kFundingUnverified + "\nError: Unverified session authorization response"},
        {"HTTP 500", HTTPTestReply::json("down", 500), true, kFundingUnverified + "\nError: HTTP 500: down"},
        {"dropped", dropped(), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FundingFixture f;
        f.previewTransfer();
        f.replyToPost(c.reply);
        f.run(f.s().confirm());
        EXPECT_EQ(f.postCount(), 1u);
        EXPECT_EQ(f.s().unknown(), c.unknown);
        EXPECT_EQ(f.s().phase(), FundingPhase::failed);
        // The text for a dropped connection comes from the transport, so that row leaves the
        // detail empty and only the opening of the message is checked below.
        if (!c.detail.empty()) { EXPECT_EQ(f.s().detail(), c.detail); }
        EXPECT_TRUE(f.s().detail()->starts_with(c.unknown ? kFundingUnverified : ""));
        const auto kept = f.storedRecord();
        EXPECT_EQ(kept.has_value(), c.unknown);
        if (kept) {
            EXPECT_EQ(kept->kind, FundingPendingRecord::Kind::withdraw);
            // The stored nonce is the one that was signed, which ties the record to that exact
            // action when its outcome is looked up later.
            EXPECT_EQ(kept->nonce, f.wallet.lastActionNonce());
            EXPECT_EQ(kept->destination, kOwner);
        }
        // An unverified result blocks the next preview until it is acknowledged.
        f.run(f.s().makePreview());
        // After a refusal a new preview is available at once; after an unknown result a second one
        // could send the same money twice.
        EXPECT_EQ(f.s().preview().has_value(), !c.unknown);
    }
}

TEST(FundingConfirm, TheNonceClockHasALimit) {
    // The highest last nonce that may still be followed by another. It lies below the 64-bit
    // maximum, so last + 1 cannot wrap to zero for any of the three values tried.
    const std::uint64_t limit = 18'446'744'073'709'431'614ULL;
    for (const std::uint64_t last : {limit - 1, limit, limit + 1}) {
        FundingFixture f;
        f.previewTransfer();
        f.wallet.nonce = ActionNonce(last);
        f.run(f.s().confirm());
        EXPECT_EQ(f.postCount(), 0u);
        // Only limit + 1 is turned away by the clock itself, before the wallet is asked. For limit
        // - 1 and limit the nonce is taken, so the counter moves on although nothing is posted.
        if (last > limit) {
            EXPECT_EQ(f.s().detail(), "Signing clock is outside the supported range.");
            EXPECT_EQ(f.wallet.signs, 0);
        } else {
            // Taken, and then refused by the action itself: no venue action carries such a nonce.
            EXPECT_NE(f.s().detail(), "Signing clock is outside the supported range.");
            EXPECT_EQ(f.wallet.lastActionNonce(), last + 1);
        }
        EXPECT_FALSE(f.stored());
    }
}

TEST(FundingConfirm, ACallerThatStopsWaitingCancelsNothing) {
    FundingFixture f;
    f.previewTransfer();
    // The hold is in place before confirm() starts, so the post cannot slip through before the
    // test is ready to cancel.
    const auto hold = f.holdPost();
    const auto task = f.start(f.s().confirm());
    // Waits until the venue has the request. Cancelling earlier would not show what happens to a
    // transfer that has already left.
    ASSERT_TRUE(f.held(*hold));
    task.cancel();
    ASSERT_TRUE(f.finished(task));
    // The waiting task has ended but the transfer has not: the phase still says submitting,
    // because the work does not belong to the caller that awaited it.
    EXPECT_EQ(f.s().phase(), FundingPhase::submitting);
    hold->release();
    // No task is left to wait for, so the loop is run until the service itself reports that it is
    // done.
    ASSERT_TRUE(f.loop.runUntil([&] { return f.s().phase() == FundingPhase::idle; }));
    EXPECT_EQ(f.s().detail(),
              "Withdrawal request accepted. Arbitrum delivery is pending; check the account log and receiving wallet.");
    EXPECT_FALSE(f.stored());
}

// The record has to be on disk before anything is sent, as it is all that a restart could go by.
// If it cannot be written, the action stops there, for a wallet request and for a signed post
// alike.
TEST(FundingConfirm, AnUnwritableSettingsFolderSendsNothing) {
    TemporaryFolder folder;
    // The settings folder is a regular file: no write can succeed, whoever runs the test.
    { std::ofstream(folder.path / "VeltraneX") << "not a folder"; }
    const auto store = std::make_shared<FileSettingsStore>(folder.path / "VeltraneX" / "settings.json");
    const std::string text = "Funding action could not be saved on this computer, so nothing was sent.";

    FundingFixture deposit(store);
    deposit.previewDeposit();
    deposit.run(deposit.s().confirm());
    EXPECT_EQ(deposit.s().detail(), text);
    EXPECT_EQ(deposit.requests->sends, 0);
    // The failed attempt leaves no submission in memory either. Nothing went out, so there is
    // nothing to review and the user is not blocked.
    EXPECT_FALSE(deposit.s().submission());
    EXPECT_FALSE(deposit.s().unknown());

    FundingFixture transfer(store);
    transfer.previewTransfer();
    transfer.run(transfer.s().confirm());
    EXPECT_EQ(transfer.s().detail(), text);
    EXPECT_EQ(transfer.postCount(), 0u);
    EXPECT_FALSE(transfer.s().submission());
    EXPECT_FALSE(transfer.s().unknown());
}

// Environment variable through which the parent run tells the child run which settings folder to
// use.
const char* const kFolderVariable = "VT_FUNDING_SETTINGS";

// The test runs itself again as a child process, which dies in the middle of the post; the parent
// then opens the same settings file as a restarted app would. SIGKILL cannot be caught, so no
// destructor or late save helps: the parent finds only what was written before the request left.
TEST(FundingConfirm, AKilledPostIsUnderReviewAfterARestart) {
    if (isChildRun()) {
        const char* folder = std::getenv(kFolderVariable);
        ASSERT_NE(folder, nullptr);
        FundingFixture f(std::make_shared<FileSettingsStore>(std::filesystem::path(folder) / "settings.json"));
        f.venue.setHandler([&f](const HTTPTestRequest& request) {
            // The venue runs inside the child, so killing the process here stops the app at the
            // moment the post arrives. Other requests are answered as usual, since the preview
            // needs them.
            if (request.target.ends_with("/exchange")) ::kill(::getpid(), SIGKILL);
            return f.answer(request);
        });
        f.previewTransfer();
        f.run(f.s().confirm());
        FAIL() << "the post was not held: " << f.s().detail().value_or("");
        return;
    }
    TemporaryFolder folder;
    const ChildRun run = runCurrentTestInChild({std::string(kFolderVariable) + "=" + folder.path.string()});
    // A child that failed an earlier check would exit without this signal, so this confirms that
    // it got as far as the post.
    ASSERT_EQ(run.signal, SIGKILL) << run.output;
    FundingFixture f(std::make_shared<FileSettingsStore>(folder.path / "settings.json"));
    EXPECT_TRUE(f.s().unknown());
    EXPECT_EQ(f.s().detail(), "Review the previous 10 USDC funding action for " + kOwner +
                                  ". Its final result has not been verified.");
    ASSERT_TRUE(f.s().submission());
    EXPECT_EQ(f.s().submission()->kind, FundingPendingRecord::Kind::withdraw);
    // The nonce is in the record already, so it was taken and saved before the post and not added
    // once the venue had answered.
    EXPECT_TRUE(f.s().submission()->nonce);
}

TEST(FundingConfirm, AKilledWalletRequestIsUnderReviewAfterARestart) {
    if (isChildRun()) {
        const char* folder = std::getenv(kFolderVariable);
        ASSERT_NE(folder, nullptr);
        FundingFixture f(std::make_shared<FileSettingsStore>(std::filesystem::path(folder) / "settings.json"));
        // Without an allowance the deposit needs an approval first, so the wallet request that
        // gets interrupted is the approval.
        f.arbitrum->allowance = Decimal(0);
        // The process dies inside the wallet call, before any hash can come back.
        f.requests->onSend = [] { ::kill(::getpid(), SIGKILL); };
        f.previewDeposit();
        f.run(f.s().confirm());
        FAIL() << "the wallet request was not held: " << f.s().detail().value_or("");
        return;
    }
    TemporaryFolder folder;
    const ChildRun run = runCurrentTestInChild({std::string(kFolderVariable) + "=" + folder.path.string()});
    ASSERT_EQ(run.signal, SIGKILL) << run.output;
    FundingFixture f(std::make_shared<FileSettingsStore>(folder.path / "settings.json"));
    EXPECT_TRUE(f.s().unknown());
    EXPECT_TRUE(f.s().approvalPending());
    // The record was written ahead of the request, so it knows that an approval was asked for but
    // has no transaction to look up.
    EXPECT_FALSE(f.s().submission()->hash);
    EXPECT_EQ(f.s().detail(), "Review the previous 10 USDC funding action for " + kOwner +
                                  ". Its final result has not been verified.");
}

TEST(FundingConfirm, AnApprovalSentByTheWallet) {
    FundingFixture f;
    f.arbitrum->allowance = Decimal(0);
    f.previewDeposit("10");
    // The id is read before confirm(), which may use the preview up.
    const auto id = f.s().preview()->id();
    f.run(f.s().confirm());
    EXPECT_EQ(f.requests->sends, 1);
    // A hash shows that the approval was submitted, not that it was confirmed, so even this
    // successful path stays open and keeps its record.
    EXPECT_TRUE(f.s().unknown());
    EXPECT_EQ(f.s().detail(), "USDC approval submitted. Waiting for confirmation.");
    EXPECT_EQ(f.s().transactionHash(), kHash);
    EXPECT_TRUE(f.s().executed().contains(id));
    const auto kept = f.storedRecord();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->kind, FundingPendingRecord::Kind::cctpApproval);
    EXPECT_EQ(kept->hash, kHash);
    // Keeping the call data lets the record be matched with the exact transaction the wallet was
    // asked to send.
    EXPECT_EQ(kept->transactionData, f.requests->sent[0].data());
    ASSERT_EQ(f.requests->summaries.size(), 1u);
    EXPECT_TRUE(f.requests->summaries[0].starts_with("Approve 10 USDC for CCTP\nFrom: " + kOwner + "\nNetwork: "));
    EXPECT_TRUE(f.requests->summaries[0].ends_with("Approval is limited to this amount. No deposit is sent in this step."));
}

// A rejection by the user is the one answer that proves nothing was sent, so it alone clears the
// record. A general wallet error or an unusable hash may come after the transaction went out, and
// both stay under review.
TEST(FundingConfirm, WalletTransactionOutcomes) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        bool unknown;
        std::string detail;
    };
    const std::vector<Case> cases{
        {"declined in WalletConnect", std::make_exception_ptr(WalletError::rejected("User rejected the request.")), false,
         "User rejected the request."},
        {"wallet page error", std::make_exception_ptr(WalletError::invalid("Internal JSON-RPC error.")), true,
         kApprovalUnverified + "\nError: Internal JSON-RPC error."},
        {"no hash", nullptr, true, kApprovalUnverified + "\nError: Wallet returned no verifiable transaction hash."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FundingFixture f;
        f.arbitrum->allowance = Decimal(0);
        f.requests->failure = c.failure;
        // The row without an exception gets a reply that is too short: a transaction hash has 32
        // bytes, or 64 hex digits after the 0x, and this one has 4 digits.
        if (!c.failure) f.requests->hash = "0x1234";
        f.previewDeposit();
        const auto id = f.s().preview()->id();
        f.run(f.s().confirm());
        EXPECT_EQ(f.s().unknown(), c.unknown);
        EXPECT_EQ(f.s().phase(), FundingPhase::failed);
        EXPECT_EQ(f.s().detail(), c.detail);
        // Even a declined request uses the preview up; another try needs a fresh one.
        EXPECT_TRUE(f.s().executed().contains(id));
        const auto kept = f.storedRecord();
        EXPECT_EQ(kept.has_value(), c.unknown);
        // The malformed hash is left out of the record, so a later lookup is not sent after a
        // transaction that cannot exist.
        if (kept) { EXPECT_FALSE(kept->hash); }
    }
}

TEST(FundingConfirm, ALateHashLandsInTheRecord) {
    FundingFixture f;
    f.arbitrum->allowance = Decimal(0);
    f.previewDeposit();
    // Keeps the wallet's answer back until the test completes it, which leaves time to change the
    // wallet while the request is open.
    f.requests->hold = OneShot<Unit>();
    const auto task = f.start(f.s().confirm());
    ASSERT_TRUE(f.loop.runUntil([&] { return f.requests->sends == 1; }));
    f.s().walletChanged();  // takes the operation over while the wallet still shows the request
    EXPECT_TRUE(f.s().unknown());
    EXPECT_EQ(f.s().detail(), "Review the funding result for " + kOwner + " on Mainnet.");
    // The answer now reaches an operation that no longer controls the view. Its hash must still be
    // saved, on disk and in the submission, because it is the only link to a transaction that may
    // have gone through.
    f.requests->hold->complete(Unit{});
    ASSERT_TRUE(f.finished(task));
    const auto kept = f.storedRecord();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->hash, kHash);
    EXPECT_EQ(f.s().submission()->hash, kHash);
    EXPECT_FALSE(f.s().transactionHash());  // the view follows the operation that holds the token
    EXPECT_EQ(f.s().detail(), "Review the funding result for " + kOwner + " on Mainnet.");
}

// On this route the user approves twice, once for a signature and once for the transaction. Only
// the transaction yields a hash, and the single record is for the deposit, with no separate
// approval step.
TEST(FundingConfirm, TheSignatureRouteAsksTwice) {
    FundingFixture f;
    f.arbitrum->route = CCTPAuthorization::signature;
    f.previewDeposit("10");
    f.run(f.s().confirm());
    EXPECT_EQ(f.wallet.signs, 1);
    EXPECT_EQ(f.requests->sends, 1);
    EXPECT_EQ(f.s().detail(),
              "CCTP deposit submitted. Check its progress and the original Veltrane account before depositing again.");
    const auto kept = f.storedRecord();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->kind, FundingPendingRecord::Kind::cctpDeposit);
    EXPECT_EQ(kept->hash, kHash);
}

} // namespace
} // namespace veltrane::test
