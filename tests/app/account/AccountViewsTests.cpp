/*
 * Builds the account widgets off fixed data and checks what they report about themselves: texts,
 * colours, fonts, child geometry and the callbacks that clicks trigger. Each test constructs its
 * own view with one of the two shared palettes and a scale, changes it by resizing, by a setter or
 * by a preference, then reads the result back through accessors, so nothing is compared pixel by
 * pixel. Tests share only constants and small builder functions, which lets them run in any order.
 * Since they create real widgets, a QApplication has to exist before the first one runs.
 */
#include "VeltraneApp/design/OpenInterestStatusView.h"
#include "VeltraneApp/design/PositionCloseButtons.h"
#include "VeltraneApp/design/PositionClosePicker.h"
#include "VeltraneApp/design/PositionTableRow.h"
#include "VeltraneApp/design/PositionTableValue.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/design/UnifiedAccountSummary.h"
#include "VeltraneApp/shell/HoverHelpLabel.h"
#include "VeltraneCore/support/SettingsStore.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace veltrane {
namespace {

// The views put this in place of a figure or side they cannot give: a close quantity that rounds
// to nothing, a position size that does not parse, or an unavailable account readout.
const QString dash = QString::fromUtf8("\u2014");
const Palette light{ColorScheme::light, ColorSchemeContrast::standard};
const Palette dark{ColorScheme::dark, ColorSchemeContrast::standard};

// Reads the colour from the palette rather than from painted output, so it works on widgets that
// were never shown. It sees a colour only if the view sets it under the WindowText role.
QColor textColour(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

// A cell of a fixed height that takes any width.
QWidget* cell(QWidget* parent, int height = 20) {
    auto* widget = new QWidget(parent);
    widget->setFixedHeight(height);
    // Ignored takes the cell's own width hint out of play, so the widths checked below come from
    // the row's weights alone.
    widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return widget;
}

// Gaps are taken off first and the rest is split by weight. For 408 with two gaps of 8, 392
// remains and one weight unit is 98, giving widths of 196, 98 and 98 at 0, 204 and 310. When the
// gaps alone exceed the width, as 16 does 10, cells get zero width and the gaps shrink to equal
// shares, here 5 each, so no cell starts beyond the row's edge.
TEST(PositionTableRowView, PlacesCellsAtTheirColumns) {
    struct Case {
        const char* name;
        std::vector<double> weights;
        int width;
        std::vector<int> xs;
        std::vector<int> widths;
    };
    const std::vector<Case> cases{
        {"weighted", {2, 1, 1}, 408, {0, 204, 310}, {196, 98, 98}},
        {"too narrow for the gaps", {1, 1, 1}, 10, {0, 5, 10}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto* row = new PositionTableRow(8, c.weights, &host);
        std::vector<QWidget*> cells;
        for (std::size_t i = 0; i < c.xs.size(); ++i) {
            // Heights of 10, 20 and 30 differ on purpose: in a row 40 high the centred tops must
            // be 15, 10 and 5, which a shared top edge would not satisfy.
            cells.push_back(cell(&host, 10 + 10 * static_cast<int>(i)));
            row->addWidget(cells.back());
        }
        // Setting the geometry directly places the cells at once, without showing the host or
        // waiting for a layout pass.
        row->setGeometry(QRect(0, 0, c.width, 40));
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i]->geometry().x(), c.xs[i]) << "cell " << i;
            EXPECT_EQ(cells[i]->geometry().width(), c.widths[i]) << "cell " << i;
            // Vertically centred on the row.
            EXPECT_EQ(cells[i]->geometry().top() * 2 + cells[i]->height(), 40) << "cell " << i;
        }
    }
}

// The hint pairs the fixed width of 900 with the tallest cell, so an empty row has height 0 and
// cells of 12 and 30 give 30. The height stays 30 at width 100 because these cells do not grow
// when narrowed.
TEST(PositionTableRowView, SizeWithoutAnOfferedWidthIs900AndTheTallestCell) {
    QWidget host;
    auto* row = new PositionTableRow(8, {1, 1}, &host);
    EXPECT_EQ(row->sizeHint(), QSize(900, 0));
    row->addWidget(cell(&host, 12));
    row->addWidget(cell(&host, 30));
    EXPECT_EQ(row->sizeHint(), QSize(900, 30));
    EXPECT_EQ(row->heightForWidth(100), 30);
}

