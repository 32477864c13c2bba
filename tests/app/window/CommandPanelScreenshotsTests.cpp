// The command overlays, the menu-bar popover and the trading windows' menus as the user sees them,
// for review: in the light and dark schemes at 100 % and 200 % text, written as PNGs into
// build/<preset>/screenshots/panels/. Runs in the screenshot run (VT_SHELL_SCREENSHOTS), under a
// virtual X display when xvfb-run is installed.

#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>

#include <gtest/gtest.h>

#include "VeltraneApp/application/ApplicationSettings.h"
#include "VeltraneApp/application/SceneWindow.h"
#include "VeltraneApp/application/WorkspaceApplicationDelegate.h"
#include "VeltraneApp/application/WorkspaceMenuBarController.h"
#include "VeltraneApp/application/WorkspaceWindow.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "tests/app/ApplicationFixture.h"
#include "tests/app/LayoutCheck.h"
#include "tests/app/WorkspaceFakes.h"
#include "tests/support/ProcessLocale.h"

namespace veltrane {
namespace {

using test::settleEvents;

// Tray double that is present on every machine, so the popover can be opened without a desktop
// tray. The test shares it with the fixture before the application is made and later activates the
// item through the pointer kept here.
struct PinnedTray final : TrayBackend {
    struct Item final : TrayItem {
        QRect geometry() const override { return QRect(200, 0, 24, 24); }
    };
    bool available() const override { return true; }
    std::unique_ptr<TrayItem> makeItem(const QIcon&, const QString&) override {
        auto made = std::make_unique<Item>();
        // Taken before the return, which hands ownership to the caller.
        last = made.get();
        return made;
    }
    // Not owned: null until makeItem has run, replaced by a later item, and dangling once the
    // holder of the item drops it.
    Item* last = nullptr;
};

// Returns 42 perpetual markets, more than the 40 rows the palette lists, and fills the contexts
// under the same names. Figures derive from the id alone, so the pictures show the same numbers in
// each run.
std::vector<Market> sampleCatalog(AssetContextMap& contexts) {
    std::vector<Market> markets;
    const char* names[] = {"BTC", "ETH", "SOL", "ARB", "OP", "DOGE", "AVAX", "LINK", "ATOM", "NEAR", "APT", "SUI",
                           "TIA", "INJ", "SEI", "WIF", "PEPE", "BONK", "JUP", "PYTH", "RNDR", "FIL", "LTC", "BCH",
                           "XRP", "ADA", "DOT", "TRX", "TON", "MATIC", "AAVE", "UNI", "MKR", "CRV", "LDO", "GMX",
                           "DYDX", "BLUR", "STX", "ORDI", "KAS", "HYPE"};
    std::int64_t id = 0;
    for (const char* name : names) {
        markets.emplace_back(name, name, id, 4, 20, Market::Kind::perp, false, std::nullopt, std::nullopt,
                             std::nullopt, false, std::nullopt, std::nullopt);
        AssetContext context;
        // From 10 for id 0 and 47.5 for id 1 up to 1547.5 for id 41.
        const double price = 10.0 + static_cast<double>(id) * 37.5;
        context.markPx = test::plainNumber(price);
        // Gives both directions of change: id 0 falls from 10.21 to 10 (about -2.06 %), id 1 rises
        // from 46.8825 to 47.5 (about +1.32 %), and each third market falls like id 0.
        context.prevDayPx = test::plainNumber(price * (id % 3 == 0 ? 1.021 : 0.987));
        context.dayNtlVlm = test::plainNumber(1'250'000.0 * static_cast<double>(id + 1));
        context.funding = id % 2 == 0 ? "0.0000125" : "-0.0000310";
        context.openInterest = "1520.5";
        contexts.emplace(name, context);
        ++id;
    }
    return markets;
}

// Four passes, one for each scheme and text size, each with its own fixture and application. A
// pass writes six pictures: three overlays, the popover and two menus, 24 in all.
TEST(CommandPanelScreenshots, PanelsPopoverAndMenusInBothSchemesAtTwoTextSizes) {
    if (qEnvironmentVariableIsEmpty("VT_SHELL_SCREENSHOTS")) GTEST_SKIP() << "only in the screenshot run";
    const QByteArray root = qgetenv("VT_SCREENSHOTS_DIR");
    // An empty root would turn the folder into "/panels" at the top of the file system.
    ASSERT_FALSE(root.isEmpty());
    const QDir folder(QString::fromLocal8Bit(root) + QStringLiteral("/panels"));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));

