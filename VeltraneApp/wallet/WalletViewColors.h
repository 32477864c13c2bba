#pragma once

// The three fixed colours of the wallet views besides the palette, picked by the colour scheme, and the
// account menu's background.

#include <QColor>

#include "VeltraneApp/design/ColorScheme.h"

namespace veltrane {

inline QColor walletAccentGreen(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.51f, 0.73f, 0.64f) : QColor::fromRgbF(0.17f, 0.45f, 0.34f);
}

inline QColor walletWarningAmber(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.76f, 0.62f, 0.39f) : QColor::fromRgbF(0.52f, 0.36f, 0.13f);
}

inline QColor walletLossRed(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.8f, 0.52f, 0.49f) : QColor::fromRgbF(0.66f, 0.28f, 0.24f);
}

inline QColor accountMenuBackground(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.125f, 0.133f, 0.141f) : QColor(Qt::white);
}

} // namespace veltrane
