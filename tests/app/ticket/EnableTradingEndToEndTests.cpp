// The enable-trading panel end to end: its action runs the workspace's real setup flow over the real
// trading-session service (core session, private keyring, loopback venue), the wallet approves the new
// agent, the venue lists it, and the panel follows the flow to its end.

#include <chrono>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/DataFrameClock.h"
#include "VeltraneApp/platform/SessionLockMonitor.h"
#include "VeltraneApp/session/TradingSetupFlow.h"
#include "VeltraneApp/ticket/EnableTradingPanel.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "tests/app/SessionFlowFixture.h"
#include "tests/app/WorkspaceFakes.h"
#include "tests/app/WorkspaceFixture.h"

namespace veltrane {
namespace {

using test::kChain;
using test::kOwner;

TEST(EnableTradingEndToEnd, TheActionRunsTheRealSetupFlowUntilTheSessionSigns) {
    test::SessionFlowFixture s;
    s.wallet.connect(kOwner, kChain);
    TradingSessionService& session = s.makeFlowService();
    // The venue lists whatever agent the wallet approves.
    s.wallet.duringSign = [&] {
        if (session.preview()) s.list(kOwner, {*session.preview()});
    };

    WorkspaceParameters p;
    test::Fakes fakes;
    fakes.install(p, s.frames);
    TradingSetupFlow::Options flowOptions;
    flowOptions.main = s.loop.executor();
    flowOptions.frames = &s.frames;
    p.setupFlow = std::make_unique<TradingSetupFlow>(session, s.wallet, std::move(flowOptions));
    fakes.setup = nullptr;
    p.sessionService = std::move(s.service);
    auto wallet = std::make_unique<test::RecordingWallet>();
    wallet->current = *s.wallet.current;
    p.walletService = std::move(wallet);
    p.api = s.api;
    p.main = s.loop.executor();
    p.clock = s.clock;
    p.receiptClock = [clock = s.clock] { return clock->monotonicSeconds(); };
    p.frameChanges = &s.frames;
    p.frames = std::make_unique<DataFrameClock>(std::make_unique<test::HandDrivenDisplay>(), s.clock);
    p.lockMonitor = std::make_shared<SessionLockMonitor>(nullptr, nullptr, QString());
    p.marketDataCredentials = std::make_shared<test::NoTokens>();
    Workspace w(std::make_shared<InMemorySettingsStore>(), std::move(p));

    EnableTradingPanel panel(w.ticketPieces(), NumberFormattingStyle::commaDot, ColorScheme::light, ColorSchemeContrast::standard, 1);
    panel.resize(570, 600);
    panel.show();
    panel.refresh();
    EXPECT_FALSE(session.active());
    ActionButton* action = panel.content()->actionButton();
    ASSERT_TRUE(action->isEnabled());

    QTest::mouseClick(action, Qt::LeftButton);
    // The panel runs the flow on the application's main executor (Qt's event loop) while the services
    // answer on the test's loop: both are run in turn until the flow ends, within a bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto ended = [&] {
        const WorkspaceTradingSetup& setup = w.walletServices().tradingSetup;
        return setup.completed() || setup.detail().has_value();
    };
    while (!ended() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        s.frames.flush();
        s.loop.poll();
    }
    ASSERT_TRUE(ended());
    EXPECT_TRUE(w.walletServices().tradingSetup.completed()) << w.walletServices().tradingSetup.detail().value_or("");
    EXPECT_TRUE(session.active());
    EXPECT_EQ(w.walletServices().tradingSetup.apiStep(), TradingSetupStep::approved);
    // One approval posted, signed by the wallet for the new agent.
    EXPECT_EQ(s.posts().size(), 1u);
    EXPECT_EQ(s.wallet.summaries.size(), 1u);

    // The panel follows the flow: done, its action now closes.
    s.frames.flush();
    panel.refresh();
    const EnableTradingState state = EnableTradingPanel::read(w.ticketPieces());
    EXPECT_TRUE(state.completed);
    EXPECT_EQ(state.apiStep, TradingSetupStep::approved);
    EXPECT_FALSE(panel.content()->durationRow()->isVisible());
    EXPECT_TRUE(action->isEnabled());
}

} // namespace
} // namespace veltrane
