/*
 * Queues marked notifiers, each at most once thanks to its own flag, until `flush` takes the queue
 * and emits.
 */
#include "VeltraneApp/platform/Published.h"

namespace veltrane {

FrameChanges& FrameChanges::main() {
    static FrameChanges shared;
    return shared;
}

void FrameChanges::flush() {
    // Slots that mark notifiers during the loop append to the emptied `pending_`, not to the
    // vector being iterated.
    auto due = std::move(pending_);
    pending_.clear();
    for (const auto& notifier : due) {
        if (notifier.isNull()) continue;  // its service is gone
        // Cleared before the signal, so that a slot marking this notifier again queues it for the
        // next flush.
        notifier->pending_ = false;
        Q_EMIT notifier->changed();
    }
}

void FrameChanges::enqueue(ChangeNotifier* notifier) { pending_.emplace_back(notifier); }

ChangeNotifier::ChangeNotifier(FrameChanges& frames, QObject* parent) : QObject(parent), frames_(frames) {}

void ChangeNotifier::markChanged() {
    if (pending_) return;
    pending_ = true;
    frames_.enqueue(this);
}

} // namespace veltrane
