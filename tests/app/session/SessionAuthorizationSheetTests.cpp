// The sheet of `panel(.tradingSession)` in a workspace on the loopback venue with the scripted services
// of the workspace tests and the real trading-session service, offscreen with real widgets and QTest
// clicks; its screenshots go to build/<preset>/screenshots/session/.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include "VeltraneApp/session/TradingSessionPanel.h"
#include "VeltraneApp/session/TradingSessionService.h"
#include "VeltraneApp/session/TradingSessionWallet.h"
#include "VeltraneApp/window/TradingSessionAuthorizationPanel.h"
#include "VeltraneApp/window/WorkspacePresentationView.h"
#include "VeltraneCore/signing/TradingSession.h"
#include "VeltraneCore/signing/WalletError.h"
#include "tests/app/ContentWindow.h"
#include "tests/app/LayoutCheck.h"
#include "tests/app/WorkspaceFixture.h"

namespace veltrane {
namespace {

// Written in lower case, because the connection test compares it character for character with the
// accessible name of the owner label.
const std::string kSheetAddress = "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf";

// The session's view of the workspace's recording wallet.
class RecordingSessionWallet final : public TradingSessionWallet {
public:
    // Keeps a reference to the caller's pointer variable and not its present value, so that
    // variable has to outlive this wallet. The fixture passes its walletView member, and a later
    // assignment to it would be seen here as well.
    explicit RecordingSessionWallet(const test::RecordingWallet*& wallet) : wallet_(wallet) {}
    const std::optional<WalletConnection>& connection() const override { return wallet_->current; }
    // The comparison uses the workspace wallet's connection at the moment the body runs, so a
    // wallet that has changed in the meantime is compared with its new connection.
    Task<void> validateConnection(WalletConnection connection) override {
        connection.requireCurrent(wallet_->current);
        co_return;
    }
    // No test of the sheet should get as far as a signature. The co_return behind the throw is
    // never reached, but it makes the function a coroutine, so the error arises inside the task
    // and not in the plain call.
    Task<WalletSignature> sign(JSONValue, std::string, std::string, std::optional<std::uint64_t>,
                               std::optional<WalletConnection>, bool) override {
        throw WalletError::rejected("No signing in this test");
        co_return WalletSignature{};
    }

private:
    const test::RecordingWallet*& wallet_;
};

// Holds a workspace whose session service is real while its other operations are scripted. A test
// changes the wallet or a fake through f, calls refresh() to carry the change to the widgets, and
// then looks its parts up again. Tests that need the sheet call show() first, since sheet is null
// until then.
struct SheetTest : ::testing::Test {
    SheetTest() {
        // Set before f.parameters() is called, so that the parameters come with the scripted
        // services which the tests reach through f.fakes.
        f.withFakes = true;
        WorkspaceParameters p = f.parameters();
        // The session service in the parameters is replaced below, so the fixture's own pointer to
        // one is cleared.
        f.session = nullptr;
        walletView = f.wallet;
        TradingSessionService::Options options;
        // Loop, clock and frames are the fixture's own, so the service runs in the test's time and
        // refresh() can flush what it has queued for a frame.
        options.main = f.loop.executor();
        options.clock = f.clock;
        options.frames = &f.frames;
        p.sessionService = std::make_unique<TradingSessionService>(
            f.api, std::make_shared<RecordingSessionWallet>(walletView), TradingSession::create(f.loop.executor()),
            nullptr, nullptr, f.preferences, nullptr, std::move(options));
        // The fixture owns the workspace, and the workspace member is a borrowed pointer to it.
        f.owned = std::make_unique<Workspace>(f.preferences, std::move(p));
        workspace = f.owned.get();
    }

