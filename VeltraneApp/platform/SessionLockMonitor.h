#pragma once

// Tells the application when the machine is about to sleep or has woken, and when the user's screen
// is locked or unlocked, so that trading authority can be suspended while nobody is at the desk.
//
// It listens on D-Bus: on the system bus to the login manager's PrepareForSleep(true/false) and to the
// Lock and Unlock signals of this login session; on the session bus to ActiveChanged(bool) of the
// freedesktop and GNOME screen savers. Each signal is taken only from the owner of the service's
// well-known name, on the service's own object path and interface. Lock and unlock are reported when
// the screen's state changes, however many of those sources report it.
//
// The buses are given at construction (forThisSession takes them from the desktop bus gateway as each
// answers); a missing or unconnected bus is simply not listened to, with
// no event, error or log line. Lives on the main thread, and its signals are emitted there.

#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "VeltraneApp/platform/DesktopBus.h"

class QDBusConnection;

namespace veltrane {

class SessionLockMonitor : public QObject {
    Q_OBJECT

public:
    // Listens on the given buses (either may be null); `loginSessionID` names the login session whose
    // Lock and Unlock count (empty: none).
    SessionLockMonitor(const QDBusConnection* systemBus, const QDBusConnection* sessionBus,
                       const QString& loginSessionID, QObject* parent = nullptr);
    ~SessionLockMonitor() override;
    SessionLockMonitor(const SessionLockMonitor&) = delete;
    SessionLockMonitor& operator=(const SessionLockMonitor&) = delete;

    // The process's own system and session buses and its login session (XDG_SESSION_ID).
    static std::unique_ptr<SessionLockMonitor> forThisSession(QObject* parent = nullptr);

    // The login manager's object path of a login session: "/org/freedesktop/login1/session/" and the
    // id with every byte but an ASCII letter or digit (and a leading digit) escaped as "_" and two
    // lower-case hexadecimal digits, as the login manager names them ("2" -> ".../_32").
    static QString loginSessionPath(const QString& loginSessionID);

    bool screenLocked() const { return locked_; }

Q_SIGNALS:
    void willSleep();
    void didWake();
    void screenDidLock();
    void screenDidUnlock();

private Q_SLOTS:
    void prepareForSleep(bool start);
    void sessionLocked();
    void sessionUnlocked();
    void screenSaverActiveChanged(bool active);

private:
    struct Buses;
    struct Subscription;

    // The signals of each bus, with no bus yet.
    std::vector<Subscription> systemSignals(const QString& loginSessionID);
    std::vector<Subscription> sessionSignals();
    // Subscribes on the bus at hand, here (withdrawn by the destructor).
    void subscribe(const QDBusConnection& bus, std::vector<Subscription> added);
    // The same signals as the gateway follows them.
    static std::vector<DesktopBus::Signal> followed(std::vector<Subscription> added);

    void setLocked(bool locked);

    std::unique_ptr<Buses> buses_;
    bool locked_ = false;
};

} // namespace veltrane
