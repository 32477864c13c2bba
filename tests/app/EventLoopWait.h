#pragma once

// Runs the Qt event loop until a condition holds: D-Bus replies and signals, and the main thread's
// tasks, arrive as events. A watchdog bounds the wait so that a broken test fails instead of hanging.

#include <functional>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace veltrane::test {

inline bool runUntil(const std::function<bool()>& done) {
    bool expired = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] { expired = true; });
    watchdog.start(20'000);
    while (!done() && !expired) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

} // namespace veltrane::test
