/*
 * Builds each widget with a known scheme, contrast and text scale, then reads back its labels,
 * fonts, palette colours and geometry. Expected colours come from a Palette made from the same
 * scheme and contrast, and expected sizes are base values multiplied by the scale. The empty state
 * is resized step by step, so its checks depend on the size and scale left by the step before. The
 * field tests send real key clicks and move real focus, which needs a shown, active window once
 * the outline is concerned.
 */
#include "VeltraneApp/design/EmptyState.h"
#include "VeltraneApp/design/Field.h"
#include "VeltraneApp/design/Metric.h"
#include "VeltraneApp/design/SectionCaption.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using Scheme = ColorScheme;
using Contrast = ColorSchemeContrast;

TEST(SectionCaptionTests, AlwaysCapitalsInMutedAsPlainText) {
    // Each title is paired with its capitals: "istanbul" must give a plain I, not a dotted one,
    // "straße" grows by a letter because ß becomes SS, and markup is capitalised like any other
    // text.
    const struct {
        const char* title;
        const char* shown;
    } cases[] = {{"Order type", "ORDER TYPE"}, {"ALREADY", "ALREADY"}, {"istanbul", "ISTANBUL"},
                 {"<b>size</b>", "<B>SIZE</B>"}, {"straße", "STRASSE"}};
    for (const auto& c : cases) {
        SectionCaption caption(QString::fromUtf8(c.title), Scheme::dark, Contrast::increased, 1.25);
        EXPECT_EQ(caption.text(), QString::fromUtf8(c.shown));
        // Plain text keeps the tags of the "<b>size</b>" title visible instead of letting the
        // label interpret them.
        EXPECT_EQ(caption.textFormat(), Qt::PlainText);
        EXPECT_EQ(caption.palette().color(QPalette::WindowText), (Palette{Scheme::dark, Contrast::increased}.muted()));
        // At scale 1.25 a base of 10 pixels gives 12.5, and the letter spacing follows the same
        // scale, 1.4 to 1.75.
        EXPECT_DOUBLE_EQ(workspaceFontPixelSize(caption.font()), 12.5);
        EXPECT_DOUBLE_EQ(caption.font().letterSpacing(), 1.4 * 1.25);
    }
}

TEST(MetricTests, ValueColourTitleMutedAndEqualWidthDigits) {
    const Palette colors{Scheme::light, Contrast::standard};
    // No contrast is passed here, so the comparison relies on the default giving the same colours
    // as the standard contrast of the palette above.
    Metric plain(QStringLiteral("Mark"), QStringLiteral("64,210.5"), std::nullopt, Scheme::light);
    EXPECT_EQ(plain.valueLabel()->palette().color(QPalette::WindowText), colors.text());
    EXPECT_EQ(plain.titleLabel()->palette().color(QPalette::WindowText), colors.muted());
    Metric coloured(QStringLiteral("PnL"), QStringLiteral("+12.00"), colors.positive(), Scheme::light, Contrast::standard,
                    2);
    EXPECT_EQ(coloured.valueLabel()->palette().color(QPalette::WindowText), colors.positive());
    EXPECT_EQ(coloured.titleLabel()->palette().color(QPalette::WindowText), colors.muted());
    // Text scale 2 doubles everything: the value goes from 12 to 24 pixels, the title from 10 to
    // 20 and the gap between them from 6 to 12.
    EXPECT_DOUBLE_EQ(workspaceFontPixelSize(coloured.valueLabel()->font()), 24);
    EXPECT_DOUBLE_EQ(workspaceFontPixelSize(coloured.titleLabel()->font()), 20);
    EXPECT_EQ(coloured.layout()->spacing(), 12);
    EXPECT_EQ(coloured.valueLabel()->textFormat(), Qt::PlainText);
    // Columns of figures do not jitter: every digit takes the same width.
    const QFontMetricsF metrics(coloured.valueLabel()->font());
    // The width of 0 is the reference that the other nine digits are measured against, in the font
    // the label really uses.
    const double width = metrics.horizontalAdvance(QStringLiteral("0"));
    for (QChar digit : QStringLiteral("123456789")) {
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(digit), width) << digit.toLatin1();
    }
}

