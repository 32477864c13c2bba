// The workspace window over the loopback venue: a catalog, the all-markets prices and the selected
// market's live book, served by the HTTPS and WebSocket test servers on 127.0.0.1. The screenshot
// suite photographs it for review into build/<preset>/screenshots/workspace/ (light and dark, 100 %
// and 200 % text); it runs only in ctest's screenshot run, on a virtual display when one is installed.

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QtMath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/app/LayoutCheck.h"

#include "tests/app/ContentWindow.h"
#include "tests/app/WorkspaceViewFixture.h"
#include "VeltraneApp/activity/ActivityView.h"
#include "VeltraneApp/application/ApplicationSettings.h"
#include "VeltraneApp/design/EmptyState.h"
#include "VeltraneApp/application/WorkspaceCommands.h"
#include "VeltraneApp/application/WorkspaceWindow.h"
#include "VeltraneApp/window/WorkspaceToolbar.h"
#include "VeltraneApp/chart/ChartPane.h"
#include "VeltraneApp/design/OrderSubmitButton.h"
#include "VeltraneApp/shell/WorkspaceColumnsLayout.h"
#include "VeltraneApp/ticket/OrderEntryView.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneApp/shell/WorkspaceTextViewport.h"
#include "VeltraneApp/window/MarketHeaderView.h"
#include "VeltraneApp/window/WorkspaceStatusBar.h"
#include "VeltraneApp/window/WorkspaceView.h"
#include "VeltraneApp/events/EventEngine.h"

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

// The window at the sizes a trader may give it, with all its columns on: the smallest window at both
// ends of the text sizes, and the default one at twice the text. At each "Place Order" is in view as
// the window opens.
struct FitCase {
    QSize size;
    double scale;
    bool placeOrderInView;
};
constexpr FitCase kFitCases[] = {{{1024, 640}, 1, true},
                                  {{1024, 640}, 2, true},
                                  {{1510, 960}, 1, true},
                                  {{1510, 960}, 2, true}};

// The part of `widget` the window shows: its rectangle in the window, cut by every scroll view it is in.
QRect shownInWindow(const QWidget* widget, const QWidget* window) {
    QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget* p = widget->parentWidget(); p != nullptr && p != window; p = p->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p)) {
            const QWidget* port = area->viewport();
            shown &= QRect(port->mapTo(window, QPoint(0, 0)), port->size());
        }
    }
    return shown & window->rect();
}

// The visible widgets of `pane` (itself included) that reach left of `left` or right of `right` in the
// window's coordinates; what a scroll view of the pane's own scrolls is left to that view.
std::vector<const QWidget*> outsideTheVisibleWidth(const QWidget* pane, const QWidget* window, int left, int right) {
    std::vector<const QWidget*> found;
    const auto visit = [&](const auto& self, const QWidget* widget) -> void {
        if (!widget->isVisible() || widget->width() <= 0 || widget->height() <= 0) return;
        const int x = widget->mapTo(window, QPoint(0, 0)).x();
        if (x < left || x + widget->width() - 1 > right) found.push_back(widget);
        const auto* area = qobject_cast<const QAbstractScrollArea*>(widget);
        for (const QWidget* child : widget->findChildren<const QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isWindow() || (area != nullptr && child == area->viewport())) continue;
            self(self, child);
        }
    };
    visit(visit, pane);
    return found;
}