TEST(PositionTableValueView, OneLineWhileItFitsElseStacked) {
    struct Case {
        const char* separator;
        const char* stackedFirstLine;
    };
    // The separators cover both outcomes of stacking: a slash stays at the end of the first line
    // to show that the value continues, while a space or a spaced bar is dropped because the line
    // break does its work.
    for (const Case c : {Case{" ", "1,204.50"}, Case{"/", "1,204.50/"}, Case{" | ", "1,204.50"}}) {
        SCOPED_TRACE(c.separator);
        PositionTableValue value(QStringLiteral("1,204.50"), QStringLiteral("12.4%"), QString::fromUtf8(c.separator),
                                 std::nullopt, light, 1);
        // The value is never shown, and Qt holds resize events back for hidden widgets, so the
        // stacking state and the lines have to follow from the current width rather than from a
        // resize handler.
        value.resize(400, 30);
        EXPECT_FALSE(value.stacked());
        EXPECT_EQ(value.primaryLine(), QStringLiteral("1,204.50") + QString::fromUtf8(c.separator) + "12.4%");
        EXPECT_EQ(value.primaryColor(), light.text());
        // On one line the second part is already inside the primary line, so a non-empty secondary
        // line here would show it twice.
        EXPECT_TRUE(value.secondaryLine().isEmpty());

        value.resize(30, 40);
        EXPECT_TRUE(value.stacked());
        EXPECT_EQ(value.primaryLine(), QString::fromUtf8(c.stackedFirstLine));
        EXPECT_EQ(value.secondaryLine(), QStringLiteral("12.4%"));
        EXPECT_EQ(value.primaryColor(), light.text());
        // Without a given colour the second part is muted only once it has a line of its own; on a
        // single line the whole text takes the primary colour.
        EXPECT_EQ(value.secondaryColor(), light.muted());
        EXPECT_GT(value.heightForWidth(30), value.heightForWidth(400));
    }
}

// An explicit colour replaces both defaults, so a loss stays in the negative colour on its second
// line instead of falling back to muted.
TEST(PositionTableValueView, GivenColourTakesBothLines) {
    PositionTableValue value(QStringLiteral("-$3.10"), QStringLiteral("-1%"), QStringLiteral(" "), dark.negative(),
                             dark, 1);
    value.resize(10, 40);
    ASSERT_TRUE(value.stacked());
    EXPECT_EQ(value.primaryColor(), dark.negative());
    EXPECT_EQ(value.secondaryColor(), dark.negative());
}

TEST(PositionTableValueView, LongTextShrinksToSeventyPercentAndKeepsTheWholeValueAsHelp) {
    const QString text = QStringLiteral("<b>VERYLONGMARKETNAME-USDC</b>");
    PositionTableValue value(text, std::nullopt, QStringLiteral(" "), std::nullopt, light, 1.5);
    // Nine tenths of the natural width calls for a modest shrink that stays above the 70% floor,
    // while the width of 10 further down needs far more and must stop at the floor.
    value.resize(value.sizeHint().width() * 9 / 10, 30);
    // The unshrunk reference uses the same 1.5 scale as the value, so the ratio measures the
    // shrinking alone. The 1e-9 only absorbs floating point rounding.
    const double full = workspaceFontPixelSize(workspaceFont(11, WorkspaceFontWeight::regular,
                                                             WorkspaceFontDesign::default_, 1.5));
    const double shrunk = workspaceFontPixelSize(value.primaryFont());
    EXPECT_LT(shrunk, full);
    EXPECT_GE(shrunk, full * 0.7 - 1e-9);
    value.resize(10, 30);
    EXPECT_NEAR(workspaceFontPixelSize(value.primaryFont()), full * 0.7, 1e-9);
    // The accessible name carries the raw text while the tooltip carries it escaped, because Qt
    // would render a tooltip that looks like rich text as markup.
    EXPECT_EQ(value.accessibleName(), text);
    // Markup in the value is shown as written, never interpreted.
    EXPECT_TRUE(value.toolTip().contains(QStringLiteral("&lt;b&gt;")));
    EXPECT_FALSE(value.toolTip().contains(text));
}

