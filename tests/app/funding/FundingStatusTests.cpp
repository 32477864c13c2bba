// The status loop over a pending CCTP deposit or approval, in virtual time, and what a wallet change
// keeps.

#include <gtest/gtest.h>

#include "tests/app/FundingServiceFixture.h"

namespace veltrane::test {
namespace {

// A store whose durable writes fail while `broken` is set.
class FlakyStore final : public SettingsStore {
public:
    // Read on each durable write, so a test can turn it on partway through one operation. Plain
    // setString and remove pay no attention to it.
    bool broken = false;
    std::optional<std::string> string(std::string_view key) const override { return inner_.string(key); }
    void setString(std::string_view key, std::string value) override { inner_.setString(key, std::move(value)); }
    void remove(std::string_view key) override { inner_.remove(key); }
    // A refused write returns before touching the inner store, so the value written earlier stays
    // readable. A reader then finds the old record, not an absent one.
    bool setStringDurably(std::string_view key, std::string value) override {
        if (broken) return false;
        inner_.setString(key, std::move(value));
        return true;
    }

private:
    InMemorySettingsStore inner_;
};

// The second start has to join the loop that is already running. Checks fall at 0 and 5 seconds,
// and none has been added by 9.9.
TEST(FundingStatus, OneLoopForTwoStarts) {
    FundingFixture f;
    f.keep(FundingFixture::record(FundingPendingRecord::Kind::cctpDeposit));
    f.s().startStatusMonitoring();
    f.s().startStatusMonitoring();
    f.loop.poll();
    EXPECT_EQ(f.arbitrum->checks, 1);  // the first check runs at once
    // A second loop would leave its own sleeper on the clock, even if its checks happened to be
    // merged.
    EXPECT_EQ(f.clock->pendingSleepers(), 1u);
    f.advance(5);
    EXPECT_EQ(f.arbitrum->checks, 2);
    // 5 + 4.9 = 9.9 seconds, just short of the next check at 10.
    f.advance(4.9);
    EXPECT_EQ(f.arbitrum->checks, 2);
    EXPECT_EQ(f.s().detail(), "Deposit pending on Arbitrum.");
    EXPECT_TRUE(f.s().unknown());
}

// Only a settled outcome, a credit or a failed burn, removes the record. A credit that is absent
// or cannot be read leaves the deposit pending, since dropping the record then would lose track of
// money on its way.
TEST(FundingStatus, DepositOutcomes) {
    struct Case {
        const char* name;
        bool failed;
        std::optional<Decimal> credited;
        bool creditThrows;
        bool kept;
        FundingPhase phase;
        std::string detail;
    };
    const std::vector<Case> cases{
        {"credited", false, *Decimal::parse("9.98"), false, false, FundingPhase::idle, "Deposited 9.98 USDC."},
        {"burn failed", true, std::nullopt, false, false, FundingPhase::failed, "Source transaction failed."},
        {"not yet credited", false, std::nullopt, false, true, FundingPhase::idle, "Deposit pending on Arbitrum."},
        {"credit unreadable", false, std::nullopt, true, true, FundingPhase::idle, "Deposit pending on Arbitrum."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FundingFixture f;
        f.arbitrum->burnFailed = c.failed;
        f.arbitrum->credited = c.credited;
        f.arbitrum->creditThrows = c.creditThrows;
        if (c.failed) f.arbitrum->progressText = "Source transaction failed.";
        f.keep(FundingFixture::record(FundingPendingRecord::Kind::cctpDeposit));
        // Typed so that the credited row can show the field being cleared, from "10" to "".
        f.s().setAmount("10");
        f.s().startStatusMonitoring();
        f.loop.poll();
        EXPECT_EQ(f.s().detail(), c.detail);
        EXPECT_EQ(f.s().phase(), c.phase);
        // The stored record, the unverified flag and the transaction hash go together: a row
        // either keeps all three or loses all three.
        EXPECT_EQ(f.stored().has_value(), c.kept);
        EXPECT_EQ(f.s().unknown(), c.kept);
        EXPECT_EQ(f.s().transactionHash().has_value(), c.kept);
        if (c.credited) { EXPECT_EQ(f.s().amount(), ""); }
    }
}

TEST(FundingStatus, AConfirmedApprovalRefreshesTheDeposit) {
    FundingFixture f;
    f.keep(FundingFixture::record(FundingPendingRecord::Kind::cctpApproval));
    // An approval has three answers here: nullopt while it is pending, true once confirmed, false
    // when it failed.
    f.arbitrum->approved = std::nullopt;
    f.s().startStatusMonitoring();
    f.loop.poll();
    EXPECT_EQ(f.s().detail(), "USDC approval is still pending on Arbitrum One. The deposit has not been sent.");
    EXPECT_TRUE(f.s().approvalPending());
    f.arbitrum->approved = true;
    // One full interval, so the loop that found the approval pending asks again and now sees it
    // confirmed.
    f.advance(5);
    EXPECT_FALSE(f.s().unknown());
    EXPECT_FALSE(f.stored());
    ASSERT_TRUE(f.s().preview()) << f.s().detail().value_or("");
    // The test types no amount itself, yet the refreshed deposit still carries 10.
    EXPECT_EQ(f.s().amount(), "10");
    EXPECT_EQ(f.s().detail(), "USDC approval confirmed. Review the refreshed details, then choose Deposit in wallet.");

    FundingFixture failed;
    failed.keep(FundingFixture::record(FundingPendingRecord::Kind::cctpApproval));
    failed.arbitrum->approved = false;
    // A direct check, without the loop. A failed approval ends in idle, unlike a failed burn,
    // which ends in the failed phase, because no deposit was sent.
    failed.run(failed.s().checkDepositStatus(false));
    EXPECT_EQ(failed.s().detail(),
              "USDC approval failed on Arbitrum One. No deposit was sent; the wallet may have paid network fees.");
    EXPECT_FALSE(failed.s().unknown());
    EXPECT_EQ(failed.s().phase(), FundingPhase::idle);
}

TEST(FundingStatus, RecordsTheLoopLeavesAlone) {
    for (const auto& record : {FundingFixture::record(FundingPendingRecord::Kind::withdraw),
                               FundingFixture::record(FundingPendingRecord::Kind::cctpDeposit, std::nullopt)}) {
        FundingFixture f;
        f.keep(record);
        // Taken once the record is in place, so the later comparison shows that the loop left this
        // text alone, whatever it says.
        const auto detail = f.s().detail();
        f.s().startStatusMonitoring();
        f.loop.poll();
        f.advance(5);
        EXPECT_EQ(f.arbitrum->checks, 0);
        EXPECT_EQ(f.s().detail(), detail);
        EXPECT_TRUE(f.stored());
    }
    FundingFixture missing;
    auto record = FundingFixture::record(FundingPendingRecord::Kind::cctpDeposit);
    // Without the original transaction there is nothing to compare with the chain, so a direct
    // check ends in the failed phase and names what is missing.
    record.transactionData.reset();
    missing.keep(record);
    missing.run(missing.s().checkDepositStatus(false));
    EXPECT_EQ(missing.s().detail(), "Chain status is unavailable. Missing original CCTP transaction");
    EXPECT_EQ(missing.s().phase(), FundingPhase::failed);
}

TEST(FundingStatus, AWalletChangeKeepsAPendingApproval) {
    FundingFixture f;
    f.keep(FundingFixture::record(FundingPendingRecord::Kind::cctpApproval));
    f.s().setAmount("10");
    // The wallet moves to another owner before the service is told. The typed amount goes, but the
    // pending approval stays and its text names the first owner.
    f.scripted->connect(kSecondOwner, kChain);
    f.s().walletChanged();
    EXPECT_TRUE(f.s().unknown());
    EXPECT_TRUE(f.s().approvalPending());
    EXPECT_TRUE(f.stored());
    EXPECT_EQ(f.s().amount(), "");
    EXPECT_EQ(f.s().detail(), "Review the funding result for " + kOwner + " on Mainnet.");

    FundingFixture clean;
    clean.s().walletChanged();
    EXPECT_FALSE(clean.s().detail());
    EXPECT_FALSE(clean.s().unknown());
}

TEST(FundingStatus, AHashTheStoreCouldNotKeepIsWrittenOnTheNextRound) {
    const auto store = std::make_shared<FlakyStore>();
    FundingFixture f(store);
    // With no allowance the deposit needs an approval first, so the transaction sent below is that
    // approval.
    f.arbitrum->allowance = Decimal(0);
    f.previewDeposit();
    // The store breaks at the moment of sending, after the record without a hash was written. The
    // hash is then held in memory only, until a later status round can write it.
    f.requests->onSend = [&] { store->broken = true; };
    f.run(f.s().confirm());
    ASSERT_TRUE(f.s().submission());
    EXPECT_EQ(f.s().submission()->hash, kHash);
    EXPECT_FALSE(f.storedRecord()->hash);  // on disk without it so far
    store->broken = false;
    // Keeps the approval pending, because a settled one would remove the record whose hash is read
    // below.
    f.arbitrum->approved = std::nullopt;
    f.s().startStatusMonitoring();
    f.loop.poll();
    EXPECT_EQ(f.storedRecord()->hash, kHash);
    EXPECT_FALSE(FundingServiceTestAccess::unsaved(f.s()));
}

} // namespace
} // namespace veltrane::test
