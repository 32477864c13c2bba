// Menus open in the colours of the window they open from, in both schemes, and show a disabled entry
// fainter than an enabled one.

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include "VeltraneApp/application/SceneWindow.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/SchemeMenu.h"

namespace veltrane {
namespace {

// How far the strongest pixel of `area` stands from `ground` (lightness, 0 to 1).
double strongest(const QImage& image, const QRect& area, const QColor& ground) {
    // The area is clipped to the image first. When nothing of it lies inside, both loops are
    // skipped and the result is 0, which reads as an area with no visible drawing.
    double most = 0;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            most = std::max(most, static_cast<double>(std::abs(image.pixelColor(x, y).lightnessF() - ground.lightnessF())));
        }
    }
    return most;
}

TEST(SchemeMenu, AMenuTakesTheColoursOfItsWindowAndFadesADisabledEntry) {
    // Each pass builds its own window in one scheme and turns it to the other at the end, so the
    // change is checked from light to dark and from dark to light.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        const Palette colours{scheme, ColorSchemeContrast::standard};
        QWidget window;
        window.setPalette(SceneWindow::coloured(window.palette(), scheme));
        auto* button = new QPushButton(QStringLiteral("Orders"), &window);
        window.show();
        QMenu* menu = makeSchemeMenu(button);
        QAction* enabled = menu->addAction(QStringLiteral("Cancel order #42"));
        QAction* disabled = menu->addAction(QStringLiteral("Modify order"));
        disabled->setEnabled(false);
        menu->adjustSize();
        const QImage image = menu->grab().toImage();
        // The ground is read from the drawn menu, not from its palette, so the contrasts below are
        // measured against what is really painted.
        const QColor ground = image.pixelColor(image.width() / 2, menu->actionGeometry(enabled).top() + 1);
        EXPECT_LT(std::abs(ground.lightnessF() - colours.background().lightnessF()), 0.12)
            << "the menu is drawn on " << ground.name().toStdString() << " in a window of "
            << colours.background().name().toStdString();
        const double shown = strongest(image, menu->actionGeometry(enabled), ground);
        const double faded = strongest(image, menu->actionGeometry(disabled), ground);
        EXPECT_GT(shown, 0.5) << "an enabled entry stands out";
        // The limit is relative to the enabled entry: if that one stands 0.8 from the ground, the
        // disabled one must stay under 0.6.
        EXPECT_LT(faded, shown * 0.75) << "a disabled entry is drawn like an enabled one";

        // The window's colours change (another scheme): the menu follows.
        const ColorScheme other = scheme == ColorScheme::dark ? ColorScheme::light : ColorScheme::dark;
        // The menu is not made again, and no event loop runs before the check, so it must show the
        // new colours as soon as they are asked for.
        window.setPalette(SceneWindow::coloured(window.palette(), other));
        EXPECT_EQ(menu->palette().color(QPalette::Window), Palette(other, ColorSchemeContrast::standard).background());
    }
}

} // namespace
} // namespace veltrane