TEST(PositionCloseButtonsView, SideBySideWhenWideStackedWhenNarrowAndRunTheirActions) {
    int market = 0;
    int limit = 0;
    PositionCloseButtons buttons([&] { ++market; }, [&] { ++limit; }, dark, 1);
    // Shown before any geometry is read, so that the later resizes reach the layout immediately.
    buttons.show();
    EXPECT_EQ(buttons.marketButton()->text(), QStringLiteral("Market"));
    EXPECT_EQ(buttons.limitButton()->text(), QStringLiteral("Limit"));
    // Both are the shared secondary button at table size, in the palette's scheme.
    for (SecondaryButton* button : {buttons.marketButton(), buttons.limitButton()}) {
        EXPECT_EQ(button->size(), SecondaryButton::Size::table);
        EXPECT_EQ(button->colors(), dark);
        EXPECT_EQ(button->look(), SecondaryButton::lookFor(false, true, dark));
        EXPECT_EQ(button->height(), 28);
        EXPECT_GE(button->width(), 52);
    }

    // The width hint is the side-by-side width and so the switching point: anything at or above it
    // fits both buttons, and one pixel less, tried below, stacks them.
    buttons.resize(buttons.sizeHint().width() + 20, 60);
    EXPECT_FALSE(buttons.stackedAt(buttons.width()));
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to reach the edge
    // before the gap of 8. The stacked check does the same with bottom() and a gap of 4.
    EXPECT_EQ(buttons.limitButton()->x(), buttons.marketButton()->geometry().right() + 1 + 8);
    EXPECT_EQ(buttons.marketButton()->x(), 0);

    buttons.resize(buttons.sizeHint().width() - 1, 80);
    EXPECT_TRUE(buttons.stackedAt(buttons.width()));
    EXPECT_EQ(buttons.limitButton()->x(), 0);
    EXPECT_EQ(buttons.limitButton()->y(), buttons.marketButton()->geometry().bottom() + 1 + 4);

    // The clicks come while the buttons are stacked, and the unequal counts of one and two would
    // expose swapped callbacks.
    QTest::mouseClick(buttons.marketButton(), Qt::LeftButton);
    QTest::mouseClick(buttons.limitButton(), Qt::LeftButton);
    QTest::mouseClick(buttons.limitButton(), Qt::LeftButton);
    EXPECT_EQ(market, 1);
    EXPECT_EQ(limit, 2);
}

// The size decimals set the smallest quantity step that the picker can offer: 2 means steps of
// 0.01.
Market perp(std::int64_t sizeDecimals) {
    Market m;
    m.coin = "ETH";
    m.symbol = "ETH";
    m.assetID = 1;
    m.sizeDecimals = sizeDecimals;
    m.kind = Market::Kind::perp;
    return m;
}

// The sign of the size carries the side: "0.01" reads as long and "-0.5" as short. Text that is
// not a number is accepted here too, which the unreadable-size test relies on.
Position position(const char* szi) {
    Position p;
    p.coin = "ETH";
    p.szi = szi;
    p.leverage = Leverage("cross", 5, std::nullopt);
    return p;
}

// A choice button holds two labels, the percentage first and the quantity second. With any other
// count the result is an empty string, so the caller's comparison fails instead of reading past
// the list.
QString sizeText(QuietButton* button) {
    const auto labels = button->findChildren<QLabel*>();
    return labels.size() == 2 ? labels.at(1)->text() : QString();
}

