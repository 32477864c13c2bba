// The balance transfer service against the loopback venue with the known-key wallet: the preview and
// its refusals, the confirmation's guards, ages and balance re-checks, the shared wallet nonce, the
// venue's possible answers to the post, wallet changes, and the marker kept on disk between the post and
// a definite outcome.

#include <gtest/gtest.h>

#include "tests/app/BalanceTransferFixture.h"

namespace veltrane {
namespace {

using test::TransferFixture;
using test::kChain;
using test::kOwner;
using test::HTTPTestReply;
using test::HTTPTestHold;

// Each test drives one transfer service, reached through `f.s()`, along the path form values,
// `makePreview()`, `confirm()`, wallet signature, post. What counts is what is left afterwards:
// the detail text, the `unknown()` flag, the wallet's `signs`, the number of posts and the marker
// in the store. A preview has to exist before a confirmation can act, and `make()` builds the
// service anew so that it reads the stored marker. Held signatures and held posts stop a
// confirmation midway, which lets a test change a clock, a balance or the wallet at that exact
// point.
const std::string kTransferUnverified =
    "Transfer result is unverified. Check balances and the account log before creating another transfer.";
// The wording once the result has to be tied to a named account: after a wallet change during the
// post, or when a readable marker is found at start. The general text above serves a post that
// failed under the same wallet, and a marker too damaged to name an owner.
std::string unverifiedFor(const std::string& owner) {
    return "Transfer result for " + owner + " is unverified. Review that account's log and balances.";
}

// The direction picks the balance that limits the amount: towards perp it is the spot total, 50
// here, and towards spot it is the withdrawable 100. The account mode is checked too, and a
// refusal leaves no preview, only its reason in the detail.
TEST(BalanceTransferPreview, ReadsTheSourceSideAndRefusesAUnifiedAccount) {
    struct Case {
        // Raw JSON text, quotes included, so that a case can also answer with a number or an
        // object where a string is expected.
        std::string mode;
        bool toPerp;
        std::string amount;
        std::optional<std::string> refusal;  // none: a preview of that amount
    };
    const std::string unified = "This account uses a unified balance; separate spot/perp transfers are unavailable.";
    const std::string amountText = "Enter a positive USDC amount within the available balance, with at most six decimals";
    // Both limits are inclusive: exactly 50 and exactly 100 pass, while 50.000001, one millionth
    // more, is refused. Only the strings "default" and "disabled" let a transfer through here; the
    // number 5 and the object are treated like a unified account, so an unfamiliar mode blocks
    // rather than permits.
    const Case cases[] = {
        {R"("default")", true, "50", std::nullopt},         // spot 50 can leave
        {R"("disabled")", false, "100", std::nullopt},      // withdrawable 100
        {R"("default")", true, "50.000001", amountText},    // above the spot balance
        {R"("default")", false, "0", amountText},
        {R"("unifiedAccount")", true, "1", unified},
        {"5", true, "1", unified},
        {R"({"mode":"default"})", true, "1", unified},
    };
    for (const auto& c : cases) {
        TransferFixture f;
        f.setMode(c.mode);
        f.s().setToPerp(c.toPerp);
        f.s().setAmount(c.amount);
        f.run(f.s().makePreview());
        EXPECT_FALSE(f.s().busy());
        if (c.refusal) {
            EXPECT_FALSE(f.s().preview()) << c.mode;
            EXPECT_EQ(f.s().detail(), c.refusal) << c.mode << " " << c.amount;
        } else {
            ASSERT_TRUE(f.s().preview()) << f.s().detail().value_or("");
            EXPECT_EQ(f.s().preview()->amount(), c.amount);
            EXPECT_EQ(f.s().preview()->owner(), kOwner);
            EXPECT_EQ(f.s().preview()->chainID(), kChain);
            EXPECT_EQ(f.s().detail(), std::nullopt);
        }
        EXPECT_EQ(f.postCount(), 0u);
    }
}

// Confirmation changes nothing, silently, without a connection, while busy or unverified, or for a
// wallet now on another address or chain.
TEST(BalanceTransferConfirm, RefusesWithoutAWordWhenItMayNotRun) {
    struct Case {
        const char* name;
        std::function<void(TransferFixture&)> arrange;
    };
    const Case cases[] = {
        {"no connection", [](TransferFixture& f) { f.scripted->current.reset(); }},
        {"another address", [](TransferFixture& f) { f.scripted->connect(test::kOtherOwner, kChain); }},
        {"another chain", [](TransferFixture& f) { f.scripted->connect(kOwner, 1); }},
        {"unverified",
         [](TransferFixture& f) {
             // The marker has to be in the store before `make()`, because the service picks it up
             // when it is built. The key ends in the network's name.
             f.store->setString("funding.transfer.pending.mainnet",
                                PendingTransferMarker{kOwner, NetworkEnvironment::mainnet, true, "1", 7}.encoded());
             f.make();
         }},
    };
    for (const auto& c : cases) {
        TransferFixture f;
        // The unverified case replaces the service while arranging, so a preview made here would
        // be lost with the old one.
        if (std::string(c.name) != "unverified") f.previewTransfer();
        c.arrange(f);
        // Read after the arrangement, so that any difference found below comes from the two calls
        // and not from the setup.
        const auto detail = f.s().detail();
        f.run(f.s().confirm());
        f.run(f.s().makePreview());
        EXPECT_EQ(f.s().detail(), detail) << c.name;
        EXPECT_EQ(f.wallet.signs, 0) << c.name;
        EXPECT_EQ(f.postCount(), 0u) << c.name;
    }
    // Busy: a second confirmation while the first waits for the wallet.
    TransferFixture f;
    f.previewTransfer();
    // With `hold` set, the wallet counts the request in `signs` but returns no signature until the
    // hold is completed. Waiting for `signs == 1` therefore stops the first confirmation exactly
    // while the wallet is open.
    f.wallet.hold = OneShot<Unit>();
    auto first = f.start(f.s().confirm());
    ASSERT_TRUE(f.loop.runUntil([&] { return f.wallet.signs == 1; }));
    // Both calls must return by themselves while the first confirmation is still waiting. The
    // detail stays that confirmation's own prompt, and completing the hold leads to one post, not
    // two.
    f.run(f.s().confirm());
    f.run(f.s().makePreview());
    EXPECT_EQ(f.wallet.signs, 1);
    EXPECT_EQ(f.s().detail(), "Review the transfer in your wallet.");
    f.wallet.hold->complete(Unit{});
    ASSERT_TRUE(f.finished(first));
    EXPECT_EQ(f.postCount(), 1u);
}

TEST(BalanceTransferConfirm, AnAcknowledgedTransferIsPostedOnceSignedByTheOwner) {
    TransferFixture f;
    f.previewTransfer("7.50", false);
    // The amount is normalised at the preview: 7.50 becomes 7.5, and that same text then appears
    // in the wallet's summary and in the posted action.
    EXPECT_EQ(f.s().preview()->amount(), "7.5");
    // Orders and transfers draw on one nonce counter in the wallet. Having the order take a nonce
    // first shows that the transfer continues from it, at `orderNonce + 1`; a nonce of the
    // service's own could collide with the order's.
    const std::uint64_t orderNonce = f.wallet.advanceActionNonce(f.clock->wallMilliseconds());  // an order just signed
    f.run(f.s().confirm());
    ASSERT_EQ(f.postCount(), 1u);
    EXPECT_EQ(f.recovered(), std::vector<std::string>{kOwner});
    const JSONValue body = JSONValue::parse(f.postedBodies()[0]);
    EXPECT_EQ(body["action"]["type"], JSONValue("usdClassTransfer"));
    EXPECT_EQ(body["action"]["amount"], JSONValue("7.5"));
    EXPECT_EQ(body["action"]["toPerp"], JSONValue(false));
    EXPECT_EQ(body["nonce"].int64(), static_cast<std::int64_t>(orderNonce + 1));
    EXPECT_EQ(f.wallet.lastActionNonce(), orderNonce + 1);
    ASSERT_EQ(f.wallet.summaries.size(), 1u);
    EXPECT_EQ(f.wallet.summaries[0], "Transfer 7.5 USDC\nPerp → Spot\nAccount: " + kOwner + "\nNetwork: Mainnet");
    EXPECT_EQ(f.s().detail(), "Transfer acknowledged. Balances will refresh.");
    // Success empties the amount, but the direction still reads perp to spot, as it was chosen.
    EXPECT_EQ(f.s().amount(), "");
    EXPECT_FALSE(f.s().toPerp());
    EXPECT_FALSE(f.s().preview());
    EXPECT_FALSE(f.s().unknown());
    EXPECT_FALSE(f.s().busy());
    EXPECT_FALSE(f.stored());
    // The same preview is never signed again, and a fresh one takes a larger nonce.
    f.run(f.s().confirm());
    // The first confirmation used up the preview, so a repeated one finds nothing to sign and the
    // count stays at 1.
    EXPECT_EQ(f.postCount(), 1u);
    f.previewTransfer("1");
    f.run(f.s().confirm());
    ASSERT_EQ(f.postCount(), 2u);
    EXPECT_GT(JSONValue::parse(f.postedBodies()[1])["nonce"].int64(), body["nonce"].int64());
}

// The ages run on the monotonic (receipt) clock: 30 s before the wallet, 120 s for its signature; a
// wall clock set back changes neither.
TEST(BalanceTransferConfirm, AnOldPreviewOrALateSignatureSendsNothing) {
    const std::string expired = "Transfer preview expired. Create a new preview.";
    {
        TransferFixture f;
        f.previewTransfer();
        // Exactly 30 seconds is already too old: the preview must be younger than the limit. The
        // check comes before the wallet is asked, hence no signature request.
        f.advance(30);
        f.run(f.s().confirm());
        EXPECT_EQ(f.s().detail(), expired);
        EXPECT_EQ(f.wallet.signs, 0);
        EXPECT_FALSE(f.s().preview());
    }
    {
        TransferFixture f;
        f.previewTransfer();
        f.advance(35);
        // By the wall clock the preview would now look at most 15 seconds old (35 less 20) and
        // would pass, so the refusal proves that the other clock decides.
        f.clock->setWallMilliseconds(f.clock->wallMilliseconds() - 20'000);
        f.run(f.s().confirm());
        EXPECT_EQ(f.s().detail(), expired);
        EXPECT_EQ(f.wallet.signs, 0);
    }
    {
        TransferFixture f;
        f.previewTransfer();
        f.wallet.hold = OneShot<Unit>();
        auto confirming = f.start(f.s().confirm());
        ASSERT_TRUE(f.loop.runUntil([&] { return f.wallet.signs == 1; }));
        // One second past the limit for a signature. The wallet does sign, but the age is checked
        // again afterwards, before the marker is written, so neither a post nor an unverified
        // state remains.
        f.advance(121);
        f.wallet.hold->complete(Unit{});
        ASSERT_TRUE(f.finished(confirming));
        EXPECT_EQ(f.s().detail(), expired);
        EXPECT_EQ(f.postCount(), 0u);
        EXPECT_FALSE(f.s().unknown());
        EXPECT_FALSE(f.stored());
    }
}

TEST(BalanceTransferConfirm, ABalanceThatFellWhileTheWalletWasOpenSendsNothing) {
    TransferFixture f;
    f.previewTransfer("40");
    // The balance drops to one millionth below the 40 being sent, after the preview had accepted
    // it and while the wallet is signing. Only a second balance read after the signature can
    // notice this.
    f.wallet.onSign = [&] { f.setSpotTotal("39.999999"); };
    f.run(f.s().confirm());
    EXPECT_EQ(f.wallet.signs, 1);
    EXPECT_EQ(f.s().detail(), "Available balance changed. Create a new preview.");
    EXPECT_EQ(f.postCount(), 0u);
    EXPECT_FALSE(f.s().preview());
    // The amount stays in the form, unlike after an acknowledged transfer, since nothing was sent
    // and the user may preview again.
    EXPECT_EQ(f.s().amount(), "40");
}

// What the venue's answer to the post leaves behind.
TEST(BalanceTransferConfirm, TheVenuesAnswerDecidesTheOutcome) {
    struct Case {
        const char* name;
        std::optional<HTTPTestReply> reply;
        bool timeOut;
        bool unknown;
        std::string detail;
    };
    HTTPTestReply dropped;
    dropped.mode = HTTPTestReply::Mode::dropConnection;
    // Only an explicit "err" status counts as a definite refusal and shows the venue's own words.
    // A bare "ok", a 500, a lost connection and a timeout all leave open whether the transfer was
    // carried out, so each one blocks further transfers; treating them as failures could lead to
    // sending the money twice.
    const Case cases[] = {
        {"refused", HTTPTestReply::json(R"({"status":"err","response":"Insufficient balance for transfer"})"), false,
         false, "Insufficient balance for transfer"},
        {"ok without default", HTTPTestReply::json(R"({"status":"ok"})"), false, true, kTransferUnverified},
        {"HTTP 500", HTTPTestReply::json("oops", 500), false, true, kTransferUnverified},
        {"dropped", dropped, false, true, kTransferUnverified},
        {"timed out", std::nullopt, true, true, kTransferUnverified},
    };
    for (const auto& c : cases) {
        TransferFixture f;
        f.previewTransfer();
        std::shared_ptr<HTTPTestHold> hold;
        if (c.reply) f.replyToPost(*c.reply);
        if (c.timeOut) hold = f.holdPost();
        auto confirming = f.start(f.s().confirm());
        if (c.timeOut) {
            ASSERT_TRUE(f.held(*hold));
            EXPECT_TRUE(f.stored()) << "the marker is on disk while the post is out";
            // The request's time limit arms its timer beside the send, so the venue can hold the post
            // before the timer sleeps: moving the clock before then would leave the limit unmet.
            ASSERT_TRUE(f.transportClock->waitForSleepers(1));
            // 21 seconds take the request past its time limit. Only the transport's clock moves;
            // `f.clock`, on which the preview ages, stays where it is.
            f.transportClock->advance(std::chrono::seconds(21));
        }
        ASSERT_TRUE(f.finished(confirming)) << c.name;
        EXPECT_EQ(f.postCount(), 1u) << c.name;
        EXPECT_EQ(f.s().unknown(), c.unknown) << c.name;
        EXPECT_EQ(f.s().detail(), c.detail) << c.name;
        // The submitted owner and the stored marker go together with the unverified state: all
        // three are present after an open outcome and gone after a definite refusal.
        EXPECT_EQ(f.s().submittedOwner(), c.unknown ? std::optional<std::string>(kOwner) : std::nullopt) << c.name;
        EXPECT_EQ(f.stored().has_value(), c.unknown) << c.name;
        EXPECT_FALSE(f.s().preview()) << c.name;
        EXPECT_FALSE(f.s().busy()) << c.name;
        if (hold) hold->release();
        if (!c.unknown) continue;
        // Only the acknowledgement opens the way to another preview.
        f.s().setAmount("1");
        f.run(f.s().makePreview());
        EXPECT_FALSE(f.s().preview()) << c.name;
        f.s().acknowledgeReview();
        EXPECT_FALSE(f.s().unknown());
        EXPECT_EQ(f.s().detail(), "Account log reviewed. A new transfer requires a fresh preview and wallet approval.");
        EXPECT_FALSE(f.stored()) << c.name;
        f.previewTransfer("1");
    }
}

// Once the post is out, a wallet change cannot take it back. The service stops waiting at once,
// turns unverified and names the account that sent the transfer, since the wallet now shows
// another.
TEST(BalanceTransferConfirm, AWalletChangeDuringThePostNamesTheSubmittedAccount) {
    TransferFixture f;
    f.previewTransfer();
    const auto hold = f.holdPost();
    auto confirming = f.start(f.s().confirm());
    ASSERT_TRUE(f.held(*hold));
    EXPECT_EQ(f.s().detail(), "Submitting transfer…");
    f.scripted->connect(test::kOtherOwner, kChain);
    // Connecting the other account only changes what the wallet reports; this call is what makes
    // the service react.
    f.s().walletChanged();
    EXPECT_TRUE(f.s().unknown());
    EXPECT_FALSE(f.s().busy());
    EXPECT_EQ(f.s().detail(), unverifiedFor(kOwner));
    hold->release();
    ASSERT_TRUE(f.finished(confirming));
    // The acknowledged reply of the superseded post changes nothing.
    EXPECT_TRUE(f.s().unknown());
    EXPECT_EQ(f.s().detail(), unverifiedFor(kOwner));
    EXPECT_TRUE(f.stored());
    // Later wallet changes restate it for the same account.
    f.s().walletChanged();
    EXPECT_EQ(f.s().detail(), unverifiedFor(kOwner));
}

// The counterpart to a change during the post: nothing has left yet, so the form is cleared and no
// warning or marker is needed.
TEST(BalanceTransferWallet, AChangeBeforeThePostResetsTheForm) {
    TransferFixture f;
    f.previewTransfer("3", false);
    f.wallet.hold = OneShot<Unit>();
    auto confirming = f.start(f.s().confirm());
    ASSERT_TRUE(f.loop.runUntil([&] { return f.wallet.signs == 1; }));
    f.s().walletChanged();
    EXPECT_FALSE(f.s().busy());
    EXPECT_FALSE(f.s().preview());
    EXPECT_EQ(f.s().amount(), "");
    EXPECT_FALSE(f.s().toPerp());
    EXPECT_EQ(f.s().detail(), std::nullopt);
    // The signature arrives after the change. The superseded confirmation has to end without
    // posting it and without writing a detail into the cleared form.
    f.wallet.hold->complete(Unit{});
    ASSERT_TRUE(f.finished(confirming));
    EXPECT_EQ(f.postCount(), 0u);
    EXPECT_FALSE(f.s().unknown());
    EXPECT_EQ(f.s().detail(), std::nullopt);
}

// The marker of a posted transfer is read back at the next start; one that is no marker still blocks.
TEST(BalanceTransferRecord, AKeptMarkerIsUnverifiedAtTheNextStart) {
    TransferFixture f;
    f.store->setString("funding.transfer.pending.mainnet",
                       PendingTransferMarker{kOwner, NetworkEnvironment::mainnet, false, "2.5", 1'700'000'000'123}.encoded());
    f.make();
    EXPECT_TRUE(f.s().unknown());
    EXPECT_EQ(f.s().submittedOwner(), kOwner);
    EXPECT_EQ(f.s().detail(), unverifiedFor(kOwner));
    f.s().acknowledgeReview();
    EXPECT_FALSE(f.stored());
    f.make();
    EXPECT_FALSE(f.s().unknown());

    // Text that cannot be decoded might still stand for a posted transfer, so it blocks as well.
    // With no owner to read from it, the general wording is used.
    f.store->setString("funding.transfer.pending.mainnet", "{not json");
    f.make();
    EXPECT_TRUE(f.s().unknown());
    EXPECT_EQ(f.s().detail(), kTransferUnverified);
    // Another network's marker is that network's.
    f.store->remove("funding.transfer.pending.mainnet");
    f.store->setString("funding.transfer.pending.testnet",
                       PendingTransferMarker{kOwner, NetworkEnvironment::testnet, true, "1", 1}.encoded());
    f.make();
    EXPECT_FALSE(f.s().unknown());
}

TEST(BalanceTransferRecord, TheMarkerKeepsOwnerNetworkDirectionAmountAndNonce) {
    // The nonce lies above the largest signed 64-bit value, 9,223,372,036,854,775,807, so the
    // round trip fails if it passes through a signed integer or a double. The samples below carry
    // the nonce as a JSON string.
    const PendingTransferMarker marker{kOwner, NetworkEnvironment::testnet, false, "0.000001", 18'446'744'073'709'431'614u};
    EXPECT_EQ(PendingTransferMarker::decode(marker.encoded()), marker);
    // Each text fails for its own reason: no JSON at all, an array instead of an object, an owner
    // far too short for an address, and a negative nonce.
    for (const char* text : {"", "[]", R"({"owner":"0x12","network":"mainnet","toPerp":true,"amount":"1","nonce":"1"})",
                             R"({"owner":"0x2b5ad5c4795c026514f8317c7a215e218dccd6cf","network":"mainnet","toPerp":true,"amount":"1","nonce":"-1"})"}) {
        EXPECT_EQ(PendingTransferMarker::decode(text), std::nullopt) << text;
    }
}

} // namespace
} // namespace veltrane
