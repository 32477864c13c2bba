#pragma once

#include "VeltraneApp/design/StyledButton.h"

namespace veltrane {

// A borderless button for small choices and inline actions; `selected` marks the chosen one of a group.
// No hover effect and no animation; a disabled one (or one inside a disabled group) is faded, so a locked
// choice does not read as an available one.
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

    // Shows `label` (which the button takes over) in place of the drawn text, inside the style's
    // paddings and filling the space between them. The label and its parts take the style's label font
    // and colour unless they set their own (the colour carries the pressed fade, so a part with a
    // colour of its own does not fade); the label takes no clicks, so the whole button stays the click
    // target.
    void setLabel(QWidget* label);
    QWidget* label() const { return label_; }

    static Look lookFor(bool selected, bool pressed, const Palette& colors, bool enabled = true);
    // The look for the button's state now.
    Look look() const { return lookFor(selected_, isDown(), colors(), isEnabled()); }

protected:
    QFont labelFont() const override;
    QSizeF idealSize() const override;
    void scaleChanged() override;
    void colorsChanged() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Gives the label the style's font, colour and pressed fade, and its place inside the paddings.
    void styleLabel();
    QRect labelRect() const;

    bool selected_;
    QWidget* label_ = nullptr;
};

} // namespace veltrane
