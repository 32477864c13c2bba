/*
 * Checks a label that carries a help text, from the strings it exposes down to the pixels it
 * paints. Title and help must come through as literal text even when they look like markup, both
 * at construction and after the help is changed. The remaining tests show real windows, because
 * the underline depends on the laid-out size and a click has to travel through the widget tree.
 * Those two wait until the window is exposed before they grab the image or send the click.
 */
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "VeltraneApp/shell/HoverHelpLabel.h"

namespace veltrane {
namespace {

// The text a tooltip shows, as a reader sees it.
QString shownText(const QString& toolTip) {
    QTextDocument document;
    // Qt's own guess at whether a string is rich text picks the parser. Escaped help is decoded as
    // HTML and unescaped help is taken literally, so both give back what a reader would see.
    if (Qt::mightBeRichText(toolTip)) {
        document.setHtml(toolTip);
    } else {
        document.setPlainText(toolTip);
    }
    return document.toPlainText();
}

TEST(HoverHelpLabel, HelpIsShownAsWrittenInTheTooltipAndTheAccessibleDescription) {
    // The samples cover real tags with an entity already in the text, a text without special
    // characters, and loose angle brackets that form no tag. The "&amp;" must stay five characters
    // and not shrink to "&".
    const QString helps[] = {QStringLiteral("<b>bold</b> & <img src=x> &amp;"), QStringLiteral("Plain help."),
                             QStringLiteral("a < b > c")};
    for (const auto& help : helps) {
        HoverHelpLabel label(QStringLiteral("<i>Title</i>"), help);
        EXPECT_FALSE(label.toolTip().contains(QStringLiteral("<b>")));
        EXPECT_FALSE(label.toolTip().contains(QStringLiteral("<img")));
        EXPECT_EQ(shownText(label.toolTip()), help);
        EXPECT_EQ(label.accessibleDescription(), help);
        EXPECT_EQ(label.textFormat(), Qt::PlainText);
        EXPECT_EQ(label.accessibleName(), QStringLiteral("<i>Title</i>"));
    }
}

TEST(HoverHelpLabel, ChangingHelpTakesEffectOnTheShownLabel) {
    QWidget window;
    // The window owns the label as its parent and deletes it at the end of the test.
    auto* label = new HoverHelpLabel(QStringLiteral("Funding"), QStringLiteral("first"), &window);
    window.show();
    label->setHelp(QStringLiteral("<second>"));
    EXPECT_EQ(shownText(label->toolTip()), QStringLiteral("<second>"));
    EXPECT_EQ(label->accessibleDescription(), QStringLiteral("<second>"));
    EXPECT_EQ(label->help(), QStringLiteral("<second>"));
}

TEST(HoverHelpLabel, DashedLineSpansTheWidthThreePointsBelowTheText) {
    for (const char* title : {"M", "Maintenance margin of the whole account"}) {
        QWidget window;
        QPalette palette;
        // Black on white gives the widest contrast, so the grey threshold of 128 further down
        // separates drawn pixels from empty ones.
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        window.setPalette(palette);
        auto* layout = new QVBoxLayout(&window);
        auto* label = new HoverHelpLabel(QString::fromUtf8(title), QStringLiteral("help"));
        // Left alignment keeps the label at its own width. Without it the layout would stretch the
        // label, and the line would no longer be measured against the title.
        layout->addWidget(label, 0, Qt::AlignLeft);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        // QRect::bottom() is the last row inside the rectangle, hence the extra 1. With a height
        // of 20 and a last text row of 16, 20 - 16 - 1 leaves 3 rows.
        EXPECT_EQ(label->height() - label->contentsRect().bottom() - 1, HoverHelpLabel::underlineGap);
        const QLineF line = label->underline();
        EXPECT_EQ(line.x1(), 0);
        EXPECT_EQ(line.x2(), label->width());
        // Half a unit above the lower edge is the middle of the last pixel row, so a line one
        // pixel thick fills that row and no other.
        EXPECT_EQ(line.y1(), label->height() - 0.5);

        // The last row alternates two dark pixels and two light ones across the whole width; the rows
        // of the gap above it stay empty.
        const QImage image = label->grab().toImage();
        const int y = image.height() - 1;
        for (int x = 0; x + 1 < image.width(); ++x) {
            // Columns 0 and 1 are dark, 2 and 3 light, then 4 and 5 dark again.
            const bool drawn = (x % 4) < 2;
            EXPECT_EQ(qGray(image.pixel(x, y)) < 128, drawn) << title << " x=" << x;
        }
        for (int x = 0; x < image.width(); ++x) {
            EXPECT_GT(qGray(image.pixel(x, y - 1)), 128) << title << " x=" << x;
        }
    }
}

// Records the presses that reach it.
class PressRecorder : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST(HoverHelpLabel, ClicksReachTheWidgetBeneath) {
    PressRecorder parent;
    auto* label = new HoverHelpLabel(QStringLiteral("Slippage"), QStringLiteral("help"), &parent);
    label->move(10, 10);
    parent.resize(200, 100);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // The position is relative to the label, so the click lands at 15, 15 in the parent. The label
    // must not keep it, and the parent must see exactly one press.
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(parent.presses, 1);
}

} // namespace
} // namespace veltrane
