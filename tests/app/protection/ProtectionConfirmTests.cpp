// Confirming a previewed take-profit / stop-loss batch against the loopback venue, whose exchange
// endpoint recovers the signer of every body: the session gate, the wallet road's nonce, the signer
// check, the 30-second window after signing, the pending rows kept before the post, the venue's
// answers per leg, and wallet changes during the prompt and during the post.

#include <csignal>

#include <gtest/gtest.h>

#include "VeltraneCore/signing/WalletError.h"
#include "tests/app/ProtectionServiceFixture.h"

namespace veltrane::test {
namespace {

// These texts are compared whole with what the service reports, so a change of wording there has
// to be made here too. Rows carry kPending when a post went out but no usable answer per order
// came back: on HTTP 500, on a dropped connection, or after a wallet change during the post.
const std::string kPending = "Submission pending; check this order before retrying.";
const std::string kProtectionUnverified =
    "Batch result is unverified. Check each original and replacement order before creating another review.";

// Flattens each row to "kind:text", so one vector comparison checks the number of rows, their
// order and their reasons. The colon stays when there is no text: a resting order gives
// "resting:", a refused one "rejected:Insufficient margin".
std::vector<std::string> statusTexts(const ProtectionService& s) {
    std::vector<std::string> texts;
    for (const auto& row : s.results()) texts.push_back(std::string(rawValue(row.status.kind())) + ":" + row.status.text());
    return texts;
}

TEST(ProtectionConfirm, TheSessionGate) {
    ProtectionFixture f(false);
    f.previewPosition();
    // The id is copied before confirming because the confirmation drops the preview, even when the
    // gate stops it.
    const auto id = f.s().preview()->id();
    f.run(f.s().confirm(true));
    EXPECT_EQ(f.s().detail(), "Open Manage Session authorization to unlock or renew trading.");
    EXPECT_TRUE(f.s().requiresSessionAuthorization());
    // A stop at the gate does not mark the preview as executed, yet the preview is gone all the
    // same, so unlocking the session must be followed by a new preview.
    EXPECT_FALSE(f.s().executed().contains(id));
    EXPECT_FALSE(f.s().preview());
    EXPECT_FALSE(f.s().busy());
    EXPECT_TRUE(f.world.postedActions().empty());
}

TEST(ProtectionConfirm, TheSessionSignsOneBatch) {
    ProtectionFixture f;
    f.previewPosition();
    const auto id = f.s().preview()->id();
    f.world.scriptExchange("order", HTTPTestReply::json(orderReply({resting(21), resting(22)})));
    f.run(f.s().confirm(true));
    ASSERT_EQ(f.world.postedActions().size(), 1u);
    // On the session road the agent's key signs, not the owner's; the results below still belong
    // to kOwner. The wallet road recovers kOwner itself.
    EXPECT_EQ(f.world.recoveredSigners(), std::vector<std::string>{*f.world.agent});
    EXPECT_EQ(f.s().detail(), "Batch acknowledged. Review each order below; waiting or open orders have not filled.");
    EXPECT_EQ(statusTexts(f.s()), (std::vector<std::string>{"resting:", "resting:"}));
    EXPECT_FALSE(f.s().needsReview());
    EXPECT_FALSE(f.s().preview());
    EXPECT_TRUE(f.s().executed().contains(id));
    EXPECT_EQ(f.s().resultOwner(), kOwner);
    EXPECT_EQ(f.s().resultCoin(), "ETH");
    const auto record = ProtectionRecord::read(f.stored().value_or(""), NetworkEnvironment::mainnet);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->rows, f.s().results());
    EXPECT_DOUBLE_EQ(record->timestamp, ProtectionRecord::referenceSeconds(1'700'000'000'000));

