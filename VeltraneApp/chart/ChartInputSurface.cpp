/*
 * Translates Qt input events and accessibility actions into the pane's callbacks. Pointer, wheel
 * and pinch input is tested against the plot bounds, then reported as hover, pan or zoom. Keys and
 * accessibility actions share inspect, which sends a command to the pane, stores the snapshot it
 * returns and posts a value change. That stored snapshot is what the accessible object reads its
 * name, value, range and enabled state from, and it also decides whether the widget can take
 * focus. Callbacks may be unset at any time, so each is checked before it is called.
 */
#include "VeltraneApp/chart/ChartInputSurface.h"

#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneCore/text/l10n/ChartView.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// One wheel notch (120 eighths of a degree) pans or zooms like 12 points of a trackpad.
constexpr double kPointsPerNotch = 12;

// QAccessibleWidget already answers as an action interface; its action members are replaced here.
class ChartSurfaceAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ChartSurfaceAccessible(ChartInputSurface* surface)
        : QAccessibleWidget(surface, QAccessible::Slider), surface_(surface) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the value interface is a second base class, and its address differs
        // from that of the object's first base.
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        const auto& state = surface_->accessibilityState();
        switch (kind) {
        case QAccessible::Name: return state ? qt(state->label) : QString();
        case QAccessible::Value: return state ? qt(state->description) : QString();
        case QAccessible::Help:
            return qt(L10n::ChartView::leftAndRightInspectCandlesHomeAndEndSelectThe());
        default: return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const auto& snapshot = surface_->accessibilityState();
        s.disabled = !(snapshot && snapshot->canExplore);
        return s;
    }

    QVariant currentValue() const override {
        const auto& state = surface_->accessibilityState();
        // An invalid variant stands for no inspected candle, which differs from a value of 0.
        return state && state->value ? QVariant(static_cast<qlonglong>(*state->value)) : QVariant();
    }
    // A value written from outside is ignored; the position moves through the increase and
    // decrease actions instead.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override {
        const auto& state = surface_->accessibilityState();
        return QVariant(static_cast<qlonglong>(state ? state->count : 0));
    }
    QVariant minimumValue() const override {
        const auto& state = surface_->accessibilityState();
        // Positions count from 1: 300 candles give the range 1 to 300, while no candles, or no
        // snapshot yet, give 0 to 0.
        return QVariant(static_cast<qlonglong>(state && state->count > 0 ? 1 : 0));
    }
    QVariant minimumStepSize() const override { return QVariant(1); }

    QStringList actionNames() const override { return ChartInputSurface::accessibilityActionNames(); }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        // The surface is held weakly: an action on a closed chart does nothing.
        if (surface_) surface_->performAccessibilityAction(name);
    }

private:
    QPointer<ChartInputSurface> surface_;
};

QAccessibleInterface* chartSurfaceFactory(const QString& className, QObject* object) {
    // Qt asks the factory about objects of other classes too, so the name is compared before the
    // cast; null leaves the object to other factories.
    if (className == QLatin1String("veltrane::ChartInputSurface") && object && object->isWidgetType()) {
        return new ChartSurfaceAccessible(static_cast<ChartInputSurface*>(object));
    }
    return nullptr;
}

} // namespace

ChartInputSurface::ChartInputSurface(QWidget* parent) : QWidget(parent) {
    // The factory is global to the process, so the static local installs it once, however many
    // surfaces are made.
    static const bool installed = [] {
        QAccessible::installFactory(chartSurfaceFactory);
        return true;
    }();
    (void)installed;
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, moves arrive only while a button is down, and hovering needs them without
    // one.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleDescription(qt(L10n::ChartView::leftAndRightInspectCandlesHomeAndEndSelectThe()));
}

ChartInputSurface::~ChartInputSurface() = default;

void ChartInputSurface::setPlotBounds(const QRectF& bounds) {
    if (plotBounds_ == bounds) return;
    plotBounds_ = bounds;
    // The focus ring is drawn from these bounds, so it has to be repainted when they change.
    update();
}

void ChartInputSurface::setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }

void ChartInputSurface::dismantle() {
    dragging_ = false;
    // The hover is cleared while the callbacks are still set; in the other order the pane would
    // not hear of it.
    hover(std::nullopt);
    callbacks_ = {};
}

