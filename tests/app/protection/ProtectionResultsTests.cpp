// The kept results of a submitted batch against the loopback venue: the status check of every leg and
// replaced original, its identity, staleness and no-regression rules and its problem line, a wallet
// change during a check, the acknowledgement, and what a restart reads back.

#include <gtest/gtest.h>

#include "tests/app/ProtectionServiceFixture.h"

namespace veltrane::test {
namespace {

using Status = ProtectionLegStatus;
using Life = OrderLifecycle;

// Checks how kept results change when the venue is asked about them, and when they are
// acknowledged or read by a new service. This pair is the usual start: a pending take-profit whose
// original 70 has no state, and a resting stop-loss whose original 71 was seen open at time 50 by
// default. Tests keep such rows, script one reply per leg or original, and run checkResults. They
// then compare the rows in memory, the review gate, the detail line and sometimes the stored
// record, which have to agree.
std::vector<ProtectionResultRow> keptPair(std::int64_t slOriginalObservedAt = 50) {
    auto tp = ProtectionFixture::row(ProtectionRole::takeProfit, 1, Status::unknown("pending"), 70);
    auto sl = ProtectionFixture::row(ProtectionRole::stopLoss, 2, Status::resting(22), 71);
    sl.originalStatus = Status::observed(71, Life::open());
    sl.originalObservedAt = slOriginalObservedAt;
    return {tp, sl};
}

// Starts at index 2 to leave the 0x prefix in lower case. The cast to unsigned char is needed
// because toupper is undefined for negative values.
std::string upper(std::string id) {
    for (std::size_t i = 2; i < id.size(); ++i) id[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(id[i])));
    return id;
}

TEST(ProtectionResultsCheck, EachLegAndOriginalIsAskedAndTakenByTheRules) {
    struct Case {
        const char* name;
        std::int64_t slOriginalTimestamp;  // the venue's time stamp of original 71 (kept: 50)
        bool originalTaken;
    };
    const Case cases[] = {{"an older time stamp is ignored", 40, false}, {"an equal one is taken", 50, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectionFixture f;
        const auto rows = keptPair();
        f.keep(rows);
        // The venue returns the id in upper case and the leg is still updated, so ids are matched
        // without regard to case.
        f.answerStatus(rows[0].clientID, statusReply(21, "ETH", "open", 100, upper(rows[0].clientID)));
        // Replies about originals carry no client id; these orders are identified by their number.
        f.answerStatus("70", statusReply(70, "ETH", "canceled", 90, std::nullopt));
        f.answerStatus(rows[1].clientID, statusReply(22, "ETH", "filled", 100, rows[1].clientID));
        f.answerStatus("71", statusReply(71, "ETH", "filled", c.slOriginalTimestamp, std::nullopt));
        f.run(f.s().checkResults());
        // Each row asks about its leg by client id and then about its original by number, before
        // the next row begins.
        EXPECT_EQ(f.statusQuestions(), (std::vector<std::string>{rows[0].clientID, "70", rows[1].clientID, "71"}));
        const auto& kept = f.s().results();
        EXPECT_EQ(kept[0].status, Status::observed(21, Life::open()));
        EXPECT_EQ(kept[0].observedAt, 100);
        EXPECT_EQ(kept[0].originalStatus->kind(), Status::Kind::observed);
        EXPECT_EQ(kept[0].originalStatus->lifecycle()->kind(), Life::Kind::canceled);
        EXPECT_EQ(kept[0].originalObservedAt, 90);
        EXPECT_EQ(kept[1].status, Status::observed(22, Life::filled()));
        EXPECT_EQ(kept[1].originalStatus, c.originalTaken ? Status::observed(71, Life::filled()) : Status::observed(71, Life::open()));
        // Both legs are accepted and original 70 is canceled, so original 71 alone decides. At
        // time 40 its fill is older than the kept 50 and ignored, which leaves review open; at 50
        // it is taken and review ends.
        EXPECT_EQ(f.s().needsReview(), !c.originalTaken);
        EXPECT_EQ(f.s().detail(), std::string("Batch acknowledged. Review each order below; waiting or open orders have not filled.") +
                                      (c.originalTaken ? "" : " 1 original order(s) still require review; they may remain active."));
        EXPECT_FALSE(f.s().busy());
        const auto record = ProtectionRecord::read(f.stored().value_or(""), NetworkEnvironment::mainnet);
        ASSERT_TRUE(record);
        // The accepted changes must reach storage too, or a restart would bring back the older
        // states.
        EXPECT_EQ(record->rows, kept);
    }
}

TEST(ProtectionResultsCheck, ProblemsAndUnknownOrders) {
    ProtectionFixture f;
    auto rows = keptPair();
    // A filled leg is already verified, so the unreadable reply below adds a problem without
    // raising the unverified count.
    rows[1].status = Status::filled(22, "1", "2700");
    f.keep(rows);
    // Another coin: the leg stays, and its problem is the one shown.
    f.answerStatus(rows[0].clientID, statusReply(21, "BTC", "open", 100, rows[0].clientID));
    // The venue knows neither original: 70 had no state and becomes unknown, 71 keeps its own.
    f.answerStatus("70", R"({"status":"unknownOid"})");
    f.answerStatus("71", R"({"status":"unknownOid"})");
    // A reply that does not read adds a second problem, which is not shown.
    f.answerStatus(rows[1].clientID, "not json");
    f.run(f.s().checkResults());
    const auto& kept = f.s().results();
    EXPECT_EQ(kept[0].status, rows[0].status);
    EXPECT_EQ(kept[0].originalStatus,
              Status::unknown("Original order status is unavailable; review account history."));
    // An unknown order reply carries no time, so none may be recorded for the original.
    EXPECT_FALSE(kept[0].originalObservedAt);
    EXPECT_EQ(kept[1].originalStatus, Status::observed(71, Life::open()));
    EXPECT_EQ(kept[1].status, rows[1].status);
    // The pending take-profit is the one unverified result, and the originals 70, now unknown, and
    // 71, still open, make two. Only the first problem found is appended after these counts.
    EXPECT_EQ(f.s().detail(),
              "1 order result(s) remain unverified. Check each order before retrying. 2 original order(s) still require "
              "review; they may remain active. Some status checks are unavailable. Order status does not match this TP/SL leg");
}

TEST(ProtectionResultsCheck, NoRegressionOfALeg) {
    ProtectionFixture f;
    auto rows = keptPair();
    rows[0].status = Status::observed(21, Life::triggered());
    // Older than the reply's 100, so age cannot explain why open is refused; only the rule against
    // moving backwards can.
    rows[0].observedAt = 10;
    rows[1].status = Status::filled(22, "1", "2700");
    f.keep(rows);
    f.answerStatus(rows[0].clientID, statusReply(21, "ETH", "open", 100, rows[0].clientID));
    f.answerStatus(rows[1].clientID, statusReply(22, "ETH", "open", 100, rows[1].clientID));
    f.run(f.s().checkResults());
    EXPECT_EQ(f.s().results()[0].status, Status::observed(21, Life::triggered()));
    EXPECT_EQ(f.s().results()[1].status, rows[1].status);
    // Triggered is not final: the same leg still accepts a later fill.
    f.answerStatus(rows[0].clientID, statusReply(21, "ETH", "filled", 100, rows[0].clientID));
    f.run(f.s().checkResults());
    EXPECT_EQ(f.s().results()[0].status, Status::observed(21, Life::filled()));
}

TEST(ProtectionResultsCheck, AWalletChangeStopsACheck) {
    ProtectionFixture f;
    f.keep(keptPair());
    auto hold = f.world.hold("orderStatus");
    auto check = f.world.start(f.s().checkResults());
    ASSERT_TRUE(f.held(*hold));
    f.s().acknowledgeResults();  // nothing while the check runs
    EXPECT_EQ(f.s().results().size(), 2u);
    const auto stored = f.stored();
    // Unlike a preview, kept results survive a wallet change, because they describe orders already
    // sent. The detail line names the original account instead.
    f.s().walletChanged();
    EXPECT_FALSE(f.s().busy());
    const std::string detail = "Review the TP/SL results for the original account: " + kOwner + ".";
    EXPECT_EQ(f.s().detail(), detail);
    // The late reply resumes a check that no longer counts, so it must leave the rows, the record
    // and the message untouched.
    hold->release();
    ASSERT_TRUE(f.finished(check));
    EXPECT_EQ(f.s().results(), keptPair());
    EXPECT_EQ(f.stored(), stored);
    EXPECT_EQ(f.s().detail(), detail);
    EXPECT_FALSE(f.s().busy());
}

TEST(ProtectionResultsCheck, AcknowledgingDropsTheRecord) {
    ProtectionFixture f;
    f.keep(keptPair());
    ASSERT_TRUE(f.s().needsReview());
    f.s().acknowledgeResults();
    EXPECT_TRUE(f.s().results().empty());
    EXPECT_FALSE(f.s().resultOwner());
    EXPECT_FALSE(f.stored());
    EXPECT_EQ(f.s().detail(), "Results reviewed. Changes require a fresh preview and another explicit confirmation.");
    // Creates the service again over the same store. A record left behind by the acknowledgement
    // would bring the results back here.
    f.make();
    EXPECT_TRUE(f.s().results().empty());
    EXPECT_FALSE(f.s().detail());
}

TEST(ProtectionResultsCheck, OnlyTheOwnNetworksRecordIsRead) {
    ProtectionFixture f;
    ProtectionRecord record{kOwner, NetworkEnvironment::testnet, "ETH", 0, keptPair()};
    // The record names testnet but is stored under the mainnet key, so a matching key is not
    // enough: the network inside decides. It has to be written before make, as the service reads
    // it when created.
    f.store->setString("funding.protection.pending.mainnet", record.encoded());
    f.make();
    EXPECT_TRUE(f.s().results().empty());
    EXPECT_FALSE(f.s().needsReview());
    EXPECT_TRUE(f.stored());  // ignored, not removed
}

} // namespace
} // namespace veltrane::test
