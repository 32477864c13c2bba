#pragma once

#include <functional>
#include <optional>

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include "VeltraneCore/chart/CandleInspection.h"
#include "VeltraneCore/chart/ChartAccessibilitySnapshot.h"

namespace veltrane {

// A transparent widget over the candle chart that turns pointer, wheel, pinch and key input into the
// pane's callbacks, and is the chart's one accessibility element: a slider whose value walks through
// the candles. It keeps no chart state; the pane performs every callback.
class ChartInputSurface : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        // Performs an inspection command; the new snapshot, or none when nothing is to be announced.
        std::function<std::optional<ChartAccessibilitySnapshot>(const ChartInspectionCommand&)> onInspect;
        // Zooms by a step (+0.25 in, −0.25 out); whether it zoomed.
        std::function<bool(double)> onKeyboardZoom;
        // The pointer inside the plot, or none.
        std::function<void(std::optional<QPointF>)> onHover;
        // Positive points move the content right.
        std::function<void(double)> onPan;
        // Positive delta zooms in, around a point of the surface.
        std::function<void(double, QPointF)> onZoom;
        // The pane's Escape handler; whether it took the key.
        std::function<bool()> onEscape;
    };

    explicit ChartInputSurface(QWidget* parent = nullptr);
    ~ChartInputSurface() override;

    void setPlotBounds(const QRectF& bounds);
    const QRectF& plotBounds() const { return plotBounds_; }
    void setCallbacks(Callbacks callbacks);
    // Drops the callbacks and any drag and hover.
    void dismantle();

    // Applies a snapshot to the accessibility element; an equal one changes nothing.
    void applyAccessibility(const ChartAccessibilitySnapshot& snapshot);
    const std::optional<ChartAccessibilitySnapshot>& accessibilityState() const { return state_; }
    // How often the element's attributes were set (each differing snapshot sets them once).
    int accessibilityRevision() const { return revision_; }
    bool dragging() const { return dragging_; }
    // How many value changes were posted to assistive technology (one per inspection that returned a
    // snapshot); the posting itself reaches a screen reader only while one is listening.
    int valueChangesPosted() const { return valueChangesPosted_; }

    // The element's actions, by their names: the seven named ones and the slider's step up and down.
    bool performAccessibilityAction(const QString& name);
    static QStringList accessibilityActionNames();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool contains(const QPointF& point) const;
    void hover(std::optional<QPointF> point);
    // Sends a command; applies and announces a returned snapshot. Whether one came back.
    bool inspect(const ChartInspectionCommand& command);
    void clearInteraction();

    QRectF plotBounds_;
    Callbacks callbacks_;
    std::optional<ChartAccessibilitySnapshot> state_;
    int revision_ = 0;
    int valueChangesPosted_ = 0;
    double previousX_ = 0;
    bool dragging_ = false;
};

} // namespace veltrane