TEST(EmptyStateTests, PicksTheFirstLayoutThatFits) {
    EmptyState state(QStringLiteral("view-list"), QStringLiteral("No open orders"),
                     QStringLiteral("Orders you place appear here until they fill or are cancelled."), Scheme::dark);
    state.resize(600, 600);
    // The widget has to be shown first, because the checks below ask for visible parts and for
    // positions that a layout has already settled.
    state.show();
    ASSERT_EQ(state.currentLayout(), EmptyState::Layout::full);
    // Both positions are mapped into the pane, since a part's own y is relative to its direct
    // parent and two parents would not compare.
    EXPECT_LT(state.visibleIcon()->mapTo(&state, QPoint(0, 0)).y(), state.visibleTitle()->mapTo(&state, QPoint(0, 0)).y())
        << "icon above the texts";
    EXPECT_EQ(state.visibleTitle()->textFormat(), Qt::PlainText);
    // A detail that wraps gets the height of every line, in a pane wider than the texts' maximum too.
    for (const int width : {600, 300, 200}) {
        state.resize(width, 600);
        for (QLabel* label : state.findChildren<QLabel*>()) {
            // More than one label may carry the detail text, so the label is found by its text and
            // counts only if the current layout shows it.
            if (!label->isVisibleTo(&state) || label->text() != QStringLiteral(
                    "Orders you place appear here until they fill or are cancelled."))
                continue;
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << width;
        }
    }
    // Back to the starting width, so that the next step changes only the height.
    state.resize(600, 600);

    state.resize(600, 90);
    ASSERT_EQ(state.currentLayout(), EmptyState::Layout::compact);
    const QPoint icon = state.visibleIcon()->mapTo(&state, QPoint(0, 0));
    const QPoint title = state.visibleTitle()->mapTo(&state, QPoint(0, 0));
    // The extra 1 lets the icon's right edge touch the title's left edge, but not overlap it.
    EXPECT_LT(icon.x() + state.visibleIcon()->width(), title.x() + 1) << "icon left of the texts";

    // Too short for the row, the title alone on one line, whole; narrower than it, shortened with an
    // ellipsis; shorter than its line, nothing at all. No text is ever cut at the pane's edge.
    state.resize(600, 20);
    ASSERT_EQ(state.currentLayout(), EmptyState::Layout::line);
    EXPECT_EQ(state.visibleIcon(), nullptr);
    EXPECT_EQ(state.visibleTitle()->text(), QStringLiteral("No open orders"));
    // A part is whole when its rectangle, in the pane's coordinates, lies inside the pane and it
    // is at least one line of its font high; the first half rules out clipping by the pane, the
    // second clipping by the label itself.
    const auto shownWhole = [&state](const QWidget* part) {
        return QRect(QPoint(0, 0), state.size()).contains(QRect(part->mapTo(&state, QPoint(0, 0)), part->size())) &&
               part->height() >= part->fontMetrics().height();
    };
    EXPECT_TRUE(shownWhole(state.visibleTitle()));
    // The detail has no room on the single line, so the accessible name carries both texts.
    EXPECT_EQ(state.visibleTitle()->accessibleName(),
              QStringLiteral("No open orders, Orders you place appear here until they fill or are cancelled."));
    state.resize(60, 20);
    ASSERT_EQ(state.currentLayout(), EmptyState::Layout::line);
    EXPECT_TRUE(state.visibleTitle()->text().endsWith(QChar(0x2026))) << state.visibleTitle()->text().toStdString();
    // The ending alone would not prove a fit: the shortened text must also measure no wider than
    // its label.
    EXPECT_LE(state.visibleTitle()->fontMetrics().horizontalAdvance(state.visibleTitle()->text()), state.visibleTitle()->width());
    EXPECT_TRUE(shownWhole(state.visibleTitle()));
    state.resize(600, 8);
    EXPECT_EQ(state.currentLayout(), EmptyState::Layout::none);
    // Every label of every layout is checked, not only those the accessors return.
    for (const QLabel* label : state.findChildren<QLabel*>()) EXPECT_FALSE(label->isVisible()) << label->text().toStdString();

    // Larger text needs more room: the same pane falls back to a smaller layout.
    state.resize(600, 150);
    ASSERT_EQ(state.currentLayout(), EmptyState::Layout::full);
    // The pane stays 600 by 150, so the change of layout can come only from the new text scale.
    setWorkspaceTextScale(&state, 2);
    EXPECT_NE(state.currentLayout(), EmptyState::Layout::full);
}

