// The main workspace window's content: the book-and-tape column's tape height, the container size it
// measures for sheets, the expanded chart, the network's names for the stored frame and splits, and the
// quick-execution window reopened at most once.

#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>

#include <gtest/gtest.h>

#include "tests/app/ApplicationFixture.h"
#include "tests/app/WorkspaceCommandFixture.h"
#include "tests/app/WorkspaceViewFixture.h"
#include "VeltraneApp/application/ExecutionWindow.h"
#include "VeltraneApp/application/WorkspaceWindow.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneApp/window/MarketHeaderView.h"
#include "VeltraneApp/shell/SplitPersistence.h"
#include "VeltraneApp/shell/WindowPersistence.h"
#include "VeltraneApp/shell/WorkspaceColumnsLayout.h"
#include "VeltraneApp/shell/WorkspaceTextViewport.h"
#include "VeltraneApp/window/WorkspaceStatusBar.h"
#include "VeltraneApp/window/WorkspaceToolbar.h"
#include "VeltraneApp/window/WorkspacePresentationView.h"
#include "VeltraneApp/window/WorkspaceSheetHost.h"
#include "VeltraneApp/window/WorkspaceView.h"
#include "VeltraneApp/shell/SheetOverlay.h"

namespace veltrane {
namespace {

// The share is 0.33 of the height, not an exact third: 600 gives 198. At scale 1 it is held
// between 85 and 205, so 200 (66) becomes 85 and 900 (297) becomes 205. At scale 2 the limits grow
// with the text: 200 becomes 170, and 900 keeps its 297.
TEST(BookTapeColumn, TheTapeIsAThirdOfTheColumnWithinItsScaledLimits) {
    struct Row {
        double height;
        double scale;
        double tape;
    };
    const Row rows[] = {{600, 1, 198}, {200, 1, 85}, {900, 1, 205}, {600, 2, 198}, {200, 2, 170}, {900, 2, 297}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.height << " at " << row.scale);
        EXPECT_DOUBLE_EQ(BookTapeColumn::tapeHeight(row.height, row.scale), row.tape);
        // The same row is checked on a real column as well, so the layout cannot drift away from
        // the formula.
        BookTapeColumn column(ColorScheme::light, ColorSchemeContrast::standard, row.scale);
        column.resize(260 * static_cast<int>(row.scale), static_cast<int>(row.height));
        column.show();
        // The formula works in fractions and a widget in whole pixels, hence the rounding.
        EXPECT_EQ(column.tape()->height(), qRound(row.tape));
        // The book takes the rest above the hairline.
        EXPECT_EQ(column.book()->height() + column.hairline()->height() + column.tape()->height(),
                  static_cast<int>(row.height));
        // QRect::bottom() is top + height - 1, so one is added to get the edge, which must meet
        // the column's end.
        EXPECT_EQ(column.tape()->geometry().bottom() + 1, static_cast<int>(row.height));
    }
}

// A workspace view with empty actions. The view is built from the workspace in v and from numbers,
// so both have to be declared before it: that order makes them exist when the view is constructed
// and outlive it on destruction.
struct ViewRig {
    explicit ViewRig(NetworkEnvironment environment = NetworkEnvironment::mainnet, double scale = 1)
        : v(environment),
          numbers(*v.f.preferences),
          view(*v.workspace, *v.f.preferences, v.f.clock, v.f.loop.executor(), numbers, ColorScheme::dark,
               ColorSchemeContrast::standard, scale, WorkspaceView::Actions{}) {}
    Workspace& w() { return *v.workspace; }
    test::WorkspaceViewFixture v;
    NumberFormattingPreferences numbers;
    WorkspaceView view;
};

TEST(WorkspaceView, AZeroSizedReportKeepsTheContainerSizeAndTheSameSizeTwiceChangesNothing) {
    ViewRig r;
    // The size in use before anything has been measured.
    EXPECT_EQ(r.view.containerSize(), QSizeF(1080, 700));
    int changes = 0;
    QObject::connect(&r.view, &WorkspaceView::containerSizeChanged, [&] { ++changes; });
    // One zero side is enough for a report to be ignored, so the last usable size survives a
    // moment in which the view has no extent.
    r.view.reportContainerSize(QSizeF(0, 500));
    r.view.reportContainerSize(QSizeF(800, 0));
    EXPECT_EQ(r.view.containerSize(), QSizeF(1080, 700));
    EXPECT_EQ(changes, 0);
    r.view.reportContainerSize(QSizeF(1300, 820));
    r.view.reportContainerSize(QSizeF(1300, 820));
    EXPECT_EQ(r.view.containerSize(), QSizeF(1300, 820));
    // Four reports, one signal: two had a zero side and the last repeated the size already held.
    EXPECT_EQ(changes, 1);
    // The window's own resize measures it.
    r.view.resize(1400, 900);
    // A hidden widget receives its resize event when it is shown, so the new size is measured here
    // and not at resize().
    r.view.show();
    EXPECT_EQ(r.view.containerSize(), QSizeF(1400, 900));
}

TEST(WorkspaceView, TheExpandedChartLeavesOnlyTheHeaderAndTheChart) {
    ViewRig r;
    r.view.resize(1510, 960);
    r.view.show();
    EXPECT_TRUE(r.view.bookTape()->isVisible());
    EXPECT_TRUE(r.view.activity()->isVisible());
    EXPECT_TRUE(r.view.chartBookPersistence()->enabled());
    EXPECT_TRUE(r.view.activityPersistence()->enabled());

    r.w().panels().setIsChartExpanded(true);
    r.v.flush();
    // The flush delivers the changed setting; the pending layout work is then handled here, before
    // visibility and widths are read.
    QCoreApplication::processEvents();
    // The activity panel's own setting is still on, which shows that the expansion hides the panel
    // without overwriting the user's choice. Were it off, the hidden panel below would prove
    // nothing.
    ASSERT_TRUE(r.w().panels().showActivity());
    EXPECT_TRUE(r.view.header()->isVisible());
    EXPECT_TRUE(r.view.chart()->isVisible());
    EXPECT_FALSE(r.view.bookTape()->isVisible());
    EXPECT_FALSE(r.view.activity()->isVisible());
    EXPECT_FALSE(r.view.columns()->sidebarVisible());
    EXPECT_FALSE(r.view.columns()->inspectorVisible());
    // Storing is switched off for a split whose second pane is hidden, here the book and the
    // activity panel, so the sizes of the expanded chart do not replace the stored ones.
    EXPECT_FALSE(r.view.chartBookPersistence()->enabled());
    EXPECT_FALSE(r.view.activityPersistence()->enabled());
    // The chart takes the upper pane's whole width.
    EXPECT_EQ(r.view.chart()->width(), r.view.chartBookSplit()->width());

    r.w().panels().setIsChartExpanded(false);
    // Both changes go out in one flush. Ending the expansion brings the book back, but the
    // activity panel stays hidden through its own setting, and its split stays switched off with
    // it.
    r.w().panels().setShowActivity(false);
    r.v.flush();
    EXPECT_TRUE(r.view.bookTape()->isVisible());
    EXPECT_FALSE(r.view.activity()->isVisible());
    EXPECT_FALSE(r.view.activityPersistence()->enabled());
}

TEST(WorkspaceView, TheCentreColumnsSizesAtTwiceTheText) {
    ViewRig r(NetworkEnvironment::mainnet, 2);
    r.view.resize(1510, 960);
    r.view.show();
    QCoreApplication::processEvents();
    // The window scrolls neither way: the content fits its height (the panes below the header give
    // way), and the sidebar and then the chart give up width, the book keeps its own.
    ASSERT_NE(r.view.viewport()->scrollArea(), nullptr);
    EXPECT_LE(r.view.viewport()->content()->width(), 1510);
    // A scroll bar whose maximum is 0 has no range to scroll, whether or not the bar itself is
    // visible.
    EXPECT_EQ(r.view.viewport()->scrollArea()->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(r.view.viewport()->scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_LE(r.view.viewport()->content()->height(), 960);
    EXPECT_EQ(r.view.centreScroll()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(r.view.header()->height(), 176);  // 88 points
    // The book's width is held within a range and the chart must still have some width left, so
    // neither pane may push the other out.
    EXPECT_GE(r.view.bookTape()->width(), 460);
    EXPECT_LE(r.view.bookTape()->width(), 680);
    EXPECT_GT(r.view.chart()->width(), 0);
    EXPECT_LE(r.view.chart()->geometry().right(), r.view.bookTape()->geometry().left());
    // The activity tables keep at least their tabs' row.
    EXPECT_GE(r.view.activity()->height(), 88);
    EXPECT_LE(r.view.activity()->height(), 820);
    // Twice the 34 pixels the status bar has at scale 1.
    EXPECT_EQ(r.view.statusBar()->height(), 68);
    // Back at 100 % the content fills the window unchanged.
    setWorkspaceTextScale(&r.view, 1);
    QCoreApplication::processEvents();
    // At 100 % the viewport has no scroll area, so code that reaches for it has to expect null.
    EXPECT_EQ(r.view.viewport()->scrollArea(), nullptr);
    EXPECT_EQ(r.view.header()->height(), 88);
}

TEST(WorkspaceView, ADismissedOrderReviewFromTheQuickExecutionWindowBringsThatWindowForward) {
    // The two origins run the same steps and differ in one result: a review begun in the
    // quick-execution window asks for that window again, and one begun in the main window asks for
    // none.
    for (const WorkspaceWindowRole origin : {WorkspaceWindowRole::execution, WorkspaceWindowRole::main}) {
        SCOPED_TRACE(origin == WorkspaceWindowRole::execution ? "execution" : "main");
        test::WorkspaceCommandFixture f;
        Workspace& w = f.buildReady();
        // The preview is made from this draft, so it has to be filled in before makePreview().
        f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
        NumberFormattingPreferences numbers(*f.preferences);
        std::vector<std::string> opened;
        WorkspaceView::Actions actions;
        // The request is recorded by its id and no window is opened. The list is captured by
        // reference and is declared before the view, so it outlives the callback.
        actions.openWindow = [&](std::string_view id) { opened.emplace_back(id); };
        WorkspaceView view(w, *f.preferences, f.clock, f.loop.executor(), numbers, ColorScheme::dark,
                           ColorSchemeContrast::standard, 1, std::move(actions));
        view.resize(1510, 960);
        view.show();
        w.placement().makePreview(origin);
        // The preview becomes a sheet when the frame is flushed; before that there may be no
        // presentation view to dismiss.
        f.frames.flush();
        ASSERT_NE(view.sheetHost()->presentationView(), nullptr);
        // Dismissed through the presented view, as a user would do it, and not by clearing the
        // preview directly. The checks below then show that the dismissal reached both the
        // placement and the sheet host.
        view.sheetHost()->presentationView()->dismiss();
        f.frames.flush();
        EXPECT_EQ(w.placement().preview(), std::nullopt);
        EXPECT_EQ(view.sheetHost()->sheet(), nullptr);
        EXPECT_EQ(opened, origin == WorkspaceWindowRole::execution ? std::vector<std::string>{"execution"}
                                                                   : std::vector<std::string>{});
    }
}

TEST(WorkspaceView, OnTestnetTheFrameAndTheSplitsAreStoredUnderTestnetNames) {
    for (const NetworkEnvironment environment : {NetworkEnvironment::mainnet, NetworkEnvironment::testnet}) {
        const std::string network = environment == NetworkEnvironment::testnet ? "testnet" : "mainnet";
        SCOPED_TRACE(network);
        test::WorkspaceViewFixture v(environment);
        NumberFormattingPreferences numbers(*v.f.preferences);
        WorkspaceWindow window(*v.workspace, *v.f.preferences, numbers, v.f.clock, v.f.loop.executor(),
                               ColorScheme::light, 1);
        // The window is a local variable. With this attribute set, closing it would make Qt delete
        // an object that was not created with new.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_EQ(WorkspaceWindow::persistenceName(*v.workspace), "workspace." + network + ".window.v1.main");
        // The static function and the window's own persistence must agree on the name; otherwise
        // the frame would be stored under one name and looked up under another.
        EXPECT_EQ(window.persistence().name(), "workspace." + network + ".window.v1.main");
        WorkspaceView* view = window.view();
        for (SplitPersistence* split :
             {view->columnsPersistence(), view->chartBookPersistence(), view->activityPersistence()}) {
            // rfind() with position 0 can match at the very start alone, so a result of 0 means
            // that the name has this prefix.
            EXPECT_EQ(split->name().rfind("workspace." + network + ".layout.", 0), 0U) << split->name();
        }
        // These two names must equal those the panels give for the same split roles, which ties
        // the view to the workspace's naming and not just to the network's prefix.
        EXPECT_EQ(view->chartBookPersistence()->name(), v.workspace->panels().layoutName(WorkspaceSplitRole::chartBook));
        EXPECT_EQ(view->activityPersistence()->name(), v.workspace->panels().layoutName(WorkspaceSplitRole::activity));
    }
}

TEST(WorkspaceView, TheQuickExecutionWindowIsReopenedAtMostOnce) {
    constexpr char kKey[] = "workspace.mainnet.window.v1.execution.open";
    {
        // The inner block ends this application and its preferences before the later cases build
        // their own, so no stored flag carries over.
        test::ApplicationFixture fixture;
        fixture.preferences->setString(kKey, "true");
        auto app = fixture.make();
        app->openWindow(WindowID::workspace);
        test::settleEvents();
        // The window must have been reopened once from the stored flag, or its absence at the end
        // would show nothing.
        ASSERT_NE(app->executionWindow(), nullptr);

        // Closed, the flag set again, and the main window shown anew: nothing reopens.
        app->executionWindow()->close();
        test::settleEvents();
        // Written again after the close, so the flag asks for a reopening and its absence cannot
        // be the reason that none happens.
        fixture.preferences->setString(kKey, "true");
        app->workspaceWindow()->close();
        test::settleEvents();
        // Makes sure the main window is really gone, so the next openWindow() builds a new one and
        // does not raise the old.
        ASSERT_EQ(app->workspaceWindow(), nullptr);
        app->openWindow(WindowID::workspace);
        test::settleEvents();
        // Hiding and showing gives the same window a second show event, another occasion on which
        // the stored flag could be acted on.
        app->workspaceWindow()->hide();
        app->workspaceWindow()->show();
        test::settleEvents();
        // Neither a new main window nor a repeated showing brings the window back: the reopening
        // happens once in the application's run, not once per main window.
        EXPECT_EQ(app->executionWindow(), nullptr);
        app->quit();
        test::settleEvents();
    }
    // Off, absent, or only another network's: not opened.
    const std::pair<const char*, const char*> stored[] = {
        {kKey, "false"}, {nullptr, nullptr}, {"workspace.testnet.window.v1.execution.open", "true"}};
    // A null key stands for the case in which nothing was stored. The testnet key holds "true" and
    // must still be ignored, because the application runs on mainnet here.
    for (const auto& [key, value] : stored) {
        test::ApplicationFixture fixture;
        if (key != nullptr) fixture.preferences->setString(key, value);
        auto app = fixture.make();
        app->openWindow(WindowID::workspace);
        test::settleEvents();
        EXPECT_EQ(app->executionWindow(), nullptr);
        app->quit();
        test::settleEvents();
    }
}

} // namespace
} // namespace veltrane
