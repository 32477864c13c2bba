#pragma once

#include <QColor>

#include "VeltraneApp/design/ColorScheme.h"

namespace veltrane {

// The workstation's ten colours for one colour scheme and contrast. Cheap to make: views build one each
// time they paint. Only `text`, `muted` and `marketBadgeText` react to increased contrast.
struct Palette {
    ColorScheme scheme = ColorScheme::light;
    ColorSchemeContrast contrast = ColorSchemeContrast::standard;

    // Primary text, button labels, tints of neutral fills and borders.
    QColor text() const;
    // Secondary text, captions, icons, labels of inactive controls.
    QColor muted() const;
    // Text of a market row's small badges.
    QColor marketBadgeText() const;
    // Fill behind those badges.
    QColor marketBadgeBackground() const;
    // Bids, buy and long sides, gains.
    QColor positive() const;
    // Asks, sell and short sides, losses.
    QColor negative() const;
    // Warnings and states that need attention.
    QColor caution() const;
    // Window and pane backgrounds.
    QColor background() const;
    // Panel surfaces.
    QColor surface() const;
    // Raised elements: toasts, drag previews, menus, selected segments, chart labels.
    QColor raised() const;

    bool operator==(const Palette&) const = default;
};

// `color` with its opacity multiplied by `opacity` (0 to 1).
QColor withOpacity(QColor color, double opacity);

} // namespace veltrane
