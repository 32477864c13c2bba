#pragma once

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace veltrane {

// A small `muted` title above a value (already formatted by the caller) in digits of equal width; the
// value is drawn in `color` when one is given, else in `text`.
class Metric : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    Metric(const QString& title, const QString& value, std::optional<QColor> color, ColorScheme scheme,
           ColorSchemeContrast contrast = ColorSchemeContrast::standard, double scale = 1,
           QWidget* parent = nullptr);

    void setValue(const QString& value);
    void setColor(std::optional<QColor> color);
    void setColorScheme(ColorScheme scheme, ColorSchemeContrast contrast = ColorSchemeContrast::standard);
    void applyWorkspaceTextScale(double scale) override;

    QLabel* titleLabel() const { return title_; }
    QLabel* valueLabel() const { return value_; }

private:
    void recolour();

    QLabel* title_;
    QLabel* value_;
    std::optional<QColor> color_;
    Palette colors_;
};

// The font for figures: the system font, whose digits are all of one width, so columns of changing
// numbers do not jitter.
QFont monospacedDigitFont(double size, WorkspaceFontWeight weight, double scale);

} // namespace veltrane
