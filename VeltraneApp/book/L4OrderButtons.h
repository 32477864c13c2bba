#pragma once

// The two button styles of the L4 book rows. L4OrderDetailButton is a small outlined button with a
// selected state (the owner and copy controls of an order row); InlineOrderButton is a flat button as
// wide as its row (the price line of a full order row and, through its look, the level rows of the
// depth ladder). Both are drawn at 45 % opacity when disabled.

#include <optional>

#include "VeltraneApp/book/BookStyle.h"
#include "VeltraneApp/design/StyledButton.h"

namespace veltrane {

class L4OrderDetailButton : public StyledButton {
    Q_OBJECT
public:
    struct Look {
        QColor label;
        QColor fill;
        QColor border;
        double opacity;
        bool operator==(const Look&) const = default;
    };

    // The label is `text` in the monospaced 9-point font, or a symbol at `symbolSize` points.
    L4OrderDetailButton(const QString& text, bool selected, ColorScheme scheme, ColorSchemeContrast contrast,
                        double scale, QWidget* parent = nullptr);

    bool selected() const { return selected_; }
    void setSelected(bool selected);
    const std::optional<BookSymbol>& symbol() const { return symbol_; }
    void setSymbol(std::optional<BookSymbol> symbol, double symbolSize = 10);

    static Look lookFor(bool selected, bool pressed, bool enabled, const Palette& colors);
    Look look() const { return lookFor(selected_, isDown(), isEnabled(), colors()); }

    static constexpr double horizontalInset = 4;
    static constexpr double verticalInset = 2;
    static constexpr double minimumHeight = 20;
    static constexpr double radius = 3;

protected:
    QFont labelFont() const override;
    QSizeF idealSize() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_;
    std::optional<BookSymbol> symbol_;
    double symbolSize_ = 10;
};

class InlineOrderButton : public StyledButton {
    Q_OBJECT
public:
    struct Look {
        QColor fill;
        double opacity;
        bool operator==(const Look&) const = default;
    };

    InlineOrderButton(ColorScheme scheme, ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);

    static Look lookFor(bool pressed, bool enabled, const Palette& colors);
    Look look() const { return lookFor(isDown(), isEnabled(), colors()); }

    static constexpr double inset = 3;

protected:
    QFont labelFont() const override;
    QSizeF idealSize() const override;
    void paintEvent(QPaintEvent* event) override;
    // Draws the label inside the inset rectangle; the painter already carries the button's opacity.
    virtual void paintLabel(QPainter& painter, const QRectF& box) = 0;
};

} // namespace veltrane
