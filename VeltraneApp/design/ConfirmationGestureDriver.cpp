/*
 * Turns key events into a confirmation, either at once or after a hold. Events from watched
 * widgets go through handleKeyEvent to the gesture, which decides what a press means; a hold then
 * arms the timer, and checkCompletion confirms it, waits for the rest or reports that it ended.
 * Release, cancel and destruction all stop the timer. The gesture holds the state, and the driver
 * adds the clock, the timer and the signals.
 */
#include "VeltraneApp/design/ConfirmationGestureDriver.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <variant>

namespace veltrane {
namespace {

// A steady clock, so a change of the system time cannot shorten or stretch a hold. The values mean
// something only when compared with each other.
double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return true;
    default:
        return false;
    }
}

// Keypad is where the key sits, not a modifier the user holds.
bool hasHeldModifier(const QKeyEvent& event) {
    return (event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier;
}

} // namespace

PreciseHoldTimer::PreciseHoldTimer(QObject* parent) : timer_(new QTimer(parent)) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
        // The callback is moved out before it runs because it may call start() again, as
        // checkCompletion does through arm; clearing the member afterwards would wipe the new
        // callback.
        auto fire = std::move(fire_);
        fire_ = nullptr;
        if (fire) {
            fire();
        }
    });
}

void PreciseHoldTimer::start(std::chrono::milliseconds delay, std::function<void()> fire) {
    fire_ = std::move(fire);
    timer_->start(delay);
}

void PreciseHoldTimer::stop() {
    timer_->stop();
    fire_ = nullptr;
}

ConfirmationGestureDriver::ConfirmationGestureDriver(int key, QObject* parent)
    : QObject(parent), key_(key), now_(monotonicSeconds), timer_(std::make_unique<PreciseHoldTimer>(this)) {}

ConfirmationGestureDriver::ConfirmationGestureDriver(int key, TimeSource now, std::unique_ptr<HoldTimer> timer,
                                                     QObject* parent)
    : QObject(parent), key_(key), now_(std::move(now)), timer_(std::move(timer)) {}

ConfirmationGestureDriver::~ConfirmationGestureDriver() {
    // The precise timer's QTimer is a child of this object and goes only in the QObject
    // destructor, so it can still be stopped here.
    timer_->stop();
}

bool ConfirmationGestureDriver::handleKeyEvent(const QKeyEvent& event) {
    const bool press = event.type() == QEvent::KeyPress;
    if (!press && event.type() != QEvent::KeyRelease) {
        return false;
    }
    if (event.key() != key_) {
        // Pressing a modifier while the key is down turns the press into a shortcut, so the hold
        // is dropped. With the key up, the modifier is reported as not handled.
        if (press && isModifierKey(event.key()) && gesture_.isPressed()) {
            cancel();
            return true;
        }
        return false;
    }
    if (!press) {
        // Key auto-repeat (X11) delivers a release and a press for every repeat; only a real release
        // means the key went up.
        if (event.isAutoRepeat()) {
            return true;
        }
        timer_->stop();
        // Read before keyUp changes the gesture, so that holdChanged is sent only if a hold was
        // really running; letting go after a confirmed press sends nothing.
        const bool wasHolding = isHolding();
        gesture_.keyUp();
        if (wasHolding) {
            Q_EMIT holdChanged();
        }
        return true;
    }
    // The key together with a modifier does not confirm, and it also ends a hold already running.
    // The event still counts as handled.
    if (hasHeldModifier(event)) {
        cancel();
        return true;
    }
    const auto effect = gesture_.keyDown(event.isAutoRepeat(), eligible(), requireHold_, now_());
    if (const auto* begin = std::get_if<ConfirmationGesture::BeginHold>(&effect)) {
        // Armed before the signal, so a listener that cancels in response also stops this check.
        arm(begin->id, ConfirmationGesture::holdDuration);
        Q_EMIT holdChanged();
    } else if (std::holds_alternative<ConfirmationGesture::Confirm>(effect)) {
        Q_EMIT confirmed();
    }
    return true;
}

void ConfirmationGestureDriver::cancel() {
    timer_->stop();
    const bool wasHolding = isHolding();
    gesture_.cancel();
    if (wasHolding) {
        Q_EMIT holdChanged();
    }
}

void ConfirmationGestureDriver::watch(QWidget* widget) {
    widget->installEventFilter(this);
}

double ConfirmationGestureDriver::progress() const {
    return gesture_.progress(now_());
}

bool ConfirmationGestureDriver::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // The result is ignored because the events pass on to the widget either way.
        handleKeyEvent(static_cast<const QKeyEvent&>(*event));
        break;
    case QEvent::FocusOut:
        cancel();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ConfirmationGestureDriver::arm(const boost::uuids::uuid& id, double delaySeconds) {
    // Whole milliseconds, rounded up, so a check never comes before the time asked for.
    const auto delay = std::chrono::milliseconds(static_cast<long long>(std::ceil(delaySeconds * 1000)));
    timer_->start(std::max(delay, std::chrono::milliseconds(1)), [this, id] { checkCompletion(id); });
}

void ConfirmationGestureDriver::checkCompletion(const boost::uuids::uuid& id) {
    const double now = now_();
    // Eligibility is asked again here, since it may have changed since the key went down.
    if (gesture_.complete(id, now, eligible())) {
        Q_EMIT holdChanged();
        Q_EMIT confirmed();
        return;
    }
    if (const auto started = gesture_.startedAt()) {
        // The check came before the hold was due (a timer firing early): the hold is still there, so
        // check again when the rest of it has passed.
        arm(id, *started + ConfirmationGesture::holdDuration - now);
        return;
    }
    // No hold is left and nothing was confirmed, so views only learn that it ended.
    Q_EMIT holdChanged();
}

} // namespace veltrane
