// The segmented picker as it is drawn in a window of either scheme: the selected segment stands apart
// from the others (also in the dark scheme, where the toolkit's own sunken shading does not show), and
// a disabled picker is faded.

#include <cstdlib>

#include <QFontMetrics>
#include <QImage>
#include <QLayout>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include "VeltraneApp/application/SceneWindow.h"
#include "VeltraneApp/book/SegmentedPicker.h"
#include "VeltraneApp/design/Palette.h"

namespace veltrane {
namespace {

// The picker inside a window of the scheme, rendered with the window's background.
QImage rendered(QWidget& window) {
    QImage image(window.size(), QImage::Format_ARGB32);
    window.render(&image);
    return image;
}

// The mean difference of the colour channels.
int distance(const QColor& a, const QColor& b) {
    return (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue())) / 3;
}

// A pixel of the segment's background: near its top left corner, clear of the label and the rounding.
QColor background(const QImage& image, const SegmentedPicker& picker, int index) {
    const QPushButton* segment = picker.segment(index);
    const QPoint at = segment->mapTo(picker.parentWidget(), QPoint(segment->width() / 6, 4));
    return image.pixelColor(at);
}

TEST(SegmentedPickerLook, TheSelectedSegmentStandsApartInBothSchemesAndADisabledPickerFades) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
            QWidget window;
            window.setPalette(SceneWindow::coloured(window.palette(), scheme));
            window.setAutoFillBackground(true);
            SegmentedPicker picker(QStringLiteral("Mode"),
                                   {QStringLiteral("Deposit"), QStringLiteral("Withdraw"), QStringLiteral("Send")}, 0,
                                   scale, &window);
            picker.resize(picker.sizeHint().width() * 2, picker.sizeHint().height());
            window.resize(picker.size());
            picker.layout()->activate();
            // Every label fits its segment, also in the semibold of the selected state.
            for (std::size_t i = 0; i < picker.count(); ++i) {
                QPushButton* segment = picker.segment(static_cast<int>(i));
                QFont bold = segment->font();
                bold.setWeight(QFont::DemiBold);
                EXPECT_LE(QFontMetrics(bold).horizontalAdvance(segment->text()), segment->width());
            }

            const QImage enabled = rendered(window);
            const int chosen = distance(background(enabled, picker, 0), background(enabled, picker, 1));
            EXPECT_GE(chosen, 18) << "selected and plain segments alike";
            EXPECT_EQ(background(enabled, picker, 1), background(enabled, picker, 2));

            picker.setEnabled(false);
            const QImage disabled = rendered(window);
            const int faded = distance(background(disabled, picker, 0), background(disabled, picker, 1));
            EXPECT_LT(faded, chosen * 2 / 3) << "a disabled picker looks like an enabled one";
        }
    }
}

} // namespace
} // namespace veltrane
