// The brand lockup and the toast: the waveform's geometry, the lockup's metrics and colours, and a
// toast that never takes a click from the control beneath it.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "VeltraneApp/design/ToastView.h"
#include "VeltraneApp/design/WorkspaceBrand.h"

namespace veltrane {
namespace {

TEST(BannerWaveform, SevenPointsOfOneOpenPolylineStretchOverTheRectangle) {
    const QPainterPath wide = BannerWaveform::path(QRectF(0, 0, 208, 104));
    ASSERT_EQ(wide.elementCount(), 7);
    const double xs[] = {40, 62, 78, 100, 124, 146, 170};
    const double ys[] = {54, 54, 32, 75, 27, 54, 54};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(wide.elementAt(i).type, i == 0 ? QPainterPath::MoveToElement : QPainterPath::LineToElement);
        EXPECT_DOUBLE_EQ(wide.elementAt(i).x, xs[i]);
        EXPECT_DOUBLE_EQ(wide.elementAt(i).y, ys[i]);
    }
    // The same y values as in a square; the rectangle's origin moves every point.
    const QPainterPath square = BannerWaveform::path(QRectF(10, 20, 104, 104));
    for (int i = 0; i < 7; ++i) {
        EXPECT_DOUBLE_EQ(square.elementAt(i).y, ys[i] + 20);
        EXPECT_DOUBLE_EQ(square.elementAt(i).x, xs[i] / 2 + 10);
    }
    // Open: the last point is not the first.
    EXPECT_NE(wide.elementAt(6).x, wide.elementAt(0).x);
}

TEST(WorkspaceBrand, TheCompactLockupAtTwoScalesAndItsSchemeColours) {
    EXPECT_EQ(WorkspaceBrand::metricsFor(true), (WorkspaceBrand::Metrics{6, 18, 11, -0.2}));
    EXPECT_EQ(WorkspaceBrand::metricsFor(false), (WorkspaceBrand::Metrics{10, 28, 17, -0.5}));
    EXPECT_NEAR(BannerBrandIcon::unit(QSizeF(18, 18)) * 6, 1.04, 0.01);
    // A non-square space: the unit follows the shorter side.
    EXPECT_DOUBLE_EQ(BannerBrandIcon::unit(QSizeF(208, 104)), 1.0);

    for (const double scale : {1.0, 2.0}) {
        WorkspaceBrand brand(true, ColorScheme::dark, scale);
        brand.adjustSize();
        EXPECT_EQ(brand.icon()->minimumSize(), QSize(qRound(18 * scale), qRound(18 * scale)));
        EXPECT_EQ(brand.icon()->maximumSize(), brand.icon()->minimumSize());
        EXPECT_DOUBLE_EQ(workspaceFontPixelSize(brand.word()->font()), 11 * scale);
        EXPECT_EQ(brand.word()->font().weight(), QFont::DemiBold);
        EXPECT_EQ(brand.word()->text(), QStringLiteral("Veltrane"));
        EXPECT_EQ(brand.mark()->text(), QStringLiteral("X"));
        EXPECT_EQ(brand.accessibleName(), QStringLiteral("VeltraneX"));
    }
    // Only the "X" changes with the scheme; the icon's colours are the same in both.
    EXPECT_EQ(WorkspaceBrand::markColor(ColorScheme::light), QColor(43, 115, 87));
    EXPECT_EQ(WorkspaceBrand::markColor(ColorScheme::dark), QColor(158, 217, 191));
    WorkspaceBrand light(true, ColorScheme::light);
    EXPECT_EQ(light.mark()->palette().color(QPalette::WindowText), QColor(43, 115, 87));
    EXPECT_EQ(BannerBrandIcon::tileColor(), QColor(151, 252, 227));
    EXPECT_EQ(BannerBrandIcon::waveformColor(), QColor(20, 37, 31));
    EXPECT_NEAR(BannerBrandIcon::innerBorderColor().alphaF(), 0.4, 0.01);
}

TEST(ToastView, AClickOnTheToastReachesTheButtonBeneath) {
    QWidget window;
    window.resize(400, 200);
    auto* button = new QPushButton(QStringLiteral("Beneath"), &window);
    button->setGeometry(0, 0, 400, 200);
    auto* toast = new ToastView(QStringLiteral("Press Esc to exit"), QStringLiteral("keyboard"), ColorScheme::dark,
                                ColorSchemeContrast::standard, 1, &window);
    toast->adjustSize();
    toast->move(100, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(button, &QPushButton::clicked);
    const QPoint centre = toast->geometry().center();
    EXPECT_EQ(window.childAt(centre), button);
    // Through the window, as the platform delivers it.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(ToastView, ColoursFollowSchemeAndContrastAndALongMessageWraps) {
    const ToastView::Look dark = ToastView::lookFor(ColorScheme::dark, ColorSchemeContrast::standard);
    EXPECT_EQ(dark.fill, QColor::fromRgbF(0.125f, 0.133f, 0.141f));
    EXPECT_DOUBLE_EQ(dark.shadowOpacity, 0.22);
    const ToastView::Look light = ToastView::lookFor(ColorScheme::light, ColorSchemeContrast::standard);
    EXPECT_EQ(light.fill, QColor(Qt::white));
    EXPECT_DOUBLE_EQ(light.shadowOpacity, 0.1);
    EXPECT_NEAR(light.border.alphaF(), 0.075, 0.01);
    EXPECT_NEAR(ToastView::lookFor(ColorScheme::light, ColorSchemeContrast::increased).border.alphaF(), 0.3, 0.01);

    // A short message is one line at the toast's preferred width, at either text size.
    for (const double scale : {1.0, 2.0}) {
        ToastView hint(QStringLiteral("Press Esc to exit expanded view."), QStringLiteral("escape"), ColorScheme::light,
                       ColorSchemeContrast::standard, scale);
        const QSize preferred = hint.sizeHint();
        EXPECT_EQ(preferred.height(), hint.heightForWidth(preferred.width()));
        EXPECT_EQ(hint.heightForWidth(preferred.width()), hint.heightForWidth(preferred.width() * 4)) << scale;
    }

    ToastView toast(QString(100, QLatin1Char('w')) + QStringLiteral(" end"), QStringLiteral("info"), ColorScheme::light);
    EXPECT_TRUE(toast.hasHeightForWidth());
    EXPECT_GT(toast.heightForWidth(200), toast.heightForWidth(2000));
    // An empty message leaves the symbol alone in the padded capsule.
    ToastView empty(QString(), QStringLiteral("info"), ColorScheme::light);
    EXPECT_TRUE(empty.messageLabel()->isHidden());
    // The message is plain text.
    ToastView markup(QStringLiteral("<b>bold</b>"), QStringLiteral("info"), ColorScheme::light);
    EXPECT_EQ(markup.messageLabel()->textFormat(), Qt::PlainText);
}

} // namespace
} // namespace veltrane