// Quantities are cut down to the market's step, not rounded to nearest. Of 0.01 at two decimals,
// 75% is 0.0075 and becomes 0, so every fraction below 100 is disabled and only the whole position
// can be prepared.
TEST(PositionClosePickerView, ShowsQuantitiesAndReportsEnabledChoices) {
    std::vector<std::pair<int, bool>> chosen;
    PositionClosePicker picker(position("0.01"), perp(2), [&](int p, bool limit) { chosen.emplace_back(p, limit); },
                               light, 1);
    picker.show();
    EXPECT_EQ(picker.titleLabel()->text(), QStringLiteral("Close ETH"));
    EXPECT_EQ(picker.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(picker.sideLabel()->text(), QStringLiteral("LONG"));
    EXPECT_EQ(textColour(picker.sideLabel()), light.muted());
    EXPECT_EQ(picker.footerLabel()->text(), QStringLiteral("Choose a fraction to prepare an editable order."));
    EXPECT_EQ(picker.width(), 310);
    for (const bool limit : {false, true}) {
        for (const int p : {25, 50, 75}) {
            QuietButton* button = picker.choiceButton(p, limit);
            EXPECT_FALSE(button->isEnabled());
            EXPECT_EQ(sizeText(button), dash);
            EXPECT_TRUE(button->toolTip().contains(QStringLiteral("Quantity is below this market")));
        }
        QuietButton* whole = picker.choiceButton(100, limit);
        EXPECT_TRUE(whole->isEnabled());
        EXPECT_EQ(sizeText(whole), QStringLiteral("0.01"));
        EXPECT_TRUE(whole->toolTip().contains(QStringLiteral("Prepare 0.01 ETH; preview and confirmation follow")));
    }
    EXPECT_EQ(picker.choiceButton(75, false)->accessibleName(), QStringLiteral("Market close 75 percent"));

    // Every choice is the shared quiet button, never selected; its percentage line takes the style's
    // label font and colour, and a choice that cannot be prepared fades to 40 %.
    const auto opacity = [](QWidget* widget) {
        // The cast is unchecked, so each choice needs an opacity effect installed, including the
        // enabled one, which carries it at 1.0.
        return static_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect())->opacity();
    };
    for (const bool limit : {false, true}) {
        for (const int p : {25, 50, 75, 100}) {
            QuietButton* button = picker.choiceButton(p, limit);
            EXPECT_FALSE(button->selected());
            EXPECT_EQ(button->colors(), light);
            const auto lines = button->findChildren<QLabel*>();
            ASSERT_EQ(lines.size(), 2);
            EXPECT_EQ(lines.at(0)->text(), QStringLiteral("%1%").arg(p));
            // In the role the line draws its text with, whatever the surrounding window's button text.
            EXPECT_EQ(lines.at(0)->palette().color(lines.at(0)->foregroundRole()),
                      QuietButton::lookFor(false, false, light).label);
            EXPECT_EQ(lines.at(0)->font(), button->font());
            EXPECT_EQ(opacity(button), p == 100 ? 1.0 : PositionClosePicker::disabledOpacity);
        }
    }

    QTest::mouseClick(picker.choiceButton(50, true), Qt::LeftButton); // disabled: nothing happens
    QTest::mouseClick(picker.choiceButton(100, true), Qt::LeftButton);
    QTest::mouseClick(picker.choiceButton(100, false), Qt::LeftButton);
    // Exactly two entries, in click order, prove that the disabled click reported nothing and that
    // the flag tells limit from market.
    EXPECT_EQ(chosen, (std::vector<std::pair<int, bool>>{{100, true}, {100, false}}));

    // A new position value prepares every choice again.
    picker.setPosition(position("-0.5"));
    EXPECT_EQ(picker.sideLabel()->text(), QStringLiteral("SHORT"));
    QTest::mouseClick(picker.choiceButton(50, true), Qt::LeftButton);
    // The same 50% limit choice that was disabled before is now live, since half of 0.5 is 0.25,
    // well above the step of 0.01.
    EXPECT_EQ(chosen.back(), std::make_pair(50, true));
    // A quarter of 0.5 is 0.125, cut to 0.12. The quantity is shown without the position's minus
    // sign.
    EXPECT_EQ(sizeText(picker.choiceButton(25, false)), QStringLiteral("0.12"));
}

TEST(PositionClosePickerView, UnreadableSizeAndBackgroundOfEachScheme) {
    // The empty callback is fine here because no choice is clicked.
    PositionClosePicker picker(position("n/a"), perp(2), {}, dark, 1.25);
    // 310 times 1.25 is 387.5, which qRound takes up to 388.
    EXPECT_EQ(picker.width(), qRound(310 * 1.25));
    EXPECT_EQ(picker.sideLabel()->text(), dash);
    EXPECT_EQ(picker.footerLabel()->text(), QStringLiteral("Position quantity unavailable. Refresh the account."));
    EXPECT_TRUE(picker.choiceButton(100, false)->toolTip().contains(QStringLiteral("Position quantity is unavailable")));
    EXPECT_EQ(picker.palette().color(QPalette::Window), QColor::fromRgbF(0.125f, 0.133f, 0.141f));
    EXPECT_EQ(PositionClosePicker::background(ColorScheme::light), QColor(Qt::white));
}

// The ratio is passed in, not worked out from the fixed margin of 5 and value of 100, so a test
// can set it on either side of the warning threshold without keeping the other figures consistent.
UnifiedAccountReadout readout(const char* ratio, const char* pnl, const char* leverage) {
    UnifiedAccountReadout r;
    r.isAvailable = true;
    r.ratio = Decimal::parse(ratio);
    r.portfolioValue = Decimal::parse("100");
    r.unrealizedPNL = Decimal::parse(pnl);
    r.maintenanceMargin = Decimal::parse("5");
    r.leverage = Decimal::parse(leverage);
    return r;
}

