#pragma once

// A view that renders several services redraws once for all the changes of one frame: every service
// announces its changes at the same frame flush, one after another, and the refresh runs once, after
// the flush, from the event loop.

#include <functional>

class QObject;

namespace veltrane {

class CoalescedRefresh {
public:
    // `owner` bounds the queued refresh: one still queued when the owner goes is dropped.
    CoalescedRefresh(QObject* owner, std::function<void()> refresh);
    CoalescedRefresh(const CoalescedRefresh&) = delete;
    CoalescedRefresh& operator=(const CoalescedRefresh&) = delete;

    // Schedules the refresh on every change the notifier announces, when it is a ChangeNotifier;
    // anything else (a service without observable state, or none) is ignored.
    void observe(QObject* notifier);
    // Queues the refresh, unless one is queued already.
    void schedule();

private:
    QObject* owner_;
    std::function<void()> refresh_;
    bool queued_ = false;
};

} // namespace veltrane