QStringList ChartInputSurface::accessibilityActionNames() {
    // These translated names are also the keys that performAccessibilityAction compares with, so a
    // change to the list must be made there too.
    return {qt(L10n::Common::previousCandle()), qt(L10n::Common::nextCandle()),
            qt(L10n::Common::oldestCandle()),   qt(L10n::Common::newestCandle()),
            qt(L10n::Common::clearInspection()), qt(L10n::Common::zoomIn()),
            qt(L10n::Common::zoomOut()),         QAccessibleActionInterface::increaseAction(),
            QAccessibleActionInterface::decreaseAction()};
}

// Resolves the name to the same commands the keys use. The result tells whether the pane answered
// with a snapshot or zoomed; an unknown name or an unset callback gives false.
bool ChartInputSurface::performAccessibilityAction(const QString& name) {
    using Movement = CandleInspection::Movement;
    const auto zoom = [&](double delta) { return callbacks_.onKeyboardZoom ? callbacks_.onKeyboardZoom(delta) : false; };
    if (name == qt(L10n::Common::previousCandle()) || name == QAccessibleActionInterface::decreaseAction()) {
        return inspect(ChartInspectionMove{Movement::previous});
    }
    if (name == qt(L10n::Common::nextCandle()) || name == QAccessibleActionInterface::increaseAction()) {
        return inspect(ChartInspectionMove{Movement::next});
    }
    if (name == qt(L10n::Common::oldestCandle())) return inspect(ChartInspectionMove{Movement::oldest});
    if (name == qt(L10n::Common::newestCandle())) return inspect(ChartInspectionMove{Movement::newest});
    if (name == qt(L10n::Common::clearInspection())) return inspect(ChartInspectionClear{});
    if (name == qt(L10n::Common::zoomIn())) return zoom(0.25);
    if (name == qt(L10n::Common::zoomOut())) return zoom(-0.25);
    return false;
}

void ChartInputSurface::applyAccessibility(const ChartAccessibilitySnapshot& snapshot) {
    if (state_ == snapshot) return;
    state_ = snapshot;
    ++revision_;
    setAccessibleName(qt(snapshot.label));
    // Tab reaches the chart only while there is something to explore.
    setFocusPolicy(snapshot.canExplore ? Qt::StrongFocus : Qt::NoFocus);
    // The policy governs how focus is gained and does not remove focus already held, so that is
    // given up here.
    if (!snapshot.canExplore && hasFocus()) clearFocus();
}

bool ChartInputSurface::inspect(const ChartInspectionCommand& command) {
    if (!callbacks_.onInspect) return false;
    const auto snapshot = callbacks_.onInspect(command);
    if (!snapshot) return false;
    // Applied before the event is posted, so that a screen reader querying the element in response
    // finds the new value.
    applyAccessibility(*snapshot);
    QAccessibleValueChangeEvent changed(this, snapshot->value ? QVariant(static_cast<qlonglong>(*snapshot->value))
                                                              : QVariant());
    QAccessible::updateAccessibility(&changed);
    ++valueChangesPosted_;
    return true;
}

bool ChartInputSurface::contains(const QPointF& point) const {
    // Minimum edges inside, maximum edges outside.
    return point.x() >= plotBounds_.left() && point.x() < plotBounds_.right() && point.y() >= plotBounds_.top() &&
           point.y() < plotBounds_.bottom();
}

void ChartInputSurface::hover(std::optional<QPointF> point) {
    if (callbacks_.onHover) callbacks_.onHover(point);
}

// Ends a drag even with the button still held: later moves find dragging_ false and do nothing
// until a new press inside the plot.
void ChartInputSurface::clearInteraction() {
    dragging_ = false;
    hover(std::nullopt);
}

