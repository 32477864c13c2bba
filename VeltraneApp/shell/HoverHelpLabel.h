#pragma once

// A short label that carries an explanation: the title with a thin dashed line 3 points below the
// text, the explanation as its tooltip and as its accessible description. Both texts are shown as
// plain text, whatever they contain. Callers set the font (a workspace font) and the foreground colour
// (the palette's WindowText) from outside; the line takes the same colour. The label performs no
// action: clicks go on to the widget beneath it.

#include <QLabel>
#include <QLineF>
#include <QString>

namespace veltrane {

class HoverHelpLabel : public QLabel {
    Q_OBJECT

public:
    HoverHelpLabel(const QString& title, const QString& help, QWidget* parent = nullptr);

    QString title() const { return text(); }
    QString help() const { return help_; }
    void setTitle(const QString& title);
    // Takes effect at once, also while the label is shown.
    void setHelp(const QString& help);

    // Where the dashed line is drawn, in the label's coordinates.
    QLineF underline() const;

    // The gap between the text and the label's lower edge, in points (not scaled).
    static constexpr int underlineGap = 3;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString help_;
};

} // namespace veltrane
