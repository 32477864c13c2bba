// The order overlays as the user sees them, for review: the order confirmation of a ready market buy,
// the same halfway through a hold, a modification whose review failed, and the cancel confirmation, in
// the light and dark schemes at 100 % and 200 % text, written as PNGs into
// build/<preset>/screenshots/overlays/. Runs in the screenshot run (VT_SHELL_SCREENSHOTS), under a
// virtual X display when xvfb-run is installed.

#include <functional>

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

#include "VeltraneApp/application/SceneWindow.h"
#include "VeltraneApp/ticket/EnableTradingPanel.h"
#include "tests/app/ContentWindow.h"
#include "tests/app/LayoutCheck.h"
#include "tests/app/OverlayWorldFixture.h"

namespace veltrane {
namespace {

using test::OverlayWorld;

// One situation in every scheme and text size: `arrange` presents it in a world whose window is open.
void photograph(const QString& name, const std::function<void(OverlayWorld&)>& arrange) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            OverlayWorld f;
            f.scheme = scheme;
            f.scale = scale;
            f.openWindow();
            arrange(f);
            f.settle();
            ASSERT_NE(f.host->presentationView(), nullptr);
            QWidget* content = f.host->presentationView()->content();
            ASSERT_NE(content, nullptr);
            const QString folder = test::screenshotFolder(QStringLiteral("overlays"));
            ASSERT_FALSE(folder.isEmpty());
            ASSERT_TRUE(test::saveChecked(*f.host->presentationView(), QDir(folder).filePath(name + test::screenshotSuffix(scheme, scale))));
        }
    }
}

TEST(OverlayScreenshots, TheOrderOverlays) {
    if (qEnvironmentVariableIsEmpty("VT_SHELL_SCREENSHOTS")) GTEST_SKIP() << "only in the screenshot run";
    photograph(QStringLiteral("confirmation-market-buy"), [](OverlayWorld& f) {
        f.draft(OrderSide::buy, OrderKind::market, "0.5");
        f.workspace().placement().makePreview(WorkspaceWindowRole::main);
        ASSERT_TRUE(f.reviewed());
    });
    photograph(QStringLiteral("confirmation-holding"), [](OverlayWorld& f) {
        f.draft(OrderSide::sell, OrderKind::limit, "0.25", "3050");
        f.workspace().placement().makePreview(WorkspaceWindowRole::main);
        ASSERT_TRUE(f.reviewed());
        f.settle();
        f.press();
        ASSERT_TRUE(f.overlay()->holding());
        f.uptime += 0.35;
    });
    photograph(QStringLiteral("confirmation-modification-error"), [](OverlayWorld& f) {
        OpenOrder order;
        order.coin = "ETH";
        order.limitPx = "2950";
        order.sz = "1.5";
        order.side = "B";
        order.oid = 9001;
        order.timestamp = 1;
        order.orderType = "Limit";
        order.reduceOnly = false;
        order.tif = "Gtc";
        AccountServiceTestAccess::setWatched(f.workspace().account(), test::kOwner, {order});
        ASSERT_TRUE(f.workspace().activityCommands().prepareModify(order)) << f.workspace().draft().draftError().value_or("");
        f.workspace().draft().setPrice("2960");
        f.workspace().placement().makePreview(WorkspaceWindowRole::main);
        ASSERT_TRUE(f.reviewed());
    });
    photograph(QStringLiteral("cancel"), [](OverlayWorld& f) {
        OpenOrder order;
        order.coin = "ETH";
        order.limitPx = "2990.5";
        order.sz = "0.5";
        order.side = "B";
        order.oid = 77;
        order.timestamp = 1;
        order.orderType = "Limit";
        order.reduceOnly = false;
        order.tif = "Gtc";
        AccountServiceTestAccess::setWatched(f.workspace().account(), test::kOwner, {order});
        ASSERT_TRUE(f.workspace().router().requestOrderCancellation(order));
    });
}

// The enable-trading panel mid-run: the API wallet approved, the builder fee awaiting the wallet.
TEST(OverlayScreenshots, TheEnableTradingPanelMidRun) {
    if (qEnvironmentVariableIsEmpty("VT_SHELL_SCREENSHOTS")) GTEST_SKIP() << "only in the screenshot run";
    EnableTradingState state;
    state.busy = true;
    state.apiStep = TradingSetupStep::approved;
    state.feeStep = TradingSetupStep::working;
    state.builderFees = true;
    state.fee = 50;
    state.walletConnected = true;
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            QWidget window;
            window.setAttribute(Qt::WA_StyledBackground);
            // The scene palette of the application's windows, where the panel's picker takes its colours.
            QPalette colors = SceneWindow::coloured(window.palette(), scheme);
            colors.setColor(QPalette::Window, WorkspacePresentationView::background(scheme));
            window.setPalette(colors);
            window.setAutoFillBackground(true);
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* view = new EnableTradingContentView({}, NumberFormattingStyle::commaDot, scheme,
                                                      ColorSchemeContrast::standard, scale);
            view->setState(state);
            layout->addWidget(view);
            window.setFixedWidth(qRound(570 * scale));
            window.show();
            test::settleEvents();
            const QString folder = test::screenshotFolder(QStringLiteral("overlays"));
            ASSERT_FALSE(folder.isEmpty());
            ASSERT_TRUE(test::saveChecked(window, QDir(folder).filePath(QStringLiteral("enable-trading") + test::screenshotSuffix(scheme, scale))));
        }
    }
}

} // namespace
} // namespace veltrane
