// The history area's width rule and figures: the content (header, rows, empty message) is at least
// 650 points wide at the workspace text scale, so a narrow activity area scrolls sideways over it
// rather than squeezing it, and a wide one takes the whole width; the rows' figures and times are set
// in digits of one width.

#include <cmath>
#include <vector>

#include <QFontMetricsF>
#include <QHeaderView>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "tests/app/HistoryFixture.h"

namespace veltrane {
namespace {

using test::HistoryRig;

using test::kHistoryStart;

TEST(HistoryLayout, TheContentIsAtLeast650PointsWideAtTheTextScaleAndANarrowAreaScrollsSideways) {
    struct Case {
        ActivityTab tab;
        double scale;
        int width;       // the panel's, logical pixels
        double content;  // points; 0: as wide as the view
    };
    const std::vector<Case> cases{
        {ActivityTab::funding, 1, 400, 650},  // columns of 433
        {ActivityTab::history, 1, 400, 650},  // 527
        {ActivityTab::log, 2, 800, 650},      // 339
        {ActivityTab::history, 2, 1000, 650},
        {ActivityTab::trades, 1, 400, 715},   // the columns are wider than the minimum
        {ActivityTab::trades, 2, 800, 715},
        {ActivityTab::funding, 1, 1400, 0},
        {ActivityTab::trades, 2, 2800, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << rawValue(c.tab) << " at " << c.scale << " in " << c.width);
        HistoryRig r(ColorScheme::light, c.scale, c.width, static_cast<int>(410 * c.scale));
        r.watch();
        ASSERT_TRUE(r.show(c.tab));
        ActivityTableView* table = r.view->historyTable(c.tab);
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(table->isVisible());
        const int view = table->viewport()->width();
        QScrollBar* sideways = table->horizontalScrollBar();
        // The inset of 22 points stays on both sides of the area.
        EXPECT_EQ(table->width(), c.width - 2 * std::lround(22 * c.scale));
        if (c.content == 0) {
            EXPECT_EQ(table->contentWidth(), view);
            EXPECT_EQ(sideways->maximum(), 0);
            EXPECT_FALSE(sideways->isVisible());
            continue;
        }
        const int content = static_cast<int>(std::lround(c.content * c.scale));
        ASSERT_GT(content, view);
        EXPECT_EQ(table->contentWidth(), content);
        EXPECT_TRUE(sideways->isVisible());
        EXPECT_EQ(sideways->maximum(), content - view);
        EXPECT_EQ(sideways->pageStep(), view);
        // Scrolled to the end, the header moves with the rows.
        sideways->setValue(sideways->maximum());
        r.settle();
        EXPECT_EQ(table->horizontalHeader()->offset(), content - view);
    }
}

// Every cell of the history rows (times included) asks for the figures' font, whose digits share one
// width at both text sizes.
TEST(HistoryLayout, TheRowsFiguresAndTimesUseDigitsOfOneWidth) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        HistoryRig r(ColorScheme::light, scale, static_cast<int>(1400 * scale), static_cast<int>(410 * scale));
        r.venue.records["userFillsByTime"].push_back({kHistoryStart, test::fillAt(kHistoryStart, 1)});
        r.venue.records["userFunding"].push_back({kHistoryStart, test::fundingAt(kHistoryStart)});
        r.watch();
        ASSERT_TRUE(r.show(ActivityTab::trades));
        ASSERT_TRUE(r.show(ActivityTab::funding));
        for (const ActivityTableModel* model : std::initializer_list<const ActivityTableModel*>{
                 r.view->tradeHistoryModel(), r.view->historyModel(AccountHistoryKind::funding)}) {
            ASSERT_EQ(model->rowCount(), 1);
            for (int column = 0; column < model->columnCount(); ++column) {
                EXPECT_TRUE(model->cell(0, column).monospacedDigits) << column;
            }
            const int time = model->columnCount() - 1;
            EXPECT_EQ(model->headerData(time, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Time"));
            const QFont font = ActivityTableView::cellFont(model->cell(0, time), scale);
            EXPECT_NEAR(workspaceFontPixelSize(font), 11 * scale, 1e-6);
            const QFontMetricsF metrics(font);
            for (const QChar digit : QStringLiteral("0123456789")) {
                EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(digit), metrics.horizontalAdvance(QLatin1Char('1')))
                    << digit.toLatin1();
            }
            EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QStringLiteral("11/11 11:11")),
                             metrics.horizontalAdvance(QStringLiteral("08/08 08:08")));
        }
    }
}

} // namespace
} // namespace veltrane
