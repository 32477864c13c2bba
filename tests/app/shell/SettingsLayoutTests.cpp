// The settings panes' two containers: the padded form and the row of a fixed-width, right-aligned
// label beside a content column, at 100 % and 200 % text size.

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "VeltraneApp/shell/SettingsLayout.h"

namespace veltrane {
namespace {

// Checks the places settings rows get inside a form and how a row's label lines up with its
// content. Each test builds real widgets, sizes and shows them, and then reads positions, because
// a layout settles its geometry only once it is activated. In the loops the expected lengths are
// written at scale 1 and multiplied, so a length that ignored the text size would pass at 1 and
// fail at 2.
TEST(SettingsLayout, RowsOfAFormStartTheirContentAtOneXWhetherTitledOrNot) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        SettingsForm form(scale);
        auto* titled = new SettingsRow(QStringLiteral("Provider token"), scale);
        auto* titledContent = new QLineEdit;
        titled->add(titledContent);
        auto* untitled = new SettingsRow(QString(), scale);
        auto* untitledContent = new QPushButton(QStringLiteral("Add"));
        untitled->add(untitledContent);
        form.add(titled);
        form.add(untitled);
        form.resize(qRound(700 * scale), qRound(400 * scale));
        form.show();
        QCoreApplication::processEvents();

        // Padding 28 and spacing 24, scaled.
        EXPECT_EQ(titled->geometry().topLeft(), QPoint(qRound(28 * scale), qRound(28 * scale)));
        // QRect::bottom() is y + height - 1, so the 1 leads to the first free pixel before the gap
        // is added.
        EXPECT_EQ(untitled->y(), titled->geometry().bottom() + 1 + qRound(24 * scale));
        // The form takes the whole width.
        EXPECT_EQ(titled->width(), form.width() - 2 * qRound(28 * scale));

        // The label: the title and a colon, 13 points, 148 points wide, right-aligned.
        ASSERT_NE(titled->label(), nullptr);
        EXPECT_EQ(titled->label()->text(), QStringLiteral("Provider token:"));
        EXPECT_EQ(titled->label()->textFormat(), Qt::PlainText);
        EXPECT_TRUE(titled->label()->alignment() & Qt::AlignRight);
        EXPECT_DOUBLE_EQ(workspaceFontPixelSize(titled->label()->font()), 13 * scale);
        EXPECT_EQ(titled->labelColumn()->width(), qRound(148 * scale));

        // An empty title: no colon and nothing to read, but the same column.
        EXPECT_EQ(untitled->label(), nullptr);
        EXPECT_TRUE(untitled->labelColumn()->findChildren<QLabel*>().isEmpty());
        EXPECT_EQ(untitled->labelColumn()->width(), qRound(148 * scale));
        // The column and the gap of 18 are summed before rounding: 166 at scale 1, 332 at 2.
        const int contentX = qRound((148 + 18) * scale);
        EXPECT_EQ(titled->content()->x(), contentX);
        EXPECT_EQ(untitled->content()->x(), contentX);
        EXPECT_EQ(titledContent->mapTo(&form, QPoint()).x(), untitledContent->mapTo(&form, QPoint()).x());
    }
}

TEST(SettingsLayout, TheLabelSitsOnTheBaselineOfTheContentsFirstLine) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        SettingsRow row(QStringLiteral("Source"), scale);
        auto* hidden = new QLabel(QStringLiteral("not shown"));
        auto* field = new QLineEdit;
        // A field taller than its text centres it, which pushes the first baseline down; a label
        // left at the row's top would miss it.
        field->setMinimumHeight(qRound(40 * scale));
        auto* note = new QLabel(QStringLiteral("A note below."));
        row.add(hidden);
        row.add(field);
        row.add(note);
        // Though added first, a hidden widget must not count as the first line; the field does.
        hidden->hide();
        row.resize(qRound(600 * scale), row.sizeHint().height());
        row.show();
        QCoreApplication::processEvents();
        EXPECT_NEAR(row.labelBaseline(), row.contentBaseline(), 1);
        EXPECT_GT(row.labelBaseline(), row.label()->fontMetrics().ascent() + 2);

        // The first line changes: the label follows it.
        field->hide();
        QCoreApplication::processEvents();
        EXPECT_NEAR(row.labelBaseline(), row.contentBaseline(), 1);
    }
}

TEST(SettingsLayout, TheScaleChangesLengthsTogether) {
    SettingsForm form(1);
    auto* row = new SettingsRow(QStringLiteral("Network"), 1);
    row->add(new QLabel(QStringLiteral("Mainnet")));
    form.add(row);
    // Both form and row were built at 1, so this one call has to reach the row's column and font
    // as well as the form's padding: 148 × 1.5 = 222, 13 × 1.5 = 19.5, 28 × 1.5 = 42.
    setWorkspaceTextScale(&form, 1.5);
    form.resize(900, 400);
    form.show();
    EXPECT_EQ(row->labelColumn()->width(), 222);
    EXPECT_DOUBLE_EQ(workspaceFontPixelSize(row->label()->font()), 19.5);
    EXPECT_EQ(row->geometry().topLeft(), QPoint(42, 42));
}

} // namespace
} // namespace veltrane
