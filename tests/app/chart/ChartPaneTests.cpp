/*
 * Runs a ChartPane in the workspace of a ChartPaneFixture and checks its viewport, history
 * requests, candle inspection, retry state, expansion hint and narrow header. Tests either call
 * the pane directly or change the workspace or its market, and then call flush() before they read
 * what the pane shows. Work that ends later is awaited with runUntil() or settle(), and the hint's
 * three seconds pass on the fixture's clock, not in real time.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QGraphicsEffect>
#include <QLabel>
#include <QShortcut>
#include <QTextDocument>
#include <QToolButton>
#include <QVariantAnimation>

#include "tests/app/ChartPaneFixture.h"
#include "VeltraneApp/chart/ChartInputSurface.h"
#include "VeltraneApp/chart/ChartPlotView.h"
#include "VeltraneCore/design/TimeframeTitles.h"
#include "VeltraneApp/design/EmptyState.h"
#include "VeltraneApp/design/MenuPickerButton.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/ToastView.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneApp/workspace/WorkspaceSelectionCommands.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using test::ChartPaneFixture;
using Movement = CandleInspection::Movement;

// Performs a movement through the surface's accessibility actions, which are found by their
// localized names. It returns the surface's snapshot if the action was carried out and nothing if
// it was refused, so a refusal can be told from a move.
std::optional<ChartAccessibilitySnapshot> press(ChartPaneFixture& c, Movement movement) {
    return c.pane->surface()->performAccessibilityAction(
               movement == Movement::oldest ? QString::fromStdString(L10n::Common::oldestCandle())
               : movement == Movement::newest ? QString::fromStdString(L10n::Common::newestCandle())
               : movement == Movement::previous ? QString::fromStdString(L10n::Common::previousCandle())
                                                : QString::fromStdString(L10n::Common::nextCandle()))
               ? c.pane->surface()->accessibilityState()
               : std::nullopt;
}

TEST(ChartPane, OpensOnTheNewestNinetyCandlesWithoutAskingForHistory) {
    ChartPaneFixture c;
    ASSERT_EQ(c.market().candles().chartSeries().candles().size(), 200u);
    EXPECT_EQ(c.pane->viewport(), (ChartViewport{90, 0}));
    const ChartWindow window = c.pane->plot()->state().window;
    // The range is half-open and counts from 0: 200 candles less the 90 shown start at index 110,
    // and 200 is one past the newest.
    EXPECT_EQ(window.indices, (ChartIndexRange{110, 200}));
    ASSERT_TRUE(c.pane->surface()->isVisible());
    const auto& snapshot = c.pane->surface()->accessibilityState();
    ASSERT_TRUE(snapshot);
    // The snapshot counts from 1, so the newest candle, index 199, is number 200. It is reported
    // although nothing has been inspected yet.
    EXPECT_EQ(snapshot->value, 200);
    EXPECT_TRUE(snapshot->canExplore);
    EXPECT_EQ(c.historyRequests(), 0u);
}

TEST(ChartPane, ASwitchKeepsTheZoomAndShowsTheOutgoingMarket) {
    ChartPaneFixture c;
    c.pane->zoomAt(0.2, QPointF(100, 100));
    // Taken before the pan, because the switch must keep this count but not the offset.
    const double count = c.pane->viewport().count;
    c.pane->panBy(80);
    const ChartViewport before = c.pane->viewport();
    // Without a real offset here, the later check that the new chart starts at offset 0 would
    // prove nothing.
    ASSERT_GT(before.offset, 0);
    c.pane->hoverAt(QPointF(200, 150));
    c.workspace->selectionCommands().setTimeframe(Timeframe::h1);
    c.flush();
    // The incoming chart keeps the zoom but returns to the newest candle, while the outgoing one
    // keeps its whole viewport, offset included.
    EXPECT_EQ(c.pane->viewport(), (ChartViewport{count, 0}));
    EXPECT_EQ(c.pane->outgoingViewport(), before);
    EXPECT_FALSE(c.pane->hover());
    EXPECT_FALSE(c.pane->inspection());
    ASSERT_TRUE(c.market().candles().previousPresentation());
    ASSERT_NE(c.pane->outgoingLabel(), nullptr);
    // The label names the timeframe being left, 15m, although the workspace is already set to one
    // hour.
    EXPECT_EQ(c.pane->outgoingLabel()->text().toStdString(),
              c.market().candles().previousPresentation()->market.title() + " \u00B7 15m");
    EXPECT_TRUE(c.settle());
}

TEST(ChartPane, APanNearTheOldestCandleAsksForHistoryAZoomDoesNot) {
    // Only 100 candles instead of the default 200, so that the view already lies close to the
    // oldest one.
    ChartPaneFixture c(100);
    c.pane->zoomAt(-0.05, QPointF(10, 100));  // a zoom out near the oldest candle asks for nothing
    EXPECT_EQ(c.historyRequests(), 0u);
    c.pane->panBy(5);
    // The request does not have to be out when panBy() returns, so the loop runs until it is
    // counted.
    EXPECT_TRUE(c.f.runUntil([&] { return c.historyRequests() == 1; }));
    c.settle();
}

TEST(ChartPane, HomeInspectsTheOldestCandleAndAsksForHistoryOnce) {
    ChartPaneFixture h(100);
    const auto first = press(h, Movement::oldest);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value, 1);
    EXPECT_FALSE(press(h, Movement::oldest));  // Home again is a no-op
    EXPECT_TRUE(h.f.runUntil([&] { return h.historyRequests() == 1; }));
    h.settle();
    // Checked again after everything has settled, so a late second request from the repeated Home
    // would show up here.
    EXPECT_EQ(h.historyRequests(), 1u);
}

TEST(ChartPane, KeyboardZoomKeepsTheInspectedCandleInPlace) {
    ChartPaneFixture c;
    ASSERT_TRUE(press(c, Movement::newest));
    ASSERT_TRUE(press(c, Movement::previous));
    // The presses go from the newest candle, index 199, to 198 and then 197, so the inspected
    // candle is not at the very edge.
    ASSERT_TRUE(press(c, Movement::previous));
    const auto index = *c.pane->inspection()->index(c.market().candles().chartSeries());
    const auto place = [&] {
        const ChartWindow w = c.pane->displayedViewport().window(200);
        // The candle's centre as a fraction of the window's width. For index 197 in a window of 90
        // that starts at 110 this is (197.5 - 110) / 90, about 0.97. The zoom changes both left
        // and count, but this fraction must stay the same.
        return (static_cast<double>(index) + 0.5 - w.left) / w.count;
    };
    const double before = place();
    ASSERT_TRUE(c.pane->zoomChart(0.25));
    EXPECT_NEAR(place(), before, 1e-9);
    EXPECT_TRUE(c.pane->inspection());
    // At the smallest count the zoom refuses and changes nothing.
    while (c.pane->zoomChart(0.25)) {
    }
    // The loop above ends at the first refusal, so this viewport is already at the limit, and one
    // more refused zoom must leave it untouched.
    const ChartViewport atLimit = c.pane->viewport();
    EXPECT_FALSE(c.pane->zoomChart(0.25));
    EXPECT_EQ(c.pane->viewport(), atLimit);
    EXPECT_DOUBLE_EQ(c.pane->displayedViewport().window(200).count, 15);
}

TEST(ChartPane, AnEmptyChartWithAnErrorOffersARetry) {
    ChartPaneFixture c(0, ColorScheme::light, 1, true);
    // The retry state needs both an error and an empty series, so the test waits for the error
    // first and then confirms that there are no candles.
    ASSERT_TRUE(c.f.runUntil([&] { return c.market().candles().chartError().has_value(); }));
    c.flush();
    ASSERT_TRUE(c.market().candles().chartSeries().candles().empty());
    ASSERT_NE(c.pane->emptyState(), nullptr);
    EXPECT_TRUE(c.pane->emptyState()->isVisible());
    EXPECT_EQ(c.pane->emptyState()->visibleTitle()->text(), QStringLiteral("No candles available"));
    EXPECT_TRUE(c.pane->retryChartButton()->isVisible());
    EXPECT_EQ(c.pane->retryChartButton()->text(), QStringLiteral("Retry chart"));
    // The venue's text as plain text, whatever it holds.
    QTextDocument help;
    // The tooltip is read as HTML and turned back into plain text. If the error held something
    // like <b> and were not escaped, the tag would vanish here and the texts would differ.
    help.setHtml(c.pane->retryChartButton()->toolTip());
    EXPECT_EQ(help.toPlainText().toStdString(), *c.market().candles().chartError());
}

TEST(ChartPane, TheExpansionHintShowsForThreeSecondsUnlessASheetIsOpen) {
    ChartPaneFixture c;
    c.pane->setReduceMotion(true);  // the hint's times, not its fades
    // Moves the fixture's clock and polls the loop along the way, so timers that fall due run
    // without any real waiting.
    const auto advance = [&](std::chrono::nanoseconds d) { c.f.clock->advance(d, [&] { c.f.loop.poll(); }); };
    EXPECT_FALSE(c.pane->escapeShortcut()->isEnabled());
    c.workspace->panels().setIsChartExpanded(true);
    c.flush();
    EXPECT_TRUE(c.pane->hint()->isVisible());
    EXPECT_TRUE(c.pane->escapeShortcut()->isEnabled());
    advance(2900ms);
    EXPECT_TRUE(c.pane->hint()->isVisible());
    // 2900 ms and 200 ms make 3.1 seconds since the expansion, just past the limit.
    advance(200ms);
    EXPECT_FALSE(c.pane->hint()->isVisible());

    c.workspace->panels().exitChartExpansion();
    c.flush();
    EXPECT_FALSE(c.pane->escapeShortcut()->isEnabled());
    c.workspace->panels().setIsChartExpanded(true);
    c.flush();
    EXPECT_TRUE(c.pane->hint()->isVisible());  // a new three seconds
    // An open sheet hides the hint and turns off the Escape shortcut, although the chart itself
    // stays expanded.
    c.workspace->router().setOverlay(Overlay::account);
    c.flush();
    EXPECT_FALSE(c.pane->hint()->isVisible());
    EXPECT_FALSE(c.pane->escapeShortcut()->isEnabled());
    c.workspace->router().setOverlay(std::nullopt);
    c.flush();
    EXPECT_TRUE(c.pane->hint()->isVisible());
    // Counted from the hint's return, since the clock did not move while the sheet was open.
    advance(3100ms);
    EXPECT_FALSE(c.pane->hint()->isVisible());
}

TEST(ChartPane, InAnActiveWindowTheHintFadesInAndOutUnlessMotionIsReduced) {
    ChartPaneFixture c;
    c.pane->activateWindow();
    QApplication::setActiveWindow(c.pane->window());
    // The fade is expected only in an active window, so without this the checks below would fail
    // for the wrong reason.
    ASSERT_TRUE(c.pane->isActiveWindow());
    c.workspace->panels().setIsChartExpanded(true);
    c.flush();
    ASSERT_NE(c.pane->hintFade(), nullptr);
    EXPECT_TRUE(c.pane->hint()->isVisible());
    EXPECT_EQ(c.pane->hintFade()->endValue().toDouble(), 1.0);
    EXPECT_EQ(c.pane->hintFade()->duration(), 120);
    // Jumps the animation to its end at once instead of waiting 120 ms, which also runs whatever
    // is tied to its finish.
    c.pane->hintFade()->setCurrentTime(120);
    // The opacity effect must be gone after the fade, so that the hint is painted directly again.
    EXPECT_EQ(c.pane->hint()->graphicsEffect(), nullptr);
    EXPECT_TRUE(c.pane->hint()->isVisible());

    // Collapsing fades it out: still shown, on its way to 0, then hidden.
    c.workspace->panels().exitChartExpansion();
    c.flush();
    ASSERT_NE(c.pane->hintFade(), nullptr);
    EXPECT_TRUE(c.pane->hint()->isVisible());
    EXPECT_EQ(c.pane->hintFade()->endValue().toDouble(), 0.0);
    c.pane->hintFade()->setCurrentTime(120);
    EXPECT_FALSE(c.pane->hint()->isVisible());

    // Objects given to deleteLater() normally wait for the event loop. Deleting them now keeps a
    // finished fade from being taken for a new one in the check below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    c.pane->setReduceMotion(true);
    c.workspace->panels().setIsChartExpanded(true);
    c.flush();
    EXPECT_EQ(c.pane->hintFade(), nullptr);
    EXPECT_TRUE(c.pane->hint()->isVisible());
}

TEST(ChartPane, ANarrowHeaderOffersTheTimeframeMenu) {
    ChartPaneFixture c;
    EXPECT_TRUE(c.pane->timeframeButtons()->isVisible());
    EXPECT_FALSE(c.pane->timeframeMenu()->isVisible());
    c.pane->resize(260, 500);
    // Lets any posted layout work run, so that the visibility read next belongs to the new width.
    QApplication::processEvents();
    EXPECT_FALSE(c.pane->timeframeButtons()->isVisible());
    EXPECT_TRUE(c.pane->timeframeMenu()->isVisible());
    EXPECT_EQ(c.pane->timeframeMenu()->text(), QStringLiteral("15m"));
}

// The narrow header's timeframe picker draws its chevron beside the title, centred on its line, like the
// ticket's pickers (the toolkit's own arrow sits squeezed in the button's lower corner).
TEST(ChartPane, TheNarrowHeadersTimeframePickerHasItsChevronBesideTheTitle) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        ChartPaneFixture c(200, ColorScheme::dark, scale);
        // The size grows with the scale: 260 points are 520 pixels at scale 2, which is still a
        // narrow header there.
        c.pane->resize(qRound(260 * scale), qRound(500 * scale));
        QApplication::processEvents();
        auto* picker = qobject_cast<MenuPickerButton*>(c.pane->timeframeMenu());
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(picker->isVisible());
        const int title = picker->fontMetrics().horizontalAdvance(picker->text());
        // Room for the title, the chevron and a gap of a quarter line. A title 24 wide with a
        // chevron of 10 and a line height of 16 needs at least 24 + 10 + 4 = 38.
        EXPECT_GE(picker->width(), title + picker->chevronSide() + picker->fontMetrics().height() / 4);
        EXPECT_GE(picker->height(), picker->fontMetrics().height());
    }
}

} // namespace
} // namespace veltrane
