/*
 * Turns focus changes anywhere in the application into the position of one overlay widget. An
 * event filter on the application object reads each focus reason: a keyboard reason makes the
 * control the target, and other reasons clear it and hide the overlay. The target is recorded with
 * its parents up to the window, and a move, resize, show or hide of one of them places the overlay
 * again. The filter always returns false, so it observes events without consuming them. Widgets
 * can be destroyed between events, so they are held in QPointers that turn null.
 */
#include "VeltraneApp/design/KeyboardFocusMark.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <vector>

#include "VeltraneApp/design/ColumnScroll.h"

namespace veltrane {

namespace {

// The overlay reaches 3 pixels past the control on each side and the 2 pixel line takes the outer
// part, which leaves 1 pixel between line and control: a 100 by 24 button gets a 106 by 30
// overlay.
constexpr int kMargin = 3;
constexpr double kLine = 2;

class Ring final : public QWidget {
public:
    explicit Ring(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("keyboardFocusMark"));
        // The overlay is raised above the control it surrounds, so without this attribute it would
        // take the clicks meant for that control.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        // Nothing for a screen reader: the focused control itself is told.
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ink = parentWidget() != nullptr ? parentWidget()->palette().color(QPalette::WindowText) : QColor(Qt::black);
        ink.setAlphaF(0.85F);
        QPainterPath path;
        // A stroke is centred on its path. Moving the path in by half the line width keeps the
        // outer half of the stroke from being cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(kLine / 2, kLine / 2, -kLine / 2, -kLine / 2);
        path.addRoundedRect(box, 4, 4);
        painter.strokePath(path, QPen(ink, kLine));
    }
};

class FocusMark;
FocusMark* instance = nullptr;

class FocusMark final : public QObject {
public:
    ~FocusMark() override {
        // The application owns the filter as its child, so this runs as the application is torn
        // down; from then on keyboardFocusMark() returns null instead of reaching a dead object.
        if (instance == this) instance = nullptr;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Polish:
            // Polish arrives before a widget is first shown, so the area stops being a Tab stop
            // before the keyboard can reach it. A policy set on the area later is left alone.
            if (auto* area = qobject_cast<QScrollArea*>(watched);
                area != nullptr && qobject_cast<QAbstractItemView*>(watched) == nullptr &&
                area->focusPolicy() != Qt::NoFocus) {
                area->setFocusPolicy(Qt::NoFocus);
            }
            break;
        case QEvent::FocusIn:
            if (watched->isWidgetType()) focusIn(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event));
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            // When a parent moves, the control gets no Move event although its place in the window
            // changes. That is why the parents are tracked as well.
            if (target_ && watched->isWidgetType() && isTracked(watched)) place();
            break;
        default: break;
        }
        return false;
    }

    QWidget* ringIn(const QWidget* window) const {
        return ring_ && ring_->isVisible() && ring_->parentWidget() == window ? ring_.data() : nullptr;
    }

private:
    void focusIn(QWidget* widget, QFocusEvent* event) {
        if (widget == ring_.data() || widget->window() == nullptr) return;
        // OtherFocusReason is also what a plain setFocus() call carries, so focus set by the
        // program shows the ring too.
        switch (event->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
        case Qt::OtherFocusReason:
            // A control the keyboard reaches is brought into view in every pane that scrolls it.
            for (QWidget* link = widget->parentWidget(); link != nullptr && !link->isWindow(); link = link->parentWidget()) {
                // The walk runs from the innermost pane outwards, so an outer pane scrolls to
                // where the inner one has already put the control. The ancestor test leaves out
                // children of the area that are not in its content, such as its scroll bars.
                if (auto* area = qobject_cast<QScrollArea*>(link); area != nullptr && area->widget() != nullptr &&
                                                                   area->widget()->isAncestorOf(widget)) {
                    showWholeWidget(area, widget, 0, 0);
                }
            }
            follow(widget);
            break;
        default: follow(nullptr); break;
        }
    }

    void follow(QWidget* widget) {
        tracked_.clear();
        target_ = widget;
        if (widget == nullptr) {
            if (ring_) ring_->hide();
            return;
        }
        for (QWidget* link = widget; link != nullptr; link = link->parentWidget()) {
            tracked_.emplace_back(link);
            if (link->isWindow()) break;
        }
        QWidget* window = widget->window();
        if (!ring_ || ring_->parentWidget() != window) {
            // The ring is a child of its window, so a focus in another window needs a new one. If
            // the window was destroyed, its ring went with it and ring_ is already null here.
            if (ring_) ring_->deleteLater();
            ring_ = new Ring(window);
        }
        place();
    }

    bool isTracked(QObject* watched) const {
        for (const QPointer<QWidget>& link : tracked_) {
            if (link.data() == watched) return true;
        }
        return false;
    }

    void place() {
        if (!ring_) return;
        if (!target_ || !target_->isVisible() || target_->window() != ring_->parentWidget()) {
            // The ring is hidden but target_ is kept, so a later Show event on a tracked widget
            // can bring it back.
            ring_->hide();
            return;
        }
        QWidget* window = ring_->parentWidget();
        // For a 50 by 20 control at (0, 10) in a 200 by 100 window, the margin gives a 56 by 26
        // rectangle at (-3, 7), and the cut to the window leaves 53 by 26 at (0, 7).
        const QRect inWindow(target_->mapTo(window, QPoint(0, 0)), target_->size());
        // Round the control where there is room, inside its edge where the window ends.
        const QRect ring = inWindow.adjusted(-kMargin, -kMargin, kMargin, kMargin).intersected(window->rect());
        // These calls send Move, Resize and Show events to the ring, which pass through the filter
        // as well. The ring is not in tracked_, so they do not lead back here.
        ring_->setGeometry(ring);
        ring_->raise();
        ring_->show();
        ring_->update();
    }

    QPointer<QWidget> target_;
    QPointer<Ring> ring_;
    std::vector<QPointer<QWidget>> tracked_;
};

} // namespace

void installKeyboardFocusMark() {
    // Without an application object there is nothing to attach to. The call then leaves instance
    // null, so a later call can still install the filter.
    if (instance != nullptr || QCoreApplication::instance() == nullptr) return;
    instance = new FocusMark;
    instance->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(instance);
}

QWidget* keyboardFocusMark(const QWidget* window) { return instance != nullptr ? instance->ringIn(window) : nullptr; }

} // namespace veltrane
