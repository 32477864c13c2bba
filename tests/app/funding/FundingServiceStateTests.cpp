// The funding service's inputs and reads: mode changes and their resets, edits refused while busy or
// while a result is unverified, the source-wallet balance and the Unit deposit address guarded against
// late answers, and the token read against the loopback venue.

#include <gtest/gtest.h>

#include "tests/app/FundingServiceFixture.h"

namespace veltrane::test {
namespace {

TEST(FundingServiceState, ModesStartFromACleanSlate) {
    FundingFixture f;
    f.s().setSource(FundingSource::spot);
    f.s().setTokenIndex(1);
    f.s().setAmount("12");
    // All three values were chosen in deposit mode. Send takes them over, while withdraw puts
    // source and token back to perp and 0, the one combination a withdrawal uses.
    f.s().setMode(FundingMode::send);
    EXPECT_EQ(f.s().source(), FundingSource::spot);  // a send keeps the chosen balance and token
    EXPECT_EQ(f.s().tokenIndex(), 1);
    f.s().setMode(FundingMode::withdraw);
    EXPECT_EQ(f.s().mode(), FundingMode::withdraw);
    EXPECT_EQ(f.s().source(), FundingSource::perp);
    EXPECT_EQ(f.s().tokenIndex(), 0);
    EXPECT_EQ(f.s().amount(), "12");  // the amount survives a mode change
    EXPECT_EQ(rawValue(FundingMode::deposit), "Deposit");
    EXPECT_EQ(parseFundingMode("Send"), FundingMode::send);
    // Parsing is case-sensitive: the capitalised name is the exact text, and "send" yields
    // nothing.
    EXPECT_EQ(parseFundingMode("send"), std::nullopt);
}

TEST(FundingServiceState, EditsAreRefusedWhileBusyOrUnverified) {
    struct Case {
        const char* name;
        std::function<void(FundingFixture&)> block;
    };
    // Two rows force a busy phase directly; the third restores a withdrawal without a hash, which
    // leaves an unverified result. The same refusals have to hold for both kinds of block.
    const std::vector<Case> cases{
        {"checking", [](FundingFixture& f) { FundingServiceTestAccess::setPhase(f.s(), FundingPhase::checking); }},
        {"signing", [](FundingFixture& f) { FundingServiceTestAccess::setPhase(f.s(), FundingPhase::signing); }},
        {"unknown",
         [](FundingFixture& f) { f.keep(FundingFixture::record(FundingPendingRecord::Kind::withdraw, std::nullopt)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FundingFixture f;
        c.block(f);
        f.s().setAmount("7");
        // Read after setAmount, which is still accepted in these states. The later comparison
        // therefore covers just the mode, asset and network edits, which must be refused without a
        // message of their own.
        const auto detail = f.s().detail();
        f.s().setMode(FundingMode::withdraw);
        f.s().setDepositAsset(DepositAsset::btc);
        f.s().setDepositSourceNetwork(USDCSourceNetwork::base);
        // The expected values are those a new service starts with, so any edit that slipped
        // through would show.
        EXPECT_EQ(f.s().mode(), FundingMode::deposit);
        EXPECT_EQ(f.s().depositAsset(), DepositAsset::usdc);
        EXPECT_EQ(f.s().depositSourceNetwork(), USDCSourceNetwork::arbitrum);
        EXPECT_EQ(f.s().amount(), "7");
        EXPECT_EQ(f.s().detail(), detail);
        f.run(f.s().makePreview());
        f.run(f.s().refreshTokens());
        EXPECT_FALSE(f.s().preview());
        // No request was recorded at the venue: the preview and the token read are both turned
        // away before they ask for anything.
        EXPECT_TRUE(f.infoTypes.empty());
    }
}

TEST(FundingServiceState, AssetAndNetworkChoices) {
    FundingFixture f;
    f.s().setAmount("3");
    f.s().setDepositAsset(DepositAsset::usdc);  // the current asset: nothing changes
    EXPECT_EQ(f.s().amount(), "3");
    f.s().setDepositSourceNetwork(USDCSourceNetwork::base);
    EXPECT_EQ(f.s().amount(), "3");  // a network change keeps the amount
    EXPECT_EQ(f.s().depositNetworkName(), "Base");
    // Unlike a network change, a new asset empties the amount, since 3 USDC and 3 BTC are very
    // different sums. Choosing the current asset again does not count as a change.
    f.s().setDepositAsset(DepositAsset::btc);
    EXPECT_EQ(f.s().amount(), "");
    EXPECT_EQ(f.s().depositAsset(), DepositAsset::btc);
    EXPECT_FALSE(f.s().needsDepositNetworkSwitch());  // only USDC deposits switch networks
}

// The key changes when a balance would have to be read again. The amount has no influence on a
// balance and so stays out of it; the typed source address goes in without its outer blanks. For
// this fixture it starts with environment, mode and asset, as in "mainnet|Deposit|BTC|", and ends
// with "|ready".
TEST(FundingServiceState, TheRefreshKeyFollowsWhatAReadDependsOn) {
    FundingFixture f;
    f.s().setDepositAsset(DepositAsset::btc);
    const std::string before = f.s().balanceRefreshID();
    f.s().setAmount("1");
    EXPECT_EQ(f.s().balanceRefreshID(), before);
    f.s().setDepositSourceAddress("bc1qexample");
    const std::string typed = f.s().balanceRefreshID();
    EXPECT_NE(typed, before);
    f.s().setDepositSourceAddress(" bc1qexample ");  // blanks change the text, not the key
    EXPECT_EQ(f.s().balanceRefreshID(), typed);
    EXPECT_EQ(f.s().depositSourceAddress(), " bc1qexample ");
    EXPECT_TRUE(typed.starts_with("mainnet|Deposit|BTC|"));
    EXPECT_TRUE(typed.ends_with("|ready"));
}

// Two reads overlap, and the older one is let go first. Its answer of 2 belongs to an address that
// is no longer entered, so it must change neither the balance nor the loading flag; the answer of
// 5 for the newer address then does both.
TEST(FundingServiceState, ALateBalanceForAnEarlierAddressStoresNothing) {
    FundingFixture f;
    f.s().setDepositAsset(DepositAsset::btc);
    f.unit->balances["bc1qold"] = Decimal(2);
    f.unit->balances["bc1qnew"] = Decimal(5);
    OneShot<Unit> first;
    // Each hold is queued just before the read it is meant to stop, so first belongs to the old
    // address and second to the new one.
    f.unit->holds.push_back(first);
    f.s().setDepositSourceAddress("bc1qold");
    const auto old = f.start(f.s().refreshDepositBalance());
    EXPECT_TRUE(f.s().depositBalanceLoading());
    f.s().setDepositSourceAddress("bc1qnew");  // resets the balance at once
    EXPECT_FALSE(f.s().depositBalanceLoading());
    OneShot<Unit> second;
    f.unit->holds.push_back(second);
    const auto fresh = f.start(f.s().refreshDepositBalance());
    first.complete(Unit{});
    ASSERT_TRUE(f.finished(old));
    // The old read has finished by now, so an empty balance means its answer was dropped and not
    // merely delayed.
    EXPECT_FALSE(f.s().depositBalance());
    EXPECT_TRUE(f.s().depositBalanceLoading());  // the newer read's flag is left alone
    second.complete(Unit{});
    ASSERT_TRUE(f.finished(fresh));
    EXPECT_EQ(f.s().depositBalance(), Decimal(5));
    EXPECT_FALSE(f.s().depositBalanceLoading());
}

TEST(FundingServiceState, BalanceReadOutcomes) {
    struct Case {
        const char* name;
        DepositAsset asset;
        std::string typed;
        std::optional<Decimal> value;
        std::optional<Decimal> balance;
        std::optional<std::string> error;
    };
    // A negative balance is treated as unavailable, not shown. ZEC gets a hint to look in the
    // source wallet even with an address entered, and an address of blanks counts as none. In the
    // last row the Unit fixture has no balance for the address, and the error text from that read
    // reaches the user unchanged.
    const std::vector<Case> cases{
        {"usdc", DepositAsset::usdc, "", Decimal(250), Decimal(250), std::nullopt},
        {"negative", DepositAsset::usdc, "", Decimal(-1), std::nullopt, "Balance unavailable. Refresh to try again."},
        {"zec", DepositAsset::zec, "t1abc", std::nullopt, std::nullopt,
         "View your available ZEC balance in your Zcash source wallet."},
        {"no address", DepositAsset::btc, "  ", std::nullopt, std::nullopt,
         "Enter your Bitcoin source wallet address to see its BTC balance."},
        {"wallet error", DepositAsset::btc, "bc1qunknown", std::nullopt, std::nullopt, "Invalid source wallet address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FundingFixture f;
        // Only the USDC rows set this value; the others leave the fixture's own in place.
        if (c.value) f.balance->value = *c.value;
        f.s().setDepositAsset(c.asset);
        f.s().setDepositSourceAddress(c.typed);
        f.run(f.s().refreshDepositBalance());
        EXPECT_EQ(f.s().depositBalance(), c.balance);
        EXPECT_EQ(f.s().depositBalanceError(), c.error);
        EXPECT_FALSE(f.s().depositBalanceLoading());
    }
}

TEST(FundingServiceState, ADepositAddressMustMatchTheRequest) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> owners{
        {kOwner, std::nullopt},
        {kSecondOwner, "Deposit address does not match the selected token or account"},
    };
    for (const auto& [owner, error] : owners) {
        FundingFixture f;
        f.s().setDepositAsset(DepositAsset::btc);
        // Asset and environment fit the request in both rows, so the owner alone decides. An
        // address made for another account would send the deposit there, which is why it is
        // reported as an error and not kept.
        f.unit->address = UnitDepositAddress{DepositAsset::btc, owner, NetworkEnvironment::mainnet, "bc1qdeposit"};
        f.run(f.s().refreshDepositAddress());
        EXPECT_EQ(f.s().depositAddressError(), error);
        // Address and error exclude each other: exactly one of them is set after the read.
        EXPECT_EQ(f.s().depositAddress().has_value(), !error);
        EXPECT_FALSE(f.s().depositAddressLoading());
    }
    FundingFixture usdc;  // USDC has no Unit address
    usdc.run(usdc.s().refreshDepositAddress());
    // No owner was recorded, so the USDC case returns without asking Unit.
    EXPECT_TRUE(usdc.unit->owners.empty());
}

TEST(FundingServiceState, TheTokenReadFillsTheWithdrawBalance) {
    FundingFixture f;
    f.s().setMode(FundingMode::withdraw);
    // Index 7 is beyond the two tokens the read returns, and so the read itself has to bring the
    // choice back to 0.
    f.s().setTokenIndex(7);
    f.run(f.s().refreshTokens());
    EXPECT_EQ(f.s().phase(), FundingPhase::idle);
    ASSERT_EQ(f.s().tokens().size(), 2u);
    EXPECT_EQ(f.s().withdrawBalance(), Decimal(100));
    EXPECT_EQ(f.s().tokenIndex(), 0);  // no such token any more
    EXPECT_FALSE(f.s().detail());

    FundingFixture unified;
    unified.mode = R"("portfolioMargin")";
    // Total minus hold would give 70, but the account's available amount after maintenance is 50,
    // and that is the balance a withdrawal may show. Using 70 would offer money the account still
    // needs as margin.
    unified.spot = R"({"balances":[{"coin":"USDC","token":0,"total":"100","hold":"30"}],)"
                   R"("tokenToAvailableAfterMaintenance":[[0,"50"]]})";
    unified.s().setMode(FundingMode::withdraw);
    unified.run(unified.s().refreshTokens());
    EXPECT_EQ(unified.s().withdrawBalance(), Decimal(50));

    FundingFixture unsupported;
    // The value is raw JSON, so the quotes belong to it. The mode's name is repeated in the
    // message, and the balance gets its own error as well, so the field does not look as if it
    // were still loading.
    unsupported.mode = R"("somethingElse")";
    unsupported.s().setMode(FundingMode::withdraw);
    unsupported.run(unsupported.s().refreshTokens());
    EXPECT_EQ(unsupported.s().phase(), FundingPhase::failed);
    EXPECT_EQ(unsupported.s().detail(), "Transfers are not supported for account mode: somethingElse.");
    EXPECT_EQ(unsupported.s().withdrawBalanceError(), "Balance unavailable. Refresh to try again.");
}

} // namespace
// The service goes away while its token read is in flight. The task has to finish on its own
// without reaching back into the service, and the wallet's validation count serves as the trace:
// it would rise if the late answer were still being processed.
TEST(FundingServiceState, ATokenReadThatAnswersAfterTheServiceWentTouchesNothingOfIt) {
    FundingFixture f;
    const int validations = f.wallet.validations;
    auto hold = std::make_shared<HTTPTestHold>();
    {
        // The venue side reads metaHold while it serves requests, so the hold is put in place
        // under the fixture's mutex.
        std::lock_guard lock(f.mutex);
        f.metaHold = hold;
    }
    const TaskHandle refresh = f.start(f.s().refreshTokens());
    // Dropping the service earlier would test a read that had not yet reached the venue.
    ASSERT_TRUE(f.held(*hold));
    f.service.reset();  // the workspace goes while the venue still holds the read
    hold->release();
    // The task handle and the fixture outlive the service, so the end of the read can still be
    // awaited. f.s() must not be used from here on.
    ASSERT_TRUE(f.finished(refresh));
    EXPECT_EQ(f.wallet.validations, validations);
}

} // namespace veltrane::test
