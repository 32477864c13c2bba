// The order ticket as the user sees it, for review: a limit order, a market order with the slippage
// editor open, a protect-position draft on the entire position, an entry take-profit/stop-loss, and
// the execution status view, in the light and dark schemes at 100 % and 200 % text, written as PNGs
// into build/<preset>/screenshots/ticket/. Runs in the screenshot run (VT_SHELL_SCREENSHOTS), under a
// virtual X display when xvfb-run is installed.

#include <algorithm>
#include <functional>
#include <string>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include "tests/app/ContentWindow.h"
#include "tests/app/LayoutCheck.h"
#include "tests/app/OrderTicketFixture.h"
#include "tests/app/WorkspaceStateFixture.h"
#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/ticket/ExecutionStatusView.h"
#include "VeltraneApp/ticket/SlippageEditor.h"
#include "VeltraneCore/text/l10n/ExecutionService.h"

namespace veltrane {
namespace {

using test::OrderTicketFixture;

// Draws tickets and an execution status view from fixed sample data, checks their layout and saves
// them as images in a ticket folder below the one named by VT_SCREENSHOTS_DIR. For tickets,
// photograph() prepares the account and the asset, lets the caller's function fill in the draft,
// and then builds, sizes, shows and saves the view. The status test builds its view directly,
// without a workspace. Both tests skip themselves while VT_SHELL_SCREENSHOTS is unset or empty.
QDir ticketScreenshotFolder() {
    const QDir folder(QString::fromLocal8Bit(qgetenv("VT_SCREENSHOTS_DIR")) + QStringLiteral("/ticket"));
    // Creates the folder and any missing parents, and succeeds if it is already there, which
    // matters because this runs again for each picture.
    folder.mkpath(QStringLiteral("."));
    return folder;
}

// The ticket of one draft, photographed in every scheme and text size.
void photograph(const QString& name, const std::function<void(OrderTicketFixture&, Workspace&)>& draft,
                bool slippageEditor = false) {
    // Two schemes by two text sizes make four pictures per draft, each from a new fixture so that
    // nothing set for one shows in the next.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            OrderTicketFixture f;
            Workspace& w = f.buildTicketReady();
            test::holdPositions(w, {test::positionOf("BTC", "2", 5)});
            // The state is copied, changed and put back as a whole, so the position held since the
            // line before stays in it.
            AccountState state = *w.account().state();
            state.marginSummary = AccountState::Summary{"12500.5", "1840.25", "0", std::nullopt};
            // The figures agree with one another: 12500.5 less 1840.25 is 10660.25. Change them
            // together.
            state.withdrawable = "10660.25";
            AccountServiceTestAccess::setState(w.account(), state, true);
            // A failed ASSERT leaves photograph() but not the test that called it, so the
            // remaining drafts still get their turn.
            ASSERT_TRUE(f.giveAsset(test::assetOf("BTC", 5)));
            w.draft().setLeverage(5);
            // The caller's function runs after the shared setup, so it describes only its own
            // order and can still override the leverage.
            draft(f, w);
            auto v = f.view(false, scheme, scale);
            // Width and height grow with the text, 340 by 1500 at 100 % and 680 by 3000 at 200 %,
            // so the layout has the same room relative to its text.
            v->resize(qRound(340 * scale), qRound(1500 * scale));
            v->show();
            v->refresh();
            QApplication::processEvents();
            const QString file = name + test::screenshotSuffix(scheme, scale);
            QPixmap shot = test::checkLayout(*v, file);
            if (slippageEditor) {
                v->openSlippageEditor();
                QApplication::processEvents();
                SlippageEditor* editor = v->slippageEditor();
                test::checkLayout(*editor, file + QStringLiteral(" (slippage editor)"));
                // The ticket's picture was taken before the editor opened, so the editor is
                // painted onto it. Its position is taken as a screen position and mapped into the
                // view: an editor 20 right of and 100 below the view's corner is drawn at (20,
                // 100).
                const QPoint at = v->mapFromGlobal(editor->pos());
                // The painter ends with this block, before the pixmap is turned into an image for
                // saving.
                QPainter painter(&shot);
                painter.drawPixmap(at, editor->grab());
                editor->close();
            }
            ASSERT_TRUE(test::saveScreenshot(shot.toImage(), ticketScreenshotFolder().filePath(file)));
        }
    }
}

