#pragma once

// A text that opens a menu of choices ("Good til canceled", "%"): the text, then a small chevron
// centred on the text's line with a gap before it. The toolkit's own menu arrow sits squeezed in the
// button's lower corner and crowds a long text. Colours come from the palette (ButtonText), the font
// from the widget. Main thread only.

#include <QColor>
#include <QToolButton>

class QPainter;
class QStyleOptionToolButton;

namespace veltrane {

class MenuPickerButton : public QToolButton {
    Q_OBJECT
public:
    explicit MenuPickerButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The chevron's square: the text's cap height.
    int chevronSide() const;

    // What every picker of this kind draws under its own text and chevron: the toolkit's hover and
    // focus frame of a flat tool button from `option` (the button's own style option), without its
    // menu arrow or text.
    static void paintFrame(QStyleOptionToolButton option, QPainter& painter, const QWidget* button);
    // The chevron's ink: `ink`, faded while the picker is disabled.
    static QColor chevronInk(QColor ink, bool enabled);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace veltrane