TEST(WorkspaceWindowLive, FromTheSmallestWindowUpTheColumnsFitSideBySideAndPlaceOrderIsInView) {
    for (const FitCase c : kFitCases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 at %3").arg(c.size.width()).arg(c.size.height()).arg(c.scale).toStdString());
        LiveWindow live(ColorScheme::light, c.scale);
        ASSERT_TRUE(live.ok);
        live.window->resize(c.size);
        live.v.flush();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        WorkspaceWindow& window = *live.window;
        WorkspaceView* view = window.view();
        EXPECT_EQ(window.size(), c.size);
        // The window never scrolls sideways.
        if (QScrollArea* scroll = view->viewport()->scrollArea()) {
            EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        }
        EXPECT_LE(view->viewport()->content()->width(), window.width());
        // "Place Order" is whole where the window shows it once the ticket's column (and at a larger
        // text the window) has scrolled down to it, as Tab does; nothing scrolls sideways for it.
        auto* ticket = qobject_cast<OrderEntryView*>(view->columns()->inspector());
        ASSERT_NE(ticket, nullptr);
        QWidget* submit = ticket->submitButton();
        ASSERT_TRUE(submit->isVisible());
        if (c.placeOrderInView) {
            // Wholly visible with nothing scrolled.
            for (QScrollArea* scroll : {ticket->scrollArea(), view->viewport()->scrollArea()}) {
                if (scroll != nullptr) { EXPECT_EQ(scroll->verticalScrollBar()->value(), 0); }
            }
            EXPECT_EQ(shownInWindow(submit, &window), QRect(submit->mapTo(&window, QPoint(0, 0)), submit->size()))
                << "at " << submit->mapTo(&window, QPoint(0, 0)).y() << "+" << submit->height() << " in "
                << window.height();
        }
        for (QScrollArea* scroll : {ticket->scrollArea(), view->viewport()->scrollArea()}) {
            if (scroll == nullptr) continue;
            scroll->ensureWidgetVisible(submit, 0, 0);
            QCoreApplication::processEvents();
            EXPECT_EQ(scroll->horizontalScrollBar()->value(), 0);
        }
        EXPECT_GT(submit->width(), 0);
        EXPECT_EQ(shownInWindow(submit, &window), QRect(submit->mapTo(&window, QPoint(0, 0)), submit->size()));
        // The ticket keeps at least its narrowest width, whole inside the window's width.
        QWidget* inspector = view->columns()->splitController()->widget(2);
        const QRect ticketRect(inspector->mapTo(&window, QPoint(0, 0)), inspector->size());
        EXPECT_GE(ticketRect.left(), 0);
        EXPECT_LE(ticketRect.right(), window.rect().right()) << ticketRect.x() << "+" << ticketRect.width();
        EXPECT_GE(ticketRect.width(), qFloor(285 * c.scale));
        // Each pane of the centre has at least the width its own controls need (a narrower one would
        // lay them over each other); where they do not fit beside the ticket, the centre scrolls
        // sideways in its own column.
        for (QWidget* pane : {static_cast<QWidget*>(view->header()), view->chart(), static_cast<QWidget*>(view->bookTape())}) {
            if (!pane->isVisible()) continue;
            EXPECT_GE(pane->width(), pane->minimumSizeHint().width()) << pane->objectName().toStdString();
        }
        // The centre never scrolls sideways: every pane's content starts inside the part of the column
        // the window shows, and nothing of it reaches under the ticket.
        QScrollArea* centre = view->centreScroll();
        ASSERT_NE(centre, nullptr);
        EXPECT_EQ(centre->horizontalScrollBar()->maximum(), 0) << "the centre is " << view->centre()->width()
                                                               << " px wide in a column of " << centre->viewport()->width();
        const QRect port(centre->viewport()->mapTo(&window, QPoint(0, 0)), centre->viewport()->size());
        for (QWidget* pane : {static_cast<QWidget*>(view->header()), view->chart(), static_cast<QWidget*>(view->bookTape()),
                              view->activity()}) {
            if (!pane->isVisible() || pane->width() == 0) continue;
            for (const QWidget* part : outsideTheVisibleWidth(pane, &window, port.left(), std::min(port.right(), ticketRect.left() - 1))) {
                ADD_FAILURE() << pane->objectName().toStdString() << ": " << part->metaObject()->className() << " \""
                              << part->objectName().toStdString() << "\" at "
                              << part->mapTo(&window, QPoint(0, 0)).x() << "+" << part->width() << " outside "
                              << port.left() << ".." << std::min(port.right(), ticketRect.left() - 1);
            }
        }
        // The columns shown lie side by side in the window, none over another, where the window shows
        // them.
        std::vector<std::pair<QString, QRect>> columns;
        for (QWidget* column : {view->columns()->splitController()->widget(0), view->chart(),
                                static_cast<QWidget*>(view->bookTape()), inspector}) {
            if (!column->isVisible() || column->width() == 0) continue;
            const QRect rect = shownInWindow(column, &window);
            if (rect.isEmpty()) continue;
            EXPECT_LE(rect.right(), window.rect().right()) << column->objectName().toStdString();
            EXPECT_GE(rect.left(), 0) << column->objectName().toStdString();
            for (const auto& [name, other] : columns) {
                EXPECT_FALSE(rect.intersects(other))
                    << column->objectName().toStdString() << " over " << name.toStdString();
            }
            columns.emplace_back(column->objectName(), rect);
        }
        // Too narrow for the chart beside the book, the chart folds away rather than the book.
        EXPECT_GE(columns.size(), view->chartFolded() ? 2U : 3U);
        EXPECT_TRUE(view->bookTape()->isVisible());
        // The sidebar is what gives way first; its flag says whether it is drawn.
        EXPECT_EQ(live.v.workspace->panels().sidebarVisible(), view->columns()->splitController()->sizes().value(0) > 0);
    }
}