// Rows are addressed by index: 0 is the ratio, 2 the unrealised profit or loss and 4 the leverage.
// The second argument of the constructor and of setReadout says whether the readout is current;
// when it is false the figures stay but lose their warning and gain colours, and the view fades to
// 0.65.
TEST(UnifiedAccountSummaryView, TextsColoursAndStaleness) {
    InMemorySettingsStore store;
    NumberFormattingPreferences numberStyle(store);
    UnifiedAccountSummary summary(readout("0.1234", "-12.5", "0"), true, numberStyle, light, 1);
    EXPECT_EQ(summary.titleLabel(0)->text(), QStringLiteral("Unified Account Ratio"));
    EXPECT_EQ(summary.valueLabel(0)->text(), QStringLiteral("12.34%"));
    EXPECT_EQ(textColour(summary.valueLabel(0)), light.text());
    EXPECT_EQ(summary.valueLabel(2)->text(), QStringLiteral("-$12.50"));
    EXPECT_EQ(textColour(summary.valueLabel(2)), light.negative());
    EXPECT_EQ(summary.valueLabel(4)->text(), QStringLiteral("0.00x"));
    EXPECT_EQ(textColour(summary.titleLabel(1)), light.muted());
    EXPECT_TRUE(summary.titleLabel(0)->toolTip().contains(QStringLiteral("greater than 95%")));
    EXPECT_DOUBLE_EQ(summary.opacity(), 1.0);

    summary.setReadout(readout("0.9501", "3", "0"), true);
    EXPECT_EQ(textColour(summary.valueLabel(0)), light.negative());
    EXPECT_EQ(textColour(summary.valueLabel(2)), light.positive());
    // The threshold is exclusive: 0.9501 is coloured as a warning, exactly 0.95 is not.
    summary.setReadout(readout("0.95", "3", "0"), true);
    EXPECT_EQ(textColour(summary.valueLabel(0)), light.text());

    summary.setReadout(readout("0.9501", "3", "0"), false);
    EXPECT_EQ(textColour(summary.valueLabel(0)), light.text());
    EXPECT_EQ(textColour(summary.valueLabel(2)), light.text());
    EXPECT_DOUBLE_EQ(summary.opacity(), 0.65);

    // Another number style formats the figures again at once.
    numberStyle.select(NumberFormattingStyle::dotComma);
    // No setter is called in between, so the view itself must listen to the preferences and
    // reformat the readout it holds, here one that is not current.
    EXPECT_EQ(summary.valueLabel(4)->text(), QStringLiteral("0,00x"));

    // Passed as current, so the dashes and the plain colour come from the readout's unavailability
    // and not from staleness.
    summary.setReadout(UnifiedAccountReadout::unavailable, true);
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(summary.valueLabel(row)->text(), dash);
        EXPECT_EQ(textColour(summary.valueLabel(row)), light.text());
    }
}

