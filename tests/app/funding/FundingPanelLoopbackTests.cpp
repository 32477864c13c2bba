// The funding sheet over the real funding service and its real outside clients: the CCTP client reads
// a loopback Arbitrum One JSON-RPC endpoint (which keeps the USDC books) and Circle's loopback fee API,
// the Unit client asks a loopback bridge whose guardians the test holds, the source balances come from
// a loopback Ethereum endpoint and a loopback Bitcoin explorer. Nothing is scripted below the HTTPS
// transport; the sheet is driven offscreen with QTest on the workspace's manual clock.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneCore/funding/CCTPRoute.h"
#include "tests/app/FundingPanelFixture.h"
#include "tests/support/LoopbackFundingServers.h"

namespace veltrane::test {
namespace {

// Returns the caption of a button or a label. Any other widget, and a null pointer, gives an empty
// string, so a comparison with an expected title fails as an ordinary mismatch instead of
// crashing.
std::string text(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
    return {};
}

// Triggers the menu action directly, so the menu need not be open on screen. The name must match
// exactly and the first match wins. A missing entry is recorded as a failure, but the test runs on
// with the old choice.
void choose(FundingIconPicker* picker, const std::string& name) {
    for (QAction* action : picker->entries()->actions()) {
        if (action->text().toStdString() == name) {
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no entry " << name;
}

// The loopback chain keeps its books in whole base units, so 25 * kUSDC is 25'000'000 and one cent
// is 10'000.
constexpr std::uint64_t kUSDC = 1'000'000;  // base units of one USDC
const std::string kBitcoinAddress = "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq";
const std::string kBridgeAddress = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";

// The order of the members matters: the configuration's initializer reads the servers' URLs and
// the bridge's guardians, and the route is built from the configuration. Moving a server below the
// configuration would read it before it is constructed.
struct LoopbackSheet : FundingPanelFixture {
    LoopbackEVMChain arbitrumChain{42161};
    LoopbackEVMChain ethereumChain{1};
    LoopbackAttestationService circle;
    LoopbackUnitBridge bridge;
    LoopbackBitcoinExplorer explorer;
    // A copy of the fixture's configuration, so a test can change it without touching the shared
    // one. The two endpoints this sheet does not serve are cleared, which leaves no address in
    // them to be asked.
    std::shared_ptr<FundingConfiguration> configuration = [this] {
        auto c = std::make_shared<FundingConfiguration>(*fundingConfiguration());
        c->mainnet.cctp.circleAPI = circle.url();
        c->mainnet.unitAPI = bridge.url();
        c->mainnet.unitGuardians = bridge.guardians();
        c->mainnet.bitcoinExplorer = explorer.url();
        c->mainnet.depositRPC = {{"ETH", ethereumChain.url()}};
        c->mainnet.solanaRPC.reset();
        c->mainnet.venueEVMRPC.reset();
        return c;
    }();
    CCTPRoute route{NetworkEnvironment::mainnet, USDCSourceNetwork::arbitrum, configuration};

    // The books every test starts from: a fee of 12'345 base units (0.012345 USDC), code at the
    // messenger's address, one whole native coin for gas (10^18 of its smallest unit) and 1,000
    // USDC, well above the 25 that the deposits use.
    LoopbackSheet() {
        circle.setFees(12'345, "0");
        arbitrumChain.setCode(route.tokenMessenger(), "0x6080604052");
        arbitrumChain.setNativeBalance(kOwner, 1'000'000'000'000'000'000);
        arbitrumChain.setTokenBalance(route.token(), kOwner, 1'000 * kUSDC);
    }

    // The workspace with the real funding service over the loopback servers; the wallet on Arbitrum One.
    Workspace& buildLoopbackWorld() {
        WorkspaceParameters p = parameters();
        // The ready-made service is taken out of the parameters and a factory is put in, so the
        // service is made from the context that the workspace hands over.
        p.fundingService.reset();
        auto api = fundingAPI();
        // The factory keeps a pointer to this fixture and a shared copy of the API. It may only
        // run while the fixture lives.
        p.fundingFactory = [this, api](const FundingServiceContext& context) -> std::unique_ptr<WorkspaceFunding> {
            FundingService::Collaborators c;
            FundingNetworkClients clients(environment);
            clients.configuration = configuration;
            clients.options = CCTPDepositClient::Options{loopback::transport(), clock, arbitrumChain.url()};
            // Must be taken from the clients before they are moved into the collaborators below.
            c.balanceClient = clients.balance(USDCSourceNetwork::arbitrum);
            c.unitClient = std::make_shared<UnitDepositClient>(environment, loopback::transport(), configuration);
            c.networkClients = std::move(clients);
            c.fundingClient = FundingAccountClient::venue(api, nullptr, clock);
            FundingService::Options options;
            options.clock = clock;
            options.frames = context.frames;
            options.main = loop.executor();
            options.walletRequests = requests;
            auto service = std::make_unique<FundingService>(api, context.wallet, context.preferences, std::move(c),
                                                            std::move(options));
            // A plain pointer for the tests to look through. The returned unique_ptr carries the
            // ownership, so this pointer is good only as long as that service exists.
            funds = service.get();
            return service;
        };
        // The wallet is connected before the workspace is constructed, so the workspace starts
        // with its owner known.
        wallet->current = connectionOf(kOwner);
        owned = std::make_unique<Workspace>(preferences, std::move(p));
        return *owned;
    }

    // The world is built first, so that the sheet opens over the service made by the factory
    // above.
    FundingPanel& open() {
        buildLoopbackWorld();
        return openSheet();
    }

    // Keystrokes are added to what the field holds, so it is cleared first. The settle lets the
    // service and the sheet take in the new amount before a test goes on.
    void typeAmount(const QString& amount) {
        editor().amount->input()->clear();
        QTest::keyClicks(editor().amount->input(), amount);
        settle();
    }
};

TEST(FundingSheetOnLoopback, TheConfirmTitleFollowsTheChainsRouteAndAllowance) {
    struct Row {
        const char* name;
        bool contractWallet;     // the owner's account has code: the allowance route
        std::uint64_t allowance;  // USDC base units the chain's books allow TokenMessengerV2
        std::string title;
    };
    // The deposit is 25 USDC, or 25'000'000 base units. An allowance of 24'990'000 is too small
    // and asks for an approval, while exactly 25'000'000 is enough. The signature route goes
    // straight to the deposit with no allowance at all.
    const std::vector<Row> rows = {
        {"a cent short", true, 25 * kUSDC - 10'000, "Approve USDC in wallet"},
        {"allowance equal", true, 25 * kUSDC, "Deposit in wallet"},
        {"signature route", false, 0, "Deposit in wallet"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets servers of its own, because the count of calls at the end covers
        // everything its chain was asked.
        LoopbackSheet f;
        if (row.contractWallet) {
            // Code at the owner's own address makes the wallet a contract account, which is what
            // sends the deposit down the allowance route.
            f.arbitrumChain.setCode(kOwner, "0x6080604052");
            f.arbitrumChain.setAllowance(f.route.token(), kOwner, f.route.tokenMessenger(), row.allowance);
        } else {
            // Here the owner's address has no code. The deposit contract has some, and the token
            // answers with the domain separator that the route expects, which is what the
            // signature route rests on.
            f.arbitrumChain.setCode(f.route.depositContract(), "0x6080604052");
            f.arbitrumChain.answerCall(f.route.token(), "0x3644e515", hex(f.route.domainSeparator()));
        }
        FundingPanel& panel = f.open();
        EXPECT_EQ(text(panel.prepareButton()), "Preview Deposit");
        f.typeAmount(QStringLiteral("25"));
        ASSERT_TRUE(f.prepare()) << f.funds->detail().value_or("");
        EXPECT_TRUE(panel.confirmButton()->isEnabled());
        EXPECT_EQ(text(panel.confirmButton()), row.title);
        // The fee read from Circle's quote reaches the reviewed intent: 25 USDC less 12,345 base units.
        const auto& cctp = std::get<FundingPreview::CCTP>(f.funds->preview()->value);
        EXPECT_EQ(cctp.intent.received(), *Decimal::parse("24.987655"));
        const auto asked = f.arbitrumChain.asked();
        EXPECT_NE(std::find(asked.begin(), asked.end(), "eth_getCode"), asked.end());
        // The allowance route makes this call once; the signature route must not make it at all.
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "eth_call:0xdd62ed3e"), row.contractWallet ? 1 : 0);
    }
}

TEST(FundingSheetOnLoopback, ABridgeAssetShowsTheFetchThenTheGuardedAddress) {
    LoopbackSheet f;
    f.bridge.setAddress("bitcoin", "btc", kBridgeAddress);
    FundingPanel& panel = f.open();
    choose(f.editor().assetPicker, "BTC");
    f.settle();
    ASSERT_TRUE(panel.addressButton()->isVisibleTo(&panel));
    EXPECT_EQ(text(panel.addressButton()), "Get deposit address");
    // The hold is placed before the click, so the bridge's answer cannot arrive before the loading
    // state has been looked at.
    auto hold = std::make_shared<HTTPTestHold>();
    f.bridge.holdNext(hold);
    QTest::mouseClick(panel.addressButton(), Qt::LeftButton);
    ASSERT_TRUE(f.until([&] { return f.funds->depositAddressLoading(); }));
    // Loading starts in the service before the request reaches the server. Waiting for the hold as
    // well makes sure that the request is really out and stopped there.
    ASSERT_TRUE(hold->waitUntilHeld());
    f.settle();
    EXPECT_EQ(text(panel.addressButton()), "Getting address\u2026");
    EXPECT_FALSE(panel.addressButton()->isEnabled());
    hold->release();
    ASSERT_TRUE(f.until([&] { return !f.funds->depositAddressLoading(); }));
    ASSERT_TRUE(f.funds->depositAddress()) << f.funds->depositAddressError().value_or("");
    EXPECT_EQ(f.funds->depositAddress()->address, kBridgeAddress);
    // One entry shows that the click caused a single request, and its path carries both the asset
    // and the owner.
    EXPECT_EQ(f.bridge.asked(), std::vector<std::string>{"/gen/bitcoin/veltrane/btc/" + kOwner});
    ASSERT_TRUE(f.editor().depositAddress->isVisibleTo(&panel));
    EXPECT_EQ(f.editor().depositAddress->value().toStdString(), kBridgeAddress);
    EXPECT_FALSE(f.editor().depositAddressError->isVisibleTo(&panel));
}

TEST(FundingSheetOnLoopback, ABridgeAddressWithoutTwoGuardiansIsNotShown) {
    LoopbackSheet f;
    f.bridge.setAddress("bitcoin", "btc", kBridgeAddress);
    // The configuration knows one of the bridge's guardian keys; its second guardian's key is one the
    // bridge does not sign with, so only one signature verifies.
    f.configuration->mainnet.unitGuardians = {f.bridge.guardians()[0], {"vt-node", TestGuardian().publicKey()}};
    // The clients share the configuration object, so the guardians are replaced before the world
    // is built and the sheet opened.
    FundingPanel& panel = f.open();
    choose(f.editor().assetPicker, "BTC");
    f.settle();
    QTest::mouseClick(panel.addressButton(), Qt::LeftButton);
    ASSERT_TRUE(f.until([&] { return f.funds->depositAddressError().has_value(); }));
    // The bridge was asked and did answer, so the error comes from checking the signatures and not
    // from a request that was never made.
    EXPECT_EQ(f.bridge.asked().size(), 1u);
    EXPECT_FALSE(f.funds->depositAddress());
    EXPECT_EQ(f.funds->depositAddressError(), "Deposit address could not be verified. Refresh to try again.");
    EXPECT_TRUE(f.editor().depositAddressError->isVisibleTo(&panel));
    EXPECT_FALSE(f.editor().depositAddress->isVisibleTo(&panel));
}

TEST(FundingSheetOnLoopback, SourceBalancesFromTheChainAndTheExplorerOnceTypingPauses) {
    LoopbackSheet f;
    // Balances are set in the smallest units: 2 * 10^18 shows as 2 ETH, and 50'000'000 shows as
    // 0.5 BTC.
    f.ethereumChain.setNativeBalance(kOwner, 2'000'000'000'000'000'000);
    f.explorer.setBalance(kBitcoinAddress, 50'000'000);
    FundingPanel& panel = f.open();
    choose(f.editor().assetPicker, "ETH");
    f.settle();
    ASSERT_TRUE(f.until([&] { return f.funds->depositBalance().has_value(); })) << f.funds->depositBalanceError().value_or("");
    EXPECT_EQ(text(f.editor().depositBalance->value()), "2 ETH");

    choose(f.editor().assetPicker, "BTC");
    f.settle();
    // The ETH figure must go as soon as the asset changes, before any BTC read, or it would stand
    // under the wrong asset.
    EXPECT_EQ(text(f.editor().depositBalance->value()), "\u2014");
    f.advance(0.31);
    EXPECT_EQ(text(f.editor().depositBalance->error()), "Enter your Bitcoin source wallet address to see its BTC balance.");
    // The clock moves 0.1 s after each key, less than the pause that starts a read. All 42
    // characters take 4.2 s, yet no read may start, because each key begins the pause again.
    for (char c : kBitcoinAddress) {
        QTest::keyClick(f.editor().sourceAddress->input(), c);
        f.settle();
        f.advance(0.1);
    }
    EXPECT_TRUE(f.explorer.asked().empty()) << "nothing is read while typing";
    // With the 0.1 s after the last key this makes 0.3 s of quiet, enough to start the read.
    f.advance(0.2);
    ASSERT_TRUE(f.until([&] { return f.funds->depositBalance().has_value(); })) << f.funds->depositBalanceError().value_or("");
    // The explorer sees one request with the whole address and none for a part of it.
    EXPECT_EQ(f.explorer.asked(), std::vector<std::string>{"/api/address/" + kBitcoinAddress});
    EXPECT_EQ(text(f.editor().depositBalance->value()), "0.5 BTC");
    (void)panel;
}

} // namespace
} // namespace veltrane::test