TEST(TicketScreenshots, TheTicketInItsMainStates) {
    if (qEnvironmentVariableIsEmpty("VT_SHELL_SCREENSHOTS")) GTEST_SKIP() << "only in the screenshot run";
    photograph(QStringLiteral("ticket-limit"), [](OrderTicketFixture& f, Workspace&) {
        f.draft(OrderSide::buy, OrderKind::limit, "0.25", "99.5");
    });
    photograph(
        QStringLiteral("ticket-market-slippage"),
        [](OrderTicketFixture& f, Workspace& w) {
            f.draft(OrderSide::sell, OrderKind::market, "0.5");
            // The error is written straight into the draft, so the picture shows it without an
            // order having been refused.
            w.draft().setDraftError("Size is below this market's minimum increment");
        },
        true);
    photograph(QStringLiteral("ticket-protect-entire-position"), [](OrderTicketFixture&, Workspace& w) {
        WorkspaceTestAccess::setPositionGuard(w, PositionIntentGuard("BTC", "2", PositionIntentPurpose::protect));
        WorkspaceTestAccess::setProtectionSizing(w, ProtectionSizing::entirePosition);
        WorkspaceTestAccess::setKind(w, OrderKind::stop);
        WorkspaceTestAccess::setSide(w, OrderSide::sell);
        // Matches both the held position and the guard, so the entire-position draft shows one
        // consistent size.
        w.draft().setSize("2");
        w.draft().setTrigger("92");
    });
    photograph(QStringLiteral("ticket-entry-tpsl"), [](OrderTicketFixture& f, Workspace& w) {
        f.draft(OrderSide::buy, OrderKind::limit, "2", "100");
        w.draft().setEntryTPSLEnabled(true);
        // For a buy at 100 the take profit lies above the entry and the stop loss below it: 10 to
        // gain against 2 to lose per unit.
        w.draft().setEntryTakeProfit("110");
        w.draft().setEntryStopLoss("98");
    });
}

TEST(TicketScreenshots, TheExecutionStatusView) {
    if (qEnvironmentVariableIsEmpty("VT_SHELL_SCREENSHOTS")) GTEST_SKIP() << "only in the screenshot run";
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            ExecutionStatusView view([] { return 0.3; }, {}, scheme, ColorSchemeContrast::standard, scale);
            ExecutionStatus status;
            status.phase = ExecutionPhase::unknown("no answer");
            status.detail = L10n::ExecutionService::theResponseWasNotVerifiedCheckAccountOrdersAndFills();
            status.trackedOrder = ExecutionStatus::Order{"0xab12cd00000000000000000000000000000f9f3e", "BTC", 42};
            status.latestFill = ExecutionStatus::Fill{"0.25", "99.5"};
            status.needsStatusVerification = true;
            view.setStatus(status);
            const int width = qRound(320 * scale);
            // Wrapped text can need more height at this width than the size hint gives. A view
            // without height-for-width answers -1, and the hint then wins.
            view.resize(width, std::max(view.sizeHint().height(), view.heightForWidth(width)));
            // Grabbed alone, the view has no ticket behind it. Auto-fill paints the palette's
            // Window colour, which is why that colour is set to the scheme's background below.
            view.setAutoFillBackground(true);
            QPalette background = view.palette();
            background.setColor(QPalette::Window, Palette{scheme, ColorSchemeContrast::standard}.background());
            view.setPalette(background);
            view.show();
            QApplication::processEvents();
            ASSERT_TRUE(test::saveChecked(view, ticketScreenshotFolder().filePath(QStringLiteral("status") + test::screenshotSuffix(scheme, scale))));
        }
    }
}

} // namespace
} // namespace veltrane