// The sidebar's state as the window draws it, and as the toolbar, the View menu, the accessibility
// tree and the stored choice say it: all agree, and every shown column keeps its minimum width.
void expectTheSidebarSaysWhatIsDrawn(LiveWindow& live, WorkspaceCommands& commands, double scale) {
    WorkspaceView* view = live.window->view();
    WorkspaceSplitController* split = view->columns()->splitController();
    const QList<int> sizes = split->sizes();
    const bool drawn = sizes.value(0) > 0;
    const QString said = drawn ? QStringLiteral("Hide Sidebar") : QStringLiteral("Show Sidebar");
    EXPECT_EQ(live.v.workspace->panels().sidebarVisible(), drawn);
    QPushButton* toggle = view->toolbar()->toggleButton(WorkspaceToggle::sidebar);
    EXPECT_EQ(toggle->accessibleName(), said);
    EXPECT_EQ(toggle->toolTip(), said);
    EXPECT_EQ(commands.sidebar()->text(), said);
    EXPECT_EQ(live.v.f.preferences->string("workspace.mainnet.showSidebar").value_or("true"), drawn ? "true" : "false");
    // Out of the tree and of Tab's reach when it is not drawn.
    EXPECT_EQ(view->columns()->sidebar()->isVisible(), drawn);
    // Offered only where the window has room for it.
    EXPECT_EQ(toggle->isEnabled(), drawn || view->columns()->sidebarHasRoom());
    EXPECT_EQ(commands.sidebar()->isEnabled(), drawn || view->columns()->sidebarHasRoom());
    if (drawn) {
        EXPECT_GE(sizes[0], qCeil(180 * scale));
        EXPECT_GE(sizes[1], view->bookTape()->minimumWidth());
    }
    QWidget* inspector = split->widget(2);
    EXPECT_GE(inspector->width(), qFloor(285 * scale));
    const QRect ticket(inspector->mapTo(live.window.get(), QPoint(0, 0)), inspector->size());
    EXPECT_GE(ticket.left(), 0);
    EXPECT_LE(ticket.right(), live.window->rect().right());
}