    // Sizes are given for scale 1 and multiplied: 570 by 700 becomes 1140 by 1400 at scale 2. The
    // events are processed before returning, so that the parts are laid out and can be clicked.
    TradingSessionAuthorizationPanel* show(ColorScheme scheme = ColorScheme::light, double scale = 1) {
        sheet = new TradingSessionAuthorizationPanel(*workspace, scheme, ColorSchemeContrast::standard, scale);
        test::fillWithContent(window, sheet, scheme);
        window.resize(static_cast<int>(570 * scale), static_cast<int>(700 * scale));
        window.show();
        QApplication::processEvents();
        return sheet;
    }
    // The order matters: the queued frame work runs first, then the sheet reads the resulting
    // state, and last Qt handles the events that the rebuilt widgets have posted.
    void refresh() {
        f.frames.flush();
        sheet->refresh();
        QApplication::processEvents();
    }
    QWidget* part(const char* name) const { return sheet->part(QString::fromLatin1(name)); }
    // Null as long as the sheet shows the connect prompt in place of the panel.
    TradingSessionPanel* sessionPanel() const { return sheet->findChild<TradingSessionPanel*>(); }

    // Declared first and therefore destroyed last: the window and the widgets in it go while the
    // workspace they refer to still exists.
    test::WorkspaceFixture f;
    const test::RecordingWallet* walletView = nullptr;
    Workspace* workspace = nullptr;
    TradingSessionAuthorizationPanel* sheet = nullptr;
    QWidget window;
};

TEST_F(SheetTest, WithoutAWalletThePromptOpensTheWalletPanel) {
    show();
    EXPECT_EQ(qobject_cast<QLabel*>(part("title"))->text(), QStringLiteral("Manage Session authorization"));
    auto* prompt = qobject_cast<QLabel*>(part("connectPrompt"));
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->text(), QStringLiteral("Connect the wallet you want to authorize for trading."));
    EXPECT_EQ(sessionPanel(), nullptr);
    // The overlay is set to the sheet's own first, so the click is seen to replace it with the
    // wallet panel's.
    workspace->router().setOverlay(Overlay::tradingSession);
    QTest::mouseClick(part("connectWallet"), Qt::LeftButton);
    EXPECT_EQ(workspace->router().overlay(), Overlay::walletConnect);
}

// The sheet is shown before the wallet connects, so the panel has to come in through a refresh and
// not through construction. It has no heading of its own because the sheet already carries the
// title.
TEST_F(SheetTest, AConnectingWalletBringsItsPanelWithoutHeading) {
    show();
    f.wallet->connect(test::connectionOf(kSheetAddress));
    refresh();
    TradingSessionPanel* panel = sessionPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->part(QStringLiteral("heading")), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(panel->part(QStringLiteral("ownerAddress")))->accessibleName(),
              QString::fromStdString(kSheetAddress));
    EXPECT_EQ(part("connectPrompt"), nullptr);
}

// Each flag is raised alone and lowered again before the next. The panel being enabled after the
// lowering shows that no earlier flag lingers and that the next refusal comes from the next flag.
TEST_F(SheetTest, EveryOtherOperationDisablesThePanelAndAFailedFundingDoesNot) {
    f.wallet->connect(test::connectionOf(kSheetAddress));
    show();
    const struct {
        const char* name;
        std::function<void(bool)> set;
    } flags[] = {
        {"execution", [&](bool on) { f.fakes.execution->busy_ = on; }},
        {"placing", [&](bool on) { WorkspaceTestAccess::setPlacingOrder(*workspace, on); }},
        {"funding step", [&](bool on) { f.fakes.funding->phase_ = on ? FundingPhase::authorizing : FundingPhase::idle; }},
        {"funding unknown", [&](bool on) { f.fakes.funding->unknown_ = on; }},
        {"transfer", [&](bool on) { f.fakes.transfers->busy_ = on; f.fakes.transfers->unknown_ = false; }},
        {"transfer unknown", [&](bool on) { f.fakes.transfers->unknown_ = on; }},
        {"margin", [&](bool on) { f.fakes.margins->busy_ = on; }},
        {"margin unknown", [&](bool on) { f.fakes.margins->unknown_ = on; }},
        {"protection", [&](bool on) { f.fakes.protection->busy_ = on; }},
        {"protection review", [&](bool on) { f.fakes.protection->needsReview_ = on; }},
        {"ownership", [&](bool on) { f.wallet->isVerifying = on; }},
        {"dashboard", [&](bool on) { f.fakes.dashboard->busy_ = on; }},
    };
    // The starting point: with nothing raised the operations are available, otherwise the refusals
    // in the loop would prove nothing.
    ASSERT_TRUE(sheet->otherOperationsAvailable());
    for (const auto& flag : flags) {
        flag.set(true);
        refresh();
        EXPECT_FALSE(sheet->otherOperationsAvailable()) << flag.name;
        // The panel is looked up anew after the refresh, and it must still be there: a running
        // operation disables it but does not remove it.
        ASSERT_NE(sessionPanel(), nullptr) << flag.name;
        EXPECT_FALSE(sessionPanel()->isEnabled()) << flag.name;
        flag.set(false);
        refresh();
        EXPECT_TRUE(sessionPanel()->isEnabled()) << flag.name;
    }
    // A failed funding is over, unlike the authorizing phase in the table, so it must not block
    // the session.
    f.fakes.funding->phase_ = FundingPhase::failed;
    refresh();
    EXPECT_TRUE(sessionPanel()->isEnabled());
}

