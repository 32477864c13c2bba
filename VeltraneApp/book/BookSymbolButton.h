#pragma once

// A compact secondary button whose label is a text (possibly empty) followed by one of the book's
// drawn symbols, in the button's own font and colour unless given others.

#include <optional>

#include "VeltraneApp/book/BookStyle.h"
#include "VeltraneApp/design/SecondaryButton.h"

namespace veltrane {

struct BookViewEnvironment;

class BookSymbolButton : public SecondaryButton {
    Q_OBJECT
public:
    BookSymbolButton(BookSymbol symbol, double symbolSize, std::optional<QFont> font, std::optional<QColor> color,
                     const BookViewEnvironment& environment, QWidget* parent = nullptr);

    BookSymbol symbol() const { return symbol_; }
    void setSymbol(BookSymbol symbol);

protected:
    QFont labelFont() const override;
    QSizeF idealSize() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    double gap() const;
    QFont symbolFont() const;

    BookSymbol symbol_;
    double symbolSize_;
    std::optional<QFont> font_;
    std::optional<QColor> color_;
};

} // namespace veltrane