// At each window size and text size, the trader shows or hides the sidebar with the toolbar's button,
// opens a sheet and closes it, and brings the window back to its default size: the sidebar shows
// where the window has room for it (making room from the chart), and what the window says of it is
// what it draws at every step. Back at the default size, the ticket has the width it had.
TEST(WorkspaceWindowLive, TheSidebarTogglesAndStoredChoiceSayWhatIsDrawnAtEverySize) {
    const QSize sizes[] = {{1024, 640}, {1280, 800}, {1510, 960}, {1920, 1080}};
    for (const QSize size : sizes) {
        for (const double scale : {1.0, 2.0}) {
            for (const bool wanted : {true, false}) {
                SCOPED_TRACE(QStringLiteral("%1x%2 at %3, sidebar %4")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(scale)
                                 .arg(wanted ? "shown" : "hidden")
                                 .toStdString());
                LiveWindow live(ColorScheme::light, scale);
                ASSERT_TRUE(live.ok);
                ApplicationSettings settings(*live.v.f.preferences);
                WorkspaceCommands commands(*live.v.workspace, settings, {});
                const auto settle = [&] {
                    for (int i = 0; i < 4; ++i) {
                        live.v.flush();
                        QCoreApplication::processEvents();
                    }
                };
                settle();
                WorkspaceView* view = live.window->view();
                const int defaultTicket = view->columns()->splitController()->sizes().value(2);
                live.window->resize(size);
                settle();
                expectTheSidebarSaysWhatIsDrawn(live, commands, scale);
                const auto drawn = [&] { return view->columns()->splitController()->sizes().value(0) > 0; };
                // Twice, as a trader who clicks again would.
                for (int click = 0; click < 2; ++click) {
                    QPushButton* toggle = view->toolbar()->toggleButton(WorkspaceToggle::sidebar);
                    if (drawn() != wanted && toggle->isEnabled()) {
                        QTest::mouseClick(toggle, Qt::LeftButton);
                        settle();
                    }
                    expectTheSidebarSaysWhatIsDrawn(live, commands, scale);
                }
                // Where there is room for it, asking shows it.
                if (wanted && view->columns()->sidebarHasRoom()) { EXPECT_TRUE(drawn()); }
                if (!wanted) { EXPECT_FALSE(drawn()); }
                const bool before = drawn();
                live.v.workspace->router().setOverlay(Overlay::watchWallet);
                settle();
                EXPECT_EQ(drawn(), before);
                expectTheSidebarSaysWhatIsDrawn(live, commands, scale);
                live.v.workspace->router().setOverlay(std::nullopt);
                settle();
                EXPECT_EQ(drawn(), before);
                expectTheSidebarSaysWhatIsDrawn(live, commands, scale);
                live.window->resize(WorkspaceWindow::kDefaultSize);
                settle();
                expectTheSidebarSaysWhatIsDrawn(live, commands, scale);
                EXPECT_EQ(view->columns()->splitController()->sizes().value(2), defaultTicket);
            }
        }
    }
}

// At each window size and text size, with the sidebar shown (where there is room) or hidden, the market
// header and the status bar are whole in the window at once: the window never scrolls, the panes
// below the header give way, and the centre fits its column without scrolling.
TEST(WorkspaceWindowLive, TheHeaderAndTheStatusBarShowAtOnceAtEverySize) {
    const QSize sizes[] = {{1024, 640}, {1280, 800}, {1510, 960}, {1920, 1080}};
    for (const QSize size : sizes) {
        for (const double scale : {1.0, 2.0}) {
            for (const bool sidebar : {true, false}) {
                SCOPED_TRACE(QStringLiteral("%1x%2 at %3, sidebar %4")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(scale)
                                 .arg(sidebar ? "shown" : "hidden")
                                 .toStdString());
                LiveWindow live(ColorScheme::light, scale);
                ASSERT_TRUE(live.ok);
                WorkspaceWindow& window = *live.window;
                window.resize(size);
                live.v.workspace->panels().setSidebarVisible(sidebar);
                for (int i = 0; i < 4; ++i) {
                    live.v.flush();
                    QCoreApplication::processEvents();
                }
                WorkspaceView* view = window.view();
                for (QWidget* part : {static_cast<QWidget*>(view->header()), static_cast<QWidget*>(view->statusBar())}) {
                    const QRect whole(part->mapTo(&window, QPoint(0, 0)), part->size());
                    EXPECT_EQ(shownInWindow(part, &window), whole)
                        << part->objectName().toStdString() << " at " << whole.y() << "+" << whole.height() << " in "
                        << window.height();
                    EXPECT_TRUE(window.rect().contains(whole)) << part->objectName().toStdString();
                }
                if (QScrollArea* scroll = view->viewport()->scrollArea()) {
                    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
                }
                EXPECT_EQ(view->centreScroll()->verticalScrollBar()->maximum(), 0);
                if (view->activity()->isVisible()) { EXPECT_GT(view->activity()->height(), 0); }
            }
        }
    }
}

