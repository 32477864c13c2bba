#include "platform/SessionLockMonitor.h"

#include <QDBusConnection>
#include <QtGlobal>

#include "platform/DesktopBus.h"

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

std::optional<QDBusConnection> usable(const QDBusConnection* bus) {
    if (!bus || !bus->isConnected()) return std::nullopt;
    return *bus;
}

} // namespace

// One signal the monitor listens to: kept so that the subscription can be withdrawn.
struct SessionLockMonitor::Subscription {
    QDBusConnection bus;
    QString service;
    QString path;
    QString interface;
    QString name;
    const char* slot;
};

// The subscriptions made on the given buses.
struct SessionLockMonitor::Buses {
    std::vector<Subscription> subscriptions;
};

QString SessionLockMonitor::loginSessionPath(const QString& loginSessionID) {
    QString path = QStringLiteral("/org/freedesktop/login1/session/");
    const QByteArray id = loginSessionID.toUtf8();
    if (id.isEmpty()) return path + QLatin1Char('_');
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (letter || (digit && i > 0)) {
            path += QLatin1Char(c);
        } else {
            path += QStringLiteral("_%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0'));
        }
    }
    return path;
}

SessionLockMonitor::SessionLockMonitor(const QDBusConnection* systemBus, const QDBusConnection* sessionBus,
                                       const QString& loginSessionID, QObject* parent)
    : QObject(parent), buses_(std::make_unique<Buses>()) {
    if (const auto system = usable(systemBus)) listenOnSystemBus(*system, loginSessionID);
    if (const auto session = usable(sessionBus)) listenOnSessionBus(*session);
}

void SessionLockMonitor::listenOnSystemBus(const QDBusConnection& system, const QString& loginSessionID) {
    std::vector<Subscription> added;
    added.push_back(
        {system, kLoginService, kLoginPath, kLoginManager, QStringLiteral("PrepareForSleep"), SLOT(prepareForSleep(bool))});
    if (!loginSessionID.isEmpty()) {
        const QString path = loginSessionPath(loginSessionID);
        added.push_back({system, kLoginService, path, kLoginSession, QStringLiteral("Lock"), SLOT(sessionLocked())});
        added.push_back({system, kLoginService, path, kLoginSession, QStringLiteral("Unlock"), SLOT(sessionUnlocked())});
    }
    subscribe(std::move(added));
}

void SessionLockMonitor::listenOnSessionBus(const QDBusConnection& session) {
    std::vector<Subscription> added;
    for (const ScreenSaver& saver : kScreenSavers) {
        added.push_back({session, saver.service, saver.path, saver.service, QStringLiteral("ActiveChanged"),
                         SLOT(screenSaverActiveChanged(bool))});
    }
    subscribe(std::move(added));
}

void SessionLockMonitor::subscribe(std::vector<Subscription> added) {
    for (Subscription& s : added) {
        s.bus.connect(s.service, s.path, s.interface, s.name, this, s.slot);
        buses_->subscriptions.push_back(std::move(s));
    }
}

SessionLockMonitor::~SessionLockMonitor() {
    for (Subscription& s : buses_->subscriptions) s.bus.disconnect(s.service, s.path, s.interface, s.name, this, s.slot);
}

std::unique_ptr<SessionLockMonitor> SessionLockMonitor::forThisSession(QObject* parent) {
    // Through the desktop bus gateway: each bus is listened to once it answers.
    auto monitor = std::make_unique<SessionLockMonitor>(nullptr, nullptr, QString(), parent);
    SessionLockMonitor* listening = monitor.get();
    const QString loginSession = qEnvironmentVariable("XDG_SESSION_ID");
    DesktopBus::system().whenAvailableInATurnOfItsOwn(listening, [listening, loginSession](QDBusConnection bus) {
        listening->listenOnSystemBus(bus, loginSession);
    });
    DesktopBus::session().whenAvailableInATurnOfItsOwn(listening,
                                                       [listening](QDBusConnection bus) { listening->listenOnSessionBus(bus); });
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
    if (locked_ == locked) return;
    locked_ = locked;
    if (locked) {
        Q_EMIT screenDidLock();
    } else {
        Q_EMIT screenDidUnlock();
    }
}

} // namespace veltrane
