// The funding service's wallet roads through the wallet page in Debian's headless chromium, where a test
// wallet holding the owner's key connects and answers as a reviewing user would
// (tests/browser/wallet_page_reviewer.mjs): a CCTP deposit from Base (the switch to Base, the exact USDC
// approval, its confirmation on the chain, then the burn and its attestation) and a withdrawal signed
// on the page. The CCTP client reads a loopback Base JSON-RPC endpoint that keeps the token's books
// and Circle's loopback fee and message API; the loopback venue recovers the withdrawal's signer.

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "VeltraneApp/funding/FundingWalletRequests.h"
#include "VeltraneApp/wallet/WalletService.h"
#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/support/ASCII.h"
#include "tests/app/FundingServiceFixture.h"
#include "tests/app/WalletPageDriver.h"
#include "tests/app/WalletServiceFixture.h"
#include "tests/support/LoopbackFundingServers.h"

namespace veltrane::test {
namespace {

using test::runLong;

// The hash the test wallet returns for a transaction it printed as JSON text.
std::string walletHash(const std::string& json) {
    const auto digest = Keccak256::hash({reinterpret_cast<const std::uint8_t*>(json.data()), json.size()});
    return hex(digest);
}

TEST(FundingWalletPage, ACCTPDepositWithItsApprovalAndAWithdrawal) {
    const std::string missing = WalletPageDriver::missing();
    ASSERT_EQ(missing, "");

    FundingFixture f;
    LoopbackEVMChain baseChain(8453);
    LoopbackAttestationService circle;
    auto configuration = std::make_shared<FundingConfiguration>(*fundingConfiguration());
    configuration->mainnet.cctp.circleAPI = circle.url();
    // No venue EVM endpoint: the venue's credit is never proven here, and nothing is asked of one.
    configuration->mainnet.venueEVMRPC.reset();
    const CCTPRoute route(NetworkEnvironment::mainnet, USDCSourceNetwork::base, configuration);
    baseChain.setCode(route.tokenMessenger(), "0x6080604052");
    baseChain.setNativeBalance(kOwner, 1'000'000'000'000'000'000);
    baseChain.setTokenBalance(route.token(), kOwner, 1'000'000'000);  // 1,000 USDC

    WalletPageDriver driver(testKey(2));  // the key of kOwner
    auto browser = std::make_shared<HeldBrowser>();
    browser->onOpen = [&driver](const std::filesystem::path& launchFile) { driver.open(launchFile); };
    WalletService::Options walletOptions;
    walletOptions.main = f.loop.executor();
    walletOptions.clock = std::make_shared<ManualClock>(1'700'000'000'000);
    walletOptions.frames = &f.frames;
    walletOptions.browser = browser;
    walletOptions.projectID = std::string();
    auto wallet = std::make_unique<WalletService>(
        nullptr, std::make_shared<InMemorySettingsStore>(), [] { return std::make_shared<ScriptedProvider>(); },
        walletOptions);
    struct Release {
        FundingFixture& f;
        ~Release() { f.service.reset(); }
    } release{f};

    f.run(wallet->connect(std::nullopt, true, NetworkEnvironment::mainnet));
    ASSERT_TRUE(driver.started()) << "could not start node";
    ASSERT_TRUE(runLong(f.loop, [&] { return wallet->connection().has_value(); }))
        << "the page did not connect: the browser could not start or the page failed (see the driver's output)";
    ASSERT_EQ(wallet->connection()->address(), kOwner);

    FundingService::Collaborators c;
    FundingNetworkClients clients(NetworkEnvironment::mainnet);
    clients.configuration = configuration;
    clients.options = CCTPDepositClient::Options{loopback::transport(), f.clock, baseChain.url()};
    // Every reader on loopback: the Arbitrum balance reader asks the Base endpoint (and is refused by
    // its chain check), the Unit client a configuration without a bridge.
    c.balanceClient = clients.balance(USDCSourceNetwork::arbitrum);
    c.unitClient = std::make_shared<UnitDepositClient>(NetworkEnvironment::mainnet, loopback::transport(), configuration);
    c.networkClients = std::move(clients);
    c.fundingClient = FundingAccountClient::venue(f.api, nullptr, f.clock);
    FundingService::Options options;
    options.clock = f.clock;
    options.frames = &f.frames;
    options.main = f.loop.executor();
    options.walletRequests = FundingWalletRequests::over(*wallet);
    f.service = std::make_unique<FundingService>(f.api, *wallet, f.store, std::move(c), std::move(options));
    wallet->onConnectionChange = [&f](const auto&, const auto&) {
        if (f.service) f.s().walletChanged();
    };
    const auto runPage = [&](Task<void> task) {
        auto handle = f.start(std::move(task));
        return runLong(f.loop, [&] { return handle.isFinished(); });
    };

    // The switch to Base on the page, then the preview: no allowance yet, so the exact approval first.
    f.s().setMode(FundingMode::deposit);
    f.s().setDepositSourceNetwork(USDCSourceNetwork::base);
    f.s().setAmount("25");
    ASSERT_TRUE(runPage(f.s().prepareDepositNetwork())) << "the page did not answer the network switch";
    ASSERT_TRUE(f.s().preview()) << f.s().detail().value_or("");
    EXPECT_EQ(wallet->connection()->chainID(), 8453u);
    const auto& cctp = std::get<FundingPreview::CCTP>(f.s().preview()->value);
    ASSERT_TRUE(cctp.snapshot.needsApproval(cctp.intent));
    const WalletTransaction approval = cctp.intent.approvalTransaction();
    const WalletTransaction burn = cctp.intent.burnTransaction();

    // The approval, sent by the wallet: its hash lands in the kept record before anything else.
    ASSERT_TRUE(runPage(f.s().confirm())) << "the page did not answer the approval";
    ASSERT_TRUE(f.s().transactionHash()) << f.s().detail().value_or("");
    const std::string approvalHash = *f.s().transactionHash();
    auto sent = driver.lines("SENT");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(walletHash(sent[0]), approvalHash);
    const JSONValue approvalSent = JSONValue::parse(sent[0]);
    EXPECT_EQ(asciiLowercased(approvalSent["to"].string().value_or("")), route.token());
    EXPECT_EQ(approvalSent["data"].string(), std::optional<std::string_view>(approval.data()));
    ASSERT_TRUE(f.storedRecord());
    EXPECT_EQ(f.storedRecord()->kind, FundingPendingRecord::Kind::cctpApproval);
    EXPECT_EQ(f.storedRecord()->hash, approvalHash);
    EXPECT_TRUE(f.s().unknown());

    // Not yet on the chain, then mined: the chain's books now allow exactly the amount, and the status
    // check makes the refreshed preview for the burn.
    f.run(f.s().checkDepositStatus(false));
    EXPECT_TRUE(f.storedRecord()) << f.s().detail().value_or("");
    baseChain.see(approvalHash, {kOwner, route.token(), approval.data()});
    f.run(f.s().checkDepositStatus(false));
    EXPECT_TRUE(f.storedRecord());
    EXPECT_EQ(f.s().detail(), "USDC approval is still pending on Base. The deposit has not been sent.");
    baseChain.mine(approvalHash);
    EXPECT_EQ(baseChain.allowance(route.token(), kOwner, route.tokenMessenger()), 25'000'000u);
    f.run(f.s().checkDepositStatus(false));
    EXPECT_FALSE(f.storedRecord());
    EXPECT_FALSE(f.s().unknown());
    ASSERT_TRUE(f.s().preview()) << f.s().detail().value_or("");
    EXPECT_EQ(f.s().detail(), "USDC approval confirmed. Review the refreshed details, then choose Deposit in wallet.");
    const auto& refreshed = std::get<FundingPreview::CCTP>(f.s().preview()->value);
    EXPECT_FALSE(refreshed.snapshot.needsApproval(refreshed.intent));

    // The burn, sent by the wallet to TokenMessengerV2.
    ASSERT_TRUE(runPage(f.s().confirm())) << "the page did not answer the deposit";
    ASSERT_TRUE(f.s().transactionHash()) << f.s().detail().value_or("");
    const std::string burnHash = *f.s().transactionHash();
    sent = driver.lines("SENT");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(walletHash(sent[1]), burnHash);
    const JSONValue burnSent = JSONValue::parse(sent[1]);
    EXPECT_EQ(asciiLowercased(burnSent["to"].string().value_or("")), route.tokenMessenger());
    EXPECT_EQ(burnSent["data"].string(), std::optional<std::string_view>(burn.data()));
    ASSERT_TRUE(f.storedRecord());
    EXPECT_EQ(f.storedRecord()->kind, FundingPendingRecord::Kind::cctpDeposit);
    EXPECT_EQ(f.storedRecord()->hash, burnHash);
    EXPECT_EQ(f.s().detail(), "CCTP deposit submitted. Check Base, Circle and the original Veltrane account before depositing again.");

    // Mined and attested: the progress reads both; the venue's credit is not proven here, so the
    // record stays for review.
    baseChain.see(burnHash, {kOwner, route.tokenMessenger(), burn.data()});
    baseChain.mine(burnHash);
    circle.setMessageStatus(burnHash, "complete");
    f.run(f.s().checkDepositStatus(false));
    EXPECT_EQ(f.s().detail(),
              "Base burn is mined and Circle reports the CCTP message ready. Forwarding and Veltrane credit must still "
              "be checked in the original account.");
    EXPECT_TRUE(f.storedRecord());
    EXPECT_TRUE(f.s().unknown());

    // Reviewed by the user; then a withdrawal of 10 USDC, signed on the page and posted once.
    f.s().acknowledgeReview();
    f.s().setMode(FundingMode::withdraw);
    f.s().setAmount("10");
    f.run(f.s().makePreview());
    ASSERT_TRUE(f.s().preview()) << f.s().detail().value_or("");
    ASSERT_TRUE(runPage(f.s().confirm())) << "the page did not answer the withdrawal";
    EXPECT_EQ(f.s().detail(),
              "Withdrawal request accepted. Arbitrum delivery is pending; check the account log and receiving wallet.");
    EXPECT_EQ(f.postCount(), 1u);
    EXPECT_EQ(f.recovered(), std::vector<std::string>{kOwner});
    EXPECT_FALSE(f.stored());
    EXPECT_FALSE(f.s().unknown());

    wallet->stop(true);
    f.run(wallet->stopTask().completion());
    EXPECT_TRUE(driver.finish()) << "the browser driver failed";
    EXPECT_EQ(driver.lines("SWITCHED"), std::vector<std::string>{"8453"});
    EXPECT_EQ(driver.lines("SIGNED"), std::vector<std::string>{"VeltraneTransaction:Withdraw"});
    EXPECT_EQ(driver.lines("SENT").size(), 2u);
}

} // namespace
} // namespace veltrane::test
