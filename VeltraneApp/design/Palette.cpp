/*
 * Works out each colour anew from the scheme and contrast fields, with no cache or shared state,
 * so changing a field takes effect at the next call. Channels are fractions from 0 to 1; the
 * helpers build a QColor from fractions, one grey level or bytes.
 */
#include "VeltraneApp/design/Palette.h"

namespace veltrane {
namespace {

QColor rgb(double red, double green, double blue) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue));
}

QColor grey(double value) {
    return rgb(value, value, value);
}

QColor rgb255(int red, int green, int blue) {
    // Dividing by 255.0 keeps the fraction: 51 becomes 0.2, where integer division would give 0.
    return QColor::fromRgbF(static_cast<float>(red / 255.0), static_cast<float>(green / 255.0),
                            static_cast<float>(blue / 255.0));
}

} // namespace

QColor Palette::text() const {
    const bool dark = scheme == ColorScheme::dark;
    if (contrast == ColorSchemeContrast::increased) {
        return dark ? grey(1) : grey(0);
    }
    return dark ? rgb(0.9, 0.91, 0.9) : rgb(0.14, 0.16, 0.17);
}

QColor Palette::muted() const {
    const bool dark = scheme == ColorScheme::dark;
    if (contrast == ColorSchemeContrast::increased) {
        return dark ? grey(0.82) : grey(0.23);
    }
    return dark ? rgb(0.6, 0.63, 0.65) : rgb(0.35, 0.38, 0.39);
}

// The light scheme returns before contrast is looked at, so increased contrast changes this colour
// in the dark scheme only.
QColor Palette::marketBadgeText() const {
    if (scheme == ColorScheme::light) {
        return rgb255(23, 69, 63);
    }
    return contrast == ColorSchemeContrast::increased ? rgb255(151, 252, 228) : rgb255(80, 210, 193);
}

QColor Palette::marketBadgeBackground() const {
    return scheme == ColorScheme::dark ? rgb255(14, 51, 51) : rgb255(219, 251, 246);
}

QColor Palette::positive() const {
    return scheme == ColorScheme::dark ? rgb(0.51, 0.73, 0.64) : rgb(0.17, 0.45, 0.34);
}

QColor Palette::negative() const {
    return scheme == ColorScheme::dark ? rgb(0.8, 0.52, 0.49) : rgb(0.66, 0.28, 0.24);
}

QColor Palette::caution() const {
    return scheme == ColorScheme::dark ? rgb(0.76, 0.62, 0.39) : rgb(0.52, 0.36, 0.13);
}

QColor Palette::background() const {
    return scheme == ColorScheme::dark ? rgb(0.067, 0.073, 0.078) : rgb(0.97, 0.964, 0.95);
}

// In the dark scheme surfaces are lighter than the background, in the light scheme darker;
// raised() is lighter than both in either scheme.
QColor Palette::surface() const {
    return scheme == ColorScheme::dark ? rgb(0.09, 0.098, 0.105) : rgb(0.94, 0.932, 0.917);
}

QColor Palette::raised() const {
    return scheme == ColorScheme::dark ? rgb(0.125, 0.133, 0.141) : grey(1);
}

// Scales the alpha the colour already has: 0.5 with an opacity of 0.3 becomes 0.15, not 0.3.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

} // namespace veltrane
