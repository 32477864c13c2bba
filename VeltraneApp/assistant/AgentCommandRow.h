#pragma once

// One command line of the assistant's reply surface: a symbol, a title and a trailing chevron, without
// button chrome. Disabled it is drawn at 40 % and inert (no clicks, no keys, no highlight); under the
// pointer an enabled row is filled lightly. The highlight fades over the shared fast motion, unless
// the desktop asks for reduced motion or the window is not the active one. The row keeps only its hover
// state; title, enabled flag and action come from the surface.

#include <functional>

#include <QAbstractButton>
#include <QString>

#include "VeltraneApp/design/ColorScheme.h"

class QVariantAnimation;

namespace veltrane {

class AgentCommandRow final : public QAbstractButton {
    Q_OBJECT

public:
    // `symbol` names a symbol of the registry (SymbolIcons).
    AgentCommandRow(const QString& title, const QString& symbol, bool enabled, std::function<void()> action,
                    ColorScheme scheme, ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);
    ~AgentCommandRow() override;

    QString title() const { return text(); }
    QString symbol() const { return symbol_; }
    // Enables or disables the row in place (the same widget; its hover state survives).
    void setRowEnabled(bool enabled);
    bool hovered() const { return hovered_; }
    // The highlight's current strength, 0 to 1 (animated between the two).
    double highlight() const { return highlight_; }
    // The fill behind the label now: clear unless the row is hovered and enabled.
    QColor fill() const;
    bool animating() const;

    // The desktop's reduce-motion preference (Qt has no reading of it: the window passes it on).
    void setReduceMotion(bool reduceMotion);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr double kHoverOpacity = 0.055;
    static constexpr double kDisabledOpacity = 0.4;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);
    QFont titleFont() const;

    QString symbol_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
    bool hovered_ = false;
    bool reduceMotion_ = false;
    double highlight_ = 0;
    QVariantAnimation* animation_ = nullptr;
};

} // namespace veltrane