TEST(FieldTests, HintSuffixPlaceholderAndEveryKeystroke) {
    Field field(QStringLiteral("Size"), QString(), QStringLiteral("BTC"), Scheme::light);
    EXPECT_EQ(field.input()->accessibleName(), QStringLiteral("Size"));
    EXPECT_EQ(field.input()->accessibleDescription(), QStringLiteral("Value in BTC"));
    // The field is never shown in this test, so isHidden, which reports an explicit hide, is used;
    // isVisible would be false either way.
    EXPECT_FALSE(field.suffixLabel()->isHidden());
    EXPECT_EQ(field.input()->placeholderText(), QStringLiteral("0.00"));
    // The placeholder is only a hint and must not be returned as the value.
    EXPECT_TRUE(field.value().isEmpty());
    EXPECT_FALSE(field.input()->hasFrame());

    // The spy must exist before the keys are sent, or the first signals would be lost.
    QSignalSpy edited(&field, &Field::valueEdited);
    // Four keys give four signals, each with the text so far, so the last one, at index 3, holds
    // "1.5x"; the letter is passed on as typed.
    QTest::keyClicks(field.input(), QStringLiteral("1.5x"));
    ASSERT_EQ(edited.count(), 4) << "every keystroke reaches the caller";
    EXPECT_EQ(edited.at(3).at(0).toString(), QStringLiteral("1.5x")) << "the caller validates, not the field";
    EXPECT_EQ(field.value(), QStringLiteral("1.5x"));

    Field unitless(QStringLiteral("Price"), QStringLiteral("12"), QString(), Scheme::dark);
    // Without a unit there is nothing to show beside the input or to describe, so the label is
    // hidden and the description stays empty.
    EXPECT_TRUE(unitless.suffixLabel()->isHidden());
    EXPECT_TRUE(unitless.input()->accessibleDescription().isEmpty());
    EXPECT_EQ(unitless.value(), QStringLiteral("12"));
    // A caller's suffix is shown as written.
    Field markup(QStringLiteral("<i>Size</i>"), QString(), QStringLiteral("<b>X</b>"), Scheme::dark);
    EXPECT_EQ(markup.suffixLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(markup.titleLabel()->textFormat(), Qt::PlainText);
}

TEST(FieldTests, ReturnRunsOnSubmitOnlyWhenGiven) {
    int submits = 0;
    // The callback is the last argument, so scale and binding have to be spelled out; it captures
    // the counter by reference, which therefore is declared before the field.
    Field with(QStringLiteral("Size"), QStringLiteral("3"), QStringLiteral("ETH"), Scheme::light, Contrast::standard, 1,
               nullptr, [&] { ++submits; });
    QTest::keyClick(with.input(), Qt::Key_Return);
    EXPECT_EQ(submits, 1);
    Field without(QStringLiteral("Size"), QStringLiteral("3"), QStringLiteral("ETH"), Scheme::light);
    QTest::keyClick(without.input(), Qt::Key_Return);
    // Without a callback, Return must do nothing harmful: the value is still there afterwards.
    EXPECT_EQ(without.value(), QStringLiteral("3"));
}

TEST(FieldTests, OutlineFollowsOwnFocusOrTheCallersBinding) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* own = new Field(QStringLiteral("Amount"), QString(), QStringLiteral("USDC"), Scheme::light);
    FocusBinding binding;
    auto* bound = new Field(QStringLiteral("Price"), QString(), QStringLiteral("USDC"), Scheme::light,
                            Contrast::standard, 1, &binding);
    // A plain line edit that takes the focus away, so that both fields can be seen losing it.
    auto* other = new QLineEdit;
    layout->addWidget(own);
    layout->addWidget(bound);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    // hasFocus is true only inside the active window, so nothing below means anything until
    // activation has happened.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    other->setFocus();
    EXPECT_FALSE(own->isFocused());
    own->input()->setFocus();
    EXPECT_TRUE(own->isFocused()) << "without a binding the field's own focus shows the outline";
    other->setFocus();
    EXPECT_FALSE(own->isFocused());

    // The binding works both ways: setting it moves the focus, and moving the focus writes it
    // back.
    binding.set(true);
    EXPECT_TRUE(bound->input()->hasFocus()) << "setting the binding focuses the field";
    EXPECT_TRUE(bound->isFocused());
    other->setFocus();
    EXPECT_FALSE(binding.value()) << "leaving the field clears the caller's state";
    bound->input()->setFocus();
    EXPECT_TRUE(binding.value());
    binding.set(false);
    EXPECT_FALSE(bound->input()->hasFocus());

    // The outline is drawn in the accent colour while focused.
    binding.set(true);
    // The focused picture has to be taken before the binding is cleared, as clearing it removes
    // the focus and with it the accent outline.
    const QImage focused = bound->box()->grab().toImage();
    binding.set(false);
    const QImage unfocused = bound->box()->grab().toImage();
    const QColor accent = QApplication::palette().color(QPalette::Highlight);
    // The middle of the top row lies on the outline, clear of the corners. Only blue is compared,
    // within 40 steps, which leaves room for blending at the edge.
    const QColor edge = focused.pixelColor(focused.width() / 2, 0);
    EXPECT_GT(edge.alpha(), 0);
    EXPECT_NEAR(edge.blue(), accent.blue(), 40);
    EXPECT_NE(focused.pixelColor(focused.width() / 2, 0), unfocused.pixelColor(unfocused.width() / 2, 0));
}

} // namespace
} // namespace veltrane
