#pragma once

// The protection sizing caption: whether a protection order has a fixed quantity or follows the entire
// position at trigger time, with the quantity and its unit. Read-only, no state beyond what its host
// sets. The note keeps the standard muted colour whatever the contrast setting.

#include <QString>
#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/orders/OrderVocabulary.h"

class QLabel;

namespace veltrane {

class Metric;

class ProtectionSizingView : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    ProtectionSizingView(ProtectionSizing sizing, const QString& quantity, const QString& symbol, ColorScheme scheme,
                         ColorSchemeContrast contrast = ColorSchemeContrast::standard, double scale = 1,
                         QWidget* parent = nullptr);

    void setValues(ProtectionSizing sizing, const QString& quantity, const QString& symbol);

    // "Protection quantity" or "Current position snapshot"; "<quantity> <symbol>"; the note.
    static QString title(ProtectionSizing sizing);
    static QString note(ProtectionSizing sizing);
    Metric* quantityMetric() const { return metric_; }
    QLabel* noteLabel() const { return note_; }

    void applyWorkspaceTextScale(double scale) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ProtectionSizing sizing_;
    Metric* metric_;
    QLabel* note_;
};

} // namespace veltrane
