#pragma once

// A text that opens a menu of choices ("Good til canceled", "%"): the text, then a small chevron
// centred on the text's line with a gap before it. The toolkit's own menu arrow sits squeezed in the
// button's lower corner and crowds a long text. Colours come from the palette (ButtonText), the font
// from the widget. Main thread only.

#include <QToolButton>

namespace veltrane {

class MenuPickerButton : public QToolButton {
    Q_OBJECT
public:
    explicit MenuPickerButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The chevron's square: the text's cap height.
    int chevronSide() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace veltrane
