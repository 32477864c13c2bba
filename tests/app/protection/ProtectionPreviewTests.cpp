// Preparing and previewing a take-profit / stop-loss batch against the loopback venue: the modes and
// their refusals, the fields seeded from the orders to replace, the fresh reads and their ages on the
// receipt clock, and a wallet change that makes a running preview vanish.

#include <gtest/gtest.h>

#include "tests/app/ProtectionServiceFixture.h"

namespace veltrane::test {
namespace {

// Runs the protection service of a fixture through prepare, order loading and preview, and checks
// which state is visible afterwards. A preview depends on an earlier prepare, which supplies the
// market and the editable texts, and on a connected wallet. Tests that need overlap hold one named
// venue request, start the preview without waiting, act while it is suspended, then release the
// reply and turn the loop until the task finishes. The receipt clock moves only when a test
// advances it, so ages are exact.
const std::string kExpired = "TP/SL preview expired. Prepare a fresh review.";
const std::string kStale = "TP/SL account data changed or expired. Refresh the review.";

// Two states make prepare return false: kept results that still need review, and work in progress.
// A refusal has to leave the market, the drafts, the results and the stored record as they were.
TEST(ProtectionPreview, PrepareIsRefusedWhileBusyOrUnderReview) {
    {
        SCOPED_TRACE("under review");
        ProtectionFixture f;
        f.keep({ProtectionFixture::row(ProtectionRole::takeProfit, 1, ProtectionLegStatus::unknown("pending")),
                ProtectionFixture::row(ProtectionRole::stopLoss, 2, ProtectionLegStatus::resting(4))});
        // Copied before the call, so a refused prepare that rewrote or dropped the record would
        // show up in the comparison below.
        const auto stored = f.stored();
        ASSERT_TRUE(f.s().needsReview());
        EXPECT_FALSE(f.s().prepare(ethPerp(), std::nullopt, std::nullopt, std::nullopt));
        EXPECT_FALSE(f.s().market());
        EXPECT_EQ(f.s().results().size(), 2u);
        EXPECT_EQ(f.stored(), stored);
        EXPECT_EQ(f.s().detail(), "Last TP/SL submission for " + kOwner +
                                      ". Check each order's current status before placing a replacement.");
    }
    {
        SCOPED_TRACE("busy");
        ProtectionFixture f;
        f.preparePosition();
        // Holding this reply keeps the preview in flight. Busy is asserted without turning the
        // loop, so the flag must already be set when start returns.
        auto hold = f.world.hold("clearinghouseState");
        auto preview = f.world.start(f.s().makePreview());
        ASSERT_TRUE(f.s().busy());
        // An entry intent is passed on purpose: had prepare stored it before checking busy, a
        // parent draft would appear and the text 3300 would be lost.
        EXPECT_FALSE(f.s().prepare(ethPerp(), f.world.intent(), std::nullopt, std::nullopt));
        EXPECT_FALSE(f.s().parentDraft());
        EXPECT_EQ(f.s().takeProfit(), "3300");
        hold->release();
        // The refused call must not disturb the running preview either, which still completes and
        // delivers its result.
        EXPECT_TRUE(f.world.session.loop.runUntil([&] { return preview.isFinished(); }));
        EXPECT_TRUE(f.s().preview()) << f.s().detail().value_or("");
    }
}

TEST(ProtectionPreview, PrepareSeedsTheEditableFields) {
    ProtectionFixture f;
    OpenOrder tp = ethProtection(11, true, "3300", "Take Profit Limit");
    // The limit differs from the trigger of 3300, so mixing up the two prices would be noticed.
    tp.limitPx = "3290";
    // A second take-profit at 3400 sits between the pair. The field still reads 3300, so the first
    // order of a role seeds it.
    OpenOrder middle = ethProtection(13, true, "3400");
    OpenOrder sl = ethProtection(12, false, "2700", "Stop Market");
    ASSERT_TRUE(f.s().prepare(ethPerp(), std::nullopt, std::vector<OpenOrder>{tp, middle, sl}, std::nullopt));
    EXPECT_TRUE(f.s().modifying());
    EXPECT_EQ(f.s().takeProfit(), "3300");
    EXPECT_EQ(f.s().takeProfitLimit(), "3290");
    EXPECT_EQ(f.s().takeProfitExecution(), TriggerExecution::limit);
    EXPECT_EQ(f.s().stopLoss(), "2700");
    EXPECT_EQ(f.s().stopLossExecution(), TriggerExecution::market);

    OpenOrder bare = ethProtection(14, true, "3300");
    // Without a trigger price or an order type, prepare still succeeds: the text becomes empty,
    // and the 2700 left from the previous prepare is cleared as well.
    bare.triggerPx.reset();
    bare.orderType.reset();
    ASSERT_TRUE(f.s().prepare(ethPerp(), std::nullopt, std::vector<OpenOrder>{bare}, std::nullopt));
    EXPECT_EQ(f.s().takeProfit(), "");
    EXPECT_EQ(f.s().stopLoss(), "");
    EXPECT_EQ(f.s().stopLossExecution(), TriggerExecution::market);

    // An entry draft clears the texts, the kept results and their record.
    f.keep({ProtectionFixture::row(ProtectionRole::takeProfit, 1, ProtectionLegStatus::rejected("No")),
            ProtectionFixture::row(ProtectionRole::stopLoss, 2, ProtectionLegStatus::rejected("No"))});
    // Both kept legs are rejected, which needs no review, so this prepare is allowed and may
    // discard the results.
    ASSERT_TRUE(f.s().prepare(ethPerp(), f.world.intent(),
                              std::nullopt, std::nullopt));
    EXPECT_FALSE(f.s().modifying());
    EXPECT_EQ(f.s().takeProfit(), "");
    EXPECT_EQ(f.s().takeProfitLimit(), "");
    EXPECT_EQ(f.s().takeProfitExecution(), TriggerExecution::market);
    EXPECT_TRUE(f.s().results().empty());
    EXPECT_FALSE(f.stored());
    EXPECT_FALSE(f.s().detail());
}

TEST(ProtectionPreview, PositionPreviewFromFreshReads) {
    ProtectionFixture f;
    f.previewPosition();
    // This refers to the value inside the service, so it is usable only as long as that preview
    // stays in place.
    const ProtectionPreview& preview = *f.s().preview();
    ASSERT_EQ(preview.batch.legs.size(), 2u);
    EXPECT_EQ(preview.batch.mode, ProtectionBatch::Mode::position);
    EXPECT_EQ(preview.batch.legs[0].role, ProtectionRole::takeProfit);
    EXPECT_EQ(preview.batch.legs[0].intent.trigger, "3300");
    EXPECT_EQ(preview.batch.legs[1].intent.trigger, "2700");
    EXPECT_EQ(preview.batch.createdAt, 1000);
    // There is one fee estimate per leg, whereas risk stays empty because a position batch has no
    // entry order.
    EXPECT_EQ(preview.fees.size(), 2u);
    EXPECT_FALSE(preview.risk);
    EXPECT_EQ(preview.connection, *f.world.wallet.connection());
    EXPECT_FALSE(f.s().busy());
    EXPECT_FALSE(f.s().detail());
}

TEST(ProtectionPreview, RefusalsAndFailures) {
    {
        SCOPED_TRACE("no position");
        ProtectionFixture f;
        f.world.positions.clear();
        f.preparePosition();
        // The missing position is reported by makePreview through the detail line, and busy is
        // cleared again on that path.
        f.run(f.s().makePreview());
        EXPECT_FALSE(f.s().preview());
        EXPECT_EQ(f.s().detail(), "No current position is available to protect.");
        EXPECT_FALSE(f.s().busy());
    }
    {
        SCOPED_TRACE("no wallet, then no market");
        ProtectionFixture f;
        f.preparePosition();
        const auto connection = f.world.session.wallet.current;
        f.world.session.wallet.current.reset();
        // Without a wallet the preview ends silently: no detail and no lasting busy flag.
        f.run(f.s().makePreview());
        EXPECT_FALSE(f.s().busy());
        EXPECT_FALSE(f.s().detail());
        f.world.session.wallet.current = connection;
        // The wallet change clears the prepared market, so restoring the connection alone is not
        // enough to preview. The unchanged request count shows that the service stops before
        // asking the venue anything.
        f.s().walletChanged();
        const auto requests = f.world.session.venue.received().size();
        f.run(f.s().makePreview());
        EXPECT_FALSE(f.s().preview());
        EXPECT_FALSE(f.s().detail());
        EXPECT_EQ(f.world.session.venue.received().size(), requests);
    }
    {
        SCOPED_TRACE("reads of 15 s");
        ProtectionFixture f;
        f.preparePosition();
        auto hold = f.world.hold("userAbstraction");
        auto preview = f.world.start(f.s().makePreview());
        ASSERT_TRUE(f.held(*hold));
        // The clock jumps while the preview still waits for this reply, so age is judged after the
        // wait. An age of 15 is already refused.
        f.receipt += 15;
        hold->release();
        EXPECT_TRUE(f.world.session.loop.runUntil([&] { return preview.isFinished(); }));
        EXPECT_FALSE(f.s().preview());
        EXPECT_EQ(f.s().detail(), kStale);
    }
}

TEST(ProtectionPreview, AWalletChangeMakesARunningPreviewVanish) {
    ProtectionFixture f;
    f.preparePosition();
    auto hold = f.world.hold("clearinghouseState");
    auto preview = f.world.start(f.s().makePreview());
    ASSERT_TRUE(f.held(*hold));
    // Busy falls at once, before the held reply arrives. When the old preview later resumes, it
    // must not publish a result, an error or a busy flag.
    f.s().walletChanged();
    EXPECT_FALSE(f.s().busy());
    hold->release();
    EXPECT_TRUE(f.world.session.loop.runUntil([&] { return preview.isFinished(); }));
    EXPECT_FALSE(f.s().preview());
    EXPECT_FALSE(f.s().detail());
    EXPECT_FALSE(f.s().busy());
    EXPECT_FALSE(f.s().market());
}

TEST(ProtectionPreview, LoadingAndChoosingTheOrdersToReplace) {
    ProtectionFixture f;
    OpenOrder otherCoin = ethProtection(30, true, "3300");
    // This order and the next are near misses: one has the wrong coin, the other a fixed size
    // instead of following the position. Neither may be listed.
    otherCoin.coin = "BTC";
    OpenOrder fixedSize = ethProtection(31, true, "3300");
    fixedSize.isPositionTpsl = false;
    fixedSize.sz = "1";
    // The stop-loss is listed first; the take-profit still reaches the builder first.
    f.openOrders({ethProtection(12, false, "2700"), otherCoin, fixedSize, ethProtection(11, true, "3300", "Take Profit Limit")});
    f.preparePosition("", "");
    f.run(f.s().loadOrders());
    ASSERT_EQ(f.s().positionOrders().size(), 2u) << f.s().detail().value_or("");
    EXPECT_EQ(f.s().positionOrders()[0].oid, 12);
    EXPECT_EQ(f.s().positionOrders()[1].oid, 11);

    // The selection of 99 is kept although it matches nothing. Its text stays empty, and the
    // preview then refuses to guess an original.
    f.s().selectOriginals(11, 99);
    EXPECT_EQ(f.s().selectedSL(), 99);
    EXPECT_EQ(f.s().takeProfit(), "3300");
    EXPECT_EQ(f.s().takeProfitExecution(), TriggerExecution::limit);
    EXPECT_EQ(f.s().stopLoss(), "");  // no listed order 99
    f.s().setModifying(true);
    f.run(f.s().makePreview());
    EXPECT_FALSE(f.s().preview());
    EXPECT_EQ(f.s().detail(), "Select one original TP and one original SL.");

    f.s().selectOriginals(11, 12);
    // Edits have to follow selectOriginals, because selecting copies the original's trigger into
    // the field and would overwrite 3350.
    f.s().setTakeProfit("3350");
    f.s().setStopLoss("2650");
    f.run(f.s().makePreview());
    ASSERT_TRUE(f.s().preview()) << f.s().detail().value_or("");
    EXPECT_EQ(f.s().preview()->batch.mode, ProtectionBatch::Mode::modify);
    EXPECT_EQ(f.s().preview()->batch.legs[0].originalOID(), 11u);
    EXPECT_EQ(f.s().preview()->batch.legs[1].originalOID(), 12u);

    // Not while a preview is shown, nor for an entry draft.
    f.openOrders({});
    // The venue now lists no orders, so two remaining entries prove that this load was skipped.
    f.run(f.s().loadOrders());
    EXPECT_EQ(f.s().positionOrders().size(), 2u);
    ASSERT_TRUE(f.s().prepare(ethPerp(), f.world.intent(), std::nullopt, std::nullopt));
    f.run(f.s().loadOrders());
    EXPECT_TRUE(f.s().positionOrders().empty());
    EXPECT_FALSE(f.s().busy());
}

} // namespace
} // namespace veltrane::test