TEST_F(SheetTest, TheCloseButtonFollowsDismissal) {
    f.wallet->connect(test::connectionOf(kSheetAddress));
    workspace->router().setOverlay(Overlay::tradingSession);
    show();
    auto* close = qobject_cast<QAbstractButton*>(part("closeSessionAuthorization"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->accessibleName(), QStringLiteral("Close session authorization"));
    EXPECT_TRUE(close->isEnabled());
    f.fakes.dashboard->busy_ = true;
    // Checks the router first: a busy dashboard forbids dismissal, and the button has to repeat
    // that answer.
    ASSERT_TRUE(workspace->router().presentationDismissDisabled());
    refresh();
    // Looked up again after each refresh, since a refresh may replace the button and leave the
    // earlier pointer stale.
    close = qobject_cast<QAbstractButton*>(part("closeSessionAuthorization"));
    EXPECT_FALSE(close->isEnabled());
    f.fakes.dashboard->busy_ = false;
    refresh();
    close = qobject_cast<QAbstractButton*>(part("closeSessionAuthorization"));
    ASSERT_TRUE(close->isEnabled());
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(workspace->router().overlay(), std::nullopt);
}

TEST_F(SheetTest, ThePresentationHostsTheSheetAtMostSixHundredHigh) {
    f.wallet->connect(test::connectionOf(kSheetAddress));
    workspace->router().setOverlay(Overlay::tradingSession);
    const auto shown = workspace->router().presentation();
    ASSERT_TRUE(shown.has_value());
    WorkspacePresentationView view(*workspace, *shown, nullptr, ColorScheme::light, ColorSchemeContrast::standard, 2);
    auto* hosted = qobject_cast<TradingSessionAuthorizationPanel*>(view.content());
    ASSERT_NE(hosted, nullptr);
    // The view is made at scale 2, so the limit of 600 becomes 1200 pixels.
    EXPECT_LE(hosted->scrollArea()->maximumHeight(), 1200);
}

// Takes four images, two schemes at two scales, with no wallet connected. The name carries the
// scale in percent, for example sheet-no-wallet-dark-200.png. The window is only 320 high at scale
// 1, as the prompt needs less room than the panel.
TEST_F(SheetTest, Screenshots) {
    const QString folder = test::screenshotFolder(QStringLiteral("session"));
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder";
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            QWidget shot;
            auto* made = new TradingSessionAuthorizationPanel(*workspace, scheme, ColorSchemeContrast::standard, scale);
            test::fillWithContent(shot, made, scheme);
            shot.resize(static_cast<int>(570 * scale), static_cast<int>(320 * scale));
            shot.show();
            QApplication::processEvents();
            const QString file = QStringLiteral("%1/sheet-no-wallet-%2-%3.png")
                                     .arg(folder, scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                          QString::number(static_cast<int>(scale * 100)));
            EXPECT_TRUE(test::saveChecked(shot, file)) << file.toStdString();
        }
    }
}

} // namespace
} // namespace veltrane
