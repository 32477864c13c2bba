#pragma once

#include "VeltraneApp/design/StyledButton.h"

namespace veltrane {

// An outlined button in three sizes: `regular` fills the width offered to it, `compact` hugs its label
// and `table` sits in table rows at exactly 28 points high. Drawn at 45 % opacity when disabled. A
// destructive one (deleting something the user saved) draws its label bold in the scheme's red.
class SecondaryButton : public StyledButton {
    Q_OBJECT
public:
    enum class Size { regular, compact, table };
    enum class Role { normal, destructive };

    struct Metrics {
        double fontSize;
        double radius;
        double horizontalPadding;
        double verticalPadding;
        // The label's own minimum height before padding (regular only), 0 for none.
        double labelMinimumHeight;
        double minimumWidth;
        double minimumHeight;
        // A fixed height after the minimum frames (table only).
        std::optional<double> fixedHeight;
        bool fillsWidth;
        bool operator==(const Metrics&) const = default;
    };

    struct Look {
        QColor label;
        QColor fill;
        QColor border;
        double borderWidth;
        double opacity;
        bool operator==(const Look&) const = default;
    };

    SecondaryButton(const QString& text, Size size, ColorScheme scheme,
                    ColorSchemeContrast contrast = ColorSchemeContrast::standard, double scale = 1,
                    QWidget* parent = nullptr);

    Size size() const { return size_; }
    Role role() const { return role_; }
    // Takes effect at once (label font, size and colour).
    void setRole(Role role);

    static Metrics metricsFor(Size size);
    static Look lookFor(bool pressed, bool enabled, const Palette& colors, Role role = Role::normal);
    Look look() const { return lookFor(isDown(), isEnabled(), colors(), role_); }

protected:
    QFont labelFont() const override;
    QSizeF idealSize() const override;
    void scaleChanged() override;
    void paintEvent(QPaintEvent* event) override;

private:
    Size size_;
    Role role_ = Role::normal;
};

} // namespace veltrane
