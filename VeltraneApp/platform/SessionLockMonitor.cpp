/*
 * Turns D-Bus signals about sleep, session locking and screen savers into four Qt signals. The
 * signal lists are built once as Subscription values and then take one of two routes: subscribe
 * connects them to a bus by slot name, while followed hands them to the gateway with a callback.
 * Both routes end in the same private slots. Sleep news is passed straight on, whereas lock news
 * from all sources meets in setLocked, which holds the one shared state.
 */
#include "VeltraneApp/platform/SessionLockMonitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QtGlobal>

#include "VeltraneApp/platform/DesktopBus.h"

#include <functional>
#include <optional>
#include <vector>

namespace veltrane {

namespace {

const QString kLoginService = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLoginSession = QStringLiteral("org.freedesktop.login1.Session");

struct ScreenSaver {
    QString service;
    QString path;
};
const ScreenSaver kScreenSavers[] = {
    {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver")},
    {QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver")},
};

// Gives back a copy of the connection handle, so a subscription can keep it after the caller's
// pointer is gone; a null or unconnected bus gives none.
std::optional<QDBusConnection> usable(const QDBusConnection* bus) {
    if (!bus || !bus->isConnected()) return std::nullopt;
    return *bus;
}

} // namespace

// One signal the monitor listens to: kept so that a subscription made here can be withdrawn.
struct SessionLockMonitor::Subscription {
    // None until subscribed here.
    std::optional<QDBusConnection> bus;
    QString service;
    QString path;
    QString interface;
    QString name;
    // Text from SLOT(), used by the direct route only; disconnecting needs the same text as
    // connecting.
    const char* slot;
    // The signal's arguments, and what takes its message when followed through the gateway.
    QString signature;
    // Captures the monitor's bare pointer, so it must not be called once the monitor is destroyed.
    std::function<void(const QDBusMessage&)> then;
};

// The subscriptions made on the given buses.
struct SessionLockMonitor::Buses {
    std::vector<Subscription> subscriptions;
};

// Works on UTF-8 bytes, not characters: "a-1" becomes "a_2d1", because "-" is 0x2d and the digit
// is not in first place.
QString SessionLockMonitor::loginSessionPath(const QString& loginSessionID) {
    QString path = QStringLiteral("/org/freedesktop/login1/session/");
    const QByteArray id = loginSessionID.toUtf8();
    // A D-Bus path element may not be empty, so an empty id becomes a lone underscore.
    if (id.isEmpty()) return path + QLatin1Char('_');
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (letter || (digit && i > 0)) {
            path += QLatin1Char(c);
        } else {
            // Without the unsigned cast, a byte above 0x7f could be negative where char is signed
            // and would not print as two digits.
            path += QStringLiteral("_%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0'));
        }
    }
    return path;
}

SessionLockMonitor::SessionLockMonitor(const QDBusConnection* systemBus, const QDBusConnection* sessionBus,
                                       const QString& loginSessionID, QObject* parent)
    : QObject(parent), buses_(std::make_unique<Buses>()) {
    if (const auto system = usable(systemBus)) subscribe(*system, systemSignals(loginSessionID));
    if (const auto session = usable(sessionBus)) subscribe(*session, sessionSignals());
}

namespace {

// The message's one boolean argument, none for any other.
std::optional<bool> flag(const QDBusMessage& message) {
    // Gateway callbacks receive the whole message, so its shape is checked here before the value
    // is used; a mismatch is ignored.
    const QVariantList arguments = message.arguments();
    if (arguments.size() != 1 || arguments.front().userType() != QMetaType::Bool) return std::nullopt;
    return arguments.front().toBool();
}

} // namespace

std::vector<SessionLockMonitor::Subscription> SessionLockMonitor::systemSignals(const QString& loginSessionID) {
    std::vector<Subscription> added;
    added.push_back({std::nullopt, kLoginService, kLoginPath, kLoginManager, QStringLiteral("PrepareForSleep"),
                     SLOT(prepareForSleep(bool)), QStringLiteral("b"), [this](const QDBusMessage& message) {
                         if (const auto start = flag(message)) prepareForSleep(*start);
                     }});
    // Without an id there is no session path to listen on, so only the sleep signal is listed.
    if (!loginSessionID.isEmpty()) {
        const QString path = loginSessionPath(loginSessionID);
        added.push_back({std::nullopt, kLoginService, path, kLoginSession, QStringLiteral("Lock"),
                         SLOT(sessionLocked()), QString(), [this](const QDBusMessage&) { sessionLocked(); }});
        added.push_back({std::nullopt, kLoginService, path, kLoginSession, QStringLiteral("Unlock"),
                         SLOT(sessionUnlocked()), QString(), [this](const QDBusMessage&) { sessionUnlocked(); }});
    }
    return added;
}

std::vector<SessionLockMonitor::Subscription> SessionLockMonitor::sessionSignals() {
    std::vector<Subscription> added;
    for (const ScreenSaver& saver : kScreenSavers) {
        // The screen saver's service name serves as its interface name too.
        added.push_back({std::nullopt, saver.service, saver.path, saver.service, QStringLiteral("ActiveChanged"),
                         SLOT(screenSaverActiveChanged(bool)), QStringLiteral("b"), [this](const QDBusMessage& message) {
                             if (const auto active = flag(message)) screenSaverActiveChanged(*active);
                         }});
    }
    return added;
}

void SessionLockMonitor::subscribe(const QDBusConnection& bus, std::vector<Subscription> added) {
    for (Subscription& s : added) {
        // Stored before the entry joins the list, because the destructor dereferences the bus of
        // each entry unchecked.
        s.bus = bus;
        s.bus->connect(s.service, s.path, s.interface, s.name, this, s.slot);
        buses_->subscriptions.push_back(std::move(s));
    }
}

std::vector<DesktopBus::Signal> SessionLockMonitor::followed(std::vector<Subscription> added) {
    std::vector<DesktopBus::Signal> signalList;
    for (Subscription& s : added) {
        // Only the callback is moved; the bus and slot text are left out, as the gateway route
        // uses neither.
        signalList.push_back({s.service, s.path, s.interface, s.name, s.signature, std::move(s.then)});
    }
    return signalList;
}

// Repeats the exact arguments given to connect, which is how Qt finds the connection to remove.
SessionLockMonitor::~SessionLockMonitor() {
    // Those followed through the gateway end with their relays, children of this object.
    for (Subscription& s : buses_->subscriptions) s.bus->disconnect(s.service, s.path, s.interface, s.name, this, s.slot);
}

std::unique_ptr<SessionLockMonitor> SessionLockMonitor::forThisSession(QObject* parent) {
    // Through the desktop bus gateway: each bus is listened to once it answers.
    auto monitor = std::make_unique<SessionLockMonitor>(nullptr, nullptr, QString(), parent);
    // The monitor was built with null buses, so its own list stays empty and no signal arrives by
    // both routes.
    SessionLockMonitor* listening = monitor.get();
    // An unset variable reads as an empty string, which leaves out Lock and Unlock.
    const QString loginSession = qEnvironmentVariable("XDG_SESSION_ID");
    DesktopBus::system().follow(listening, listening->followed(listening->systemSignals(loginSession)));
    DesktopBus::session().follow(listening, listening->followed(listening->sessionSignals()));
    return monitor;
}

void SessionLockMonitor::prepareForSleep(bool start) {
    if (start) {
        Q_EMIT willSleep();
    } else {
        Q_EMIT didWake();
    }
}

void SessionLockMonitor::sessionLocked() { setLocked(true); }

void SessionLockMonitor::sessionUnlocked() { setLocked(false); }

void SessionLockMonitor::screenSaverActiveChanged(bool active) { setLocked(active); }

void SessionLockMonitor::setLocked(bool locked) {
    // Lock followed by ActiveChanged(true) emits screenDidLock once, since the second call finds
    // the state already true.
    if (locked_ == locked) return;
    // Updated before emitting, so a directly connected handler that asks screenLocked() sees the
    // new state.
    locked_ = locked;
    if (locked) {
        Q_EMIT screenDidLock();
    } else {
        Q_EMIT screenDidUnlock();
    }
}

} // namespace veltrane