bool ChartInputSurface::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowDeactivate:
        clearInteraction();
        break;
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        // Other gestures go on to QWidget. A pinch outside the plot is ignored instead, and one
        // inside is consumed here.
        if (gesture->gestureType() != Qt::ZoomNativeGesture) break;
        const QPointF point = gesture->position();
        if (!contains(point)) {
            event->ignore();
            return false;
        }
        if (callbacks_.onZoom) callbacks_.onZoom(gesture->value(), point);
        hover(std::nullopt);
        event->accept();
        return true;
    }
    case QEvent::ParentChange:
        clearInteraction();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void ChartInputSurface::keyPressEvent(QKeyEvent* event) {
    using Movement = CandleInspection::Movement;
    // Combinations with these modifiers are left to shortcuts and parent widgets. Shift passes,
    // since many keyboard layouts need it to type a plus.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        // Plain Escape is offered to the pane first and clears the inspection only if the pane
        // declines. Shift+Escape goes straight to clearing. When neither has an effect, the key is
        // ignored and can reach the parent.
        if (!(event->modifiers() & Qt::ShiftModifier) && callbacks_.onEscape && callbacks_.onEscape()) {
            event->accept();
            return;
        }
        if (inspect(ChartInspectionClear{})) {
            event->accept();
        } else {
            event->ignore();
        }
        return;
    // The four movement keys are accepted even when the inspection does not move, so that a parent
    // does not act on them as well.
    case Qt::Key_Home: inspect(ChartInspectionMove{Movement::oldest}); event->accept(); return;
    case Qt::Key_End: inspect(ChartInspectionMove{Movement::newest}); event->accept(); return;
    case Qt::Key_Left: inspect(ChartInspectionMove{Movement::previous}); event->accept(); return;
    case Qt::Key_Right: inspect(ChartInspectionMove{Movement::next}); event->accept(); return;
    default: break;
    }
    const QString text = event->text();
    // Matching the typed text rather than the key code works wherever a layout puts these signs.
    // The equals sign shares a key with plus on many layouts, and U+2212 is the typographic minus.
    if (text == QStringLiteral("+") || text == QStringLiteral("=")) {
        if (callbacks_.onKeyboardZoom) callbacks_.onKeyboardZoom(0.25);
        event->accept();
        return;
    }
    if (text == QStringLiteral("-") || text == QString(QChar(0x2212))) {
        if (callbacks_.onKeyboardZoom) callbacks_.onKeyboardZoom(-0.25);
        event->accept();
        return;
    }
    event->ignore();
}

void ChartInputSurface::mousePressEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    // A press outside the plot starts no drag, even if the pointer later moves inside with the
    // button held.
    dragging_ = contains(point);
    previousX_ = point.x();
    if (dragging_) {
        // setFocus called from code does not consult the policy, so it is checked here.
        if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
        hover(point);
    }
    event->accept();
}

void ChartInputSurface::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    if (event->buttons() & Qt::LeftButton) {
        if (!dragging_) return;
        // Pans by the step since the last move, not since the press: x going 100, 104, 101 sends
        // +4 and then −3.
        if (callbacks_.onPan) callbacks_.onPan(point.x() - previousX_);
        previousX_ = point.x();
        hover(std::nullopt);
        return;
    }
    hover(contains(point) ? std::optional<QPointF>(point) : std::nullopt);
}

void ChartInputSurface::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    event->accept();
}

void ChartInputSurface::enterEvent(QEnterEvent* event) {
    const QPointF point = event->position();
    hover(contains(point) ? std::optional<QPointF>(point) : std::nullopt);
}

void ChartInputSurface::leaveEvent(QEvent*) { hover(std::nullopt); }

void ChartInputSurface::wheelEvent(QWheelEvent* event) {
    const QPointF point = event->position();
    // An ignored wheel event goes on to the parent widget.
    if (!contains(point)) {
        event->ignore();
        return;
    }
    // Pixel deltas are preferred where the device supplies them. Otherwise one notch of 120
    // becomes 12 points and half a notch 6.
    const QPointF delta = !event->pixelDelta().isNull()
                              ? QPointF(event->pixelDelta())
                              : QPointF(event->angleDelta()) / 120.0 * kPointsPerNotch;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // With Shift the vertical part pans. Without it the larger axis decides, and equal parts zoom.
    if (shift || std::abs(delta.x()) > std::abs(delta.y())) {
        if (callbacks_.onPan) callbacks_.onPan(shift ? delta.y() : delta.x());
    } else if (callbacks_.onZoom) {
        // One notch up gives 12 × 0.008 = 0.096.
        callbacks_.onZoom(delta.y() * 0.008, point);
    }
    hover(std::nullopt);
    event->accept();
}

void ChartInputSurface::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The ring depends on focus, so gaining or losing it needs a repaint.
    update();
}

void ChartInputSurface::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void ChartInputSurface::paintEvent(QPaintEvent*) {
    // Transparent; only the keyboard focus ring, a rounded rectangle 2 points inside the plot.
    if (!hasFocus() || plotBounds_.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring = palette().color(QPalette::Highlight);
    ring.setAlphaF(0.8F);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on this outline, so the ring covers 1 to 3 points inside the
    // plot's edge.
    painter.drawRoundedRect(plotBounds_.adjusted(2, 2, -2, -2), 4, 4);
}

} // namespace veltrane
