#pragma once

#include "design/StyledButton.h"

namespace veltrane {

// A borderless button for small choices and inline actions; `selected` marks the chosen one of a group.
// No hover effect, no disabled look and no animation.
class QuietButton : public StyledButton {
    Q_OBJECT
public:
    struct Look {
        double fontSize;
        WorkspaceFontWeight weight;
        QColor label;
        // Behind the label, corner radius `radius`; clear when not selected.
        QColor fill;
        double radius;
        // Of the whole button.
        double opacity;
        bool operator==(const Look&) const = default;
    };

    QuietButton(const QString& text, bool selected, ColorScheme scheme,
                ColorSchemeContrast contrast = ColorSchemeContrast::standard, double scale = 1,
                QWidget* parent = nullptr);

    bool selected() const { return selected_; }
    void setSelected(bool selected);

    static Look lookFor(bool selected, bool pressed, const Palette& colors);
    // The look for the button's state now.
    Look look() const { return lookFor(selected_, isDown(), colors()); }

protected:
    QFont labelFont() const override;
    QSizeF idealSize() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_;
};

} // namespace veltrane
