#pragma once

// Small pieces shared by the ticket's views: labels in a workspace font and colour that follow the
// text scale, hairline separators, and the fixed colours of the ticket (sides, caution) by scheme.

#include <vector>

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QString>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

namespace veltrane {

// The colours of the ticket that the contrast setting does not change.
QColor ticketBuyColor(ColorScheme scheme);
QColor ticketSellColor(ColorScheme scheme);
QColor ticketCautionColor(ColorScheme scheme);

// The fonts of a view's own labels, applied again when the text scale changes.
class ScaledFonts {
public:
    void add(QWidget* widget, double size, WorkspaceFontWeight weight,
             WorkspaceFontDesign design = WorkspaceFontDesign::default_);
    void apply(double scale);
    double scale() const { return scale_; }
    void setScale(double scale) { scale_ = scale; }

private:
    struct Entry {
        QPointer<QWidget> widget;
        double size;
        WorkspaceFontWeight weight;
        WorkspaceFontDesign design;
    };
    std::vector<Entry> entries_;
    double scale_ = 1;
};

// A plain-text label (outside text is never read as rich text) in a workspace font and colour.
QLabel* ticketLabel(ScaledFonts& fonts, const QString& text, double size, WorkspaceFontWeight weight,
                    const QColor& color, QWidget* parent = nullptr,
                    WorkspaceFontDesign design = WorkspaceFontDesign::default_);

// `label`, wrapping its text onto as many lines as it needs.
QLabel* wrapping(QLabel* label);
// Gives a toolkit control (a field, a picker) the colours of `colors`' scheme for its fill, its text, its
// placeholder and its pop-up list, so it is not drawn in the toolkit's light colours on a dark sheet.
void schemeControl(QWidget* control, const Palette& colors);

// A column of its own under `parent` with the given spacing: the widget is returned, its stack set.
QWidget* stackedBlock(QWidget* parent, double spacing, double scale, WorkspaceVStack*& stack);

// A row of a muted title on the leading side and a value in digits of equal width on the trailing side.
struct LabelValueRow {
    QWidget* row = nullptr;
    QLabel* title = nullptr;
    QLabel* value = nullptr;
};
LabelValueRow labelValueRow(ScaledFonts& fonts, const QString& title, const QColor& muted, const QColor& text,
                            double scale, QWidget* parent);

// A 1-point hairline in the text colour at 0.3 (increased contrast) or 0.075.
QWidget* ticketSeparator(const QColor& text, ColorSchemeContrast contrast, QWidget* parent = nullptr);

} // namespace veltrane
