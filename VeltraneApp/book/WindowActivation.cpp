/*
 * Turns window activation events into one queued callback each and ignores other event types.
 */
#include "VeltraneApp/book/WindowActivation.h"

#include <utility>

#include <QEvent>
#include <QMetaObject>
#include <QWidget>

namespace veltrane {

void followWindowActivation(QWidget& view, const QEvent& event, std::function<void(bool active)> apply) {
    switch (event.type()) {
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::ActivationChange:
        // isActiveWindow is read when the queued call runs, not when the event arrived.
        QMetaObject::invokeMethod(
            &view, [&view, apply = std::move(apply)] { apply(view.isActiveWindow()); }, Qt::QueuedConnection);
        break;
    default: break;
    }
}

}  // namespace veltrane
