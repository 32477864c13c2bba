// The workspace window over the loopback venue: a catalog, the all-markets prices and the selected
// market's live book, served by the HTTPS and WebSocket test servers on 127.0.0.1. The screenshot
// suite photographs it for review into build/<preset>/screenshots/workspace/ (light and dark, 100 %
// and 200 % text); it runs only in ctest's screenshot run, on a virtual display when one is installed.

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

#include "LayoutCheck.h"

#include "ContentWindow.h"
#include "WorkspaceViewFixture.h"
#include "application/WorkspaceWindow.h"
#include "chart/ChartPane.h"
#include "design/NumberFormattingPreferences.h"
#include "shell/WorkspaceTextViewport.h"
#include "workspace/WorkspaceStatusBar.h"
#include "workspace/WorkspaceView.h"
#include "events/EventEngine.h"

namespace veltrane {
namespace {

struct LiveWindow {
    LiveWindow(ColorScheme scheme, double scale) {
        ok = v.startLive();
        window = std::make_unique<WorkspaceWindow>(*v.workspace, *v.f.preferences, numbers, v.f.clock,
                                                   v.f.loop.executor(), scheme, scale);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->resize(WorkspaceWindow::kDefaultSize);
        window->show();
        v.flush();
        QCoreApplication::processEvents();
    }
    test::WorkspaceViewFixture v;
    NumberFormattingPreferences numbers{*v.f.preferences};
    bool ok = false;
    std::unique_ptr<WorkspaceWindow> window;
};

TEST(WorkspaceWindowLive, TheStatusBarShowsTheLiveMarketAndItsUpdateTime) {
    LiveWindow live(ColorScheme::dark, 1);
    ASSERT_TRUE(live.ok);
    WorkspaceStatusBar* bar = live.window->view()->statusBar();
    EXPECT_EQ(bar->marketState()->text(), QStringLiteral("Live"));
    EXPECT_EQ(bar->network()->text(), QStringLiteral("Mainnet"));
    EXPECT_FALSE(bar->prices()->isVisible());
    EXPECT_TRUE(bar->lastUpdate()->isVisible());
    EXPECT_FALSE(bar->lastUpdate()->text().isEmpty());
    EXPECT_FALSE(bar->accountState()->isVisible());
    // The columns run from under the toolbar to the status bar.
    WorkspaceView* view = live.window->view();
    EXPECT_EQ(view->statusBar()->geometry().bottom() + 1, view->viewport()->content()->height());
    EXPECT_GT(view->chart()->width(), 350);
    // The candle chart fills its slot, shown, and takes the split's spare width.
    EXPECT_NE(qobject_cast<ChartPane*>(view->chart()), nullptr);
    EXPECT_TRUE(view->chart()->isVisible());
    EXPECT_EQ(view->chart()->objectName(), QStringLiteral("chart"));
}

TEST(WorkspaceScreenshots, TheWindowOnTheLoopbackVenueInBothSchemesAtTwoTextSizes) {
    if (qEnvironmentVariableIsEmpty("VT_SHELL_SCREENSHOTS")) GTEST_SKIP() << "only in the screenshot run";
    const QString path = test::screenshotFolder(QStringLiteral("workspace"));
    ASSERT_FALSE(path.isEmpty());
    const QDir folder(path);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            const QString name = QStringLiteral("%1-%2.png")
                                     .arg(scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                     .arg(qRound(scale * 100));
            SCOPED_TRACE(name.toStdString());
            LiveWindow live(scheme, scale);
            ASSERT_TRUE(live.ok);
            const auto save = [&](const QString& kind) {
                QCoreApplication::processEvents();
                EXPECT_TRUE(test::saveChecked(*live.window, folder.filePath(kind + name)));
            };
            save(QStringLiteral("window-"));
            // A 570-point panel in the sheet: adding a watch-only address (the account panel needs the
            // real wallet service, which the loopback window has not).
            live.v.workspace->setOverlay(Overlay::watchWallet);
            live.v.flush();
            save(QStringLiteral("sheet-"));
            live.v.workspace->setOverlay(std::nullopt);
            live.v.flush();
            // The ribbon, shown at once.
            live.window->view()->setReduceMotion(true);
            live.v.events->setRibbon(EventEngine::makeEvent("BTC liquidation risk", "Mark within 4.2% of liquidation",
                                                            true, LocalMessageCategory::risk, std::nullopt, false));
            live.v.flush();
            save(QStringLiteral("ribbon-"));
        }
    }
}

} // namespace
} // namespace veltrane
