#pragma once

#include "VeltraneApp/design/StyledButton.h"

namespace veltrane {

// A tinted button that fills the width offered to it, in a colour chosen by the caller. No border, no
// disabled look, no hover effect and no animation.
class ActionButton : public StyledButton {
    Q_OBJECT
public:
    struct Look {
        QColor label;
        QColor fill;
        double radius;
        bool operator==(const Look&) const = default;
    };

    ActionButton(const QString& text, const QColor& color, ColorScheme scheme, double scale = 1,
                 QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);

    static Look lookFor(const QColor& color, bool pressed);
    Look look() const { return lookFor(color_, isDown()); }

protected:
    QFont labelFont() const override;
    QSizeF idealSize() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

} // namespace veltrane
