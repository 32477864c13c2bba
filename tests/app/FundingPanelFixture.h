#pragma once

// The funding sheet's world in a test: a workspace on the scripted fakes (so another wallet operation
// can be made to run) whose funding service is the real one, over a loopback HTTPS venue answering the
// funding reads, CCTP routes, a Unit bridge and source-chain balance readers that answer as the test
// sets them (each read can be held until the test lets it go), and virtual time on the workspace's
// manual clock. The sheet is built over that workspace offscreen.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QProgressBar>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include "tests/app/FundingServiceFixture.h"
#include "tests/app/WorkspaceFixture.h"
#include "VeltraneApp/book/SegmentedPicker.h"
#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/CoinIconLoader.h"
#include "VeltraneApp/design/SVGLogo.h"
#include "VeltraneApp/design/Field.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/funding/FundingAddressViews.h"
#include "VeltraneApp/funding/FundingEditorViews.h"
#include "VeltraneApp/funding/FundingIconPicker.h"
#include "VeltraneApp/funding/FundingPanel.h"
#include "VeltraneApp/funding/FundingPreviewSummary.h"
#include "VeltraneApp/funding/FundingService.h"

namespace veltrane::test {

// A Unit bridge whose address and balance reads can be held.
struct HeldUnit final : UnitDepositReadClient {
    std::map<std::string, Decimal> balances;
    std::optional<UnitDepositAddress> address;
    std::optional<OneShot<Unit>> addressHold;
    std::deque<OneShot<Unit>> balanceHolds;
    mutable int balanceReads = 0;

    Task<UnitDepositAddress> depositAddress(DepositAsset, std::string) const override {
        if (addressHold) {
            auto hold = *addressHold;
            co_await hold.wait();
        }
        if (!address) throw APIError::malformed("Deposit address could not be verified. Refresh to try again.");
        co_return *address;
    }
    Task<Decimal> balance(DepositAsset, std::string owner) const override {
        ++balanceReads;
        auto* self = const_cast<HeldUnit*>(this);
        if (!self->balanceHolds.empty()) {
            auto hold = self->balanceHolds.front();
            self->balanceHolds.pop_front();
            co_await hold.wait();
        }
        const auto found = balances.find(owner);
        if (found == balances.end()) throw WalletError::invalid("Invalid source wallet address");
        co_return found->second;
    }
};

// A USDC balance reader whose reads can be held.
struct HeldBalance final : DepositBalanceReadClient {
    Decimal value = Decimal(250);
    std::deque<OneShot<Unit>> holds;
    mutable int reads = 0;
    Task<Decimal> usdcBalance(std::string, std::string) const override {
        ++reads;
        auto* self = const_cast<HeldBalance*>(this);
        if (!self->holds.empty()) {
            auto hold = self->holds.front();
            self->holds.pop_front();
            co_await hold.wait();
        }
        co_return value;
    }
};

// The Arbitrum route with a flat forwarding fee (12,345 base units unless set) and no protocol share,
// the route and allowance as the test sets them.
struct QuotedCCTP final : CCTPDepositReadClient {
    std::shared_ptr<ManualClock> clock;
    std::uint64_t forwardUnits = 12'345;
    CCTPAuthorization route = CCTPAuthorization::allowance;
    std::optional<Decimal> allowance = Decimal(1000);

    Task<CCTPAuthorization> authorization(std::string) const override { co_return route; }
    Task<CCTPFeeQuote> quote() const override { co_return quoteNow(); }
    CCTPFeeQuote quoteNow() const {
        return CCTPFeeQuote{NetworkEnvironment::mainnet, forwardUnits, USDCSourceNetwork::arbitrum, Decimal(0),
                            clock->monotonicSeconds()};
    }
    Task<CCTPDepositSnapshot> snapshot(CCTPDepositIntent intent, std::optional<WalletTransaction> transaction) const override {
        CCTPDepositSnapshot s;
        s.owner = intent.owner();
        s.environment = NetworkEnvironment::mainnet;
        s.availableUSDC = Decimal(1000);
        s.nativeWei = *Decimal::parse("1000000000000000000");
        s.gasPrice = Decimal(1000);
        if (transaction) s.gasLimit = Decimal(100'000);
        s.transaction = transaction;
        s.quote = quoteNow();
        s.startedAt = clock->monotonicSeconds();
        if (route == CCTPAuthorization::allowance) s.allowance = allowance;
        co_return s;
    }
    Task<std::string> progress(std::string, std::string, std::string) const override { co_return "Deposit pending."; }
    Task<std::optional<bool>> approvalReceipt(std::string, std::string, std::string) const override {
        co_return std::nullopt;
    }
};

struct FundingPanelFixture : WorkspaceFixture {
    HTTPTestServer fundingVenue{HTTPTestServer::Options{TestCertificateAuthority::shared().issue({"localhost"})}};
    std::shared_ptr<QuotedCCTP> arbitrum = std::make_shared<QuotedCCTP>();
    std::shared_ptr<ScriptedCCTP> base = std::make_shared<ScriptedCCTP>();
    std::shared_ptr<HeldUnit> unit = std::make_shared<HeldUnit>();
    std::shared_ptr<HeldBalance> arbitrumBalance = std::make_shared<HeldBalance>();
    std::shared_ptr<HeldBalance> baseBalance = std::make_shared<HeldBalance>();
    std::shared_ptr<ScriptedRequests> requests = std::make_shared<ScriptedRequests>();
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    std::mutex mutex;
    std::string withdrawable = "100";
    FundingService* funds = nullptr;
    std::unique_ptr<FundingPanel> panel;
    std::vector<QUrl> opened;