TEST(UnifiedAccountSummaryView, HelpUnderlineRunsUnderTheTitleOnly) {
    InMemorySettingsStore store;
    NumberFormattingPreferences numberStyle(store);
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        UnifiedAccountSummary summary(readout("0.1234", "-12.5", "0"), true, numberStyle, light, scale);
        const int width = qRound(workspaceLength(400, scale));
        summary.resize(width, summary.sizeHint().height());
        summary.show();
        // Lets the pending layout work run, so the label geometry read below is final.
        QCoreApplication::processEvents();
        int helpRows = 0;
        for (int row = 0; row < 5; ++row) {
            QLabel* title = summary.titleLabel(row);
            QLabel* value = summary.valueLabel(row);
            // Every title keeps its natural width; the value sits at the row's end.
            const int natural = title->fontMetrics().horizontalAdvance(title->text());
            // Two pixels of slack cover the difference between the measured text advance and the
            // width the label is given.
            EXPECT_NEAR(title->width(), natural, 2) << row;
            EXPECT_EQ(value->geometry().right(), summary.contentsRect().right()) << row;
            EXPECT_LT(title->geometry().right(), value->geometry().left()) << row;
            if (auto* help = qobject_cast<HoverHelpLabel*>(title)) {
                ++helpRows;
                const QLineF line = help->underline();
                EXPECT_EQ(line.x1(), 0) << row;
                EXPECT_NEAR(line.length(), natural, 2) << row;
                // An underline spanning the whole row would fail here, since the title text is
                // much shorter than half of it.
                EXPECT_LT(line.length(), width / 2) << row;
            }
        }
        // Three of the five titles carry hover help; the count also keeps the underline checks
        // above from passing by never running.
        EXPECT_EQ(helpRows, 3);
    }
    // In a row too narrow for both, the title wraps inside the width it is given and the value keeps
    // its own width.
    UnifiedAccountSummary narrow(readout("0.1234", "-12.5", "0"), true, numberStyle, light, 1);
    narrow.resize(120, 400);
    narrow.show();
    QCoreApplication::processEvents();
    QLabel* title = narrow.titleLabel(0);
    QLabel* value = narrow.valueLabel(0);
    EXPECT_EQ(value->width(), value->sizeHint().width());
    EXPECT_LT(title->geometry().right(), value->geometry().left());
    // More than one and a half line heights means that the title has wrapped onto at least a
    // second line.
    EXPECT_GT(title->height(), title->fontMetrics().height() * 3 / 2);
    auto* help = qobject_cast<HoverHelpLabel*>(title);
    ASSERT_NE(help, nullptr);
    EXPECT_LE(help->underline().length(), title->width());
}

// The preferences outlive the view, so the view's subscription has to end with it. If it did not,
// the select call would reach a destroyed object; getting past that call is the whole test.
TEST(UnifiedAccountSummaryView, StyleChangeAfterTheViewIsGoneIsHarmless) {
    InMemorySettingsStore store;
    NumberFormattingPreferences numberStyle(store);
    {
        UnifiedAccountSummary summary(UnifiedAccountReadout::unavailable, true, numberStyle, dark, 1);
    }
    numberStyle.select(NumberFormattingStyle::spaceComma);
    SUCCEED();
}

// Expiry outranks the cap: both expired rows give the same texts whatever atCap says, because an
// old check no longer tells where the market stands. Only the last state, neither expired nor at
// the limit, drops the caution colour.
TEST(OpenInterestStatusViewTests, StateTableTextsAndColours) {
    struct Case {
        bool atCap;
        bool expired;
        const char* value;
        bool caution;
        const char* detailStart;
    };
    const std::vector<Case> cases{
        {true, true, "Refresh required", true, "Refresh the preview"},
        {false, true, "Refresh required", true, "Refresh the preview"},
        {true, false, "At limit", true, "Reduce an existing position"},
        {false, false, "Not at limit", false, "Checked for this preview"},
    };
    // One view goes through all the cases, so each also checks that setState replaces the texts
    // and colours left by the case before it.
    OpenInterestStatusView view(false, false, dark, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        view.setState(c.atCap, c.expired);
        EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Market open interest"));
        EXPECT_EQ(view.valueLabel()->text(), QString::fromUtf8(c.value));
        EXPECT_EQ(textColour(view.valueLabel()), c.caution ? dark.caution() : dark.text());
        EXPECT_TRUE(view.detailLabel()->text().startsWith(QString::fromUtf8(c.detailStart)));
        EXPECT_EQ(textColour(view.detailLabel()), dark.muted());
    }
    // The title and value are the shared metric's, in its fonts.
    ASSERT_NE(view.metricView(), nullptr);
    // Compares pointers: the view must hand out the metric's own label, not a second one with
    // equal text.
    EXPECT_EQ(view.titleLabel(), view.metricView()->titleLabel());
    EXPECT_EQ(textColour(view.titleLabel()), dark.muted());
    EXPECT_EQ(view.valueLabel()->font(), monospacedDigitFont(12, WorkspaceFontWeight::medium, 1));
}

// Compares the label's height at 2000 and at 120 pixels; needing more than double the height at
// the narrow width shows that the text flows onto further lines.
TEST(OpenInterestStatusViewTests, LongDetailWrapsInsteadOfBeingCut) {
    OpenInterestStatusView view(true, false, light, 1);
    EXPECT_TRUE(view.detailLabel()->wordWrap());
    const int wide = view.detailLabel()->heightForWidth(2000);
    const int narrow = view.detailLabel()->heightForWidth(120);
    EXPECT_GT(narrow, 2 * wide);
}

} // namespace
} // namespace veltrane
