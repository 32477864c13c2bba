#include "VeltraneApp/platform/CoalescedRefresh.h"

#include <utility>

#include <QMetaObject>
#include <QObject>

#include "VeltraneApp/platform/Published.h"

namespace veltrane {

CoalescedRefresh::CoalescedRefresh(QObject* owner, std::function<void()> refresh)
    : owner_(owner), refresh_(std::move(refresh)) {}

void CoalescedRefresh::observe(QObject* notifier) {
    if (auto* changes = qobject_cast<ChangeNotifier*>(notifier)) {
        QObject::connect(changes, &ChangeNotifier::changed, owner_, [this] { schedule(); });
    }
}

void CoalescedRefresh::schedule() {
    if (queued_) return;
    queued_ = true;
    QMetaObject::invokeMethod(owner_, [this] {
        queued_ = false;
        refresh_();
    }, Qt::QueuedConnection);
}

} // namespace veltrane
