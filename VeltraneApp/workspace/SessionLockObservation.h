#pragma once

// The workspace's observation of the session's sleep and lock signals: which signal an installed
// observer follows and its connection to the monitor.

#include <QMetaObject>

namespace veltrane {

// The four system signals the workspace observes: sleep and screen lock suspend the trading
// session, wake and unlock let it resume.
enum class SessionLockSignal { willSleep, screenLocked, didWake, screenUnlocked };

// One installed observer: the signal and its connection to the monitor.
struct SessionLockObservation {
    SessionLockSignal signal = SessionLockSignal::willSleep;
    QMetaObject::Connection connection;
};

} // namespace veltrane