    // The same preview is never confirmed twice, and a second confirm without one changes nothing.
    f.run(f.s().confirm(true));
    EXPECT_EQ(f.world.postedActions().size(), 1u);
}

// The nonce is the clock's value unless that is not above the last one used, in which case it is
// the last plus one. With 500 already taken, a clock at 400 gives 501 and a clock at 900 gives
// 900.
TEST(ProtectionConfirm, TheWalletRoadNonce) {
    struct Case {
        const char* name;
        std::int64_t clock;
        bool refuse;
        std::uint64_t nonce;
    };
    const Case cases[] = {
        {"clock behind the last nonce", 400, false, 501},
        {"the wallet refuses", 400, true, 501},
        {"clock ahead", 900, false, 900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectionFixture f(false);
        f.wallClock = std::make_shared<ManualClock>(c.clock);
        // Builds the service anew so that it uses the clock set just above; this has to come
        // before the preview, which belongs to the service.
        f.make();
        (void)f.world.wallet.nonce.next(500);
        // The refusal is thrown from inside the signing call, after the nonce was chosen, so the
        // check for 501 below holds for this case as well.
        if (c.refuse) f.world.wallet.onSign = [] { throw WalletError::rejected("User rejected the request."); };
        f.world.scriptExchange("order", HTTPTestReply::json(orderReply({resting(21), resting(22)})));
        f.previewPosition();
        f.run(f.s().confirm(false));
        EXPECT_EQ(f.world.wallet.lastActionNonce(), c.nonce);
        ASSERT_EQ(f.world.wallet.summaries.size(), 1u);
        // Both legs sell, so each price bound lies 10% below its trigger: 3300 gives 2970 and 2700
        // gives 2430.
        EXPECT_EQ(f.world.wallet.summaries[0],
                  "Position TP / SL · ETH-USDC\n"
                  "Take profit: SELL Entire position at trigger, trigger 3300, price bound 2970\n"
                  "Stop loss: SELL Entire position at trigger, trigger 2700, price bound 2430\n"
                  "One signature; each order has its own result. Partial success is possible.");
        if (c.refuse) {
            EXPECT_EQ(f.s().detail(), "User rejected the request.");
            EXPECT_TRUE(f.bodies.empty());
            continue;
        }
        ASSERT_EQ(f.bodies.size(), 1u) << f.s().detail().value_or("");
        const JSONValue body = JSONValue::parse(f.bodies[0]);
        EXPECT_EQ(body["nonce"].int64(), static_cast<std::int64_t>(c.nonce));
        // The expiry is counted from the nonce and not from the clock: nonce 501 gives 120501 even
        // though the clock stands at 400.
        EXPECT_EQ(body["expiresAfter"].int64(), static_cast<std::int64_t>(c.nonce + 120'000));
        EXPECT_EQ(f.world.recoveredSigners(), std::vector<std::string>{kOwner});
    }
}

TEST(ProtectionConfirm, AnotherSignerIsRefused) {
    ProtectionFixture f(false);
    // The wallet now signs with a different key while the reviewed account stays the same. The
    // mismatch is found before any row is kept or stored, so the refusal leaves nothing to review.
    f.world.wallet.signingKey = testKey(3);
    f.previewPosition();
    f.run(f.s().confirm(false));
    EXPECT_EQ(f.s().detail(), "Signature does not match the reviewed account");
    EXPECT_TRUE(f.s().results().empty());
    EXPECT_FALSE(f.stored());
    EXPECT_TRUE(f.bodies.empty());
}

TEST(ProtectionConfirm, TheThirtySecondWindow) {
    struct Case {
        const char* name;
        double before;  // added to the receipt clock between the preview and the confirmation
        double during;  // added while the wallet signs
        bool posted;
    };
    // The age of the preview must be at least zero and less than 30 seconds, and it is checked
    // both before and after signing. 20 + 9 = 29 is posted; 20 + 10 = 30 passes the first check
    // and fails the second; an age of -1 counts as expired too.
    const Case cases[] = {
        {"29 s in all", 20, 9, true},
        {"30 s at the first validation", 30, 0, false},
        {"clock set back", -1, 0, false},
        {"30 s at the second validation", 20, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectionFixture f(false);
        f.world.scriptExchange("order", HTTPTestReply::json(orderReply({resting(21), resting(22)})));
        f.previewPosition();
        f.receipt += c.before;
        // Runs while the wallet signs, so this time falls between the two checks. The fixture is
        // new for each case, so the added seconds do not carry over.
        f.world.wallet.onSign = [&f, &c] { f.receipt += c.during; };
        f.run(f.s().confirm(false));
        EXPECT_EQ(f.bodies.size(), c.posted ? 1u : 0u);
        EXPECT_FALSE(f.s().preview());
        if (!c.posted) {
            EXPECT_EQ(f.s().detail(), "TP/SL preview expired. Prepare a fresh review.");
            EXPECT_TRUE(f.s().results().empty());
        }
    }
}

TEST(ProtectionConfirm, AChangedFeeFailsBeforeSigning) {
    ProtectionFixture f;
    f.previewPosition();
    // Scripted after the preview was made, so the confirmation can only notice the new rates by
    // asking for the fees again.
    f.world.scriptInfo("userFees", R"({"userAddRate":"0.00015","userCrossRate":"0.0009","userSpotAddRate":"0.0004","userSpotCrossRate":"0.0007","activeReferralDiscount":"0"})");
    f.run(f.s().confirm(true));
    EXPECT_EQ(f.s().detail(), "Account fees increased. Create a new preview to review the current estimate.");
    EXPECT_TRUE(f.world.postedActions().empty());
    EXPECT_FALSE(f.s().preview());
}

// The gate stays open only when the outcome of the whole batch is known and uniform. One refusal
// beside a resting order, or any unknown row, sets needsReview; a batch refused outright does not,
// since no order was placed.
TEST(ProtectionConfirm, WhatTheVenueAnswers) {
    HTTPTestReply dropped;
    dropped.mode = HTTPTestReply::Mode::dropConnection;
    struct Case {
        const char* name;
        HTTPTestReply reply;
        std::vector<std::string> statuses;
        std::string detail;
        bool gate;
    };
    const Case cases[] = {
        {"both accepted", HTTPTestReply::json(orderReply({resting(21), resting(22)})), {"resting:", "resting:"},
         "Batch acknowledged. Review each order below; waiting or open orders have not filled.", false},
        {"one refused", HTTPTestReply::json(orderReply({refused("Insufficient margin"), resting(22)})),
         {"rejected:Insufficient margin", "resting:"},
         "Partial failure: 1 of 2 orders were rejected. Successful orders remain in effect; no automatic rollback or retry was sent.",
         true},
        {"the batch refused", HTTPTestReply::json(R"({"status":"err","response":"Too many orders"})"),
         {"rejected:Too many orders", "rejected:Too many orders"},
         "All orders were rejected. Review the reasons below before preparing another batch.", false},
        {"an answer of another shape", HTTPTestReply::json(R"({"status":"ok","response":{"type":"default"}})"),
         {"unknown:Response does not match the submitted batch. Check each order.",
          "unknown:Response does not match the submitted batch. Check each order."},
         "2 order result(s) remain unverified. Check each order before retrying.", true},
        {"HTTP 500", HTTPTestReply::json("oops", 500), {"unknown:" + kPending, "unknown:" + kPending}, kProtectionUnverified, true},
        {"a dropped connection", dropped, {"unknown:" + kPending, "unknown:" + kPending}, kProtectionUnverified, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectionFixture f;
        f.world.scriptExchange("order", c.reply);
        f.previewPosition();
        f.run(f.s().confirm(true));
        EXPECT_EQ(statusTexts(f.s()), c.statuses);
        EXPECT_EQ(f.s().detail(), c.detail);
        EXPECT_EQ(f.s().needsReview(), c.gate);
        EXPECT_FALSE(f.s().preview());
        EXPECT_FALSE(f.s().busy());
        const auto record = ProtectionRecord::read(f.stored().value_or(""), NetworkEnvironment::mainnet);
        ASSERT_TRUE(record);
        // The stored rows follow the venue's answer: they are the final statuses where it could be
        // read, and still the pending ones after HTTP 500 or a dropped connection.
        EXPECT_EQ(record->rows, f.s().results());
    }
}

// Orders 11 and 12 are replaced through batchModify by 21 and 22. Unlike a fresh batch with the
// same answer, acceptance does not clear the review, because the originals may still be active.
TEST(ProtectionConfirm, AcceptedReplacementsStillNeedTheirOriginalsReviewed) {
    ProtectionFixture f;
    f.openOrders({ethProtection(11, true, "3300"), ethProtection(12, false, "2700")});
    f.world.scriptExchange("batchModify", HTTPTestReply::json(orderReply({resting(21), resting(22)})));
    ASSERT_TRUE(f.s().prepare(ethPerp(), std::nullopt,
                              std::vector<OpenOrder>{ethProtection(11, true, "3300"), ethProtection(12, false, "2700")},
                              std::nullopt));
    f.s().setTakeProfit("3350");
    f.s().setStopLoss("2650");
    f.run(f.s().makePreview());
    ASSERT_TRUE(f.s().preview()) << f.s().detail().value_or("");
    f.run(f.s().confirm(true));
    EXPECT_EQ(f.s().detail(),
              "Batch acknowledged. Review each order below; waiting or open orders have not filled. 2 original order(s) "
              "still require review; they may remain active.");
    EXPECT_TRUE(f.s().needsReview());
    // The row keeps the id of the order it replaces, so that the original can be looked up.
    EXPECT_EQ(f.s().results().at(0).originalOID, 11u);
}

TEST(ProtectionConfirm, AWalletChangeDuringThePromptPostsNothing) {
    ProtectionFixture f(false);
    f.previewPosition();
    f.world.wallet.hold.emplace();
    auto confirm = f.world.start(f.s().confirm(false));
    // Waits until the wallet has been asked to sign; otherwise the wallet change could come before
    // the prompt and test a different path.
    ASSERT_TRUE(f.world.session.loop.runUntil([&] { return f.world.wallet.signs == 1; }));
    f.s().walletChanged();
    // The service is free at once, although the signature is still outstanding.
    EXPECT_FALSE(f.s().busy());
    EXPECT_FALSE(f.s().preview());
    // The signature arrives after the change. The old confirmation must then end without posting,
    // storing rows or making the service busy again.
    f.world.wallet.hold->complete(Unit{});
    ASSERT_TRUE(f.finished(confirm));
    EXPECT_TRUE(f.bodies.empty());
    EXPECT_TRUE(f.s().results().empty());
    EXPECT_FALSE(f.stored());
    EXPECT_FALSE(f.s().busy());
}

TEST(ProtectionConfirm, AWalletChangeDuringThePostKeepsThePendingRows) {
    ProtectionFixture f;
    f.previewPosition();
    auto hold = f.world.hold("order");
    auto confirm = f.world.start(f.s().confirm(true));
    // Once the venue holds the request the batch has left, so the pending rows must survive the
    // wallet change, unlike a change during the prompt.
    ASSERT_TRUE(f.held(*hold));
    EXPECT_EQ(f.s().detail(), "Submitting the approved batch…");
    f.s().walletChanged();
    hold->release();
    ASSERT_TRUE(f.finished(confirm));
    // The venue's late answer is not applied to the rows; they stay unknown and must be checked by
    // hand.
    EXPECT_EQ(statusTexts(f.s()), (std::vector<std::string>{"unknown:" + kPending, "unknown:" + kPending}));
    EXPECT_EQ(f.s().detail(), "Review the TP/SL results for the original account: " + kOwner + ".");
    EXPECT_TRUE(f.s().needsReview());
    const auto record = ProtectionRecord::read(f.stored().value_or(""), NetworkEnvironment::mainnet);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->rows, f.s().results());
}

TEST(ProtectionConfirm, ALongRejectionIsKeptBounded) {
    ProtectionFixture f;
    // Two million characters from the venue must not reach the settings: the row's text is cut
    // below 2,000 and the whole record stays below 10,000.
    const std::string text(2'000'000, 'x');
    f.world.scriptExchange("order", HTTPTestReply::json(orderReply({refused(text), resting(22)})));
    f.previewPosition();
    f.run(f.s().confirm(true));
    ASSERT_EQ(f.s().results().size(), 2u);
    EXPECT_EQ(f.s().results()[0].status.kind(), ProtectionLegStatus::Kind::rejected);
    EXPECT_LT(f.s().results()[0].status.text().size(), 2'000u);
    EXPECT_LT(f.stored().value_or("").size(), 10'000u);
    // A restart reads the record back.
    f.make();
    EXPECT_EQ(f.s().results().size(), 2u);
}

} // namespace
} // namespace veltrane::test