// The parts a trader needs at once, and where the window shows them: the market header, the ticket's
// two sides, "Place Order" and the status bar, each whole in the window (no scroll view it lies in cuts
// it) and none over another.
void expectTheTradingPartsShowAtOnce(WorkspaceWindow& window, const char* when) {
    SCOPED_TRACE(when);
    WorkspaceView* view = window.view();
    auto* ticket = qobject_cast<OrderEntryView*>(view->columns()->inspector());
    ASSERT_NE(ticket, nullptr);
    const std::pair<const char*, QWidget*> parts[] = {{"the market header", view->header()},
                                                       {"Long", ticket->sideButton(OrderSide::buy)},
                                                       {"Short", ticket->sideButton(OrderSide::sell)},
                                                       {"Place Order", ticket->submitButton()},
                                                       {"the status bar", view->statusBar()}};
    std::vector<std::pair<const char*, QRect>> seen;
    for (const auto& [name, part] : parts) {
        ASSERT_TRUE(part->isVisible()) << name;
        const QRect whole(part->mapTo(&window, QPoint(0, 0)), part->size());
        EXPECT_FALSE(whole.isEmpty()) << name;
        const QRect shown = shownInWindow(part, &window);
        EXPECT_TRUE(shown == whole) << name << " at " << whole.y() << "+" << whole.height() << " shows " << shown.y()
                                    << "+" << shown.height() << " in a window " << window.height() << " px tall";
        for (const auto& [other, rect] : seen) EXPECT_FALSE(whole.intersects(rect)) << name << " over " << other;
        seen.emplace_back(name, whole);
    }
}

// At every size from the smallest window up, at both ends of the text sizes, the market header, the
// ticket's sides, "Place Order" and the status bar show at once as the window opens, and still do once
// Tab has reached "Place Order" (the ticket's fields between them give way, scrolling within their
// own part of the ticket).
TEST(WorkspaceWindowLive, TheHeaderTheTicketsSidesPlaceOrderAndTheStatusBarShowAtOnceAtEverySize) {
    const QSize sizes[] = {{1024, 640}, {1024, 768}, {1280, 800}, {1510, 960}, {1920, 1080}};
    for (const QSize size : sizes) {
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 at %3").arg(size.width()).arg(size.height()).arg(scale).toStdString());
            LiveWindow live(ColorScheme::light, scale);
            ASSERT_TRUE(live.ok);
            WorkspaceWindow& window = *live.window;
            window.resize(size);
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            const auto settle = [&] {
                for (int i = 0; i < 4; ++i) {
                    live.v.flush();
                    QCoreApplication::processEvents();
                }
            };
            settle();
            expectTheTradingPartsShowAtOnce(window, "as the window opens");
            // Tab from the size field, through what lies between it and "Place Order".
            auto* ticket = qobject_cast<OrderEntryView*>(window.view()->columns()->inspector());
            ASSERT_NE(ticket, nullptr);
            ticket->sizeField()->setFocus(Qt::TabFocusReason);
            settle();
            for (int step = 0; step < 40 && QApplication::focusWidget() != ticket->submitButton(); ++step) {
                QWidget* from = QApplication::focusWidget();
                ASSERT_NE(from, nullptr);
                QTest::keyClick(from, Qt::Key_Tab);
                settle();
            }
            ASSERT_EQ(QApplication::focusWidget(), ticket->submitButton());
            expectTheTradingPartsShowAtOnce(window, "once Tab has reached Place Order");
        }
    }
}

