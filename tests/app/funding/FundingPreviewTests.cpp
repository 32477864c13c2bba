// The funding preview and the wallet's switch to the deposit network.

#include <gtest/gtest.h>

#include "tests/app/FundingServiceFixture.h"

namespace veltrane::test {
namespace {

// The third argument reaches the preview as a typed destination, yet the intent goes to kOwner: a
// withdrawal pays out to the connected owner whatever was entered. Source and token are set wrong
// beforehand for the same reason, so spot and index 1 have to come out as perp and index 0.
TEST(FundingPreview, ATransferPreviewFromFreshBalances) {
    FundingFixture f;
    f.s().setSource(FundingSource::spot);  // a withdrawal always takes perpetual USDC
    f.s().setTokenIndex(1);
    f.previewTransfer(FundingMode::withdraw, "10", "ignored");
    const auto& transfer = std::get<FundingPreview::Transfer>(f.s().preview()->value);
    EXPECT_EQ(transfer.intent.destination(), kOwner);
    EXPECT_EQ(transfer.intent.source(), FundingSource::perp);
    EXPECT_EQ(transfer.intent.token().index(), 0);
    EXPECT_EQ(f.s().phase(), FundingPhase::idle);
    EXPECT_FALSE(f.s().detail());
    EXPECT_EQ(f.s().tokens().size(), 2u);

    FundingFixture spot;
    spot.s().setMode(FundingMode::send);
    spot.s().setSource(FundingSource::spot);
    // Index 9 matches none of the two tokens the first fixture ended up with. A send does not fall
    // back to token 0 as a withdrawal does; it fails and leaves no preview behind.
    spot.s().setTokenIndex(9);
    spot.s().setAmount("1");
    spot.s().setDestination(kReceiver);
    spot.run(spot.s().makePreview());
    EXPECT_FALSE(spot.s().preview());
    EXPECT_EQ(spot.s().phase(), FundingPhase::failed);
    EXPECT_EQ(spot.s().detail(), "Refresh the sending account's token metadata.");
}

TEST(FundingPreview, NothingHappensWhileBusyOrUnverified) {
    FundingFixture f;
    // The phase is forced through the test access, so no wallet switch is really running. An empty
    // detail afterwards shows that both calls return before they write a message, and the
    // unchanged phase shows that neither resets the work in progress.
    FundingServiceTestAccess::setPhase(f.s(), FundingPhase::switchingNetwork);
    f.run(f.s().makePreview());
    f.run(f.s().prepareDepositNetwork());
    EXPECT_FALSE(f.s().detail());
    EXPECT_EQ(f.s().phase(), FundingPhase::switchingNetwork);

    FundingFixture review;
    // A withdrawal record without a hash is restored as an unverified result, and its review
    // message becomes the detail. The preview call has to leave that text standing, because it
    // tells the user what still needs checking.
    review.keep(FundingFixture::record(FundingPendingRecord::Kind::withdraw, std::nullopt));
    const auto detail = review.s().detail();
    review.s().setAmount("10");
    review.run(review.s().makePreview());
    EXPECT_EQ(review.s().detail(), detail);
    // Zero snapshots means the refusal comes before the chain is read, not after a read whose
    // result is thrown away.
    EXPECT_EQ(review.arbitrum->snapshots, 0);
}

TEST(FundingPreview, WithoutAWalletTheOldPreviewStays) {
    FundingFixture f;
    f.previewTransfer();
    const auto id = f.s().preview()->id();
    // The connection disappears without walletChanged() being called, so the service learns of it
    // inside makePreview(). The failed attempt reports its message but keeps the earlier preview,
    // recognised by its unchanged id.
    f.scripted->current.reset();
    f.run(f.s().makePreview());
    EXPECT_EQ(f.s().phase(), FundingPhase::failed);
    EXPECT_EQ(f.s().detail(), "Connect your wallet from Account before previewing a funding action.");
    ASSERT_TRUE(f.s().preview());
    EXPECT_EQ(f.s().preview()->id(), id);
}

TEST(FundingPreview, ADepositNeedsTheWalletOnItsNetwork) {
    FundingFixture f;
    f.previewDeposit("10");
    EXPECT_TRUE(std::holds_alternative<FundingPreview::CCTP>(f.s().preview()->value));

    FundingFixture wrong;
    // Choosing Base moves the service's choice, not the wallet, which is still on the network that
    // let the first deposit through. That mismatch alone makes the preview fail, since 10 USDC was
    // accepted above.
    wrong.s().setDepositSourceNetwork(USDCSourceNetwork::base);
    EXPECT_TRUE(wrong.s().needsDepositNetworkSwitch());
    wrong.s().setAmount("10");
    wrong.run(wrong.s().makePreview());
    EXPECT_EQ(wrong.s().phase(), FundingPhase::failed);
    EXPECT_EQ(wrong.s().detail(), "Use Switch to Base below, then approve the network change in your wallet.");

    FundingFixture small;
    // The wallet's network fits here, so 4 against the minimum of 5 USDC is what the message is
    // about.
    small.s().setAmount("4");
    small.run(small.s().makePreview());
    EXPECT_EQ(small.s().detail(), "Enter at least 5 USDC, exceeding the quoted CCTP fee.");

    FundingFixture other;
    // No amount is entered, and the message is still the one about the deposit address: the asset
    // is judged before the amount.
    other.s().setDepositAsset(DepositAsset::btc);
    other.run(other.s().makePreview());
    EXPECT_EQ(other.s().detail(), "Use the selected token's deposit address from its source wallet.");
}

TEST(FundingPreview, SwitchingTheDepositNetwork) {
    const std::uint64_t baseChain = CCTPRoute(NetworkEnvironment::mainnet, USDCSourceNetwork::base).chainID();
    struct Case {
        const char* name;
        std::string address;
        std::uint64_t chain;
        std::string amount;
        std::optional<std::string> detail;
        bool previewed;
        bool reported;  // the workspace passes the wallet's change on before the switch answers
    };
    // The last two rows each break one thing: the second owner on the right chain, then the right
    // owner on chain 10 instead of baseChain. Neither is passed on through walletChanged(), so the
    // service has to find the mismatch itself by comparing the connection it gets back.
    const std::vector<Case> cases{
        {"same wallet, new connection", kOwner, baseChain, "10", std::nullopt, true, true},
        {"no amount", kOwner, baseChain, " ", "Connected to Base. Enter a USDC amount to preview the deposit.", false, true},
        {"another address", kSecondOwner, baseChain, "10", "Wallet changed while selecting the deposit network.", false, false},
        {"another chain", kOwner, 10, "10", "Wallet changed while selecting the deposit network.", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FundingFixture f;
        f.base->network = USDCSourceNetwork::base;
        f.s().setDepositSourceNetwork(USDCSourceNetwork::base);
        f.s().setAmount(c.amount);
        OneShot<Unit> hold;
        // This copy shares its completion with the local hold, which lets the test keep the switch
        // open, change the wallet meanwhile and then release it.
        f.requests->holdSwitch = hold;
        // The answer is whatever connection the wallet holds when the callback runs, not one fixed
        // during set-up.
        f.requests->onSwitch = [&](const WalletConnection&) { return *f.scripted->current; };
        const auto task = f.start(f.s().prepareDepositNetwork());
        EXPECT_EQ(f.s().phase(), FundingPhase::switchingNetwork);
        EXPECT_EQ(f.s().detail(), "Approve the switch to Base in your wallet. Your deposit details will be kept.");
        // The wallet reports its new connection while the switch is still open.
        f.scripted->connect(c.address, c.chain);
        if (c.reported) f.s().walletChanged();
        hold.complete(Unit{});
        ASSERT_TRUE(f.finished(task));
        EXPECT_EQ(f.s().preview().has_value(), c.previewed) << f.s().detail().value_or("");
        // A null detail in the table means the message is not compared, not that none is expected.
        if (c.detail) { EXPECT_EQ(f.s().detail(), c.detail); }
        if (c.previewed) { EXPECT_EQ(f.s().amount(), "10"); }
    }
}

TEST(FundingPreview, AWalletChangeDropsALatePreview) {
    FundingFixture f;
    f.s().setMode(FundingMode::withdraw);
    f.s().setAmount("10");
    const auto hold = f.holdMeta();
    const auto task = f.start(f.s().makePreview());
    // The preview has to be waiting at the venue before the wallet changes; otherwise the test
    // could pass without a late answer ever existing.
    ASSERT_TRUE(f.held(*hold));
    f.s().walletChanged();
    hold->release();
    ASSERT_TRUE(f.finished(task));
    EXPECT_FALSE(f.s().preview());
    // The dropped preview ends as idle without a message. A wallet change is not a failure of the
    // preview, so the user sees no error for it.
    EXPECT_EQ(f.s().phase(), FundingPhase::idle);
    EXPECT_FALSE(f.s().detail());
}

} // namespace
} // namespace veltrane::test
