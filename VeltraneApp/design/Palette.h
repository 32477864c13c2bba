#pragma once

// Stand-in until the shared palette lands: the same interface, only the colours these views use.

#include <QColor>

#include "design/ColorScheme.h"

namespace veltrane {

enum class ColorSchemeContrast { standard, increased };

struct Palette {
    ColorScheme scheme = ColorScheme::light;
    ColorSchemeContrast contrast = ColorSchemeContrast::standard;

    QColor text() const { return scheme == ColorScheme::dark ? QColor(0xEC, 0xEE, 0xF1) : QColor(0x16, 0x18, 0x1B); }
    QColor muted() const { return scheme == ColorScheme::dark ? QColor(0x9A, 0xA1, 0xAB) : QColor(0x5F, 0x66, 0x70); }
    QColor positive() const { return scheme == ColorScheme::dark ? QColor(0x3F, 0xC8, 0x8C) : QColor(0x12, 0x8A, 0x5A); }
    QColor negative() const { return scheme == ColorScheme::dark ? QColor(0xF0, 0x5A, 0x64) : QColor(0xC8, 0x2E, 0x3A); }
    QColor caution() const { return scheme == ColorScheme::dark ? QColor(0xF2, 0xB1, 0x3A) : QColor(0xA8, 0x65, 0x00); }

    bool operator==(const Palette&) const = default;
};

} // namespace veltrane
