#pragma once

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

#include <QPushButton>

class QPainter;

namespace veltrane {

// The common ground of the workstation's button styles: a push button drawn entirely by its style,
// with the colour scheme and contrast it is drawn in and the workspace text scale of its sizes. The
// label is the button's text, drawn as plain text.
class StyledButton : public QPushButton, public WorkspaceTextScaled {
    Q_OBJECT
public:
    ColorScheme colorScheme() const { return colors_.scheme; }
    ColorSchemeContrast contrast() const { return colors_.contrast; }
    // The palette the button paints with.
    const Palette& colors() const { return colors_; }
    double textScale() const { return scale_; }

    // Takes effect at the next paint.
    void setColorScheme(ColorScheme scheme, ColorSchemeContrast contrast = ColorSchemeContrast::standard);
    void applyWorkspaceTextScale(double scale) override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    StyledButton(const QString& text, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                 QWidget* parent);

    // The label's font and the exact (unrounded) size of the button for its label, at the current scale.
    virtual QFont labelFont() const = 0;
    virtual QSizeF idealSize() const = 0;
    // Sets what depends on the scale beyond the font (fixed heights, frames); called on every change.
    virtual void scaleChanged() {}
    // Called after the colour scheme or contrast changed, before the repaint.
    virtual void colorsChanged() {}

    // The label's exact size in its font.
    QSizeF labelSize() const;
    // Draws the toolkit's keyboard-focus indication when the button has focus.
    void drawFocus(QPainter& painter);

    // The first call of scaleChanged() must come from the finished subclass.
    void finishSetup();

private:
    Palette colors_;
    double scale_;
};

// Fills a rounded rectangle.
void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color);
// Strokes a border inside the rounded rectangle's edge (the shape inset by half the line width).
void strokeInside(QPainter& painter, const QRectF& rect, double radius, double lineWidth, const QColor& color);

} // namespace veltrane