    for (const char* appearance : {"light", "dark"}) {
        for (const char* size : {"100", "200"}) {
            const QString suffix = QStringLiteral("-%1-%2.png").arg(QString::fromLatin1(appearance), QString::fromLatin1(size));
            test::ApplicationFixture fixture;
            // Preferences, tray and adjust are set before make(), so the application starts with
            // them.
            fixture.preferences->setString("appearance", appearance);
            fixture.preferences->setString("workspaceTextSize", size);
            fixture.preferences->setString("menuBarVisible", "true");
            auto tray = std::make_shared<PinnedTray>();
            fixture.tray = tray;
            test::FakeAgent* agent = nullptr;
            // The parameters take ownership of the fake; the raw pointer stays behind so that a
            // reply can be scripted once the application runs.
            fixture.adjust = [&agent](WorkspaceParameters& p) {
                auto made = std::make_unique<test::FakeAgent>();
                agent = made.get();
                p.agentService = std::move(made);
            };
            auto app = fixture.make();
            Workspace& workspace = app->workspace();
            AssetContextMap contexts;
            workspace.market().directory().applyCatalog(sampleCatalog(contexts), contexts, 0, 1);
            workspace.tick(1);
            SceneWindow* window = app->openWindow(WindowID::workspace);
            fixture.frames.flush();
            settleEvents();

            // Names files like "palette-light-100.png". A picture that fails is recorded without
            // ending the test, so the remaining ones are still written.
            const auto shoot = [&](const QString& name, QWidget* widget) {
                SCOPED_TRACE(name.toStdString());
                settleEvents();
                EXPECT_TRUE(test::saveChecked(*widget, folder.filePath(name + suffix)));
            };
            const auto present = [&](Overlay overlay) {
                workspace.router().setOverlay(overlay);
                fixture.frames.flush();
                settleEvents();
            };

            present(Overlay::markets);
            shoot(QStringLiteral("palette"), window);
            present(Overlay::account);
            shoot(QStringLiteral("account"), window);
            AgentReply reply;
            reply.id = "reply";
            reply.question = "What is the risk of my ETH position?";
            reply.answer = "ETH-USDC long 2.5 at 3,120.25: liquidation 2,480.10 (20.5% away). Margin used 1,950.00 "
                           "USDC of 12,400.00. Funding is paid hourly at 0.0013%.";
            // Set before the overlay opens: with a reply the panel shows the answer, without one
            // the example prompts.
            agent->reply_ = reply;
            present(Overlay::agent);
            shoot(QStringLiteral("assistant"), window);
            present(Overlay::markets);
            workspace.router().setOverlay(std::nullopt);
            fixture.frames.flush();
            settleEvents();

            // The test plays the click on the tray item, which must exist by now.
            tray->last->onActivated(QPoint());
            settleEvents();
            ASSERT_NE(app->delegate().menuBar().popover(), nullptr);
            shoot(QStringLiteral("menubar-popover"), app->delegate().menuBar().popover());
            // The popover is open here, so the toggle closes it before the menus are shown.
            app->delegate().menuBar().togglePopover();

            for (const char* menuName : {"fileMenu", "viewMenu"}) {
                auto* menu = window->findChild<QMenu*>(QString::fromLatin1(menuName));
                ASSERT_NE(menu, nullptr);
                // popup() returns at once, where exec() would wait for the menu to close and the
                // picture would never be taken.
                menu->popup(window->mapToGlobal(QPoint(10, 10)));
                settleEvents();
                shoot(QString::fromLatin1(menuName), menu);
                menu->hide();
            }
            // Quits while the fixture still lives, and lets the remaining events run before the
            // next pass builds its own application.
            app->quit();
            settleEvents();
        }
    }
}

} // namespace
} // namespace veltrane
