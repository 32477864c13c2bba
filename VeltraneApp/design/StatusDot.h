#pragma once

// A small filled circle in one colour that tells a state at a glance (a live stream, a signing
// account). It fills whatever square it is given and takes no clicks. Main thread only.

#include <QColor>
#include <QWidget>

namespace veltrane {

class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(QWidget* parent = nullptr);

    const QColor& color() const { return color_; }
    // Repaints only when the colour changes.
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

} // namespace veltrane
