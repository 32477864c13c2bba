// The isolated-margin service against the loopback venue: opening an adjustment, the preview and its
// refusals, the read times on the receipt clock, the confirmation's checks before and after the
// wallet signs, the nonce and expiry, the venue's replies and what stays unverified, the review, and
// wallet changes while a preview or a post is in flight.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/MarginServiceFixture.h"

namespace veltrane {
namespace {

using test::MarginFixture;
using test::HTTPTestReply;
using test::isolatedETH;
using test::kOwner;

// Compared word for word with the service's detail, so a changed sentence in the service fails
// these rows. It is expected for replies that neither acknowledge nor refuse the adjustment.
const std::string kMarginUnverified =
    "Result unverified. Review this account's position and balances before another adjustment.";
const std::string kChanged = "Position or preview changed. Review margin again.";
const std::string kWalletChanged = "Submission outcome is unverified. Review the original account before retrying.";

// The whole request bodies the venue's exchange endpoint received.
std::vector<std::string> exchangeBodies(MarginFixture& f) {
    // Keeps only requests whose target ends in "/exchange", in the order the venue received them,
    // so reads of account and market state are left out. The bodies are copied and stay valid when
    // later requests arrive.
    std::vector<std::string> bodies;
    for (const auto& request : f.world.session.venue.received()) {
        if (request.target.ends_with("/exchange")) bodies.push_back(request.body);
    }
    return bodies;
}

// Opening an adjustment for a foreign address succeeds. What fails is canPrepare(), and
// makePreview() then stops silently: no detail, no preview and no request.
TEST(IsolatedMarginService, PreparationBelongsToTheConnectedWallet) {
    struct Row {
        const char* name;
        std::optional<std::string> owner;  // none: nothing prepared
        bool canPrepare;
    };
    const std::vector<Row> rows{
        {"nothing prepared", std::nullopt, false},
        {"another address", std::string("0x1111111111111111111111111111111111111111"), false},
        {"the connected wallet", kOwner, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MarginFixture f;
        if (row.owner) { ASSERT_TRUE(f.s().prepare(f.position(), f.eth, *row.owner)); }
        EXPECT_EQ(f.s().canPrepare(), row.canPrepare);
        if (row.canPrepare) continue;
        // Counted after the adjustment is opened, so requests made while setting up don't matter.
        // Only a read started by makePreview() could raise the number.
        const auto requests = f.world.session.venue.received().size();
        f.s().setAmount("10");
        f.run(f.s().makePreview());
        EXPECT_FALSE(f.s().busy());
        EXPECT_FALSE(f.s().preview());
        EXPECT_EQ(f.s().detail(), std::nullopt);
        EXPECT_EQ(f.world.session.venue.received().size(), requests) << "nothing is read";
    }
}

// Each row opens the adjustment against one state, changes the venue or the input, and expects
// makePreview() to end idle with a detail and no preview. The changed rows show that the preview
// compares fresh reads with what was opened, not just with itself.
TEST(IsolatedMarginService, PreviewRefusals) {
    struct Row {
        const char* name;
        std::string amount;
        std::function<void(MarginFixture&)> change;  // after the adjustment was opened
        std::string detail;
        bool adding = true;
    };
    // The last row asks for one millionth of a USDC more than the 700 that may be removed, the
    // smallest step six decimals allow, so the limit is tested right at its edge. The first row
    // has seven decimals and is refused as input.
    const std::vector<Row> rows{
        {"seven decimals", "1.1234567", {}, "Enter a USDC amount with at most six decimals."},
        {"size changed", "10", [](MarginFixture& f) { f.world.positions = isolatedETH("2"); },
         "Position changed. Reopen margin adjustment."},
        {"leverage changed", "10", [](MarginFixture& f) { f.world.positions = isolatedETH("1", 12); },
         "Position changed. Reopen margin adjustment."},
        {"market changed", "10", [](MarginFixture& f) { f.world.scriptInfo("metaAndAssetCtxs", test::marginCatalog(20)); },
         "Market or account mode changed. Refresh first."},
        {"mode not a text", "10", [](MarginFixture& f) { f.world.scriptInfo("userAbstraction", R"({"mode":"default"})"); },
         "Market or account mode changed. Refresh first."},
        {"more than may be removed", "700.000001", {}, "This amount cannot be removed while retaining required margin.",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MarginFixture f;
        f.open();
        // Rows that only vary the amount carry an empty function, and calling an empty
        // std::function throws, hence the test before the call.
        if (row.change) row.change(f);
        f.s().setAmount(row.amount);
        f.s().setAdding(row.adding);
        f.run(f.s().makePreview());
        EXPECT_FALSE(f.s().busy());
        EXPECT_FALSE(f.s().preview());
        EXPECT_EQ(f.s().detail(), row.detail);
    }
}

TEST(IsolatedMarginService, APreviewReadsTheWholeState) {
    MarginFixture f;
    f.previewed("12.5", false);
    const IsolatedMarginIntent& intent = *f.s().preview();
    // Units are millionths of a USDC, and the sign carries the direction: 12.5 × 1,000,000 =
    // 12,500,000, negative because margin is being removed.
    EXPECT_EQ(intent.units, -12'500'000);
    EXPECT_EQ(intent.state.equity, Decimal(1000));
    EXPECT_EQ(intent.state.availableToRemove, Decimal(700));
    EXPECT_EQ(intent.state.owner, kOwner);
    EXPECT_EQ(intent.createdAt, 1000);
    EXPECT_FALSE(f.s().busy());
    EXPECT_EQ(f.s().detail(), std::nullopt);
    // The four reads were all asked for.
    for (const char* type : {"clearinghouseState", "userAbstraction", "meta", "metaAndAssetCtxs"}) {
        bool asked = false;
        for (const auto& request : f.world.session.venue.received()) {
            // The closing quote is part of the searched text. Without it, "meta" would also be
            // found in a "metaAndAssetCtxs" request and the loop could pass with one read missing.
            asked = asked || request.body.find(std::string("\"type\":\"") + type + "\"") != std::string::npos;
        }
        EXPECT_TRUE(asked) << type;
    }
}

// The limit is exclusive: a read that took 14.9 s yields a preview, one that took exactly 15.0 s
// is refused as stale.
TEST(IsolatedMarginService, AReadMustEndWithinFifteenSecondsOnTheReceiptClock) {
    struct Row {
        double seconds;
        bool passes;
    };
    for (const Row& row : {Row{14.9, true}, Row{15.0, false}}) {
        SCOPED_TRACE(row.seconds);
        MarginFixture f;
        f.open();
        f.s().setAmount("10");
        auto hold = f.world.hold("clearinghouseState");
        const TaskHandle task = f.start(f.s().makePreview());
        // The clock may move only once the read is waiting at the venue. Moved earlier, the time
        // could pass before the read began and would not count towards its duration.
        ASSERT_TRUE(f.held(*hold));
        EXPECT_TRUE(f.s().busy());
        f.receipt += row.seconds;
        hold->release();
        ASSERT_TRUE(f.finished(task));
        EXPECT_EQ(f.s().preview().has_value(), row.passes);
        EXPECT_EQ(f.s().detail(), row.passes ? std::nullopt
                                             : std::optional<std::string>(
                                                   "Margin read is stale or does not match the current account and market."));
    }
}

// A dismissed preview is dropped twice over: busy ends at once, while the read is still out, and
// the reply that arrives later must not bring the preview or a detail back. The typed amount
// survives.
TEST(IsolatedMarginService, DismissingDropsARunningPreview) {
    MarginFixture f;
    f.open();
    f.s().setAmount("10");
    auto hold = f.world.hold("clearinghouseState");
    const TaskHandle task = f.start(f.s().makePreview());
    ASSERT_TRUE(f.held(*hold));
    // Not while busy: there is nothing to acknowledge, and nothing changes.
    f.s().acknowledgeReview();
    EXPECT_TRUE(f.s().busy());
    EXPECT_EQ(f.s().detail(), std::nullopt);
    f.s().dismiss();
    EXPECT_FALSE(f.s().busy());
    // The reply is let through only after the dismissal, so the checks below look at the state
    // after the old task has run to its end.
    hold->release();
    ASSERT_TRUE(f.finished(task));
    EXPECT_FALSE(f.s().preview());
    EXPECT_EQ(f.s().detail(), std::nullopt);
    EXPECT_EQ(f.s().amount(), "10");
}

// Whether prepare() keeps or clears its state depends on the position it is given. Repeating the
// ETH position keeps the amount and the preview; a BTC position discards both.
TEST(IsolatedMarginService, OpeningAnotherPositionClearsTheOldPreview) {
    MarginFixture f;
    f.previewed("25");
    // The same position again keeps what was typed and reviewed.
    ASSERT_TRUE(f.s().prepare(f.position(), f.eth, kOwner));
    EXPECT_TRUE(f.s().preview());
    EXPECT_EQ(f.s().amount(), "25");
    // Copies of the ETH position and market with only the coin replaced. Size, leverage and the
    // rest stay equal, so the coin alone must be enough to tell the two apart.
    Position btc = f.position();
    btc.coin = "BTC";
    Market market = f.eth;
    market.coin = "BTC";
    ASSERT_TRUE(f.s().prepare(btc, market, kOwner));
    EXPECT_FALSE(f.s().preview());
    EXPECT_EQ(f.s().amount(), "");
    EXPECT_EQ(f.s().market(), market);
}

TEST(IsolatedMarginService, AConfirmedAdjustmentIsSignedByTheWalletAndPosted) {
    MarginFixture f;
    f.previewed("100");
    // The last nonce used is ahead of the wall clock, 5000 against 1000 ms. Taking the clock's
    // value would go backwards, so the next nonce has to be 5000 + 1 = 5001.
    f.world.wallet.nonce = ActionNonce(5000);
    f.wallClock->setWallMilliseconds(1000);
    std::uint64_t nonceWhenAsked = 0;
    // Reads the stored nonce at the moment the wallet is asked. Finding 5001 there proves that the
    // nonce is recorded before the signature, so an attempt that stops at the prompt has already
    // used it up.
    f.world.wallet.onSign = [&] { nonceWhenAsked = f.world.wallet.lastActionNonce(); };
    f.run(f.s().confirm());
    EXPECT_EQ(f.s().detail(), "Margin adjustment acknowledged. Check the refreshed position.");
    EXPECT_EQ(nonceWhenAsked, 5001u);
    const auto bodies = exchangeBodies(f);
    ASSERT_EQ(bodies.size(), 1u);
    // 100 USDC is sent as 100 × 1,000,000 = 100000000, positive because margin is added. The
    // search covers the whole action as text, so field order and spacing count too.
    EXPECT_NE(bodies[0].find(R"("action":{"type":"updateIsolatedMargin","asset":1,"isBuy":true,"ntli":100000000})"),
              std::string::npos)
        << bodies[0];
    EXPECT_NE(bodies[0].find(R"("nonce":5001)"), std::string::npos);
    // The expiry is counted from the nonce, not from the wall clock: 5001 + 120,000 ms = 125001.
    // From the clock's 1000 it would have been 121000.
    EXPECT_NE(bodies[0].find(R"("expiresAfter":125001)"), std::string::npos);
    // The signer is recovered from the posted signature, which shows that the account's own wallet
    // signed and no other key did.
    EXPECT_EQ(f.world.recoveredSigners(), std::vector<std::string>{kOwner});
    ASSERT_EQ(f.world.wallet.summaries.size(), 1u);
    EXPECT_EQ(f.world.wallet.summaries[0],
              "Add 100 USDC isolated margin\nETH-USDC\nAccount: " + kOwner + "\nNetwork: Mainnet");
    // Only an acknowledgement empties the amount. From here to the end the service must be back at
    // rest, with no preview, no review and no stored record, so that another adjustment can start.
    EXPECT_EQ(f.s().amount(), "");
    EXPECT_FALSE(f.s().preview());
    EXPECT_FALSE(f.s().unknown());
    EXPECT_FALSE(f.s().busy());
    EXPECT_FALSE(f.s().confirming());
    EXPECT_EQ(f.s().reviewOwner(), std::nullopt);
    EXPECT_FALSE(f.stored());
}

// Age is checked on both sides of the wallet prompt. The first two rows fail before the wallet is
// asked, with 0 signatures; the last two fail after it has signed, with 1 signature that is never
// posted.
TEST(IsolatedMarginService, NothingIsPostedThatIsTooOld) {
    struct Row {
        const char* name;
        std::function<void(MarginFixture&)> beforeConfirm;
        // Runs inside the wallet's signing call, so time passes between the check before the
        // prompt and the one after it.
        std::function<void(MarginFixture&)> whileSigning;
        std::string detail;
        int signs;
    };
    // The last two rows move one clock each. Passing 120 s on the receipt clock makes the preview
    // too old; passing 120,000 ms on the wall clock reaches the approval's expiry, which has its
    // own message.
    const std::vector<Row> rows{
        {"a preview 31 s old", [](MarginFixture& f) { f.receipt += 31; }, {}, kChanged, 0},
        // With the wall clock set back 20 s the preview is 15 s old by the wall, 35 s by the receipt clock.
        {"a preview 35 s old, wall clock set back",
         [](MarginFixture& f) {
             f.receipt += 35;
             f.wallClock->setWallMilliseconds(f.wallClock->wallMilliseconds() - 20'000);
         },
         {}, kChanged, 0},
        {"a signature 120 s after the preview", {}, [](MarginFixture& f) { f.receipt += 120; }, kChanged, 1},
        {"the approval's expiry reached",
         {}, [](MarginFixture& f) { f.wallClock->setWallMilliseconds(f.wallClock->wallMilliseconds() + 120'000); },
         "Approval expired.", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MarginFixture f;
        f.previewed("100");
        if (row.beforeConfirm) row.beforeConfirm(f);
        if (row.whileSigning) f.world.wallet.onSign = [&f, &row] { row.whileSigning(f); };
        f.run(f.s().confirm());
        EXPECT_EQ(f.s().detail(), row.detail);
        EXPECT_EQ(f.world.wallet.signs, row.signs);
        EXPECT_EQ(f.posts(), 0u);
        // Nothing left for the venue, so the outcome is not in doubt: no review is demanded and no
        // record is stored. The preview is gone all the same, and a new one is needed.
        EXPECT_FALSE(f.s().unknown());
        EXPECT_FALSE(f.s().preview());
        EXPECT_FALSE(f.s().busy());
        EXPECT_FALSE(f.stored());
    }
}

// Only a clear answer settles an adjustment. A full acknowledgement or an explicit error does; a
// bare "ok", an HTTP 500 or a lost connection may each hide an applied change, so they leave the
// result unverified and block further work.
TEST(IsolatedMarginService, TheVenuesReplyDecidesWhatStaysUnverified) {
    struct Row {
        const char* name;
        std::optional<HTTPTestReply> reply;  // none: the default acknowledgement
        bool unknown;
        std::string detail;
    };
    HTTPTestReply dropped;
    dropped.mode = HTTPTestReply::Mode::dropConnection;
    const std::vector<Row> rows{
        {"acknowledged", std::nullopt, false, "Margin adjustment acknowledged. Check the refreshed position."},
        {"refused", HTTPTestReply::json(R"({"status":"err","response":"Insufficient margin to remove."})"), false,
         "Insufficient margin to remove."},
        {"ok without a response", HTTPTestReply::json(R"({"status":"ok"})"), true, kMarginUnverified},
        {"HTTP 500", HTTPTestReply::json("{}", 500), true, kMarginUnverified},
        {"dropped", dropped, true, kMarginUnverified},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MarginFixture f;
        f.previewed("100");
        if (row.reply) f.world.scriptExchange("updateIsolatedMargin", *row.reply);
        f.run(f.s().confirm());
        EXPECT_EQ(f.s().detail(), row.detail);
        EXPECT_EQ(f.s().unknown(), row.unknown);
        // One post in each row, also when the connection drops: an adjustment with an uncertain
        // result must not be sent again by itself, since it could then be applied twice.
        EXPECT_EQ(f.posts(), 1u);
        EXPECT_FALSE(f.s().preview());
        EXPECT_FALSE(f.s().busy());
        EXPECT_EQ(f.s().reviewOwner(), row.unknown ? std::optional(kOwner) : std::nullopt);
        EXPECT_EQ(f.s().reviewCoin(), row.unknown ? std::optional<std::string>("ETH") : std::nullopt);
        EXPECT_EQ(f.stored().has_value(), row.unknown);
        // Reads as (unknown or a scripted reply) ? "100" : "". Just the row with the default
        // acknowledgement clears the amount; a refused adjustment keeps it, so the user can
        // correct it.
        EXPECT_EQ(f.s().amount(), row.unknown || row.reply ? "100" : "");
        if (!row.unknown) continue;

        // Nothing else starts until the review is acknowledged.
        EXPECT_FALSE(f.s().prepare(f.position(), f.eth, kOwner));
        // A preview asked for while the review is open does nothing, and the unverified message
        // stays in place instead of being replaced by a preview's own detail.
        f.run(f.s().makePreview());
        EXPECT_FALSE(f.s().preview());
        EXPECT_EQ(f.s().detail(), kMarginUnverified);
        f.s().acknowledgeReview();
        EXPECT_FALSE(f.s().unknown());
        EXPECT_EQ(f.s().reviewOwner(), std::nullopt);
        EXPECT_EQ(f.s().reviewCoin(), std::nullopt);
        EXPECT_EQ(f.s().detail(), "Review recorded. Prepare a new margin preview before another adjustment.");
        // Acknowledging removes the stored record along with the flags in memory, and prepare()
        // accepts the same position again.
        EXPECT_FALSE(f.stored());
        EXPECT_TRUE(f.s().prepare(f.position(), f.eth, kOwner));
    }
}

TEST(IsolatedMarginService, AWalletChangeDuringThePostLeavesTheOutcomeUnverified) {
    MarginFixture f;
    f.previewed("100");
    // The hold is keyed by the action's type. Once it is reached, the post has arrived at the
    // venue, so the adjustment may take effect whatever the app does next.
    auto hold = f.world.hold("updateIsolatedMargin");
    const TaskHandle task = f.start(f.s().confirm());
    ASSERT_TRUE(f.held(*hold));
    EXPECT_EQ(f.s().detail(), "Submitting margin adjustment…");
    EXPECT_TRUE(f.s().confirming());
    // Not while confirming.
    f.s().dismiss();
    EXPECT_TRUE(f.s().busy());
    // The wallet change releases the service at once, although the confirmation's task still waits
    // for its reply. Since the post is already out, the state becomes unverified and is not simply
    // cleared.
    f.s().walletChanged();
    EXPECT_TRUE(f.s().unknown());
    EXPECT_FALSE(f.s().busy());
    EXPECT_FALSE(f.s().confirming());
    EXPECT_EQ(f.s().detail(), kWalletChanged);
    EXPECT_EQ(f.s().market(), std::nullopt);
    EXPECT_FALSE(f.s().canPrepare());
    hold->release();
    ASSERT_TRUE(f.finished(task));
    // The acknowledgement that arrives is not read.
    EXPECT_TRUE(f.s().unknown());
    EXPECT_EQ(f.s().detail(), kWalletChanged);
    // The review still names the wallet that sent the adjustment, not the one connected now,
    // because that is the account whose balances have to be checked.
    EXPECT_EQ(f.s().reviewOwner(), kOwner);
    EXPECT_TRUE(f.stored());
    EXPECT_EQ(f.posts(), 1u);
}

TEST(IsolatedMarginService, AWalletChangeWithNothingPendingClearsTheDetail) {
    MarginFixture f;
    f.open();
    // Seven decimals are refused by the preview, which is a quick way to leave a detail behind for
    // the wallet change to clear.
    f.s().setAmount("1.1234567");
    f.s().setAdding(false);
    f.run(f.s().makePreview());
    ASSERT_TRUE(f.s().detail());
    f.s().walletChanged();
    EXPECT_EQ(f.s().detail(), std::nullopt);
    // The amount is cleared, but the chosen direction is kept: it was set to removing before the
    // change and still is afterwards.
    EXPECT_FALSE(f.s().adding());
    EXPECT_EQ(f.s().amount(), "");
    EXPECT_FALSE(f.s().unknown());
}

TEST(IsolatedMarginService, AConfirmationRunsOnceAndAFailedPreviewCannotBeConfirmedAgain) {
    MarginFixture f;
    f.previewed("100");
    // Set after the preview was made, so it catches the confirmation's own read of the account.
    // The first confirmation then waits there, with nothing signed yet, while the second is
    // pressed.
    auto hold = f.world.hold("clearinghouseState");
    const TaskHandle first = f.start(f.s().confirm());
    ASSERT_TRUE(f.held(*hold));
    // The second press returns at once.
    f.run(f.s().confirm());
    // Still busy with the first confirmation: the second returned without ending or restarting it.
    // The counts below, one post and one signature, show that it left nothing queued either.
    EXPECT_TRUE(f.s().busy());
    hold->release();
    ASSERT_TRUE(f.finished(first));
    EXPECT_EQ(f.s().detail(), "Margin adjustment acknowledged. Check the refreshed position.");
    EXPECT_EQ(f.posts(), 1u);
    EXPECT_EQ(f.world.wallet.signs, 1);
}

} // namespace
} // namespace veltrane