    FundingPanelFixture() {
        withFakes = true;
        arbitrum->clock = clock;
        base->clock = clock;
        base->network = USDCSourceNetwork::base;
        requests->onSwitch = [](const WalletConnection& expected) { return expected; };
        fundingVenue.setHandler([this](const HTTPTestRequest& request) { return answer(request); });
        FundingIconLoader::shared().setTokenImages(bundledTokenImages());
    }

    // Coin icons without a download: what the coin-icon loader has without asking (USDC's own logo).
    static FundingIconLoader::TokenImages bundledTokenImages() {
        return [](std::string symbol, int pixels) -> Task<QImage> {
            const SVGLogo logo = CoinIconLoader::shared().immediateImage(symbol);
            co_return logo ? logo->image(pixels) : QImage();
        };
    }
    ~FundingPanelFixture() {
        panel.reset();
        loop.poll();
    }

    HTTPTestReply answer(const HTTPTestRequest& request) {
        std::lock_guard lock(mutex);
        const JSONValue body = JSONValue::parse(request.body);
        const std::string type(body["type"].string().value_or(""));
        if (type == "userAbstraction") return HTTPTestReply::json(R"("default")");
        if (type == "spotClearinghouseState") {
            return HTTPTestReply::json(R"({"balances":[{"coin":"USDC","token":0,"total":"50","hold":"0"},)"
                                       R"({"coin":"PURR","token":1,"total":"40","hold":"5"}]})");
        }
        if (type == "spotMeta") return HTTPTestReply::json(kFundingMeta);
        if (type == "clearinghouseState") {
            return HTTPTestReply::json(R"({"assetPositions":[],"marginSummary":{"accountValue":"100","totalMarginUsed":"0",)"
                                       R"("totalNtlPos":"0"},"withdrawable":")" + withdrawable + R"(","time":7})");
        }
        return HTTPTestReply::json("null", 404);
    }

    std::shared_ptr<VeltraneAPI> fundingAPI() {
        HTTPTransportOptions http;
        http.extraTrustAnchorPEM = TestCertificateAuthority::shared().certificatePEM();
        http.clock = std::make_shared<ManualClock>();
        return VeltraneAPI::create(environment, HTTPTransport(http), VeltraneAPI::Options{fundingVenue.url(""), clock});
    }

    // Whether the funding service reads the configuration the program ships (no deposit forwarder or
    // contract yet) instead of the test's complete one.
    bool shippedConfiguration = false;

    // The workspace with the real funding service; the wallet connected (on Arbitrum One) unless told.
    Workspace& buildSheetWorld(bool connected = true) {
        WorkspaceParameters p = parameters();
        p.fundingService.reset();
        auto api = fundingAPI();
        p.fundingFactory = [this, api](const FundingServiceContext& context) -> std::unique_ptr<WorkspaceFunding> {
            FundingService::Collaborators c;
            FundingNetworkClients clients(environment);
            clients.configuration = shippedConfiguration ? FundingConfiguration::shipped() : fundingConfiguration();
            clients.cctpOverrides[USDCSourceNetwork::arbitrum] = arbitrum;
            clients.cctpOverrides[USDCSourceNetwork::base] = base;
            clients.balanceOverrides[USDCSourceNetwork::base] = baseBalance;
            c.networkClients = std::move(clients);
            c.balanceClient = arbitrumBalance;
            c.unitClient = unit;
            c.fundingClient = FundingAccountClient::venue(api, nullptr, clock);
            FundingService::Options options;
            options.clock = clock;
            options.frames = context.frames;
            options.main = loop.executor();
            options.walletRequests = requests;
            auto service = std::make_unique<FundingService>(api, context.wallet, context.preferences, std::move(c),
                                                            std::move(options));
            funds = service.get();
            return service;
        };
        if (connected) wallet->current = connectionOf(kOwner);
        owned = std::make_unique<Workspace>(preferences, std::move(p));
        return *owned;
    }

    FundingPanel& openSheet(ColorScheme scheme = ColorScheme::light, double scale = 1) {
        if (!owned) buildSheetWorld();
        FundingPanel::Options options;
        options.scheme = scheme;
        options.scale = scale;
        options.main = loop.executor();
        options.clock = clock;
        options.openURL = [this](const QUrl& url) { opened.push_back(url); };
        panel = std::make_unique<FundingPanel>(owned->fundingPieces(), *funds, std::move(options));
        panel->setAttribute(Qt::WA_DontShowOnScreen);
        panel->resize(static_cast<int>(480 * scale), static_cast<int>(560 * scale));
        panel->show();
        settle();
        return *panel;
    }

    // Runs what is queued and publishes the changes, twice (a change made by a reaction is seen).
    void settle() {
        for (int i = 0; i < 3; ++i) {
            loop.poll();
            frames.flush();
            // The sheet's coalesced refresh runs from the event loop; the tasks it starts, on the loop.
            QApplication::processEvents();
        }
        loop.poll();
    }
    // Runs the loop until the service state holds, then publishes it.
    bool until(const std::function<bool()>& done) {
        const bool reached = loop.runUntil(done);
        settle();
        return reached;
    }
    void advance(double seconds) {
        clock->advance(std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)), [this] { loop.poll(); });
        settle();
    }
    FundingEditorViews& editor() { return const_cast<FundingEditorViews&>(*panel->editor()); }

    // A reviewed preview made through the sheet's prepare button.
    bool prepare() {
        QTest::mouseClick(panel->prepareButton(), Qt::LeftButton);
        return until([&] { return funds->preview().has_value() || funds->phase() == FundingPhase::failed; }) &&
               funds->preview().has_value();
    }
};

inline QString accessibleText(QWidget* widget, QAccessible::Text kind) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(kind) : QString();
}

} // namespace veltrane::test
