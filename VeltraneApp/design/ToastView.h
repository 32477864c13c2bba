#pragma once

// A small floating capsule with one symbol and one short message over other content. It never takes a
// click or a hover: whatever lies beneath stays usable. It has no timing of its own; the view that
// shows it places it and decides when it comes and goes. Main thread only.

#include <QString>
#include <QWidget>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

class QLabel;

namespace veltrane {

class SymbolImage;

class ToastView : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    struct Look {
        QColor fill;
        QColor border;
        double shadowOpacity;
        bool operator==(const Look&) const = default;
    };

    // `message` is shown verbatim as plain text; `symbol` names a symbol image.
    ToastView(const QString& message, const QString& symbol, ColorScheme scheme,
              ColorSchemeContrast contrast = ColorSchemeContrast::standard, double scale = 1,
              QWidget* parent = nullptr);

    QString message() const;
    const QString& symbol() const { return symbol_; }
    static Look lookFor(ColorScheme scheme, ColorSchemeContrast contrast);

    static constexpr double kCornerRadius = 10;
    // The room around the capsule that its shadow (radius 10, 3 down) needs, in points (not scaled).
    static constexpr double kShadowMargin = 14;

    // The message wraps to the width offered; the capsule grows in height.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    SymbolImage* symbolImage() const { return symbolImage_; }
    QLabel* messageLabel() const { return messageLabel_; }

    void applyWorkspaceTextScale(double scale) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    Palette colors_;
    double scale_ = 1;
    WorkspaceHStack* stack_;
    SymbolImage* symbolImage_;
    QLabel* messageLabel_;
};

} // namespace veltrane