// The activity pane's message for a window without an account shows its texts whole or leaves them
// out, at every size and both text sizes: never cut by the pane's edge, a scroll view or the status bar.
TEST(WorkspaceWindowLive, TheActivityPanesEmptyMessageShowsWholeOrNotAtAll) {
    const QSize sizes[] = {{1024, 640}, {1024, 768}, {1280, 800}, {1510, 960}, {1920, 1080}};
    for (const QSize size : sizes) {
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 at %3").arg(size.width()).arg(size.height()).arg(scale).toStdString());
            LiveWindow live(ColorScheme::light, scale);
            ASSERT_TRUE(live.ok);
            WorkspaceWindow& window = *live.window;
            window.resize(size);
            for (int i = 0; i < 4; ++i) {
                live.v.flush();
                QCoreApplication::processEvents();
            }
            WorkspaceView* view = window.view();
            auto* activity = view->activity()->findChild<ActivityView*>();
            if (activity == nullptr) activity = qobject_cast<ActivityView*>(view->activity());
            ASSERT_NE(activity, nullptr);
            EmptyState* empty = activity->emptyState();
            if (!empty->isVisible()) continue;
            const QRect bar(view->statusBar()->mapTo(&window, QPoint(0, 0)), view->statusBar()->size());
            const QRect pane = shownInWindow(view->activity(), &window);
            const QWidget* tabRow = activity->findChild<QWidget*>(QStringLiteral("activityTabs"));
            ASSERT_NE(tabRow, nullptr);
            const QRect tabs(tabRow->mapTo(&window, QPoint(0, 0)), tabRow->size());
            int shown = 0;
            for (QLabel* label : empty->findChildren<QLabel*>()) {
                if (!label->isVisible() || label->text().isEmpty()) continue;
                ++shown;
                const QRect whole(label->mapTo(&window, QPoint(0, 0)), label->size());
                const std::string name = label->text().toStdString();
                EXPECT_EQ(test::layout_check::shownRect(label, &window), whole)
                    << "\"" << name << "\" at " << whole.y() << "+" << whole.height() << " is cut";
                EXPECT_EQ(shownInWindow(label, &window), whole) << "\"" << name << "\" is cut by a scroll view";
                EXPECT_TRUE(pane.contains(whole)) << "\"" << name << "\" reaches out of the pane";
                EXPECT_FALSE(whole.intersects(bar)) << "\"" << name << "\" lies under the status bar";
                EXPECT_FALSE(whole.intersects(tabs)) << "\"" << name << "\" lies over the pane's tabs";
                // A text shown is as tall as its lines at its width.
                const int needed = label->hasHeightForWidth() ? label->heightForWidth(label->width()) : label->sizeHint().height();
                EXPECT_GE(label->height(), needed) << "\"" << name << "\"";
            }
            // At 100 % the pane has room for the title and its detail.
            if (scale == 1) { EXPECT_GE(shown, 2); }
        }
    }
}

// Tab brings the control it reaches into view in every scroll area it lies in, in the smallest window
// at both ends of the text sizes, after the trader has scrolled every pane away: a control that fits its panes' views shows whole, a larger one (a
// table wider than its pane) shows a part; none stays scrolled away.
TEST(WorkspaceWindowLive, TabBringsTheControlItReachesIntoView) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale == 1 ? "100 %" : "200 %");
        LiveWindow live(ColorScheme::light, scale);
        ASSERT_TRUE(live.ok);
        WorkspaceWindow& window = *live.window;
        window.resize(1024, 640);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        live.v.flush();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        WorkspaceView* view = window.view();
        // The trader has scrolled every pane to its end: Tab brings each control back into view.
        for (QScrollArea* scroll : window.findChildren<QScrollArea*>()) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
        }
        // From the toolbar's first stop.
        for (QWidget* stop : view->readingRegions().front()->findChildren<QWidget*>()) {
            if ((stop->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && stop->isVisible() && stop->isEnabled()) {
                stop->setFocus(Qt::TabFocusReason);
                break;
            }
        }
        std::vector<QWidget*> reached;
        for (int step = 0; step < 120; ++step) {
            QWidget* from = QApplication::focusWidget();
            ASSERT_NE(from, nullptr) << "no focus after " << step << " Tabs";
            QTest::keyClick(from, Qt::Key_Tab);
            QWidget* to = QApplication::focusWidget();
            ASSERT_NE(to, nullptr);
            if (std::find(reached.begin(), reached.end(), to) != reached.end()) break;
            reached.push_back(to);
            const QRect whole(to->mapTo(&window, QPoint(0, 0)), to->size());
            const QRect shown = shownInWindow(to, &window);
            const auto name = [to] {
                return std::string(to->metaObject()->className()) + " \"" + to->objectName().toStdString() + "\" \"" +
                       to->accessibleName().toStdString() + "\"";
            };
            EXPECT_FALSE(shown.isEmpty()) << name() << " at " << whole.x() << "," << whole.y() << " is scrolled away";
            // Whole where every scroll area it lies in could show it whole.
            bool fits = true;
            for (const QWidget* p = to->parentWidget(); p != nullptr && p != &window; p = p->parentWidget()) {
                if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p)) {
                    fits = fits && to->width() <= area->viewport()->width() && to->height() <= area->viewport()->height();
                }
            }
            if (fits) { EXPECT_EQ(shown, whole) << name() << " shows " << shown.height() << " of " << whole.height(); }
        }
        EXPECT_GT(reached.size(), 20u);
    }
}

