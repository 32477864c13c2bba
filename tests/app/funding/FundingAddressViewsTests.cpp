/*
 * Drives a copy button, an editable address field and a read-only address display with clicks,
 * keystrokes, a paste and focus changes, then checks their state as a user or a screen reader
 * would meet it. The field and the display each own a copy button that follows their value, so
 * several tests change the outer widget and read the button. The application clipboard is shared
 * by the tests, so whatever a check depends on is put there first. Tests about focus or layout
 * show the widget and run the event loop before they measure, because Qt settles both through
 * events.
 */
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QtMath>
#include <QHBoxLayout>
#include <QLabel>

#include <gtest/gtest.h>

#include "VeltraneApp/funding/FundingAddressViews.h"

namespace veltrane {
namespace {

// Asks the accessibility interface, so the result is what a screen reader gets and not just a
// property of the widget. A widget without an interface gives an empty string, which fails the
// caller's comparison instead of dereferencing null.
QString accessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

TEST(FundingAddressViews, TheCopyButtonCopiesWhatItHoldsAndOnlyARealValue) {
    struct Row {
        QString value;
        bool enabled;
    };
    // The first three rows hold nothing to copy: a null string, whitespace only, and a lone em
    // dash, which counts as no value. The fourth shows that whitespace disables the button only
    // when there is nothing else in the value.
    const std::vector<Row> rows = {
        {QString(), false},
        {QStringLiteral("   \n\t "), false},
        {QStringLiteral("\u2014"), false},
        {QStringLiteral("  0x1234567890abcdef1234567890abcdef12345678 \n"), true},
        {QStringLiteral("bc1qexample"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value.toStdString());
        // Known text goes in first, so a button that leaves the clipboard alone can be told from
        // one that writes an empty string, and the previous row cannot make this one pass.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        FundingAddressCopyButton button(row.value, ColorScheme::light, ColorSchemeContrast::standard, 1);
        EXPECT_EQ(button.isEnabled(), row.enabled);
        EXPECT_EQ(button.toolTip(), QStringLiteral("Copy address"));
        // With nothing to copy it is named for what it copies, never "Copy " and blanks.
        EXPECT_EQ(accessibleName(&button), row.enabled ? QStringLiteral("Copy ") + row.value : QStringLiteral("Copy address"));
        EXPECT_EQ(button.symbol(), QStringLiteral("doc.on.doc"));
        // A disabled widget ignores mouse events, so in the first three rows this click must leave
        // the clipboard, the symbol and copied() as they were.
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(button.copied(), row.enabled);
        // Blanks around an address are copied too: nothing is trimmed.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), row.enabled ? row.value : QStringLiteral("before"));
        EXPECT_EQ(button.symbol(), row.enabled ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    }
}

TEST(FundingAddressViews, TheCheckMarkStaysUntilTheValueChanges) {
    FundingAddressCopyButton button(QStringLiteral("0xabc"), ColorScheme::dark, ColorSchemeContrast::standard, 1);
    button.copy();
    ASSERT_EQ(button.symbol(), QStringLiteral("checkmark"));
    button.setValue(QStringLiteral("0xabc"));  // the same value
    button.copy();
    EXPECT_EQ(button.symbol(), QStringLiteral("checkmark"));
    // One added character makes it a different address, so the check mark must go: left in place,
    // it would vouch for text that is not on the clipboard.
    button.setValue(QStringLiteral("0xabcd"));
    EXPECT_EQ(button.symbol(), QStringLiteral("doc.on.doc"));
    EXPECT_FALSE(button.copied());

    // Typing one character into a field turns its button back as well.
    FundingAddressField field(QStringLiteral("Receiving address"), QStringLiteral("0x…"), QStringLiteral("0x12"),
                              ColorScheme::light, ColorSchemeContrast::standard, 1);
    field.copyButton()->copy();
    ASSERT_EQ(field.copyButton()->symbol(), QStringLiteral("checkmark"));
    // The keys go to the line edit and not to setValue(), so this covers the path from typing to
    // the button. The cursor starts at the end of the text, which turns 0x12 into 0x123.
    QTest::keyClicks(field.input(), QStringLiteral("3"));
    EXPECT_EQ(field.copyButton()->symbol(), QStringLiteral("doc.on.doc"));
    EXPECT_EQ(field.copyButton()->value(), QStringLiteral("0x123"));
}

TEST(FundingAddressViews, AFieldKeepsEveryCharacterTypedAndCutsALongPaste) {
    FundingAddressField field(QStringLiteral("Receiving address"), QStringLiteral("0x…"), QString(), ColorScheme::light,
                              ColorSchemeContrast::standard, 1);
    std::vector<std::string> edits;
    // The callback receives the whole text after an edit, not just the new character, so the last
    // entry can be compared with the full field.
    field.onEdit = [&](const std::string& text) { edits.push_back(text); };
    EXPECT_EQ(field.input()->placeholderText(), QStringLiteral("0x…"));
    EXPECT_EQ(accessibleName(field.input()), QStringLiteral("Receiving address"));
    QTest::keyClicks(field.input(), QStringLiteral(" 0x1 "));
    ASSERT_FALSE(edits.empty());
    EXPECT_EQ(edits.back(), " 0x1 ");

    // A pasted megabyte: the first 256 characters are kept, at once.
    field.input()->clear();
    QGuiApplication::clipboard()->setText(QString(1'000'000, QLatin1Char('a')));
    field.input()->paste();
    EXPECT_EQ(field.value().size(), kAddressCharacters);
    // The listener is held to the cap as well: the last text it was given has the capped length,
    // not the million characters on the clipboard.
    EXPECT_EQ(edits.back().size(), static_cast<std::size_t>(kAddressCharacters));
    // A value bound from outside is capped the same way.
    field.setValue(QString(1000, QLatin1Char('b')));
    EXPECT_EQ(field.value(), QString(kAddressCharacters, QLatin1Char('b')));
}

TEST(FundingAddressViews, TheFocusRingShowsOnlyWhileFocused) {
    QWidget window;
    auto* first = new FundingAddressField(QStringLiteral("A"), QString(), QString(), ColorScheme::light,
                                          ColorSchemeContrast::standard, 1, &window);
    auto* second = new FundingAddressField(QStringLiteral("B"), QString(), QString(), ColorScheme::light,
                                           ColorSchemeContrast::standard, 1, &window);
    // No layout places the two fields, so the second is moved down by hand; otherwise both would
    // sit at the window's origin.
    second->move(0, 100);
    window.resize(400, 200);
    window.show();
    // Qt gives keyboard focus only to widgets in the active window, so without this the setFocus()
    // calls could leave both fields unfocused.
    QApplication::setActiveWindow(&window);
    first->input()->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(first->focused());
    second->input()->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    // Focus moves rather than adds up: the first field has to drop its ring when the second takes
    // over, without being told directly.
    EXPECT_FALSE(first->focused());
    EXPECT_TRUE(second->focused());
}

TEST(FundingAddressViews, ALongAddressWrapsAtFourteenPointsAndCanBeSelected) {
    // 2 + 98 = 100 characters, too many for one line in a display 400 wide.
    const QString address = QStringLiteral("0x") + QString(98, QLatin1Char('f'));
    ASSERT_EQ(address.size(), 100);
    FundingAddressDisplay display(QStringLiteral("Receiving address"), address, ColorScheme::light,
                                  ColorSchemeContrast::standard, 1);
    // With no layout around it, the display gets its height from heightForWidth(), so the check on
    // wrapped lines below also tests that calculation.
    display.resize(400, display.heightForWidth(400));
    display.show();
    QApplication::processEvents();
    const QFont font = display.addressText()->font();
    EXPECT_TRUE(font.bold());
    EXPECT_TRUE(font.fixedPitch());
    const double line = QFontMetricsF(font).lineSpacing();
    // Line spacing is fractional while a widget's height is a whole number, hence the allowance of
    // one pixel.
    EXPECT_GE(display.addressText()->height(), 2 * line - 1) << "the address wraps onto further lines";
    EXPECT_TRUE(display.addressText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(display.addressText()->isReadOnly());
    display.addressText()->selectAll();
    // Wrapping must stay visual. A break inserted into the document would come back as a separator
    // in selectedText(), and an address copied by hand would be wrong.
    EXPECT_EQ(display.addressText()->textCursor().selectedText(), address);
    EXPECT_EQ(display.copyButton()->value(), address);
    display.setValue(QStringLiteral("0xabc"));
    EXPECT_EQ(display.copyButton()->value(), QStringLiteral("0xabc"));
}

// The number of characters on each line the display lays its address out in.
std::vector<int> lineLengths(QTextEdit* text) {
    std::vector<int> lengths;
    // An address has no line breaks, so the first block holds all of it. The block has lines only
    // once it has been laid out, so callers show the widget and process events first.
    QTextBlock block = text->document()->firstBlock();
    QTextLayout* layout = block.layout();
    for (int i = 0; layout != nullptr && i < layout->lineCount(); ++i) lengths.push_back(layout->lineAt(i).textLength());
    return lengths;
}

TEST(FundingAddressViews, AnAddressThatDoesNotFitBreaksIntoLinesOfEvenLength) {
    // A 42-character address one character too wide, or a little narrower still: two even lines, never
    // a lone character on a line of its own; a display wide enough shows it on one line.
    const QString address = QStringLiteral("0x1234567890abcdef1234567890abcdef12345678");
    for (const double scale : {1.0, 2.0}) {
        // The probe is never shown. It only supplies the font and the button size for this scale,
        // from which the widths of the cases are worked out.
        FundingAddressDisplay probe(QStringLiteral("Receiving address"), address, ColorScheme::light,
                                    ColorSchemeContrast::standard, scale);
        const QFontMetricsF metrics(probe.addressText()->font());
        // The width the address cannot use: the button plus a gap of 8 times the scale, so a gap
        // of 16 at scale 2.
        const int copy = probe.copyButton()->sizeHint().width() + qRound(8 * scale);
        // Room for the first `characters` of the address.
        const auto room = [&](int characters) { return qCeil(metrics.horizontalAdvance(address.left(characters))) + 2; };
        struct Case {
            int addressWidth;
            std::vector<int> lines;
        };
        // The lines are as few as the width allows, and the characters are then shared out,
        // rounding up. With room for 41 or 30, 42 characters need two lines of 21. With room for
        // 13 they need four, and 42 / 4 rounds up to 11, giving 11, 11, 11 and 9 rather than 13,
        // 13, 13 and 3.
        for (const Case& c : {Case{room(42), {42}}, Case{room(41), {21, 21}}, Case{room(30), {21, 21}},
                             Case{room(14), {14, 14, 14}}, Case{room(13), {11, 11, 11, 9}}}) {
            SCOPED_TRACE(testing::Message() << scale << " " << c.addressWidth);
            QWidget box;
            auto* layout = new QHBoxLayout(&box);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* display = new FundingAddressDisplay(QStringLiteral("Receiving address"), address, ColorScheme::light,
                                                      ColorSchemeContrast::standard, scale, &box);
            layout->addWidget(display);
            box.resize(c.addressWidth + copy, 400);
            box.show();
            QApplication::processEvents();
            EXPECT_EQ(lineLengths(display->addressText()), c.lines);
            const double line = QFontMetricsF(display->addressText()->font()).lineSpacing();
            EXPECT_GE(display->addressText()->height(), qFloor(line * c.lines.size()));
            // The height depends on the width, so the layout must have asked for it at the final
            // width; otherwise the last lines would be cut off.
            EXPECT_GE(display->height(), display->heightForWidth(display->width()));
            display->addressText()->selectAll();
            EXPECT_EQ(display->addressText()->textCursor().selectedText(), address);
        }
    }
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

TEST(FundingAddressViews, ADisplayInsideABoxTakesItsHeight) {
    QWidget box;
    auto* layout = new QHBoxLayout(&box);
    auto* display = new FundingAddressDisplay(QStringLiteral("Receiving address"), QStringLiteral("0xabc"),
                                              ColorScheme::light, ColorSchemeContrast::standard, 1);
    display->setParent(&box);
    layout->addWidget(display);
    // The box starts far too low on purpose. adjustSize() then goes by the layout's size hint, so
    // the display has to report a usable height of its own to get past 20.
    box.resize(400, 10);
    box.show();
    QApplication::processEvents();
    box.adjustSize();
    QApplication::processEvents();
    EXPECT_GT(display->height(), 20);
}

} // namespace
} // namespace veltrane
