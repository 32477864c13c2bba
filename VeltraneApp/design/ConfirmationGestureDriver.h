#pragma once

#include "VeltraneCore/design/ConfirmationGesture.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QTimer;
class QWidget;

namespace veltrane {

// A one-shot timer for the hold's completion check; injectable so tests run in virtual time.
class HoldTimer {
public:
    virtual ~HoldTimer() = default;
    // Calls `fire` once after `delay`; starting again replaces the pending call.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    // Drops the pending call, if any.
    virtual void stop() = 0;
};

// The production timer: a single-shot Qt::PreciseTimer on the Qt main thread. A coarse timer may fire
// up to 5 % early, which would make the check come before the hold is due.
class PreciseHoldTimer final : public HoldTimer {
public:
    explicit PreciseHoldTimer(QObject* parent);
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void stop() override;

private:
    QTimer* timer_;
    std::function<void()> fire_;
};

// Feeds one ConfirmationGesture the presses and releases of the confirmation key, schedules its
// completion check and reports a confirmation. Main thread only.
class ConfirmationGestureDriver : public QObject {
    Q_OBJECT
public:
    // Seconds on one monotonic clock.
    using TimeSource = std::function<double()>;

    // Uses the monotonic system clock and a precise Qt timer.
    explicit ConfirmationGestureDriver(int key, QObject* parent = nullptr);
    ConfirmationGestureDriver(int key, TimeSource now, std::unique_ptr<HoldTimer> timer,
                              QObject* parent = nullptr);
    ~ConfirmationGestureDriver() override;

    // Whether the user's setting asks for a hold (off: one press confirms).
    void setRequireHold(bool requireHold) { requireHold_ = requireHold; }
    // Whether confirming is allowed at a given moment; asked at each key-down and completion check.
    // Without one, confirming is always allowed.
    void setEligibility(std::function<bool()> eligible) { eligible_ = std::move(eligible); }

    // Handles a key press or release. Returns true when the event concerned the gesture (the
    // confirmation key, or a modifier that abandoned a hold), false for any other key.
    bool handleKeyEvent(const QKeyEvent& event);
    // Abandons any hold: focus left, the order under review changed, a button was clicked.
    void cancel();
    // Watches a widget's key events and its loss of focus (an event filter; events pass on).
    void watch(QWidget* widget);

    const ConfirmationGesture& gesture() const { return gesture_; }
    bool isHolding() const { return gesture_.startedAt().has_value(); }
    // The running hold's progress from 0 to 1 at this moment.
    double progress() const;

Q_SIGNALS:
    // The key press (or the completed hold) confirms.
    void confirmed();
    // A hold began or ended; a view redraws its progress while `isHolding()`.
    void holdChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool eligible() const { return !eligible_ || eligible_(); }
    void arm(const boost::uuids::uuid& id, double delaySeconds);
    void checkCompletion(const boost::uuids::uuid& id);

    int key_;
    TimeSource now_;
    std::unique_ptr<HoldTimer> timer_;
    std::function<bool()> eligible_;
    bool requireHold_ = true;
    ConfirmationGesture gesture_;
};

} // namespace veltrane