// The ticket's button opens its sheet ("Connect Wallet" here) and is held back while the sheet shows;
// closing the sheet gives the focus back to that button once the ticket has let it go again, whether the
// sheet was opened by the keyboard or by a click, and not to whatever the window's Tab order reached
// while the button was held back.
TEST(WorkspaceWindowLive, ClosingTheTicketsSheetGivesTheFocusBackToTheTicketsButton) {
    for (const bool byKeyboard : {true, false}) {
        SCOPED_TRACE(byKeyboard ? "opened by the keyboard" : "opened by a click");
        LiveWindow live(ColorScheme::light, 1);
        ASSERT_TRUE(live.ok);
        WorkspaceWindow& window = *live.window;
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const auto settle = [&] {
            for (int i = 0; i < 5; ++i) {
                live.v.f.loop.poll();
                live.v.flush();
                QCoreApplication::processEvents();
            }
        };
        auto* ticket = qobject_cast<OrderEntryView*>(window.view()->columns()->inspector());
        ASSERT_NE(ticket, nullptr);
        QWidget* submit = ticket->submitButton();
        ASSERT_TRUE(submit->isVisible());
        ASSERT_TRUE(submit->isEnabled());
        EXPECT_EQ(submit->accessibleName().toStdString(), "Connect Wallet");
        if (byKeyboard) {
            submit->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), submit);
            QTest::keyClick(submit, Qt::Key_Space);
        } else {
            QTest::mouseClick(submit, Qt::LeftButton, {}, submit->rect().center());
        }
        settle();
        ASSERT_TRUE(live.v.workspace->router().presentationShowing());
        EXPECT_FALSE(submit->isEnabled());
        QWidget* inSheet = QApplication::focusWidget();
        ASSERT_NE(inSheet, nullptr);
        ASSERT_NE(inSheet, submit);
        QTest::keyClick(inSheet, Qt::Key_Escape);
        settle();
        ASSERT_FALSE(live.v.workspace->router().presentationShowing());
        EXPECT_TRUE(submit->isEnabled());
        QWidget* focused = QApplication::focusWidget();
        EXPECT_EQ(focused, submit) << "the focus is on " << (focused ? focused->metaObject()->className() : "nothing")
                                   << " \"" << (focused ? focused->objectName().toStdString() : std::string()) << "\"";
    }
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
            live.v.workspace->router().setOverlay(Overlay::watchWallet);
            live.v.flush();
            save(QStringLiteral("sheet-"));
            live.v.workspace->router().setOverlay(std::nullopt);
            live.v.flush();
            // The ribbon, shown at once.
            live.window->view()->setReduceMotion(true);
            live.v.events->setRibbon(EventEngine::makeEvent("BTC liquidation risk", "Mark within 4.2% of liquidation",
                                                            true, LocalMessageCategory::risk, std::nullopt, false));
            live.v.flush();
            save(QStringLiteral("ribbon-"));
        }
    }
    // The smallest window at both text sizes, the default window and a full-HD one.
    constexpr FitCase kShotCases[] = {kFitCases[0], kFitCases[1], kFitCases[2], kFitCases[3],
                                      {{1920, 1080}, 1, true}, {{1920, 1080}, 2, true}};
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const FitCase c : kShotCases) {
            const QString name = QStringLiteral("fit-%1x%2-%3-%4.png")
                                     .arg(c.size.width())
                                     .arg(c.size.height())
                                     .arg(scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                     .arg(qRound(c.scale * 100));
            SCOPED_TRACE(name.toStdString());
            LiveWindow live(scheme, c.scale);
            ASSERT_TRUE(live.ok);
            live.window->resize(c.size);
            live.v.flush();
            QCoreApplication::processEvents();
            EXPECT_TRUE(test::saveChecked(*live.window, folder.filePath(name)));
        }
    }
}

} // namespace
} // namespace veltrane
