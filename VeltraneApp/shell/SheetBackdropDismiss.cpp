#include "VeltraneApp/shell/SheetBackdropDismiss.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "VeltraneApp/shell/SheetOverlay.h"

namespace veltrane {
namespace {

// The top-level window an event was sent to: the platform window itself, or a widget's window.
const QWindow* windowOf(const QObject* receiver) {
    if (const auto* window = qobject_cast<const QWindow*>(receiver)) return window;
    if (const auto* widget = qobject_cast<const QWidget*>(receiver)) return widget->window()->windowHandle();
    return nullptr;
}

// The widget's rectangle on the screen.
QRect globalRect(const QWidget* widget) { return {widget->mapToGlobal(QPoint(0, 0)), widget->size()}; }

} // namespace

SheetBackdropDismissView::SheetBackdropDismissView(QWidget* view) : QObject(view), view_(view) {
    if (view_) view_->installEventFilter(this);
    followWindow();
}

SheetBackdropDismissView::~SheetBackdropDismissView() { removeMonitor(); }

void SheetBackdropDismissView::setDismiss(std::function<void()> dismiss) { dismiss_ = std::move(dismiss); }

void SheetBackdropDismissView::dismantle() {
    removeMonitor();
    dismiss_ = {};
}

bool SheetBackdropDismissView::handle(QObject* receiver, QMouseEvent* event) {
    const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (!press || event->button() != Qt::LeftButton || !view_) return false;
    const SheetOverlay* sheet = SheetOverlay::enclosingSheet(view_);
    if (!sheet || !sheet->isVisible()) return false;
    const QWidget* host = sheet->host();
    if (!host) return false;
    // While the sheet comes, goes, or has a sheet of its own on top, the press is not ours.
    if (SheetOverlay::attachedSheet(host) != sheet || sheet->nestedSheet()) return false;
    // Presses in other windows, popups and menus go on as usual.
    const QWindow* window = windowOf(receiver);
    if (!window || window != host->window()->windowHandle()) return false;
    const QPoint point = event->globalPosition().toPoint();
    if (!globalRect(host).contains(point)) return false;
    if (sheet->panel() && globalRect(sheet->panel()).contains(point)) return false;
    if (dismiss_) {
        // The action may close the sheet and drop this object's action with it.
        const auto dismiss = dismiss_;
        dismiss();
    }
    return true;
}

bool SheetBackdropDismissView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::ParentChange) followWindow();
        return false;
    }
    if (monitoring_ && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        return handle(watched, static_cast<QMouseEvent*>(event));
    }
    return false;
}

void SheetBackdropDismissView::followWindow() {
    removeMonitor();
    if (!view_ || !view_->isVisible() || !SheetOverlay::enclosingSheet(view_)) return;
    // The application's filter sees each press before any window or widget does.
    qApp->installEventFilter(this);
    monitoring_ = true;
}

void SheetBackdropDismissView::removeMonitor() {
    if (!monitoring_) return;
    qApp->removeEventFilter(this);
    monitoring_ = false;
}

} // namespace veltrane
